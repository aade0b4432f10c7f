// One registry key, opened for each operation.
#include "registry_key.h"
#include "wide_literal.h"

#include <aclapi.h>

// Reads, writes and deletes values of one registry key, given by root, optional machine name and
// path. Every operation opens the key through OpenWith and closes it again, so callers need not
// open it first, and a key they left open is closed by the next operation. Reads and value
// deletion need an existing key, while writes create a missing one. DeleteTree removes the key
// with everything below it by using a new object for each subkey.
CRegistryKey::CRegistryKey(const WCHAR* path) : CRegistryKey(HKEY_LOCAL_MACHINE, nullptr, path) {}

CRegistryKey::CRegistryKey(const WCHAR* machine, const WCHAR* path)
    : CRegistryKey(HKEY_LOCAL_MACHINE, machine, path) {}

CRegistryKey::CRegistryKey(HKEY root, const WCHAR* path) : CRegistryKey(root, nullptr, path) {}

CRegistryKey::CRegistryKey(HKEY root, const WCHAR* machine, const WCHAR* path)
    : root_(root),
      key_(nullptr),
      connected_root_(nullptr),
      machine_(machine),
      path_(path),
      access_(KEY_ALL_ACCESS) {}

CRegistryKey::~CRegistryKey() {
  Close();
}

