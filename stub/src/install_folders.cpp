// The extraction folder: made new in the temporary folder or at a given path, and removed.
#include <windows.h>
#include <objbase.h>
#include "wide_literal.h"

#include "install_flow.h"

bool CreateTempExtractionFolder(WCHAR* output, int capacity) {
  if (output == nullptr || capacity < MAX_PATH) return false;
  WCHAR temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  // Leaves room for a backslash, the 38 characters of a GUID in braces and the terminator: the
  // longest path let through has 219 characters, and 219 + 1 + 38 + 1 = 259 fits in MAX_PATH. When
  // the buffer is too small GetTempPathW returns the size it needs, which is refused here as well.
  if (n == 0 || n >= MAX_PATH - 40) return false;
  if (temp[n - 1] != WSTR('\\')) lstrcpynW(temp + n, WSTR("\\"), 2);
  GUID guid;
  WCHAR text[40];
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0) return false;
  wsprintfW(output, WSTR("%s%s"), temp, text);
  // CreateDirectoryW fails for a name already in use, so success means the folder is new.
  return CreateDirectoryW(output, nullptr) != FALSE;
}

bool CreateFolderPath(const WCHAR* path, BOOL* existed) {
  if (existed != nullptr) *existed = FALSE;
  if (path == nullptr || path[0] == WSTR('\0')) return false;
  if (CreateDirectoryW(path, nullptr)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;  // a file of that name is no folder
    if (existed != nullptr) *existed = TRUE;
    return true;
  }
  if (error != ERROR_PATH_NOT_FOUND) return false;
  WCHAR parent[MAX_PATH];
  lstrcpynW(parent, path, MAX_PATH);
  int n = lstrlenW(parent);
  if (n > 0 && parent[n - 1] == WSTR('\\')) parent[--n] = WSTR('\0');
  while (n > 0 && parent[n - 1] != WSTR('\\')) --n;
  if (n <= 1) return false;
  parent[n - 1] = WSTR('\0');
  if (!CreateFolderPath(parent, nullptr)) return false;
  return CreateDirectoryW(path, nullptr) != FALSE;
}

namespace {

// Also true when the removal is only put off until the next restart, as for a file in use.
bool RemoveOrSchedule(const WCHAR* path, bool folder) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (folder ? RemoveDirectoryW(path) : DeleteFileW(path)) return true;
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

}  // namespace

// Contents go before their folder. Removals that are put off run at restart in the order they were
// requested, so files are gone by the time their folder's turn comes.
bool RemoveFolderTree(const WCHAR* path) {
  if (path == nullptr || path[0] == WSTR('\0')) return false;
  WCHAR pattern[MAX_PATH];
  if (lstrlenW(path) > MAX_PATH - 3) return false;
  wsprintfW(pattern, WSTR("%s\\*"), path);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Following these entries would recurse into the folder itself or its parent.
      if (lstrcmpW(found.cFileName, WSTR(".")) == 0 || lstrcmpW(found.cFileName, WSTR("..")) == 0) continue;
      WCHAR child[MAX_PATH];
      if (lstrlenW(path) + 1 + lstrlenW(found.cFileName) >= MAX_PATH) {
        ok = false;
        break;
      }
      wsprintfW(child, WSTR("%s\\%s"), path, found.cFileName);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!RemoveFolderTree(child)) {
          ok = false;
          break;
        }
      } else {
        RemoveOrSchedule(child, false);
      }
    } while (FindNextFileW(search, &found));
    // An open search handle would keep the folder from being removed.
    FindClose(search);
  }
  if (!ok) return false;
  return RemoveOrSchedule(path, true);
}
