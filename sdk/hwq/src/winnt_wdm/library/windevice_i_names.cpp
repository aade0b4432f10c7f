// The form in which the binding accepts names from the NIC driver, the kernel driver or the
// registry before it builds a path, a registry key or an object path of them.
#include <cstring>

#include "windevice_i.h"

namespace {

bool IsPlainCharacter(unsigned char c) {
  return c >= 0x20 && c != 0x7F && c != '/' && c != ':' && c != '*' && c != '?' && c != '"';
}

}  // namespace

extern "C" {

bool _HwqIsPlainName(const char* Text, size_t MaxLength, uint32_t MaxComponents) {
  if (Text == nullptr) return false;
  const size_t length = strnlen(Text, MaxLength + 1);
  if (length == 0 || length > MaxLength) return false;
  uint32_t components = 0;
  size_t start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && Text[i] != '\\') {
      if (!IsPlainCharacter(static_cast<unsigned char>(Text[i]))) return false;
      continue;
    }
    const size_t size = i - start;
    if (size == 0) return false;  // leading, trailing or doubled separator
    if ((size == 1 && Text[start] == '.') ||
        (size == 2 && Text[start] == '.' && Text[start + 1] == '.')) {
      return false;
    }
    if (++components > MaxComponents) return false;
    start = i + 1;
  }
  return true;
}

bool _HwqIsPlainDevicePath(const char* Path) {
  if (Path == nullptr) return false;
  if (strncmp(Path, "\\\\.\\", 4) != 0 && strncmp(Path, "\\\\?\\", 4) != 0) return false;
  return _HwqIsPlainName(Path + 4, HWQ_OS_DEVICE_NAME_SIZE - 5, 2);
}

}  // extern "C"
