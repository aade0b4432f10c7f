/*
 * Turns one archive member into a file or folder on disk. Extract settles the target, either the
 * caller's path or the member's own name checked by SafeMemberPath, creates the folders above it
 * and lets CopyTo stream the data through BeginRead, Read and EndRead. The data come from the
 * archive handle that ZIP_File lends to the entry or, after UseTemporarySource, from a temporary
 * file that the entry deletes when it is destroyed. A borrowed handle is never closed here, so the
 * archive must stay open while its members are read.
 */
#include "zip_entry.h"
#include "wide_literal.h"

#include <cstring>
#include <new>

#include "zip_file.h"
#include "zip_separators.h"

namespace zpkzip {
namespace {

// Measures first, then converts; the size includes the terminator. Null means a failed conversion
// or no memory. The caller frees the result with delete[].
WCHAR* Widen(const char* text) {
  int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return nullptr;
  WCHAR* wide = new (std::nothrow) WCHAR[size];
  if (wide != nullptr) MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, size);
  return wide;
}

// Sets a closed file's times from the member's DOS date and time (local time).
void SetMemberTime(HANDLE file, WORD dos_date, WORD dos_time) {
  // The handle must still be open with write access. Creation and last-write times are set, and
  // the null leaves the access time alone. An invalid DOS date changes nothing.
  FILETIME local, utc;
  if (DosDateTimeToFileTime(dos_date, dos_time, &local) && LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(file, &utc, nullptr, &utc);
}

}  // namespace

bool SafeMemberPath(const char* name, WCHAR** wide_out) {
  *wide_out = nullptr;
  // The checks run on the converted text because that is the form handed to Windows later.
  WCHAR* wide = Widen(name);
  if (wide == nullptr) return false;
  bool safe = wide[0] != WSTR('\0') && !IsSeparator(wide[0]);
  // No drive, no stream name, no ".." level.
  for (const WCHAR* p = wide; safe && *p; ++p) {
    if (*p == WSTR(':')) safe = false;
    // Only a level that is exactly ".." is refused: "..x" and "a..b" pass. Testing p == wide first
    // avoids reading before the array, and p[2] is read only once p[1] is known to be a dot, so
    // never beyond the terminator.
    bool level_start = p == wide || IsSeparator(p[-1]);
    if (level_start && p[0] == WSTR('.') && p[1] == WSTR('.') && (p[2] == WSTR('\0') || IsSeparator(p[2])))
      safe = false;
  }
  if (!safe) {
    delete[] wide;
    return false;
  }
  *wide_out = wide;
  return true;
}

ZIP_FileEntry::ZIP_FileEntry()
    : version_made_by_(0),
      version_needed_(0),
      flags_(0),
      method_(0),
      dos_time_(0),
      dos_date_(0),
      crc32_(0),
      compressed_size_(0),
      uncompressed_size_(0),
      starting_disk_(0),
      internal_attributes_(0),
      external_attributes_(0),
      local_header_offset_(0),
      name_(nullptr),
      extra_(nullptr),
      source_kind_(ZIP_SOURCE_ARCHIVE),
      source_(INVALID_HANDLE_VALUE),
      data_offset_(0),
      compressed_left_(0),
      temporary_path_(nullptr) {}

ZIP_FileEntry::~ZIP_FileEntry() {
  if (source_kind_ == ZIP_SOURCE_TEMPORARY_FILE && temporary_path_ != nullptr)
    DeleteFileW(temporary_path_);
  delete[] temporary_path_;
  delete[] name_;
  delete[] extra_;
}

bool ZIP_FileEntry::UseTemporarySource(const WCHAR* path) {
  size_t length = 0;
  while (path[length]) ++length;
  // The copy is made before anything changes, so when memory runs out the entry keeps its previous
  // source.
  WCHAR* copy = new (std::nothrow) WCHAR[length + 1];
  if (copy == nullptr) return false;
  memcpy(copy, path, (length + 1) * sizeof(WCHAR));
  delete[] temporary_path_;
  temporary_path_ = copy;
  source_kind_ = ZIP_SOURCE_TEMPORARY_FILE;
  source_ = INVALID_HANDLE_VALUE;
  data_offset_ = 0;
  return true;
}

bool ZIP_FileEntry::IsFolder() const {
  size_t length = name_ ? strlen(name_) : 0;
  if (length == 0) return false;
  char last = name_[length - 1];
  // A trailing slash is enough, but a trailing backslash counts only when the member is empty:
  // "dir\" with 0 bytes is a folder, with 5 bytes a file.
  return last == '/' || (last == '\\' && compressed_size_ == 0 && uncompressed_size_ == 0);
}

int ZIP_FileEntry::CopyTo(HANDLE target) {
  BYTE* chunk = new (std::nothrow) BYTE[kZipChunk];
  if (chunk == nullptr) return ZIP_OUT_OF_MEMORY;
  ZipReadState state;
  int result = BeginRead(&state);
  while (result == ZIP_OK) {
    DWORD produced = 0, written = 0;
    // Tested before reading, so an empty member succeeds without a call to Read. A member of
    // 40,000 bytes needs at least three passes of up to 16,384.
    if (state.uncompressed_left == 0) break;
    result = Read(chunk, kZipChunk, &state, &produced);
    if (produced == 0) break;
    // A short write, as on a full disk, counts as a failure even if WriteFile reports success.
    if (!WriteFile(target, chunk, produced, &written, nullptr) || written != produced)
      result = ZIP_ERROR;
  }
  // Runs after a failed BeginRead too, so EndRead must cope with whatever state that leaves. The
  // first error wins; EndRead's own result counts only if all went well before.
  int end = EndRead(&state);
  delete[] chunk;
  return result != ZIP_OK ? result : end;
}

int ZIP_FileEntry::Extract(const WCHAR* path, bool keep_existing) {
  WCHAR* own = nullptr;
  if (path == nullptr) {
    if (!SafeMemberPath(name_, &own)) return ZIP_BAD_ARGUMENT;
    WCHAR full[MAX_PATH * 4];
    // The name is made absolute because CreateDirectoryTree accepts only paths that begin with a
    // drive. When the buffer is too small the call returns the size needed, so 1040 or more means
    // that nothing usable was written.
    DWORD n = GetFullPathNameW(own, MAX_PATH * 4, full, nullptr);
    delete[] own;
    own = nullptr;
    if (n == 0 || n >= MAX_PATH * 4) return ZIP_BAD_ARGUMENT;
    own = new (std::nothrow) WCHAR[n + 1];
    if (own == nullptr) return ZIP_OUT_OF_MEMORY;
    memcpy(own, full, (n + 1) * sizeof(WCHAR));
  }
  const WCHAR* target = path ? path : own;
  if (IsFolder()) {
    int result = ZIP_OK;
    if (path == nullptr) {
      // Trailing separators are dropped, but never below three characters, so a drive root such as
      // "C:\" keeps its own.
      size_t length = 0;
      while (own[length]) ++length;
      while (length > 3 && IsSeparator(own[length - 1])) own[--length] = WSTR('\0');
      if (!CreateDirectoryTree(own)) result = ZIP_BAD_ARGUMENT;
    } else {
      // A folder member cannot be extracted to a given path; ExtractAll creates such folders
      // itself.
      result = ZIP_BAD_ARGUMENT;
    }
    delete[] own;
    return result;
  }

  // The target's folder first; a failure shows again when the file cannot be created.
  size_t cut = 0;
  for (size_t i = 0; target[i]; ++i)
    if (IsSeparator(target[i])) cut = i;
  // "C:\a.txt" gives cut 2, a drive root that needs no creating; "C:\d\a.txt" gives 4 and the
  // folder "C:\d".
  if (cut > 2) {
    WCHAR* folder = new (std::nothrow) WCHAR[cut + 1];
    if (folder != nullptr) {
      memcpy(folder, target, cut * sizeof(WCHAR));
      folder[cut] = WSTR('\0');
      CreateDirectoryTree(folder);
      delete[] folder;
    }
  }
  HANDLE file =
      CreateFileW(target, GENERIC_WRITE, 0, nullptr, keep_existing ? CREATE_NEW : CREATE_ALWAYS,
                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    delete[] own;
    return ZIP_CREATE_ERROR;
  }
  int copied = CopyTo(file);
  // Set after the last write, since writing would change the last-write time again.
  SetMemberTime(file, dos_date_, dos_time_);
  CloseHandle(file);
  SetFileAttributesW(target, external_attributes_ & 0xFF);
  delete[] own;
  return copied;
}

}  // namespace zpkzip
