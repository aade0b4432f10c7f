/*
 * Turns an HKEY into a store path plus a mask of rights, then runs key and value operations
 * against the current machine's registry store. ResolveKey is the common first step: predefined
 * roots map to a hive name, other handles are looked up and give back what was recorded when they
 * were opened. Opening normalizes the requested rights once, and later value and enumeration calls
 * test that recorded mask instead of working it out again. The helpers at the end convert string
 * data between UTF-16 bytes and ANSI and follow the Win32 buffer size rules.
 */
#include "registry/registry_keys.h"

#include <cstring>

#include "core/object.h"
#include "registry/registry_protection.h"
#include "services/account.h"
#include "sim/machine/machine.h"
#include "winplat/strings.h"

namespace winplat::reg {

namespace {

// The object behind a key handle. The access mask is fixed when the key is opened, and lookups by
// this type are what tell a key from other handles.
class KeyObject : public Object {
 public:
  KeyObject(sim::RegKeyRef ref, REGSAM access) : key{std::move(ref), access} {}
  const char* Kind() const override { return "Key"; }
  OpenedKey key;
};

// Rights that change a key. For a plain user in the machine hive they are refused when asked for
// by name, but quietly removed under MAXIMUM_ALLOWED. READ_CONTROL, which KEY_READ contains, must
// stay out of this mask or reading would be refused too.
constexpr REGSAM kKeyWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

sim::RegistryStore& MachineRegStore() {
  return sim::Machine::Current().Get<sim::RegistryStore>();
}

// A path that does not parse counts as outside the machine hive.
bool InMachineHive(const std::string& path) {
  auto parsed = sim::ParseRegPath(path);
  return parsed && parsed->hive == "HKLM";
}

// A plain user reads the machine hive but does not change it.
bool UserMayNotWrite(const std::string& path) {
  return CallerIsPlainUser() && InMachineHive(path);
}

// Maps generic rights to key rights. MAXIMUM_ALLOWED gets what the caller may have.
REGSAM Normalize(REGSAM sam, const std::string& path) {
  // Generic bits must not survive into the stored mask, because Need compares specific key rights
  // bit by bit.
  REGSAM out = sam & ~(KEY_WOW64_RES | MAXIMUM_ALLOWED | GENERIC_READ | GENERIC_WRITE |
                       GENERIC_EXECUTE | GENERIC_ALL);
  if (sam & GENERIC_READ) out |= KEY_READ;
  if (sam & GENERIC_WRITE) out |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) {
    out |= KEY_ALL_ACCESS;
    // For a plain user under HKLM this leaves 0xF003F without 0xD0026, which is 0x20019, the same
    // as KEY_READ. GENERIC_ALL alone is not trimmed, so OpenOrCreateKey then refuses it.
    if ((sam & MAXIMUM_ALLOWED) && UserMayNotWrite(path)) out &= ~kKeyWriteRights;
  }
  return out;
}

// Builds the full store path: "HKLM\Software" and "X" give "HKLM\Software\X", and an empty subkey
// gives the parent itself. A leading backslash is refused, since the separator is added here.
LONG JoinPath(const OpenedKey& parent, const std::string& subkey, std::string* out) {
  if (!subkey.empty() && subkey[0] == '\\') return ERROR_BAD_PATHNAME;
  *out = subkey.empty() ? parent.ref.path : parent.ref.path + "\\" + subkey;
  return ERROR_SUCCESS;
}

// The key behind a reference still exists (ERROR_KEY_DELETED when it went away while open).
LONG CheckAlive(const OpenedKey& key) {
  // An id of 0 marks a predefined root, as set by ResolveKey; there is no opened key to look up
  // for it.
  if (!key.ref.id) return ERROR_SUCCESS;
  sim::RegKeyInfo info;
  return static_cast<LONG>(MachineRegStore().QueryKeyInfo(key.ref, &info));
}

// Writes *result only on success, so the null that the caller stored there stays when no handle
// can be made.
LONG InsertKeyHandle(sim::RegKeyRef ref, REGSAM access, PHKEY result) {
  HANDLE h = InsertHandle(std::make_shared<KeyObject>(std::move(ref), access));
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  *result = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

// All of the requested bits must be present, not just one. Success is zero, so callers can use the
// result directly as a "denied" condition.
LONG Need(const OpenedKey& key, REGSAM rights) {
  return (key.access & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

LONG ResolveKey(HKEY key, OpenedKey* out) {
  const char* root = nullptr;
  if (key == HKEY_LOCAL_MACHINE)
    root = "HKLM";
  else if (key == HKEY_USERS)
    root = "HKU";
  else if (key == HKEY_CURRENT_USER)
    root = "HKCU";
  else if (key == HKEY_CLASSES_ROOT)
    root = "HKCR";
  else if (key == HKEY_CURRENT_CONFIG)
    root = "HKCC";
  if (root) {
    // The id 0 is what CheckAlive and DeleteKey later use to recognize a root.
    out->ref = sim::RegKeyRef{root, 0};
    // Roots have no open call in which rights could be requested, so they are decided here on each
    // use: a plain user gets KEY_READ on HKLM and full access on the other roots that are not in
    // the machine hive.
    out->access = UserMayNotWrite(root) ? KEY_READ : KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  // The caller receives a copy of the reference and the mask, not a pointer into the handle's
  // object.
  auto object = LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return ERROR_INVALID_HANDLE;
  *out = object->key;
  return ERROR_SUCCESS;
}

namespace {

// RegOpenKeyEx, and RegCreateKeyEx when `create`.
LONG OpenOrCreateKey(HKEY parent_key, const std::string& subkey, REGSAM sam, bool create,
                     PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenedKey parent;
  if (LONG rc = ResolveKey(parent_key, &parent)) return rc;
  std::string path;
  if (LONG rc = JoinPath(parent, subkey, &path)) return rc;
  // Checked before the path is used: a path alone could match a key created again under the same
  // name after the parent was deleted.
  if (LONG rc = CheckAlive(parent)) return rc;
  REGSAM access = Normalize(sam, path);
  // Comes before the lookup, so a plain user who asks for write rights under HKLM gets
  // ERROR_ACCESS_DENIED whether or not the key exists.
  if ((access & kKeyWriteRights) && UserMayNotWrite(path)) return ERROR_ACCESS_DENIED;
  sim::RegKeyRef ref;
  LONG rc = static_cast<LONG>(MachineRegStore().OpenKey(path, &ref));
  bool created = false;
  // Creation is tried only when the key is missing. An existing key is simply opened, and the
  // parent then does not need KEY_CREATE_SUB_KEY.
  if (create && rc == ERROR_FILE_NOT_FOUND) {
    if (Need(parent, KEY_CREATE_SUB_KEY) || UserMayNotWrite(path)) return ERROR_ACCESS_DENIED;
    rc = static_cast<LONG>(MachineRegStore().CreateKey(path, &ref, &created));
  }
  if (rc) return rc;
  // Reports what the store says it did, not which call was made: if CreateKey leaves `created`
  // false, the caller sees an existing key.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return InsertKeyHandle(std::move(ref), access, result);
}

}  // namespace

LONG OpenKey(HKEY parent_key, const std::string& subkey, REGSAM sam, PHKEY result) {
  return OpenOrCreateKey(parent_key, subkey, sam, false, result, nullptr);
}

LONG CreateKey(HKEY parent_key, const std::string& subkey, DWORD options, REGSAM sam, PHKEY result,
               LPDWORD disposition) {
  (void)options;  // volatile keys are kept like any other
  return OpenOrCreateKey(parent_key, subkey, sam, true, result, disposition);
}

LONG CloseKey(HKEY key) {
  // Predefined keys have no entry in the handle table, so closing one succeeds without touching
  // anything.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_CURRENT_USER ||
      key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_CONFIG)
    return ERROR_SUCCESS;
  // RemoveHandle takes any kind of handle; this lookup keeps a file or event handle from being
  // closed as a key.
  if (!LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  return RemoveHandle(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG DeleteKey(HKEY parent_key, const std::string& subkey) {
  OpenedKey parent;
  if (LONG rc = ResolveKey(parent_key, &parent)) return rc;
  // An empty subkey means the key behind the handle itself. Roots, with id 0, cannot be deleted
  // this way, and the handle needs DELETE.
  if (subkey.empty()) {
    if (!parent.ref.id || Need(parent, DELETE)) return ERROR_ACCESS_DENIED;
    if (DeletionDenied(parent.ref.path)) return ERROR_ACCESS_DENIED;
    return static_cast<LONG>(MachineRegStore().DeleteKey(parent.ref));
  }
  std::string path;
  if (LONG rc = JoinPath(parent, subkey, &path)) return rc;
  if (LONG rc = CheckAlive(parent)) return rc;
  sim::RegKeyRef ref;
  // Opened before the permission check, so a missing key reports the store's error and not
  // ERROR_ACCESS_DENIED.
  if (LONG rc = static_cast<LONG>(MachineRegStore().OpenKey(path, &ref))) return rc;
  if (UserMayNotWrite(path) || DeletionDenied(path)) return ERROR_ACCESS_DENIED;
  return static_cast<LONG>(MachineRegStore().DeleteKey(ref));
}

// With a subkey, removes that key and all below it; with a null or empty one, empties the parent
// but keeps it.
LONG DeleteTree(HKEY parent_key, const std::string* subkey) {
  OpenedKey parent;
  if (LONG rc = ResolveKey(parent_key, &parent)) return rc;
  if (LONG rc = CheckAlive(parent)) return rc;
  if (subkey && !subkey->empty()) {
    std::string path;
    if (LONG rc = JoinPath(parent, *subkey, &path)) return rc;
    sim::RegKeyRef ref;
    if (LONG rc = static_cast<LONG>(MachineRegStore().OpenKey(path, &ref))) return rc;
    if (UserMayNotWrite(path)) return ERROR_ACCESS_DENIED;
    return static_cast<LONG>(MachineRegStore().DeleteTree(ref));
  }
  // Everything below the key, the key itself stays.
  if (Need(parent, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE))
    return ERROR_ACCESS_DENIED;
  std::string name;
  // The index stays 0 because each deletion moves the next subkey to the front; counting up would
  // skip every other one. A failed deletion returns at once, so the loop cannot spin on a key that
  // will not go. The values below are emptied the same way.
  while (MachineRegStore().EnumKey(parent.ref, 0, &name) == ERROR_SUCCESS)
    if (LONG rc = static_cast<LONG>(MachineRegStore().DeleteTree(parent.ref.path + "\\" + name)))
      return rc;
  sim::RegValue value;
  while (MachineRegStore().EnumValue(parent.ref, 0, &value) == ERROR_SUCCESS)
    if (LONG rc = static_cast<LONG>(MachineRegStore().DeleteValue(parent.ref, value.name)))
      return rc;
  return ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, const std::string& name, sim::RegValue* value) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  if (LONG rc = Need(k, KEY_QUERY_VALUE)) return rc;
  return static_cast<LONG>(MachineRegStore().GetValue(k.ref, name, value));
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, std::vector<uint8_t> data) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  if (LONG rc = Need(k, KEY_SET_VALUE)) return rc;
  return static_cast<LONG>(MachineRegStore().SetValue(k.ref, name, type, data.data(), data.size()));
}

LONG DeleteValue(HKEY key, const std::string& name) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  if (LONG rc = Need(k, KEY_SET_VALUE)) return rc;
  return static_cast<LONG>(MachineRegStore().DeleteValue(k.ref, name));
}

LONG EnumKey(HKEY key, DWORD index, std::string* name, uint64_t* last_write) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  if (LONG rc = Need(k, KEY_ENUMERATE_SUB_KEYS)) return rc;
  return static_cast<LONG>(MachineRegStore().EnumKey(k.ref, index, name, last_write));
}

LONG EnumValue(HKEY key, DWORD index, sim::RegValue* value) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  // Listing values needs the query right; KEY_ENUMERATE_SUB_KEYS covers subkeys only.
  if (LONG rc = Need(k, KEY_QUERY_VALUE)) return rc;
  return static_cast<LONG>(MachineRegStore().EnumValue(k.ref, index, value));
}

LONG QueryInfo(HKEY key, bool ansi, KeyInfo* info) {
  OpenedKey k;
  if (LONG rc = ResolveKey(key, &k)) return rc;
  if (LONG rc = Need(k, KEY_QUERY_VALUE)) return rc;
  sim::RegKeyInfo i;
  if (LONG rc = static_cast<LONG>(MachineRegStore().QueryKeyInfo(k.ref, &i))) return rc;
  *info = KeyInfo{i.subkeys,        i.max_subkey_name, i.values,
                  i.max_value_name, i.max_value_data,  i.last_write};
  // The wide caller is done here, as the store's own figures already fit it.
  if (!ansi) return ERROR_SUCCESS;
  // ANSI lengths differ from UTF-16 ones for text beyond ASCII: measure the converted names and
  // data.
  info->max_subkey_name = info->max_value_name = info->max_value_data = 0;
  std::string name;
  // Names are UTF-8, so size() counts bytes: "é" is one UTF-16 unit but counts as 2 here.
  for (uint32_t n = 0; MachineRegStore().EnumKey(k.ref, n, &name) == ERROR_SUCCESS; ++n)
    info->max_subkey_name = std::max<DWORD>(info->max_subkey_name, static_cast<DWORD>(name.size()));
  sim::RegValue v;
  for (uint32_t n = 0; MachineRegStore().EnumValue(k.ref, n, &v) == ERROR_SUCCESS; ++n) {
    info->max_value_name = std::max<DWORD>(info->max_value_name, static_cast<DWORD>(v.name.size()));
    // Only string types shrink or grow in conversion: REG_SZ "AB" with its terminator is 6 bytes
    // stored and 3 converted, while a REG_DWORD stays 4.
    info->max_value_data = std::max<DWORD>(info->max_value_data,
                                           static_cast<DWORD>(ToAnsiData(v.type, v.data).size()));
  }
  return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<uint8_t> ToAnsiData(DWORD type, const std::vector<uint8_t>& data) {
  if (!IsStringType(type)) return data;
  // The halving drops an odd last byte: 5 bytes give 2 code units. Units are read low byte first,
  // so 0x41 0x00 becomes 0x0041.
  std::u16string text(data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  std::string ansi = ToUtf8(text);
  return std::vector<uint8_t>(ansi.begin(), ansi.end());
}

std::vector<uint8_t> FromAnsiData(DWORD type, const BYTE* data, DWORD size) {
  // Null data gives an empty value whatever the size says.
  if (!data) return {};
  if (!IsStringType(type)) return std::vector<uint8_t>(data, data + size);
  // The explicit size keeps embedded zeros, which separate the strings of a REG_MULTI_SZ value.
  std::u16string text = ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  // Low byte first, the order in which ToAnsiData reads it back.
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

LONG CopyData(const std::vector<uint8_t>& bytes, LPBYTE data, LPDWORD size) {
  // Without a size pointer a buffer cannot be filled, as its length is unknown; with neither,
  // there is nothing to report and the call succeeds.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(bytes.size());
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  // Nothing is copied in part. For 6 bytes and *size 4, *size becomes 6 and the caller can retry
  // with that.
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (need) std::memcpy(data, bytes.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD count) {
  if (!buffer || !count) return ERROR_INVALID_PARAMETER;
  // Equal is too small as well, because the terminator needs a place: a name of 3 needs *count of
  // at least 4, and comes back as 3. Unlike CopyData, a failure leaves *count unchanged.
  if (*count <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD count) {
  if (!buffer || !count) return ERROR_INVALID_PARAMETER;
  // The same rule counted in bytes, so a name with non-ASCII characters needs more room than its
  // character count.
  if (*count <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

void FileTimeOut(uint64_t value, PFILETIME out) {
  if (!out) return;
  // The cast keeps the low 32 bits: 0x0000000100000002 gives low 2 and high 1.
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // namespace winplat::reg
