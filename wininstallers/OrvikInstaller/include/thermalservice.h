// Installation of the NIC thermal monitor service and the hardware-access library's kernel driver
// file from the package folder.
#pragma once
#include <windows.h>

// Installs the driver file and the service program, registers and starts the service. 1 when the
// service program was installed; *reboot is 1 when the service exists but did not start.
int ThermalServiceInstall(int* reboot);
