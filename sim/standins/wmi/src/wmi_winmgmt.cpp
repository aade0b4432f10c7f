// The WMI service's own entry in the service database: "winmgmt", a shared-process service that
// runs from the machine's start unless its description says otherwise:
//   [wmi] service = running | stopped | absent
// The service has no program of its own here; clients reach the machine's WMI service only while
// this entry reports it running (a stopped or absent service refuses them, as a disabled winmgmt
// does on Windows).
#include <stdexcept>

#include "sim/machine/ini.h"
#include "sim/machine/services.h"

namespace sim {
namespace {

void RegisterWinmgmt(Machine& machine) {
  std::string state = machine.Description().Get("wmi", "service", "running");
  if (EqualsNoCase(state, "absent")) return;
  if (!EqualsNoCase(state, "running") && !EqualsNoCase(state, "stopped"))
    throw std::runtime_error("[wmi] service = \"" + state + "\" is not running, stopped or absent");
  ServiceManager& manager = machine.Get<ServiceManager>();
  ServiceConfig config;
  config.name = "Winmgmt";
  config.type = kServiceShareProcess;
  config.start = 2;  // automatic
  config.image_path = "%SystemRoot%\\system32\\svchost.exe -k netsvcs";
  config.display_name = "Windows Management Instrumentation";
  config.object_name = "localSystem";
  if (manager.Create(config) != 0) return;
  if (EqualsNoCase(state, "running")) {
    ServiceStatus status;
    status.state = kServiceRunning;
    status.controls_accepted = 0x05;  // stop, shutdown
    manager.ReportStatus(config.name, status);
  }
}

const bool kWinmgmtRegistered = RegisterMachineInitializer(60, "WMI service", RegisterWinmgmt);

}  // namespace
}  // namespace sim
