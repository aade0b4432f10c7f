/*
 * Opens a ZIP archive, which may follow other data in the same file, and builds a linked list of
 * its members. Open runs ReadDirectory, which finds the end record from the back of the file, then
 * reads the central entries one by one and appends each to the list. A single file handle serves
 * all of this, so every step depends on where the previous one left the file position. Entries
 * borrow that handle and belong to the list: pointers to them are valid only until Close, which a
 * failed or repeated Open also performs.
 */
#include "zip_file.h"

#include <cstring>
#include <new>

#include "zip_io.h"
#include "zip_records.h"

namespace zpkzip {
namespace {

// Successive windows overlap by 1028 - 1024 = 4 bytes, so a four-byte signature lying across a
// boundary is seen whole in one of them.
constexpr DWORD kSearchWindow = 1028;
constexpr DWORD kSearchStep = 1024;

// Reads exactly `size` bytes: 0, -1 when the read fails, -7 when the file ends first.
int ReadExact(HANDLE file, void* buffer, DWORD size) {
  DWORD got = 0;
  if (!ReadSome(file, buffer, size, &got)) return ZIP_ERROR;
  return got == size ? ZIP_OK : ZIP_BAD_FORMAT;
}

// A zero-terminated copy of `size` bytes read from the file (null on failure, *result set).
char* ReadText(HANDLE file, DWORD size, int* result) {
  // A size of 0 gives an empty string, so null means failure and nothing else. The caller frees
  // the text with delete[].
  char* text = new (std::nothrow) char[size + 1];
  if (text == nullptr) {
    *result = ZIP_OUT_OF_MEMORY;
    return nullptr;
  }
  *result = size ? ReadExact(file, text, size) : ZIP_OK;
  if (*result != ZIP_OK) {
    delete[] text;
    return nullptr;
  }
  text[size] = '\0';
  return text;
}

}  // namespace

ZIP_File::ZIP_File()
    : entries_(nullptr),
      file_(INVALID_HANDLE_VALUE),
      read_only_(1),
      appended_(0),
      first_member_offset_(0),
      central_offset_(0),
      comment_(nullptr),
      last_(nullptr),
      count_(0),
      cursor_(nullptr),
      cursor_started_(false) {}

ZIP_File::~ZIP_File() {
  Close();
}

void ZIP_File::Close() {
  // Entries go before the handle is closed, because they hold a copy of it. Afterwards all fields
  // are as the constructor set them, so the object can be opened again and a second Close finds
  // nothing to do.
  while (entries_ != nullptr) {
    Node* next = entries_->next;
    delete entries_->entry;
    delete entries_;
    entries_ = next;
  }
  last_ = nullptr;
  count_ = 0;
  Rewind();
  delete[] comment_;
  comment_ = nullptr;
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  read_only_ = 1;
  appended_ = 0;
  first_member_offset_ = 0;
  central_offset_ = 0;
}

int ZIP_File::Open(const WCHAR* path, bool read_only) {
  Close();
  // Reading tolerates other readers; opening for writing shares the file with nobody.
  file_ = CreateFileW(path, read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                      read_only ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return ZIP_OPEN_ERROR;
  read_only_ = read_only ? 1 : 0;
  int result = ReadDirectory();
  // ReadDirectory returns early without tidying up; this call discards the members and the comment
  // it had already stored.
  if (result != ZIP_OK) Close();
  return result;
}

int ZIP_File::FindEndRecord(ULONGLONG size, ULONGLONG* offset) {
  const ULONGLONG span = kMaxTrailingBytes + sizeof(EndRecord);
  // The search goes no further back than the end record can lie, given the limit on trailing
  // bytes. Small files are searched from offset 0.
  const ULONGLONG lowest = size > span ? size - span : 0;
  BYTE* window = new (std::nothrow) BYTE[kSearchWindow];
  if (window == nullptr) return ZIP_OUT_OF_MEMORY;
  // ZIP_ERROR also means "not found yet" and keeps the loop running.
  int result = ZIP_ERROR;
  ULONGLONG end = size;
  while (end > lowest && result == ZIP_ERROR) {
    // With 3000 bytes and lowest 0, the windows are 1972 to 3000, 948 to 1976 and 0 to 952.
    ULONGLONG start = end - lowest > kSearchWindow ? end - kSearchWindow : lowest;
    DWORD length = static_cast<DWORD>(end - start), got = 0;
    if (!SeekTo(file_, start) || !ReadSome(file_, window, length, &got) || got != length) break;
    // Scans backwards so that the last signature in the file wins. A full window starts at i =
    // 1024, the last place where four bytes fit; fewer than four bytes are not scanned at all.
    for (DWORD i = length >= 4 ? length - 4 + 1 : 0; i-- > 0;) {
      if (window[i] == 0x50 && window[i + 1] == 0x4B && window[i + 2] == 0x05 &&
          window[i + 3] == 0x06) {
        *offset = start + i;
        result = ZIP_OK;
        break;
      }
    }
    // Needed to finish: the next end would be lowest + 4, still above lowest, and the same bytes
    // would be searched forever.
    if (start == lowest) break;
    end = start + (kSearchWindow - kSearchStep);
  }
  delete[] window;
  return result;
}

int ZIP_File::ReadDirectory() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) return ZIP_SEEK_ERROR;
  const ULONGLONG file_size = static_cast<ULONGLONG>(size.QuadPart);
  ULONGLONG end_offset = 0;
  int result = FindEndRecord(file_size, &end_offset);
  if (result != ZIP_OK) return result;

