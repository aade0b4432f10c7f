// Runs a service program on a simulated server as its installer and the service control manager
// would: copies the program file into the server's system folder, lets the program register
// itself ("<program> /install"), starts the service through the service control manager, lets
// machine time pass while the machine's firmware takes the option cards' records, and stops it
// again.
//
//   svcrun PROGRAM SERVICE SECONDS
//     PROGRAM  a built program file; it becomes <system folder>\<its name>.exe
//     SERVICE  the service that the program's "/install" registers
//     SECONDS  machine seconds to let the service run
//
// Exit code 0 when the service started, ran and stopped; 1 otherwise.
//
// A service that an installer registered and started already:
//
//   svcrun --running SERVICE SECONDS   shows its state, lets the firmware take the option cards'
//                                      records for SECONDS machine seconds and leaves it running
//                                      (exit code 0 when it ran all the while)
//   svcrun --stop SERVICE              stops it (exit code 0 when it stopped with exit code 0)
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "sim/machine/clock.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "winplat/strings.h"

namespace {

// How long a state change may take before the run counts as failed (machine time).
constexpr DWORD kStateTimeoutMs = 60000;

void Usage() {
  std::fprintf(stderr,
               "usage: svcrun PROGRAM SERVICE SECONDS\n"
               "       svcrun --running SERVICE SECONDS\n"
               "       svcrun --stop SERVICE\n");
}

std::string SystemFolder() {
  WCHAR folder[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) throw std::runtime_error("the machine has no system folder");
  return winplat::ToUtf8(folder);
}

// Runs the program with one argument as a process of the machine; its exit code, or -1.
int RunProgram(const std::string& host_path, const std::string& windows_path,
               const std::string& argument) {
  sim::ProgramStart start;
  start.host_path = host_path;
  start.windows_path = windows_path;
  start.command_line = windows_path + " " + argument;
  pid_t pid = sim::StartProgram(start);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Waits (machine time) until the service reports `state`; false when it does not in time.
bool WaitForState(SC_HANDLE service, DWORD state, SERVICE_STATUS* status) {
  for (DWORD waited = 0; waited <= kStateTimeoutMs; waited += 50) {
    if (!QueryServiceStatus(service, status)) return false;
    if (status->dwCurrentState == state) return true;
    if (status->dwCurrentState == SERVICE_STOPPED) return false;
    Sleep(50);
  }
  return false;
}

void PrintConfiguration(SC_HANDLE service) {
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) return;
  std::printf("  display name  %s\n", winplat::ToUtf8(config->lpDisplayName).c_str());
  std::printf("  program       %s\n", winplat::ToUtf8(config->lpBinaryPathName).c_str());
  std::printf("  type          %s, %s start\n",
              config->dwServiceType == SERVICE_WIN32_OWN_PROCESS ? "own process" : "other",
              config->dwStartType == SERVICE_AUTO_START ? "automatic" : "not automatic");
}

void PrintEvents(sim::Machine& machine, const std::string& source) {
  for (const auto& e : machine.Get<sim::EventLog>().Read("Application")) {
    if (e.source != source) continue;
    std::printf("  event log: %s %u: %s\n", sim::EventTypeName(e.type), e.event_id,
                e.strings.empty() ? "" : e.strings[0].c_str());
  }
}

// Lets machine time pass while the service runs; the machine's own firmware takes the option
// cards' records meanwhile (its option-card agent, in the machine host).
void LetRun(sim::Machine& machine, double seconds) {
  std::printf("Running for %.0f machine seconds (the machine's clock runs x%g)\n", seconds,
              machine.Get<sim::Clock>().Speed());
  Sleep(static_cast<DWORD>(seconds * 1000));
}

// Stops the service and waits for it; true when it stopped with exit code 0.
bool Stop(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    std::fprintf(stderr, "svcrun: the service does not stop (error %u)\n", GetLastError());
  } else if (!WaitForState(service, SERVICE_STOPPED, &status)) {
    std::fprintf(stderr, "svcrun: the service did not stop in time\n");
  } else {
    std::printf("Stopped: exit code %u\n", status.dwWin32ExitCode);
    return status.dwWin32ExitCode == 0;
  }
  return false;
}

