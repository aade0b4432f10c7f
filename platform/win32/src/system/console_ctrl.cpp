// Console control handlers (SetConsoleCtrlHandler) and the Ctrl+C that reaches them: SIGINT from
// the terminal or another process, or GenerateConsoleCtrlEvent. The signal handler only writes
// the event into a pipe; a watcher thread reads it and runs the handlers on a new thread, as the
// console does on Windows.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform_internal.h"
#include "wincon.h"

namespace {

constexpr DWORD kStatusControlCExit = 0xC000013A;

struct CtrlHandlers {
  std::mutex mutex;
  std::vector<PHANDLER_ROUTINE> handlers;  // in installation order
  bool ignore_ctrl_c = false;
  bool signal_installed = false;
  int pipe_write = -1;
};

CtrlHandlers& Handlers() {
  static CtrlHandlers* handlers = new CtrlHandlers;  // reached by the watcher to the end
  return *handlers;
}

int g_signal_pipe = -1;  // what the signal handler writes to

void OnSigint(int) {
  const unsigned char event = CTRL_C_EVENT;
  if (g_signal_pipe >= 0) (void)!::write(g_signal_pipe, &event, 1);
}

DWORD WINAPI RunHandlers(LPVOID parameter) {
  const DWORD type = static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
  std::vector<PHANDLER_ROUTINE> handlers;
  {
    CtrlHandlers& h = Handlers();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (type == CTRL_C_EVENT && h.ignore_ctrl_c) return 0;
    handlers = h.handlers;
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if ((*it)(type)) return 0;
  ExitProcess(kStatusControlCExit);
  return 0;
}

void Raise(DWORD type) {
  HANDLE thread = CreateThread(nullptr, 0, RunHandlers,
                               reinterpret_cast<LPVOID>(static_cast<uintptr_t>(type)), 0, nullptr);
  if (thread) CloseHandle(thread);
}

// Takes SIGINT from the first handler on; the watcher lives as long as the process.
void InstallSignalLocked(CtrlHandlers& h) {
  if (h.signal_installed) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  h.signal_installed = true;
  g_signal_pipe = fds[1];
  std::thread([read_end = fds[0]] {
    unsigned char event;
    while (::read(read_end, &event, 1) == 1) Raise(event);
  }).detach();
  struct sigaction action = {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  WINPLAT_FAULT_POINT("SetConsoleCtrlHandler", FALSE);
  CtrlHandlers& h = Handlers();
  std::lock_guard<std::mutex> lock(h.mutex);
  InstallSignalLocked(h);
  if (!HandlerRoutine) {
    h.ignore_ctrl_c = Add != FALSE;
    return TRUE;
  }
  if (Add) {
    h.handlers.push_back(HandlerRoutine);
    return TRUE;
  }
  for (auto it = h.handlers.rbegin(); it != h.handlers.rend(); ++it)
    if (*it == HandlerRoutine) {
      h.handlers.erase(std::next(it).base());
      return TRUE;
    }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL GenerateConsoleCtrlEvent(DWORD dwCtrlEvent, DWORD dwProcessGroupId) {
  WINPLAT_FAULT_POINT("GenerateConsoleCtrlEvent", FALSE);
  if ((dwCtrlEvent != CTRL_C_EVENT && dwCtrlEvent != CTRL_BREAK_EVENT) || dwProcessGroupId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Raise(dwCtrlEvent);
  return TRUE;
}
