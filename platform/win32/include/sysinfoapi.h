// System information, version, tick count, memory status.
#pragma once
#include "winnt.h"

// ---------------------------------------------------------------------------------------------
// Version, processor, memory, tick count
// ---------------------------------------------------------------------------------------------


// ---------------------------------------------------------------------------------------------
// Firmware tables
// ---------------------------------------------------------------------------------------------
// Provider signatures are four characters read as a big-endian number ('RSMB', 'ACPI', 'FIRM').
UINT GetSystemFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD buffer_size);
