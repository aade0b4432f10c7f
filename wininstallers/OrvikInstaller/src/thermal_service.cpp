// Installation of the NIC thermal monitor service: its program and the hardware-access library's
// kernel driver file go from the package folder into the system folders, the program registers
// the service itself ("/install"), and the service is started.
#include "thermal_service.h"
#include "wide_literal.h"

#include "component_logger.h"
#include "host_paths.h"
#include "plugin_log.h"
#include "win_service.h"

namespace {

const WCHAR kDriverFile[] = WSTR("zrtw64e.sys");
const WCHAR kServiceProgram[] = WSTR("nictherm.exe");
const WCHAR kServiceName[] = WSTR("nictherm");

}  // namespace

int ThermalServiceInstall(int* reboot) {
  if (reboot != nullptr) *reboot = 0;
  const CStr source_folder = HostProgramFolder();
  WCHAR system_folder[MAX_PATH] = {0};
  WCHAR drivers_folder[MAX_PATH] = {0};
  UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) system_folder[0] = 0;
  _snwprintf_s(drivers_folder, MAX_PATH, _TRUNCATE, WSTR("%s\\drivers"), system_folder);

  if (InstallDriverFile(kDriverFile, kDriverFile, source_folder.c_str(), drivers_folder))
    LogSharedAndVerbose(__LINE__, WSTR("Orvik diagnostic driver installed successfully.\r\n"));
  else
    LogSharedAndVerbose(__LINE__, WSTR("Orvik diagnostic driver did not install successfully.\r\n"));

  if (!InstallDriverFile(kServiceProgram, kServiceProgram, source_folder.c_str(), system_folder)) {
    LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent did not install successfully.\r\n"));
    return 0;
  }
  LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent file installed successfully.\r\n"));

  // The program is named by its full path, and quoted in the command line, so that no other
  // file earlier on a path with blanks is run in its place.
  WCHAR program[MAX_PATH] = {0};
  WCHAR command_line[MAX_PATH + 16] = {0};
  _snwprintf_s(program, MAX_PATH, _TRUNCATE, WSTR("%s\\%s"), system_folder, kServiceProgram);
  _snwprintf_s(command_line, MAX_PATH + 16, _TRUNCATE, WSTR("\"%s\" /install"), program);
  GetComponentLogger()->LogVerbose(kNicComponentSource, __LINE__, WSTR("Executing: %s\r\n"),
                                   command_line);
  DWORD exit_code = RunAndWait(program, command_line);
  GetComponentLogger()->LogShared(kNicComponentSource, __LINE__,
                                  WSTR("Orvik OCD Agent /install processed with return code : %x\r\n"),
                                  exit_code);
  GetComponentLogger()->LogVerbose(kNicComponentSource, __LINE__,
                                   WSTR("Orvik OCD Agent /install processed with return code : %x\r\n"),
                                   exit_code);

  CWinService service(kServiceName);
  if (!service.Exists()) {
    LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent service not found.\r\n"));
  } else if (!service.Start()) {
    LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent service unable to start.\r\n"));
  } else if (service.IsRunning() == 1) {
    LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent service started.\r\n"));
  } else {
    LogSharedAndVerbose(__LINE__,
                        WSTR("Orvik OCD Agent service did not start.  A reboot is required.\r\n"));
    if (reboot != nullptr) *reboot = 1;
  }
  return 1;
}
