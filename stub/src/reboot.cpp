// Restarting the machine after an install that needs it.
#include "install_flow.h"
#include "stub_strings.h"
#include "wide_literal.h"

bool HasRemovableMedia() {
  // Without this mode, probing an empty drive could raise a system "no disk" box. The old mode is
  // put back before returning.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  bool found = false;
  for (WCHAR letter = WSTR('A'); letter <= WSTR('Z') && !found; ++letter) {
    WCHAR root[4] = {letter, WSTR(':'), WSTR('\\'), 0};
    UINT type = GetDriveTypeW(root);
    // Removable drives count only as A: or B:, so a USB stick at E: is passed over, while a CD-ROM
    // drive counts under any letter.
    bool candidate =
        (type == DRIVE_REMOVABLE && (letter == WSTR('A') || letter == WSTR('B'))) || type == DRIVE_CDROM;
    if (candidate && GetFileAttributesW(root) != INVALID_FILE_ATTRIBUTES) found = true;
  }
  SetErrorMode(previous);
  return found;
}

void CInstallFlow::RebootSystem(bool silent) {
  if (!silent && HasRemovableMedia())
    MessageBoxW(nullptr, StubString(IDS_DISKS_IN_DRIVES, 0), StubString(IDS_DISKS_CAPTION, 1),
                MB_OK | MB_ICONWARNING);
  HANDLE token;
  // The shutdown privilege is normally present but disabled in a token, so it must be enabled
  // before the shutdown call.
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, WSTR("SeShutdownPrivilege"), &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  WCHAR message[kRebootMessageChars + 1];
  lstrcpynW(message,
            stub_.options.reboot_message[0] ? stub_.options.reboot_message
                                            : StubString(IDS_REBOOT_MESSAGE),
            kRebootMessageChars + 1);
  // The two TRUE arguments close applications by force and restart the machine instead of powering
  // it off.
  InitiateSystemShutdownExW(
      nullptr, message, stub_.options.reboot_delay, TRUE, TRUE,
      SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED);
}
