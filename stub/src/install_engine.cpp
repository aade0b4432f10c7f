// The setup engine: its command line, its start in the extraction folder and its completion
// code.
#include <windows.h>
#include <shellapi.h>
#include "wide_literal.h"

#include "install_flow.h"
#include "stub_strings.h"

namespace {

// `length` counts characters without the terminator, and the check reserves one more for it: at
// length 5 with capacity 10, four more characters fit and five do not. On failure the output and
// `length` stay as they were.
bool Append(WCHAR* output, int capacity, int* length, const WCHAR* text) {
  int n = lstrlenW(text);
  if (*length + n + 1 > capacity) return false;
  lstrcpynW(output + *length, text, n + 1);
  *length += n;
  return true;
}

// The caller passes the code twice, because the default text has two placeholders; the other texts
// have one and the surplus argument is ignored.
const WCHAR* CompletionText(DWORD code) {
  switch (code) {
    case 0:
      return WSTR("Completion Code (0x%X) -> The Kitpak failed to install\r\n\r\n");
    case 1:
      return WSTR("Completion Code (0x%X) -> The Kitpak installed Successfully\r\n\r\n");
    case 2:
      return WSTR("Completion Code (0x%X) -> The Kitpak installed Successfully, but the system must ")
             WSTR("be restart\r\n\r\n");
    case 3:
      return WSTR("Completion Code (0x%X) -> The Kitpak installation was not attempted because the ")
             WSTR("required hardware was not present,\r\nthe software was current, or there was ")
             WSTR("nothing to install\r\n\r\n");
    case 4:
      return WSTR("Completion Code (0x%X) -> The Kitpak installed successfully. however the server ")
             WSTR("needs to be powered down and the power removed\r\n\r\n");
    default:
      return WSTR("Completion Code (0x%X) -> The Kitpak Encountered an unknown error code of ")
             WSTR("(0x%X).\r\n\r\n");
  }
}

void ShowMainWindow(HWND owner) {
  if (owner == nullptr) return;
  ShowWindow(owner, SW_SHOW);
  ShowWindow(owner, SW_RESTORE);
}

}  // namespace

// The folder and command share one pair of quotes, so spaces in the path do not split it: folder
// C:\T, command setup.exe and parameters /s give "C:\T\setup.exe" /s. When an append does not fit,
// false is returned and `output` keeps a partial line.
bool BuildInstallCommand(const StubContext& stub, const WCHAR* folder, WCHAR* output,
                         int capacity) {
  const WCHAR* command = stub.package.GetInstallCommand();
  if (command == nullptr || output == nullptr || capacity <= 0) return false;
  int length = 0;
  output[0] = WSTR('\0');
  int folder_length = lstrlenW(folder);
  bool ok = Append(output, capacity, &length, WSTR("\"")) && Append(output, capacity, &length, folder);
  if (ok && (folder_length == 0 || folder[folder_length - 1] != WSTR('\\')))
    ok = Append(output, capacity, &length, WSTR("\\"));
  ok =
      ok && Append(output, capacity, &length, command) && Append(output, capacity, &length, WSTR("\" "));
  const WCHAR* parameters = stub.package.GetInstallParameters();
  if (ok && parameters != nullptr) ok = Append(output, capacity, &length, parameters);
  if (ok && stub.arguments != nullptr && stub.arguments[0] != WSTR('\0')) {
    int line_length = lstrlenW(stub.arguments);
    WCHAR* line = new WCHAR[line_length + 3];
    // CommandLineToArgvW reads the first word as a program name, by quoting rules of its own. The
    // dummy x takes that place, so the stub's arguments are parsed as ordinary ones and the loop
    // below starts at 1. The buffer of line_length + 3 holds the x, the space, the text and its
    // terminator.
    wsprintfW(line, WSTR("x %s"), WSTR(""));
    lstrcpynW(line + 2, stub.arguments, line_length + 1);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line, &count);
    delete[] line;
    for (int i = 1; ok && argv != nullptr && i < count; ++i)
      ok = Append(output, capacity, &length, WSTR(" ")) &&
           Append(output, capacity, &length, stub.package.MapArgument(argv[i]));
    LocalFree(argv);
  }
  return ok;
}

