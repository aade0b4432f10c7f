// Registry keys by prefixed text.
#include "registry_key.h"
#include "wide_literal.h"

#include <new>

#include "wide_text.h"

namespace {

// Splits a key text into a root handle and an owned sub-key path, then opens or creates that key
// on request. The constructor does the split and touches no registry; Open and Create put the
// key's handle in handle_, which Close or the destructor releases.
struct RootPrefix {
  const WCHAR* prefix;
  HKEY root;
  const WCHAR* base;  // put before the rest
};

const RootPrefix kPrefixes[] = {
    {WSTR("HKLM:"), HKEY_LOCAL_MACHINE, WSTR("")},
    {WSTR("HKCU:"), HKEY_CURRENT_USER, WSTR("")},
    {WSTR("HKCC:"), HKEY_CURRENT_CONFIG, WSTR("")},
    {WSTR("HKCR:"), HKEY_CLASSES_ROOT, WSTR("")},
    {WSTR("HKU:"), HKEY_USERS, WSTR("")},
    {WSTR("CCS:"), HKEY_LOCAL_MACHINE, WSTR("SYSTEM\\CurrentControlSet\\")},
};

WCHAR Upper(WCHAR c) {
  return c >= WSTR('a') && c <= WSTR('z') ? static_cast<WCHAR>(c - WSTR('a') + WSTR('A')) : c;
}

bool StartsWithNoCase(const WCHAR* text, const WCHAR* prefix) {
  // A text shorter than the prefix fails at its own zero, so nothing past its end is read.
  for (size_t i = 0; prefix[i] != 0; ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

}  // namespace

RegistryKey::RegistryKey(const WCHAR* text, HKEY root) {
  if (text == nullptr) text = WSTR("");
  const WCHAR* base = WSTR("");
  if (root != nullptr) {
    root_ = root;
  } else {
    for (const RootPrefix& p : kPrefixes) {
      if (StartsWithNoCase(text, p.prefix)) {
        root_ = p.root;
        base = p.base;
        // For "ccs:\Services\x" the root is HKLM, the separator after the prefix is dropped, and
        // the sub-key becomes SYSTEM\CurrentControlSet\Services\x.
        text += WideTextLength(p.prefix);
        while (*text == WSTR('\\') || *text == WSTR('/')) ++text;
        break;
      }
    }
  }
  const size_t base_length = WideTextLength(base);
  const size_t rest_length = WideTextLength(text);
  sub_key_ = new (std::nothrow) WCHAR[base_length + rest_length + 1];
  if (sub_key_ == nullptr) return;
  for (size_t i = 0; i < base_length; ++i) sub_key_[i] = base[i];
  for (size_t i = 0; i < rest_length; ++i) sub_key_[base_length + i] = text[i];
  sub_key_[base_length + rest_length] = 0;
}

RegistryKey::~RegistryKey() {
  Close();
  delete[] sub_key_;
}

bool RegistryKey::Open() {
  if (handle_ != nullptr) return true;
  // An empty sub-key would name the root itself; a null one means that its allocation failed.
  if (sub_key_ == nullptr || sub_key_[0] == 0) return false;
  return RegOpenKeyExW(root_, sub_key_, 0, access_, &handle_) == ERROR_SUCCESS;
}

bool RegistryKey::Create() {
  // A handle from Open leaves created_ false, so it is closed and the key goes through the create
  // call.
  if (created_ && handle_ != nullptr) return true;
  Close();
  if (sub_key_ == nullptr || sub_key_[0] == 0) return false;
  if (RegCreateKeyExW(root_, sub_key_, 0, nullptr, REG_OPTION_NON_VOLATILE, access_, nullptr,
                      &handle_, nullptr) != ERROR_SUCCESS) {
    handle_ = nullptr;
    return false;
  }
  created_ = true;
  return true;
}

void RegistryKey::Close() {
  if (handle_ != nullptr) RegCloseKey(handle_);
  handle_ = nullptr;
  created_ = false;
}
