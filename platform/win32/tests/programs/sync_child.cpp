// A child process for the process tests. Usage:
//   sync_child exit <code>     ends with ExitProcess(code) (32-bit codes survive)
//   sync_child return <code>   returns the code from main (8 bits survive)
//   sync_child sleep <ms>      sleeps on the machine clock, then returns 0
//   sync_child block           waits forever (for TerminateProcess)
//   sync_child account         ends with 1 when the process is a member of Administrators, else 0
//   sync_child trace <code>    writes "child line\n" to the debugger output, then ExitProcess(code)
//   sync_child event-set <name> <ms>   sleeps ms, then sets the existing event: 0, or 3 when the
//                                      name does not open
//   sync_child event-wait <name> <ms>  waits for the existing event: 0 set, 1 time-out, 3 no name
//   sync_child event-hold <name>       creates the event and waits forever (for TerminateProcess)
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* verb = argv[1];
  DWORD value = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 0)) : 0;
  if (std::strcmp(verb, "exit") == 0) ExitProcess(value);
  if (std::strcmp(verb, "trace") == 0) {
    OutputDebugStringA("child line\n");
    ExitProcess(value);
  }
  if (std::strcmp(verb, "return") == 0) return static_cast<int>(value);
  if (std::strcmp(verb, "sleep") == 0) {
    Sleep(value);
    return 0;
  }
  if (std::strcmp(verb, "block") == 0) {
    for (;;) Sleep(INFINITE);
  }
  if (std::strncmp(verb, "event-", 6) == 0 && argc > 2) {
    const DWORD ms = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 0)) : 0;
    if (std::strcmp(verb, "event-hold") == 0) {
      if (!CreateEventA(nullptr, TRUE, FALSE, argv[2])) return 3;
      for (;;) Sleep(INFINITE);
    }
    HANDLE event = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!event) return 3;
    if (std::strcmp(verb, "event-set") == 0) {
      Sleep(ms);
      return SetEvent(event) ? 0 : 4;
    }
    if (std::strcmp(verb, "event-wait") == 0) return WaitForSingleObject(event, ms) == WAIT_OBJECT_0 ? 0 : 1;
    return 2;
  }
  if (std::strcmp(verb, "account") == 0) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
      return 3;
    BOOL member = FALSE;
    BOOL ok = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    if (!ok) return 4;
    ExitProcess(member ? 1 : 0);
  }
  return 2;
}
