// Installation of the NIC thermal monitor service and the hardware-access library's kernel driver
// file from the package folder.
#pragma once
#include <windows.h>

// Installs the driver file and the service program, registers and starts the service. 1 when the
// service program was installed; *reboot is 1 when the service exists but did not start.
int ThermalServiceInstall(int* reboot);

// Installs one file with version checking; a destination that cannot be replaced in place (a
// running program's image) is moved aside under a unique "TMP" name of its folder first. The old
// file is then deleted, or at the next restart while it is still in use. 1 installed, 0 failed.
int InstallDriverFile(const WCHAR* source_name, const WCHAR* target_name,
                      const WCHAR* source_folder, const WCHAR* target_folder);

// Runs `program` (its full path) with `command_line` (quoted program name first, then the
// arguments) in the current folder, inheriting no handles, and waits for its end without a
// time limit: its exit code, or 15 when it could not be started.
DWORD RunAndWait(const WCHAR* program, const WCHAR* command_line);