int CRegistryKey::OpenWith(bool create, DWORD options) {
  Close();
  if (path_.empty()) return 0;
  // A null machine name connects to the local registry. The connected root is a handle of its own,
  // which Close releases together with the key.
  if (RegConnectRegistryW(machine_.empty() ? nullptr : machine_.c_str(), root_, &connected_root_) !=
      ERROR_SUCCESS) {
    connected_root_ = nullptr;
    return 0;
  }
  // Creating asks for full access; opening asks for access_, which starts as full access too, so a
  // key the caller may only read does not open.
  LONG rc = create ? RegCreateKeyExW(connected_root_, path_.c_str(), 0, nullptr, options,
                                     KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                   : RegOpenKeyExW(connected_root_, path_.c_str(), 0, access_, &key_);
  if (rc != ERROR_SUCCESS) {
    key_ = nullptr;
    // The key is already null here, so this releases only the connected root.
    Close();
    return 0;
  }
  return 1;
}

int CRegistryKey::Open() {
  return OpenWith(false, 0);
}

int CRegistryKey::Create() {
  return OpenWith(true, REG_OPTION_NON_VOLATILE);
}

int CRegistryKey::CreateVolatile() {
  return OpenWith(true, REG_OPTION_VOLATILE);
}

void CRegistryKey::Close() {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = nullptr;
  if (connected_root_ != nullptr) RegCloseKey(connected_root_);
  connected_root_ = nullptr;
}

int CRegistryKey::Exists() {
  int opened = Open();
  Close();
  return opened;
}

int CRegistryKey::ReadRaw(const WCHAR* value_name, DWORD* type, void* buffer, DWORD* size) {
  if (!Open()) return 0;
  // With a null buffer the call only stores the size of the data, which QueryValueSize relies on;
  // otherwise size holds the room on entry and the bytes used on return.
  LONG rc = RegQueryValueExW(key_, value_name, nullptr, type, static_cast<LPBYTE>(buffer), size);
  Close();
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::ReadDword(const WCHAR* value_name, DWORD* output) {
  if (output == nullptr) return 0;
  DWORD type = 0, value = 0, size = sizeof(value);
  // The type is checked as well, since another kind of value with up to four bytes of data would
  // also be read successfully.
  if (!ReadRaw(value_name, &type, &value, &size) || type != REG_DWORD) return 0;
  *output = value;
  return 1;
}

int CRegistryKey::ReadString(const WCHAR* value_name, CStr* output) {
  if (output == nullptr) return 0;
  WCHAR text[261] = {};
  DWORD type = 0, size = 260 * sizeof(WCHAR);  // room for a terminator after the data
  if (!ReadRaw(value_name, &type, text, &size) || type != REG_SZ) return 0;
  // Stored strings need not end in a zero. "ab" stored without one has 4 bytes, so the zero goes
  // to index 2; a full 520 bytes put it at index 260, the last element.
  text[size / sizeof(WCHAR)] = 0;
  output->assign(text);
  return 1;
}

int CRegistryKey::ReadBinary(const WCHAR* value_name, void* buffer, DWORD size) {
  DWORD type = 0;
  return ReadRaw(value_name, &type, buffer, &size) && type == REG_BINARY ? 1 : 0;
}

int CRegistryKey::ReadValue(const WCHAR* value_name, void* buffer, DWORD size) {
  DWORD type = 0;
  // Unlike ReadBinary, accepts any value type; the caller has to know how to read the bytes.
  return ReadRaw(value_name, &type, buffer, &size);
}

DWORD CRegistryKey::QueryValueSize(const WCHAR* value_name) {
  DWORD type = 0, size = 0;
  return ReadRaw(value_name, &type, nullptr, &size) ? size : 0;
}

int CRegistryKey::WriteDword(const WCHAR* value_name, DWORD value) {
  if (!Create()) return 0;
  LONG rc = RegSetValueExW(key_, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
  Close();
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::WriteValue(const WCHAR* value_name, const void* data, DWORD type) {
  if (data == nullptr) return 0;
  DWORD size;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The size is in bytes and includes the terminating zero: "ab" gives 6. The data must
    // therefore be zero-terminated.
    size = static_cast<DWORD>((wcslen(static_cast<const WCHAR*>(data)) + 1) * sizeof(WCHAR));
  } else if (type == REG_DWORD) {
    size = sizeof(DWORD);
  } else if (type == REG_QWORD) {
    size = sizeof(ULONGLONG);
  } else {
    return 0;  // nothing writes other types through this class
  }
  if (!Create()) return 0;
  LONG rc = RegSetValueExW(key_, value_name, 0, type, static_cast<const BYTE*>(data), size);
  Close();
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::DeleteValue(const WCHAR* value_name) {
  if (!Open()) return 0;
  LONG rc = RegDeleteValueW(key_, value_name);
  Close();
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::DeleteTree() {
  // A key that cannot be opened counts as already deleted, which makes deleting a missing key a
  // success.
  if (!Exists()) return 1;
  if (!Open()) return 0;
  for (;;) {
    WCHAR name[261];
    DWORD length = 261;
    // Always asks for index 0, because the subkey found there is deleted before the next round and
    // the others move up; a rising index would skip some.
    LONG rc = RegEnumKeyExW(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      Close();
      return 0;
    }
    CStr child_path(path_);
    child_path.append(WSTR("\\"));
    child_path.append(name);
    CRegistryKey child(root_, machine_.empty() ? nullptr : machine_.c_str(), child_path.c_str());
    // The first subkey that cannot be deleted ends the work; those removed before it stay removed.
    if (!child.DeleteTree()) {
      Close();
      return 0;
    }
  }
  // Only the key's own handle is closed here; the connected root must stay open because the
  // deletion names the key relative to it.
  RegCloseKey(key_);
  key_ = nullptr;
  LONG rc = RegDeleteKeyW(connected_root_, path_.c_str());
  Close();
  // When deletion is refused, the key's access list is replaced and the whole deletion starts
  // again with a new object.
  if (rc == ERROR_ACCESS_DENIED) {
    if (!GrantFullAccess(root_, path_.c_str())) return 0;
    CRegistryKey again(root_, machine_.empty() ? nullptr : machine_.c_str(), path_.c_str());
    return again.DeleteTree();
  }
  return rc == ERROR_SUCCESS ? 1 : 0;
}

int CRegistryKey::GrantFullAccess(HKEY root, const WCHAR* path) {
  if (path == nullptr) return 0;
  HKEY key = nullptr;
  // WRITE_DAC is the right needed to replace the access list; without it the call ends here with
  // 0.
  if (RegOpenKeyExW(root, path, 0, KEY_READ | WRITE_DAC, &key) != ERROR_SUCCESS) return 0;
  int result = 0;
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                               DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = KEY_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(administrators);
    PACL acl = nullptr;
    // No old list is passed in, so the new one holds just the administrators' entry, and setting
    // it replaces the key's former explicit entries instead of adding to them.
    if (SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS) {
      if (SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                          nullptr) == ERROR_SUCCESS)
        result = 1;
      LocalFree(acl);
    }
    FreeSid(administrators);
  }
  RegCloseKey(key);
  return result;
}
