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
// 'RSMB' (table ID 0): the raw SMBIOS data {Used20CallingMethod, SMBIOSMajorVersion,
// SMBIOSMinorVersion, DmiRevision, DWORD Length} followed by the structure table. 'ACPI': the table
// whose signature the ID holds (first character in the low byte). 'FIRM': 0x20000 bytes of the
// BIOS area at 0xC0000 or 0xE0000.
// Returns the bytes copied; without a buffer or with one too small, copies nothing and returns the
// size needed (last error ERROR_INSUFFICIENT_BUFFER); 0 when there is no such table
// (ERROR_NOT_FOUND) or the provider is unknown (ERROR_INVALID_PARAMETER).
UINT GetSystemFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD buffer_size);
