// Installs a test driver module as a kernel service of the current machine.
#pragma once
#include <string>

#include "sim/testing/machine_description.h"

namespace kerneltest {

// Copies <test programs>/<image> into the machine's drivers folder, makes this process's kernel
// load it, and creates the demand-start kernel service `service` for it. Answers the service
// manager's error (0 on success).
unsigned InstallKernelService(const std::string& image, const std::string& service);
// The same without this process's kernel: the service's start loads the image into the machine's
// kernel host, where every process of the machine reaches its devices.
unsigned InstallHostKernelService(const std::string& image, const std::string& service);
unsigned StartService(const std::string& service);
unsigned StopService(const std::string& service);
// Host path of the image in the machine's file system (what pool reports name).
std::string ImagePath(const std::string& image);

// A server with the management controller whose channel interface driver (the kernel service
// "wnxekon3chif") the machine host loads at the machine's start; scaled time, as the host is
// another process.
simtest::MachineDescription HostChannelInterfaceServer();

}  // namespace kerneltest