  BYTE bytes[sizeof(EndRecord)];
  if (!SeekTo(file_, end_offset)) return ZIP_SEEK_ERROR;
  if ((result = ReadExact(file_, bytes, sizeof(bytes))) != ZIP_OK) return result;
  EndRecord end = DecodeEndRecord(bytes);
  // Only archives held on a single disk are accepted.
  if (end.signature != kEndRecordSignature || end.this_disk != 0 || end.central_disk != 0 ||
      end.entries_on_disk != end.total_entries)
    return ZIP_BAD_FORMAT;
  // The comment may be cut by the end of the file; what is there is kept.
  ULONGLONG after = file_size - end_offset - sizeof(EndRecord);
  // The subtraction above cannot wrap, because the whole end record has just been read from that
  // offset.
  DWORD comment_length =
      after < end.comment_length ? static_cast<DWORD>(after) : end.comment_length;
  comment_ = ReadText(file_, comment_length, &result);
  if (comment_ == nullptr) return result;

  central_offset_ = end.central_offset;
  // Offsets are taken from the start of the file, not of the archive. An archive placed behind a
  // program must therefore have its offsets adjusted to the combined file.
  if (!SeekTo(file_, end.central_offset)) return ZIP_SEEK_ERROR;
  for (WORD i = 0; i < end.total_entries; ++i) {
    ZIP_FileEntry* entry = nullptr;
    if ((result = ReadEntry(file_size, &entry)) != ZIP_OK) return result;
    Node* node = new (std::nothrow) Node{entry, nullptr};
    if (node == nullptr) {
      // The entry is not in the list yet, so Close would not free it.
      delete entry;
      return ZIP_OUT_OF_MEMORY;
    }
    Append(node);
    // Members need not be listed in file order, so the smallest offset is kept; count_ is 1 for
    // the first member, which sets the starting value.
    if (count_ == 1 || entry->local_header_offset_ < first_member_offset_)
      first_member_offset_ = entry->local_header_offset_;
  }
  // Offsets 5000 and 2000 give 2000, so something precedes the archive and the flag is set. An
  // archive without members leaves it at 0.
  appended_ = first_member_offset_ != 0 ? 1 : 0;
  return ZIP_OK;
}

