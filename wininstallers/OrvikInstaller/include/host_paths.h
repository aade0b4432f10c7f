// Where the NIC install finds the package's files and puts the staged drivers.
#pragma once
#include "cstr.h"

// The folder of the host program's file (the setup engine, which runs from the extracted
// package); empty when it cannot be read.
CStr HostProgramFolder();
// The drive of the system folder, such as "C:"; empty when it cannot be read.
CStr SystemDrive();
