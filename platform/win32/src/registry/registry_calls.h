// The bodies of the registry calls that come in ANSI and wide forms. The forms differ only in the
// characters of names and in how string data is seen: the ANSI forms convert string data and count
// sizes in ANSI bytes. Each entry point keeps its own fault point and calls these.
#pragma once
#include <type_traits>

#include "registry/registry_keys.h"
#include "winplat/strings.h"

namespace winplat::reg {

template <class Char>
constexpr bool kAnsi = std::is_same_v<Char, char>;

// A caller's name as UTF-8; a missing name is empty.
inline std::string Name(LPCSTR text) {
  return text ? std::string(text) : std::string();
}
inline std::string Name(LPCWSTR text) {
  return text ? ToUtf8(text) : std::string();
}

namespace api {

// A stored name in the caller's characters.
template <class Char>
auto CallerName(const std::string& name) {
  if constexpr (kAnsi<Char>)
    return name;
  else
    return ToUtf16(name);
}

template <class Char>
LONG CopyValueData(const sim::RegValue& value, LPBYTE data, LPDWORD size) {
  if constexpr (kAnsi<Char>)
    return reg::CopyData(ToAnsiData(value.type, value.data), data, size);
  else
    return reg::CopyData(value.data, data, size);
}

// Keys here have no class: an empty one.
template <class Char>
void ClearClass(Char* class_name, LPDWORD class_count) {
  if (class_name && class_count && *class_count) class_name[0] = 0;
  if (class_count) *class_count = 0;
}

template <class Char>
LONG QueryValueEx(HKEY key, const Char* name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  sim::RegValue v;
  if (LONG rc = reg::QueryValue(key, Name(name), &v)) return rc;
  if (type) *type = v.type;
  return CopyValueData<Char>(v, data, size);
}

template <class Char>
LONG SetValueEx(HKEY key, const Char* name, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_NOACCESS;
  std::vector<uint8_t> bytes;
  if constexpr (kAnsi<Char>)
    bytes = FromAnsiData(type, data, size);
  else
    bytes.assign(data, data ? data + size : data);
  return reg::SetValue(key, Name(name), type, std::move(bytes));
}

// RegDeleteKey and RegDeleteKeyEx: the view (samDesired) does not matter here.
template <class Char>
LONG DeleteKey(HKEY parent, const Char* subkey) {
  if (!subkey) return ERROR_INVALID_PARAMETER;
  return reg::DeleteKey(parent, Name(subkey));
}

template <class Char>
LONG DeleteTree(HKEY parent, const Char* subkey) {
  std::string name = Name(subkey);
  return reg::DeleteTree(parent, subkey ? &name : nullptr);
}

template <class Char>
LONG EnumKeyEx(HKEY key, DWORD index, Char* name, LPDWORD name_count, LPDWORD reserved,
               Char* class_name, LPDWORD class_count, PFILETIME last_write_time) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  std::string found;
  uint64_t last_write = 0;
  if (LONG rc = reg::EnumKey(key, index, &found, &last_write)) return rc;
  if (LONG rc = reg::CopyName(CallerName<Char>(found), name, name_count)) return rc;
  ClearClass(class_name, class_count);
  reg::FileTimeOut(last_write, last_write_time);
  return ERROR_SUCCESS;
}

template <class Char>
LONG EnumValue(HKEY key, DWORD index, Char* name, LPDWORD name_count, LPDWORD reserved,
               LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  sim::RegValue v;
  if (LONG rc = reg::EnumValue(key, index, &v)) return rc;
  if (LONG rc = reg::CopyName(CallerName<Char>(v.name), name, name_count)) return rc;
  if (type) *type = v.type;
  return CopyValueData<Char>(v, data, size);
}

template <class Char>
LONG QueryInfoKey(HKEY key, Char* class_name, LPDWORD class_count, LPDWORD reserved,
                  LPDWORD subkeys, LPDWORD max_subkey_len, LPDWORD max_class_len, LPDWORD values,
                  LPDWORD max_value_name_len, LPDWORD max_value_len, LPDWORD security_descriptor,
                  PFILETIME last_write_time) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  if (LONG rc = reg::QueryInfo(key, kAnsi<Char>, &info)) return rc;
  ClearClass(class_name, class_count);
  if (subkeys) *subkeys = info.subkeys;
  if (max_subkey_len) *max_subkey_len = info.max_subkey_name;
  if (max_class_len) *max_class_len = 0;
  if (values) *values = info.values;
  if (max_value_name_len) *max_value_name_len = info.max_value_name;
  if (max_value_len) *max_value_len = info.max_value_data;
  if (security_descriptor) *security_descriptor = 0;
  reg::FileTimeOut(info.last_write, last_write_time);
  return ERROR_SUCCESS;
}

}  // namespace api
}  // namespace winplat::reg
