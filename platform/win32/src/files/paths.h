// Windows paths of the process: current directory, full path names and their host files.
#pragma once
#include <string>

#include "winnt.h"

namespace winplat {

// The process's current directory ("C:\dir", or "C:\" for a root).
std::u16string CurrentDirectory();
void SetCurrentDirectoryValue(const std::u16string& directory);

// GetFullPathName's rules: relative names against the current directory, "\x" against its drive,
// "X:x" against the drive; "." and ".." resolved; '/' read as '\'; trailing dots and spaces of
// a component dropped. A trailing backslash stays.
std::u16string FullPathName(const std::u16string& name);

struct ResolvedPath {
  std::u16string windows;  // full Windows path
  std::string host;        // the host file it maps to (existing components matched without case)
};
// 0, or ERROR_PATH_NOT_FOUND (no such drive, a UNC path, ".." above a root, empty name) or
// ERROR_INVALID_NAME (characters Windows does not allow in names, wildcards).
DWORD ResolvePath(const std::u16string& name, ResolvedPath* out);

// Host status of a path: 0 when it exists, else ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND
// when its folder does not exist either.
DWORD MissingError(const std::string& host_path);

}  // namespace winplat
