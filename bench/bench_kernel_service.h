// A kernel driver a benchmark's machine runs as a kernel service: its image copied into the
// machine's drivers folder under `file_name`, loaded into this process's kernel or, with `in_host`, left to the
// machine's kernel host, then the service created and started.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/services.h"

// The kernel layer's loader (winplat/kernel_sim.h, whose kernel headers do not mix with the Win32
// headers some benchmarks bring): this process's kernel claims the image.
namespace winkernel {
void InstallDriverImage(const std::string& image_file_name);
}

inline void StartBenchKernelService(const std::filesystem::path& machine_folder, const std::filesystem::path& image,
                                    const std::string& file_name, const std::string& service, bool in_host) {
  namespace fs = std::filesystem;
  fs::path drivers = machine_folder / "fs" / "C" / "Windows" / "System32" / "drivers";
  fs::create_directories(drivers);
  fs::copy_file(image, drivers / file_name, fs::copy_options::overwrite_existing);
  if (in_host)
    sim::UnregisterKernelDriver(file_name);
  else
    winkernel::InstallDriverImage(file_name);
  auto& scm = sim::Machine::Current().Get<sim::ServiceManager>();
  sim::ServiceConfig config;
  config.name = service;
  config.type = sim::kServiceKernelDriver;
  config.image_path = "System32\\drivers\\" + file_name;
  scm.Create(config);
  if (scm.Start(service)) throw std::runtime_error(service + " did not start");
}

inline void StopBenchKernelService(const std::string& service) {
  sim::ServiceStatus status;
  sim::Machine::Current().Get<sim::ServiceManager>().Control(service, sim::kControlStop, 0, &status, true);
}
