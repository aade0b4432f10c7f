// Registry key handles of the process and the operations that the wide and ANSI entry points share.
// Names are UTF-8 here; the entry points convert.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine/registry_store.h"
#include "windows.h"

namespace winplat::reg {

struct OpenedKey {
  sim::RegKeyRef ref;
  REGSAM access = 0;
};

// The key behind a handle (predefined keys included); ERROR_INVALID_HANDLE for anything else.
LONG ResolveKey(HKEY key, OpenedKey* out);

LONG OpenKey(HKEY parent, const std::string& subkey, REGSAM sam, PHKEY result);
LONG CreateKey(HKEY parent, const std::string& subkey, DWORD options, REGSAM sam, PHKEY result,
               LPDWORD disposition);
LONG CloseKey(HKEY key);
LONG DeleteKey(HKEY parent, const std::string& subkey);
LONG DeleteTree(HKEY parent, const std::string* subkey);

LONG QueryValue(HKEY key, const std::string& name, sim::RegValue* value);
LONG SetValue(HKEY key, const std::string& name, DWORD type, std::vector<uint8_t> data);
LONG DeleteValue(HKEY key, const std::string& name);
LONG EnumKey(HKEY key, DWORD index, std::string* name, uint64_t* last_write);
LONG EnumValue(HKEY key, DWORD index, sim::RegValue* value);

struct KeyInfo {
  DWORD subkeys = 0, max_subkey_name = 0, values = 0, max_value_name = 0, max_value_data = 0;
  uint64_t last_write = 0;
};
// Lengths in UTF-16 code units, or in ANSI bytes (with string data converted) when `ansi`.
LONG QueryInfo(HKEY key, bool ansi, KeyInfo* info);

// String values as the ANSI functions see them, and back.
bool IsStringType(DWORD type);
std::vector<uint8_t> ToAnsiData(DWORD type, const std::vector<uint8_t>& data);
std::vector<uint8_t> FromAnsiData(DWORD type, const BYTE* data, DWORD size);

// The size protocol of value queries: no buffer answers the size, a small one ERROR_MORE_DATA.
LONG CopyData(const std::vector<uint8_t>& bytes, LPBYTE data, LPDWORD size);
// Copies a name with its terminator into a buffer of *count characters; *count becomes the
// name's length. ERROR_MORE_DATA when it does not fit.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD count);
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD count);

void FileTimeOut(uint64_t value, PFILETIME out);

}  // namespace winplat::reg
