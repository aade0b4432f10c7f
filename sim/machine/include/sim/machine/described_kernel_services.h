// Kernel drivers that a machine's description installs, as the product's own installers would
// have left them on the server:
//   [kernel service <name>]
//   image = wnxekon3core.sys      the driver module of the build (drivers/, else test-programs/),
//                                 copied to C:\Windows\System32\drivers\<image>
//   start = running | installed   running (the default): the machine host starts the service once
//                                 its kernel is up, in the order the sections stand; installed:
//                                 created (demand start) and left stopped
//   display_name = text           the service's display name (default: the service's name)
//   interfaces = {guid}, ...      the device interfaces the driver registered at its first start,
//                                 whose keys stay in the registry for its devices (SetupAPI lists
//                                 them before the kernel has loaded the driver again)
// A PCI function's [pnp <location>] section names the service to load it for that function; a
// service that no function names gets a root device. The driver's own registry values go in
// [registry ...] sections. An image the build lacks is left out, and the host's log says so.
#pragma once
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim {

struct DescribedKernelService {
  std::string name;
  std::string image;
  bool running = true;
  std::string display_name;
  std::vector<std::string> interfaces;
};

// The machine's [kernel service ...] sections in their order. Throws std::runtime_error naming
// the section and key when a value is malformed.
std::vector<DescribedKernelService> ReadDescribedKernelServices(Machine& machine);

}  // namespace sim
