// A stand-in for the thermal service's program in the plug-in's tests, with scripted behaviour.
//
//   nictherm.exe /install   writes its command line, module path and current folder (one a line)
//                           to C:\agent-install.txt, registers the own-process service "nictherm"
//                           whose image path is this program quoted and the mode, and exits with
//                           THERMAL_AGENT_EXIT (default 0)
//   nictherm.exe <mode>     runs as the service "nictherm"
//
// Modes (THERMAL_AGENT_MODE at registration): "run" (default) reaches the running state and
// stops on request; "pending" stays start-pending; "stop" stops at once with an error;
// "disabled" registers the service disabled; "noregister" registers nothing.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "winplat/strings.h"

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
std::string g_mode;
std::mutex g_mutex;
std::condition_variable g_stop_cv;
bool g_stop = false;

void Report(DWORD state, DWORD accepted, DWORD exit_code = 0) {
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwWin32ExitCode = exit_code;
  g_status.dwCheckPoint = state == SERVICE_START_PENDING ? g_status.dwCheckPoint + 1 : 0;
  g_status.dwWaitHint = state == SERVICE_START_PENDING ? 1000 : 0;
  SetServiceStatus(g_handle, &g_status);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
  Report(SERVICE_STOP_PENDING, 0);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stop = true;
  g_stop_cv.notify_all();
  return NO_ERROR;
}

VOID WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_handle = RegisterServiceCtrlHandlerExW(u"nictherm", Handler, nullptr);
  if (!g_handle) return;
  Report(SERVICE_START_PENDING, 0);
  if (g_mode == "stop") {
    Report(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  if (g_mode != "pending") Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  std::unique_lock<std::mutex> lock(g_mutex);
  g_stop_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  Report(SERVICE_STOPPED, 0);
}

// A test that fails may leave the service running: the program ends once its machine is gone.
void EndWithTheMachine() {
  const char* machine = std::getenv("SIM_MACHINE");
  if (!machine) return;
  std::string dir = machine;
  std::thread([dir] {
    while (std::filesystem::exists(dir))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::_exit(0);
  }).detach();
}

std::string Environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

int Install() {
  WCHAR module[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  WCHAR folder[MAX_PATH] = {0};
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::string report = winplat::ToUtf8(GetCommandLineW()) + "\n" + winplat::ToUtf8(module) + "\n" +
                       winplat::ToUtf8(folder) + "\n";
  HANDLE file = CreateFileW(u"C:\\agent-install.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::string mode = Environment("THERMAL_AGENT_MODE", "run");
  if (mode != "noregister") {
    std::u16string image = u"\"" + std::u16string(module) + u"\" " + winplat::ToUtf16(mode);
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceW(
        scm, u"nictherm", u"nictherm", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        mode == "disabled" ? SERVICE_DISABLED : SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service) CloseServiceHandle(service);
    if (scm) CloseServiceHandle(scm);
  }
  return std::atoi(Environment("THERMAL_AGENT_EXIT", "0").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  EndWithTheMachine();
  std::string argument = argc > 1 ? argv[1] : "";
  if (argument == "/install") return Install();
  g_mode = argument;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"nictherm"), ServiceMain},
                                  {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return static_cast<int>(GetLastError());
  return 0;
}
