// Extracting every member into a folder, and creating folder paths level by level.
#include <cstring>
#include <new>
#include "wide_literal.h"

#include "zip_file.h"
#include "zip_separators.h"

namespace zpkzip {
namespace {

// True does not prove that a folder is there: a plain file of that name passes as well.
bool CreatedOrThere(const WCHAR* path) {
  if (CreateDirectoryW(path, nullptr)) return true;
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

size_t Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

int CreateDirectoryTree(const WCHAR* path) {
  if (path == nullptr) return 0;
  const WCHAR drive = path[0];
  // The tests stop at the first mismatch, so a path shorter than three characters is never read
  // past its terminator. Relative and network paths are refused.
  if (!((drive >= WSTR('A') && drive <= WSTR('Z')) || (drive >= WSTR('a') && drive <= WSTR('z'))) || path[1] != WSTR(':') ||
      !IsSeparator(path[2]))
    return 0;
  // Settles the usual cases at once: the folder exists, or only its last level is missing.
  if (CreatedOrThere(path)) return 1;
  size_t length = Length(path);
  WCHAR* level = new (std::nothrow) WCHAR[length + 1];
  if (level == nullptr) return 0;
  memcpy(level, path, (length + 1) * sizeof(WCHAR));
  int ok = 1;
  // Each level below the drive in turn, then the whole path.
  for (size_t i = 3; ok && i <= length; ++i) {
    if (i < length && !IsSeparator(path[i])) continue;
    if (IsSeparator(path[i - 1])) continue;  // doubled separators
    level[i] = WSTR('\0');
    if (!CreatedOrThere(level)) ok = 0;
    level[i] = path[i];
  }
  delete[] level;
  return ok;
}

int ZIP_File::ExtractAll(const WCHAR* folder, ZipProgressCallback progress, void* data) {
  if (folder != nullptr && !CreateDirectoryTree(folder)) return 0;
  const size_t folder_length = folder ? Length(folder) : 0;
  DWORD done = 0;
  for (Node* node = entries_; node != nullptr; node = node->next) {
    ZIP_FileEntry* entry = node->entry;
    ++done;
    WCHAR* name = nullptr;
    if (!SafeMemberPath(entry->GetName(), &name)) return ZIP_BAD_ARGUMENT;
    size_t name_length = Length(name);
    // Room for the added separator and the terminator: "C:\out" and "a.txt" take 6 + 1 + 5 + 1 =
    // 13.
    WCHAR* path = new (std::nothrow) WCHAR[folder_length + 1 + name_length + 1];
    if (path == nullptr) {
      delete[] name;
      return ZIP_OUT_OF_MEMORY;
    }
    size_t at = 0;
    if (folder != nullptr) {
      memcpy(path, folder, folder_length * sizeof(WCHAR));
      at = folder_length;
      path[at++] = WSTR('\\');
    }
    memcpy(path + at, name, (name_length + 1) * sizeof(WCHAR));
    delete[] name;

    ZipProgress step = {done, static_cast<DWORD>(count_)};
    int result = ZIP_OK;
    // Asked before the member is touched. A refusal ends with ZIP_OK, just like a full run, so a
    // caller that needs the difference must remember having stopped it.
    if (progress != nullptr && !progress(data, &step)) {
      delete[] path;
      break;
    }
    size_t length = Length(path);
    // SafeMemberPath refuses empty names, so the path has a last character. A trailing separator
    // marks a folder, which is created without it.
    if (IsSeparator(path[length - 1])) {
      path[length - 1] = WSTR('\0');
      if (folder != nullptr ? !CreateDirectoryTree(path) : entry->Extract(nullptr, false) != 0)
        result = ZIP_ERROR;
    } else {
      // Without a folder, Extract resolves the member's name against the current directory.
      // Existing files are overwritten.
      result = entry->Extract(folder != nullptr ? path : nullptr, false);
    }
    delete[] path;
    if (result != ZIP_OK) return result;
  }
  return ZIP_OK;
}

}  // namespace zpkzip
