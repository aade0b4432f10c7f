// New GUIDs from the host's random source, and their braced text.
#include <random>

#include <objbase.h>
#include <windows.h>

#include "core/platform_internal.h"

// Fills 16 bytes from four 32-bit random draws, stamps the version and variant bits, and packs the
// bytes little-endian into the GUID's fields. StringFromGUID2 turns such a value into uppercase
// hexadecimal text.
HRESULT CoCreateGuid(GUID* pguid) {
  WINPLAT_FAULT_POINT("CoCreateGuid", E_FAIL);
  if (pguid == nullptr) return E_INVALIDARG;
  std::random_device random;
  BYTE bytes[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t r = random();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<BYTE>(r >> (8 * j));
  }
  // This byte becomes the high half of Data3, so the third text group starts with 4: 0xAB becomes
  // 0x4B.
  bytes[7] = static_cast<BYTE>((bytes[7] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  pguid->Data1 =
      bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  pguid->Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
  pguid->Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
  for (int i = 0; i < 8; ++i) pguid->Data4[i] = bytes[8 + i];
  return S_OK;
}

// The text takes 38 characters plus the terminator, hence 39; a smaller buffer is left untouched
// and 0 returned.
int StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < 39) return 0;
  WCHAR text[64];
  wsprintfW(text, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1, rguid.Data2,
            rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3],
            rguid.Data4[4], rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
  for (int i = 0; i < 39; ++i) lpsz[i] = text[i];
  return 39;
}
