// One registry key on the local or a remote machine, opened afresh for every operation, with a
// recursive delete that can take over a protected key.
#pragma once
#include <windows.h>

#include "cstr.h"

class CRegistryKey {
 public:
  explicit CRegistryKey(const WCHAR* path);
  CRegistryKey(const WCHAR* machine, const WCHAR* path);
  CRegistryKey(HKEY root, const WCHAR* path);
  CRegistryKey(HKEY root, const WCHAR* machine, const WCHAR* path);
  virtual ~CRegistryKey();

  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // 1 when the key was opened (created); the handles are closed again on failure.
  int Open();
  int Create();
  int CreateVolatile();
  void Close();
  int Exists();

  // Each opens the key, does one call and closes it again; 1 on success.
  int ReadDword(const WCHAR* value_name, DWORD* output);
  // Only a REG_SZ of at most 259 characters; the output is left as it was otherwise.
  int ReadString(const WCHAR* value_name, CStr* output);
  int ReadBinary(const WCHAR* value_name, void* buffer, DWORD size);
  int ReadValue(const WCHAR* value_name, void* buffer, DWORD size);
  DWORD QueryValueSize(const WCHAR* value_name);
  int WriteDword(const WCHAR* value_name, DWORD value);
  int WriteValue(const WCHAR* value_name, const void* data, DWORD type);
  int DeleteValue(const WCHAR* value_name);

  // 1 when the key is gone afterwards (also when it never existed).
  int DeleteTree();
  // Gives the local Administrators group full control of the key.
  static int GrantFullAccess(HKEY root, const WCHAR* path);

  HKEY GetHandle() const { return key_; }
  const CStr& GetPath() const { return path_; }

 private:
  int OpenWith(bool create, DWORD options);
  int ReadRaw(const WCHAR* value_name, DWORD* type, void* buffer, DWORD* size);

  HKEY root_;
  HKEY key_;
  HKEY connected_root_;
  CStr machine_;
  CStr path_;
  DWORD access_;
};
