// A little-endian 32-bit store for the answers' byte layouts (the engine's helpers have the reads
// and the 16-bit store).
#pragma once
#include <windows.h>

inline void WriteU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