// The service control manager and the service; false (with the reason printed) when either
// cannot be opened.
bool OpenService(const std::string& name, SC_HANDLE* manager, SC_HANDLE* service) {
  *manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  *service = nullptr;
  if (*manager == nullptr) {
    std::fprintf(stderr, "svcrun: no service control manager (error %u)\n", GetLastError());
    return false;
  }
  std::u16string wide_name = winplat::ToUtf16(name);
  *service = OpenServiceW(*manager, wide_name.c_str(), SERVICE_ALL_ACCESS);
  if (*service == nullptr) {
    std::fprintf(stderr, "svcrun: the service \"%s\" is not registered (error %u)\n", name.c_str(),
                 GetLastError());
    CloseServiceHandle(*manager);
    *manager = nullptr;
    return false;
  }
  return true;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "stopped";
    case SERVICE_START_PENDING:
      return "start pending";
    case SERVICE_STOP_PENDING:
      return "stop pending";
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_CONTINUE_PENDING:
      return "continue pending";
    case SERVICE_PAUSE_PENDING:
      return "pause pending";
    case SERVICE_PAUSED:
      return "paused";
    default:
      return "unknown";
  }
}

int Run(const std::string& program, const std::string& name, double seconds) {
  sim::Machine& machine = sim::Machine::Current();
  std::string file = std::filesystem::path(program).stem().string() + ".exe";
  std::string windows_path = SystemFolder() + "\\" + file;
  std::string host_path = sim::InstallFile(program, windows_path);
  std::printf("Installed %s as %s\n", file.c_str(), windows_path.c_str());

  int code = RunProgram(host_path, windows_path, "/install");
  std::printf("%s /install: exit code %d\n", windows_path.c_str(), code);

  SC_HANDLE manager = nullptr, service = nullptr;
  if (!OpenService(name, &manager, &service)) return 1;
  std::printf("Service \"%s\"\n", name.c_str());
  PrintConfiguration(service);

  bool ok = false;
  SERVICE_STATUS status{};
  if (!StartServiceW(service, 0, nullptr)) {
    std::fprintf(stderr, "svcrun: the service does not start (error %u)\n", GetLastError());
  } else if (!WaitForState(service, SERVICE_RUNNING, &status)) {
    std::fprintf(stderr,
                 "svcrun: the service did not reach the running state (state %u, exit code %u)\n",
                 status.dwCurrentState, status.dwWin32ExitCode);
  } else {
    std::printf("Started: running, controls accepted 0x%X\n", status.dwControlsAccepted);
    LetRun(machine, seconds);
    ok = Stop(service);
  }
  PrintEvents(machine, name);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok ? 0 : 1;
}

// A service that runs already: its configuration and state, then machine time with the firmware.
int Watch(const std::string& name, double seconds) {
  sim::Machine& machine = sim::Machine::Current();
  SC_HANDLE manager = nullptr, service = nullptr;
  if (!OpenService(name, &manager, &service)) return 1;
  std::printf("Service \"%s\"\n", name.c_str());
  PrintConfiguration(service);
  SERVICE_STATUS status{};
  bool ok = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  std::printf("  state         %s (service control manager)\n",
              ok ? "running" : StateName(status.dwCurrentState));
  if (ok) {
    LetRun(machine, seconds);
    ok = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    std::printf("  state         %s\n", ok ? "running" : StateName(status.dwCurrentState));
  }
  PrintEvents(machine, name);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok ? 0 : 1;
}

int StopService(const std::string& name) {
  SC_HANDLE manager = nullptr, service = nullptr;
  if (!OpenService(name, &manager, &service)) return 1;
  SERVICE_STATUS status{};
  bool ok = QueryServiceStatus(service, &status) &&
            (status.dwCurrentState == SERVICE_STOPPED || Stop(service));
  if (ok && status.dwCurrentState == SERVICE_STOPPED)
    std::printf("Service \"%s\" is stopped already\n", name.c_str());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok ? 0 : 1;
}

bool ParseSeconds(const char* text, double* seconds) {
  char* end = nullptr;
  *seconds = std::strtod(text, &end);
  return end != text && *end == 0 && *seconds > 0 && *seconds <= 86400;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  double seconds = 0;
  bool usable = mode == "--stop" ? argc == 3 : argc == 4 && ParseSeconds(argv[3], &seconds);
  if (!usable) {
    Usage();
    return 2;
  }
  try {
    if (mode == "--running") return Watch(argv[2], seconds);
    if (mode == "--stop") return StopService(argv[2]);
    return Run(argv[1], argv[2], seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "svcrun: %s\n", e.what());
    return 1;
  }
}