// Reads the central entry at the file position and the local header it names, and leaves the
// file position after the central entry.
int ZIP_File::ReadEntry(ULONGLONG file_size, ZIP_FileEntry** out) {
  BYTE bytes[sizeof(CentralEntry)];
  int result = ReadExact(file_, bytes, sizeof(bytes));
  if (result != ZIP_OK) return result;
  CentralEntry central = DecodeCentralEntry(bytes);
  if (central.signature != kCentralEntrySignature) return ZIP_BAD_FORMAT;

  ZIP_FileEntry* entry = new (std::nothrow) ZIP_FileEntry();
  if (entry == nullptr) return ZIP_OUT_OF_MEMORY;
  char* comment = nullptr;
  // Name, extra field and comment follow one another in the file and must be read in this order.
  // The comment is read only to move the position past it.
  entry->name_ = ReadText(file_, central.name_length, &result);
  if (entry->name_ != nullptr) {
    entry->extra_ = reinterpret_cast<BYTE*>(ReadText(file_, central.extra_length, &result));
    if (entry->extra_ != nullptr) comment = ReadText(file_, central.comment_length, &result);
  }
  delete[] comment;  // member comments are not kept
  // Moving by zero reports the current position, the start of the next central entry, which is
  // needed again after the visit to the local header.
  LARGE_INTEGER here = {}, zero = {};
  if (result == ZIP_OK && !SetFilePointerEx(file_, zero, &here, FILE_CURRENT))
    result = ZIP_SEEK_ERROR;

  // From here each step runs only while result is ZIP_OK, so every failure reaches the one
  // clean-up at the end.
  char* local_name = nullptr;
  LocalHeader local = {};
  if (result == ZIP_OK) {
    if (!SeekTo(file_, central.local_header_offset)) result = ZIP_SEEK_ERROR;
  }
  // The buffer is large enough: in the ZIP format a central entry has 46 fixed bytes, a local
  // header 30.
  if (result == ZIP_OK) result = ReadExact(file_, bytes, sizeof(LocalHeader));
  if (result == ZIP_OK) {
    local = DecodeLocalHeader(bytes);
    if (local.signature != kLocalHeaderSignature) result = ZIP_BAD_FORMAT;
  }
  if (result == ZIP_OK) local_name = ReadText(file_, local.name_length, &result);

  if (result == ZIP_OK) {
    entry->version_made_by_ = central.version_made_by;
    entry->version_needed_ = central.version_needed;
    entry->flags_ = central.flags;
    entry->method_ = central.method;
    entry->dos_time_ = central.dos_time;
    entry->dos_date_ = central.dos_date;
    entry->crc32_ = central.crc32;
    entry->compressed_size_ = central.compressed_size;
    entry->uncompressed_size_ = central.uncompressed_size;
    entry->starting_disk_ = central.starting_disk;
    entry->internal_attributes_ = central.internal_attributes;
    entry->external_attributes_ = central.external_attributes;
    entry->local_header_offset_ = central.local_header_offset;
    entry->source_kind_ = ZIP_SOURCE_ARCHIVE;
    entry->source_ = file_;
    // Uses the local header's lengths, because its extra field may differ from the central one.
    // Offset 2000 with a 5-byte name and no extra field gives 2000 + 30 + 5 = 2035.
    entry->data_offset_ = static_cast<ULONGLONG>(central.local_header_offset) +
                          sizeof(LocalHeader) + local.name_length + local.extra_length;
    entry->compressed_left_ = central.compressed_size;
    // The names are compared last, once their lengths are known to match, so memcmp stays within
    // both. Members whose local header leaves the sizes at zero, to be given after the data, are
    // refused unless the central entry has zeros too.
    bool same = local.version_needed == central.version_needed && local.flags == central.flags &&
                local.method == central.method && local.dos_time == central.dos_time &&
                local.dos_date == central.dos_date && local.crc32 == central.crc32 &&
                local.compressed_size == central.compressed_size &&
                local.uncompressed_size == central.uncompressed_size &&
                local.name_length == central.name_length &&
                memcmp(local_name, entry->name_, local.name_length) == 0;
    // The data must lie inside the file (64-bit sums: nothing wraps).
    if (!same || entry->data_offset_ + central.compressed_size > file_size) result = ZIP_BAD_FORMAT;
  }
  delete[] local_name;
  if (result == ZIP_OK && !SeekTo(file_, static_cast<ULONGLONG>(here.QuadPart)))
    result = ZIP_SEEK_ERROR;
  if (result != ZIP_OK) {
    // Also frees the name and extra field. The caller's pointer is not touched on failure.
    delete entry;
    return result;
  }
  *out = entry;
  return ZIP_OK;
}

// The list takes over the node and its entry. The node's next must be null, since it becomes the
// end; last_ saves walking the list.
void ZIP_File::Append(Node* node) {
  if (last_ == nullptr)
    entries_ = node;
  else
    last_->next = node;
  last_ = node;
  ++count_;
}

ZIP_FileEntry* ZIP_File::GetEntry(int index) const {
  if (index < 0) return nullptr;
  Node* node = entries_;
  // Walks from the head; an index at or beyond the count runs off the end and gives null.
  for (int i = 0; node != nullptr && i < index; ++i) node = node->next;
  return node ? node->entry : nullptr;
}

ZIP_FileEntry* ZIP_File::FindEntry(const WCHAR* name) const {
  if (name == nullptr) return nullptr;
  // Converts with the code page that SafeMemberPath uses for the opposite direction, so both read
  // member names alike.
  int size = WideCharToMultiByte(CP_THREAD_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* ansi = new (std::nothrow) char[size];
  if (ansi == nullptr) return nullptr;
  WideCharToMultiByte(CP_THREAD_ACP, 0, name, -1, ansi, size, nullptr, nullptr);
  ZIP_FileEntry* found = nullptr;
  for (Node* node = entries_; node != nullptr && found == nullptr; node = node->next)
    if (lstrcmpiA(node->entry->name_, ansi) == 0) found = node->entry;
  delete[] ansi;
  return found;
}

ZIP_FileEntry* ZIP_File::Next() {
  // A null cursor can mean before the first entry or past the last; cursor_started_ tells them
  // apart. Once past the end, calls keep returning null until Rewind.
  cursor_ = cursor_started_ ? (cursor_ ? cursor_->next : nullptr) : entries_;
  cursor_started_ = true;
  return cursor_ ? cursor_->entry : nullptr;
}

}  // namespace zpkzip