// The engine's exit code in `code` (0 when it could not be started); false when there is no
// command line.
bool CInstallFlow::RunSetupEngine(HWND owner, bool silent, DWORD* code_out) {
  *code_out = COMPLETION_FAILED;
  Log(LOG_INFORMATION, WSTR("Building installation command line...\r\n\n"));
  // CreateProcessW may write into its command line, so the buffer has to be writable; 32768
  // characters, terminator included, is the longest line it takes. Being static keeps 64 KB off
  // the stack, but all calls share the one buffer.
  static WCHAR command_line[32768];
  if (!BuildInstallCommand(stub_, folder_, command_line, 32768)) {
    Log(LOG_ERROR, WSTR("Installation command line failed to build.\r\n\n"));
    Log(LOG_INFORMATION, WSTR("Installation Halted...ERROR CODE (0)\r\n\n"));
    return false;
  }
  Log(LOG_INFORMATION, WSTR("Building Installation Command Complete...Success...\r\n\n"));

  // A dry run is honoured only together with silent mode; it reports success without starting a
  // process.
  if (silent && stub_.options.dry_run) {
    Log(LOG_INFORMATION, WSTR("Dry Run of Installer Component\r\n"));
    Log(LOG_INFORMATION,
        WSTR("Dry Run of Installer Component...Returning Completion Code (1)...Success \r\n "));
    *code_out = COMPLETION_SUCCESS;
    return true;
  }
  Log(LOG_INFORMATION,
      WSTR("\r\nExecuting setup utility - [%s] - specified from component XML file...\r\n\r\n"),
      stub_.package.GetInstallCommand());
  Log(LOG_INFORMATION, WSTR("Installation Command Line = [%s]\r\n\n"), command_line);
  ULONGLONG started = GetTickCount64();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // In a silent run a console engine gets no window; otherwise it gets a console of its own.
  DWORD flags = NORMAL_PRIORITY_CLASS | (silent ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE);
  if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, flags, nullptr, folder_,
                      &startup, &process)) {
    // This has to come straight after the failed call, since LogLastError reads the thread's last
    // error, which later calls may replace. The method still returns true with code 0: true says
    // only that a command line was built.
    LogLastError(WSTR("CreateProcess"));
    Log(LOG_CRITICAL, WSTR("Install Command was - %s\r\n\r\n"), command_line);
    Log(LOG_CRITICAL, WSTR("Installation Issue...FAILURE CODE (0)\r\n"));
    if (!silent) {
      ShowMainWindow(owner);
      WCHAR text[2048];
      _snwprintf(text, 2047, StubString(IDS_ENGINE_NOT_STARTED), command_line);
      text[2047] = WSTR('\0');
      MessageBoxW(owner, text, StubString(IDS_CAPTION, 1), MB_OK | MB_ICONERROR);
    }
    return true;
  }
  // The dialogs stay served while the engine runs.
  while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ULONGLONG seconds = (GetTickCount64() - started) / 1000;
  // A run of 3725 seconds is logged as 01hh:02mm:05ds.
  Log(LOG_INFORMATION, WSTR("Setup utility completed in %02dhh:%02dmm:%02ds \r\n\r\n"),
      static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
      static_cast<int>(seconds % 60));
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  Log(LOG_INFORMATION, WSTR("Setup utility completed.\r\n\r\n"));
  Log(LOG_INFORMATION, WSTR("Process Returned Completion Code of (0x%X).\r\n\r\n"), code);
  Log(LOG_INFORMATION, CompletionText(code), code, code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // The question only records the choice in the options; no restart happens here. A silent run
  // skips it, and the caller still gets the code.
  if (code == COMPLETION_REBOOT && !silent) {
    WCHAR text[2048];
    _snwprintf(text, 2047, WSTR("%s\r\n\r\n%s"), StubString(IDS_REBOOT_REQUIRED, 0),
               StubString(IDS_REBOOT_NOW, 1));
    text[2047] = WSTR('\0');
    ShowMainWindow(owner);
    if (MessageBoxW(owner, text, StubString(IDS_REBOOT_CAPTION, 0), MB_YESNO) == IDYES)
      stub_.options.reboot = 1;
    if (owner != nullptr) ShowWindow(owner, SW_HIDE);
  }
  *code_out = code;
  return true;
}
