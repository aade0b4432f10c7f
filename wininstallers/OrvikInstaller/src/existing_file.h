// Whether a path names an existing file.
#pragma once
#include <windows.h>

// 1 when the path names an existing file (not a folder); 0 for a null or empty path.
inline int IsExistingFile(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
