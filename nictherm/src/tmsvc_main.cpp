// The program's modes: install, uninstall, console, or the service under the control manager.
#include <algorithm>
#include <iterator>

#include "service_control.h"
#include "tmsvc.h"
#include "wide_literal.h"

namespace nictherm {

namespace {

// The mode words are plain ASCII; letters compare without regard to case.
bool SameWord(const WCHAR* text, const char* word) {
  // A text shorter than the word fails inside the loop, because its terminating zero differs from
  // the word's next letter; nothing past that zero is read.
  for (; *word != 0; ++text, ++word) {
    WCHAR c = *text;
    if (c >= WSTR('A') && c <= WSTR('Z')) c = static_cast<WCHAR>(c - WSTR('A') + WSTR('a'));
    if (c != static_cast<WCHAR>(*word)) return false;
  }
  // The text must end together with the word, so "installer" does not match "install".
  return *text == 0;
}

}  // namespace

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD event_type, LPVOID, LPVOID) {
  return HandleControl(g_Service, control, event_type);
}

// Accepts exactly one argument, led by '-' or '/': "/Install" selects Install, while "-install x"
// has an argc of 3 and falls to Dispatcher, as does an unknown word.
ProgramMode ParseCommandLine(int argc, const WCHAR* const* argv) {
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) return ProgramMode::Dispatcher;
  const WCHAR* argument = argv[1];
  if (argument[0] != WSTR('-') && argument[0] != WSTR('/')) return ProgramMode::Dispatcher;
  if (SameWord(argument + 1, "install")) return ProgramMode::Install;
  if (SameWord(argument + 1, "uninstall")) return ProgramMode::Uninstall;
  if (SameWord(argument + 1, "console")) return ProgramMode::Console;
  return ProgramMode::Dispatcher;
}

VOID WINAPI ServiceMain(DWORD, LPWSTR*) {
  TMSvc* service = g_Service;
  if (service == nullptr) return;
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(kServiceName, ServiceControlHandler, nullptr);
  // Stored before Run, which reports the service states from its start.
  service->SetStatusHandle(handle);
  if (handle != nullptr) service->Run();
}

int ServiceProgramMain(int argc, WCHAR** argv) {
  TMSvc service;
  // The object lives on this stack frame. ServiceMain and the control handler reach it through
  // this pointer, so it is cleared on both ways out.
  g_Service = &service;
  switch (ParseCommandLine(argc, argv)) {
    case ProgramMode::Install: {
      WCHAR path[MAX_PATH + 1] = {};
      GetModuleFileNameW(nullptr, path, MAX_PATH);
      service.Install(path);
      break;
    }
    case ProgramMode::Uninstall:
      TMSvc::Uninstall();
      break;
    case ProgramMode::Console:
      service.UseConsole();
      // Refused beside another run: a failure the caller can see.
      if (service.Run() == ERROR_SERVICE_ALREADY_RUNNING) {
        g_Service = nullptr;
        return 1;
      }
      break;
    case ProgramMode::Dispatcher: {
      WCHAR name[256];
      // The service table takes a writable string, hence the local copy of the constant name.
      std::copy(std::begin(kServiceName), std::end(kServiceName), name);
      const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
      // Blocks until the service has stopped, which keeps the service object and the name alive
      // while ServiceMain uses them.
      StartServiceCtrlDispatcherW(table);
      break;
    }
  }
  g_Service = nullptr;
  return 0;
}

}  // namespace nictherm
