// Registers the management controller monitor's two services as the outside installer does (one
// program, KavrelMonitor.exe in the system folder, hosting "KavrelMonitor" and "zevadiv" as
// services that share a process), starts both through the service control manager, lets machine
// time pass, and stops them again.
//
//   healthsvc PROGRAM SECONDS [--mof CUSTOM_ACTIONS MOF] [--leave-running]
//     PROGRAM  the built monitor program; it becomes <system folder>\KavrelMonitor.exe
//     SECONDS  machine seconds to let the services run
//     --mof    first compiles the health provider's classes into the machine's WMI repository as
//              its installer does: the custom-action library's CompileMOF with MOFFILE naming the
//              MOF file (both copied into "C:\Program Files\Kavrel")
//     --leave-running  leaves both services running (for a look at them); "healthsvc --stop"
//              stops them later
//
// Exit code 0 when both services started, ran and stopped (or were left running); 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <windows.h>

#include "sim/machine/programs.h"
#include "sim/standins/msi_host.h"
#include "winplat/strings.h"

namespace {

constexpr DWORD kStateTimeoutMs = 60000;
const char16_t* const kServices[] = {u"KavrelMonitor", u"zevadiv"};
const char16_t* const kDisplayNames[] = {u"Management Controller Monitor",
                                         u"Management Controller Shutdown"};

bool WaitForState(SC_HANDLE service, DWORD state, SERVICE_STATUS* status) {
  for (DWORD waited = 0; waited <= kStateTimeoutMs; waited += 50) {
    if (!QueryServiceStatus(service, status)) return false;
    if (status->dwCurrentState == state) return true;
    if (status->dwCurrentState == SERVICE_STOPPED) return false;
    Sleep(50);
  }
  return false;
}

struct Options {
  std::string program;
  double seconds = 0;
  std::string customActions, mof;
  bool leaveRunning = false;
};

// CompileMOF of the custom actions over the MOF, as the installer runs it.
bool CompileHealthMof(const Options& o) {
  const std::string folder = "C:\\Program Files\\Kavrel\\";
  sim::InstallFile(o.customActions, folder + "wnxekon3ca.dll");
  sim::InstallFile(o.mof, folder + "kvthealth.mof");
  const sim::msi::ActionRun run = sim::msi::RunCustomAction(
      folder + "wnxekon3ca.dll", "CompileMOF", {{"MOFFILE", folder + "kvthealth.mof"}});
  if (!run.ran || run.result != 0) {
    std::fprintf(stderr, "healthsvc: CompileMOF failed (%s, result %u)\n", run.error.c_str(),
                 run.result);
    return false;
  }
  std::printf("Compiled %skvthealth.mof with CompileMOF\n", folder.c_str());
  return true;
}

// Stops whichever of the two services runs.
int StopServices() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  if (!manager) return 1;
  bool ok = true;
  for (int i = 1; i >= 0; --i) {
    SC_HANDLE service = OpenServiceW(manager, kServices[i], SERVICE_ALL_ACCESS);
    if (!service) continue;
    SERVICE_STATUS status{};
    const std::string name = winplat::ToUtf8(kServices[i]);
    if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
      if (ControlService(service, SERVICE_CONTROL_STOP, &status) &&
          WaitForState(service, SERVICE_STOPPED, &status)) {
        std::printf("%s: stopped, exit code %u\n", name.c_str(), status.dwWin32ExitCode);
      } else {
        std::fprintf(stderr, "healthsvc: %s did not stop\n", name.c_str());
        ok = false;
      }
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return ok ? 0 : 1;
}

int Run(const Options& o) {
  if (!o.mof.empty() && !CompileHealthMof(o)) return 1;
  const std::string& program = o.program;
  const double seconds = o.seconds;
  WCHAR folder[MAX_PATH] = {};
  if (GetSystemDirectoryW(folder, MAX_PATH) == 0) return 1;
  const std::u16string image = std::u16string(folder) + u"\\KavrelMonitor.exe";
  sim::InstallFile(program, winplat::ToUtf8(image));
  std::printf("Installed %s\n", winplat::ToUtf8(image).c_str());

  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    std::fprintf(stderr, "healthsvc: no service control manager (error %u)\n", GetLastError());
    return 1;
  }
  SC_HANDLE services[2] = {};
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    services[i] = OpenServiceW(manager, kServices[i], SERVICE_ALL_ACCESS);
    if (!services[i])
      services[i] =
          CreateServiceW(manager, kServices[i], kDisplayNames[i], SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_SHARE_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                         image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!services[i]) {
      std::fprintf(stderr, "healthsvc: %s cannot be registered (error %u)\n",
                   winplat::ToUtf8(kServices[i]).c_str(), GetLastError());
      ok = false;
    }
  }
  SERVICE_STATUS status{};
  for (int i = 0; i < 2 && ok; ++i) {
    const std::string name = winplat::ToUtf8(kServices[i]);
    if (!StartServiceW(services[i], 0, nullptr) ||
        !WaitForState(services[i], SERVICE_RUNNING, &status)) {
      std::fprintf(stderr, "healthsvc: %s did not start (error %u, state %u)\n", name.c_str(),
                   GetLastError(), status.dwCurrentState);
      ok = false;
    } else {
      std::printf("%s: running, controls accepted 0x%X\n", name.c_str(), status.dwControlsAccepted);
    }
  }
  if (ok) {
    std::printf("Running for %.0f machine seconds\n", seconds);
    Sleep(static_cast<DWORD>(seconds * 1000));
  }
  for (SC_HANDLE service : services)
    if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (ok && o.leaveRunning) return 0;
  return StopServices() == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char usage[] =
      "usage: healthsvc PROGRAM SECONDS [--mof CUSTOM_ACTIONS MOF] [--leave-running]\n"
      "       healthsvc --stop\n";
  Options o;
  bool stop = argc == 2 && std::string(argv[1]) == "--stop";
  bool valid = stop || argc >= 3;
  if (valid && !stop) {
    o.program = argv[1];
    o.seconds = std::atof(argv[2]);
    for (int i = 3; i < argc && valid; ++i) {
      const std::string option = argv[i];
      if (option == "--mof" && i + 2 < argc) {
        o.customActions = argv[++i];
        o.mof = argv[++i];
      } else if (option == "--leave-running") {
        o.leaveRunning = true;
      } else {
        valid = false;
      }
    }
  }
  if (!valid) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    return stop ? StopServices() : Run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "healthsvc: %s\n", e.what());
    return 1;
  }
}
