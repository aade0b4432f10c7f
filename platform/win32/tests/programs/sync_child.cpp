// A child process for the process tests. Usage:
//   sync_child exit <code>     ends with ExitProcess(code) (32-bit codes survive)
//   sync_child return <code>   returns the code from main (8 bits survive)
//   sync_child sleep <ms>      sleeps on the machine clock, then returns 0
//   sync_child block           waits forever (for TerminateProcess)
//   sync_child account         ends with 1 when the process is a member of Administrators, else 0
//   sync_child trace <code>    writes "child line\n" to the debugger output, then ExitProcess(code)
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
