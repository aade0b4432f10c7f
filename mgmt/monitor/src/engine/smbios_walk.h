// The walk over an SMBIOS structure table: structures of at least 4 bytes whose formatted area
// and string area (ended by two zero bytes) lie inside the table. Anything else ends the walk.
#pragma once
#include <windows.h>

struct SmbiosTable {
  const BYTE* start;
  DWORD length;
};

// The first structure, or null.
const BYTE* SmbiosFirst(const SmbiosTable& table);
// The structure after `structure`, or null at the end of the table.
const BYTE* SmbiosNext(const SmbiosTable& table, const BYTE* structure);
// String `number` (from 1) of the structure; "" for 0, a number past the last string or a string
// that does not end inside the table.
const char* SmbiosString(const SmbiosTable& table, const BYTE* structure, WORD number);
