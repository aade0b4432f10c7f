// A registry key named by text with an optional root prefix ("HKLM:", "HKCU:", "HKCC:",
// "HKCR:", "HKU:", "CCS:" for HKLM\SYSTEM\CurrentControlSet\; none is HKLM), or relative to a key
// that is already open.
#pragma once
#include <windows.h>

class RegistryKey {
 public:
  explicit RegistryKey(const WCHAR* text, HKEY root = nullptr);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  bool Open();
  bool Create();
  void Close();

  HKEY Handle() const { return handle_; }
  const WCHAR* SubKey() const { return sub_key_; }
  HKEY Root() const { return root_; }

 private:
  WCHAR* sub_key_ = nullptr;  // an owned copy
  HKEY handle_ = nullptr;
  bool created_ = false;
  REGSAM access_ = MAXIMUM_ALLOWED;
  HKEY root_ = HKEY_LOCAL_MACHINE;
};
