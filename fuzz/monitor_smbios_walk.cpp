// The monitor's walk over the SMBIOS structure table it copies from the firmware: every
// structure, every string number of each, and the strings stay inside the table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/smbios_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the table's size, so that a read past it is caught.
  std::vector<BYTE> copy(data, data + size);
  const SmbiosTable table = {copy.data(), static_cast<DWORD>(copy.size())};
  const BYTE* end = copy.data() + copy.size();
  int count = 0;
  for (const BYTE* s = SmbiosFirst(table); s; s = SmbiosNext(table, s)) {
    if (s < copy.data() || s + 4 > end || s + s[1] > end) __builtin_trap();
    for (WORD n = 0; n < 8; ++n) {
      const char* text = SmbiosString(table, s, n);
      const size_t length = strlen(text);
      if (*text && (reinterpret_cast<const BYTE*>(text) < copy.data() ||
                    reinterpret_cast<const BYTE*>(text) + length >= end))
        __builtin_trap();
    }
    if (++count > 100000) __builtin_trap();
  }
  return 0;
}
