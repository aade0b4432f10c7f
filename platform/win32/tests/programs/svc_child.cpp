// A second process of a test machine for the registry and service tests.
//   svc_child write   writes HKLM\Software\RegTest "FromChild" = "written by the child" and
//                     "Number" = 0x1234 through the ANSI functions
//   svc_child read    exits 0 when HKLM\Software\RegTest "FromParent" reads "written by the parent"
//   svc_child hold <service> <host file>
//                     opens the service, creates "<host file>.held", then waits until the host
//                     file exists and exits without closing the handle
// Talks to the test through host files, so it keeps the host C library.
#define WINPLAT_NO_CRT_MACROS
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <cstring>
#include <string>

#include "winplat/strings.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "hold" && argc == 4) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = scm ? OpenServiceA(scm, argv[2], SERVICE_QUERY_STATUS) : nullptr;
    if (!service) return 3;
    std::FILE* held = std::fopen((std::string(argv[3]) + ".held").c_str(), "w");
    if (held) std::fclose(held);
    const char* machine = std::getenv("SIM_MACHINE");
    while (!std::filesystem::exists(argv[3])) {
      if (machine && !std::filesystem::exists(machine)) return 4;  // the test has gone
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }
  if (mode == "write") {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\regtest", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr))
      return 3;
    const char text[] = "written by the child";
    DWORD number = 0x1234;
    LONG rc = RegSetValueExA(key, "FromChild", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof(text));
    rc |= RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                         sizeof(number));
    RegCloseKey(key);
    return rc ? 4 : 0;
  }
  if (mode == "read") {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), 0, KEY_READ, &key)) return 3;
    WCHAR buffer[64] = {};
    DWORD size = sizeof(buffer), type = 0;
    LONG rc = RegQueryValueExW(key, WSTR("FromParent"), nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc || type != REG_SZ) return 4;
    return winplat::ToUtf8(buffer) == "written by the parent" ? 0 : 5;
  }
  return 2;
}
