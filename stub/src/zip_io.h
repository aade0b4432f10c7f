// File positioning and reading for the archive reader.
#pragma once
#include <windows.h>

namespace zpkzip {

inline bool SeekTo(HANDLE file, ULONGLONG offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

// Reads up to `size` bytes; false when the read itself fails.
inline bool ReadSome(HANDLE file, void* buffer, DWORD size, DWORD* got) {
  *got = 0;
  return ReadFile(file, buffer, size, got, nullptr) != FALSE;
}

}  // namespace zpkzip
