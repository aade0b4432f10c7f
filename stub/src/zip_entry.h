// One member of the package archive: its central-directory fields, where its data lie, and
// reading it (in 16 KB pieces, raw inflate and CRC-32 from zlib) into a file or memory.
#pragma once
#include <windows.h>
#include <zlib.h>

#include "zip_result.h"

namespace zpkzip {

constexpr DWORD kZipChunk = 16 * 1024;

// The state of one read in progress.
struct ZipReadState {
  BYTE* input;  // kZipChunk bytes
  HANDLE source;
  z_stream stream;
  DWORD crc;
  DWORD compressed_left;
  DWORD uncompressed_left;
  ULONGLONG position;  // next read in the source
  // Internal: what is left of the input buffer, whether the inflater runs, whether the source
  // handle is the state's own.
  BYTE* input_next;
  DWORD input_available;
  BYTE inflating;
  BYTE owns_source;
};

enum ZipSourceKind { ZIP_SOURCE_TEMPORARY_FILE = 1, ZIP_SOURCE_ARCHIVE = 2 };

class ZIP_FileEntry {
 public:
  ZIP_FileEntry();
  virtual ~ZIP_FileEntry();

  ZIP_FileEntry(const ZIP_FileEntry&) = delete;
  ZIP_FileEntry& operator=(const ZIP_FileEntry&) = delete;

  bool IsFolder() const;

  // Extracts to `path`, or, without one, to the member's own (relative) name; a new file only
  // when `keep_existing`. Sets the member's time and attributes.
  int Extract(const WCHAR* path, bool keep_existing);
  // The whole member into a buffer of at least its uncompressed size.
  int ExtractToMemory(void* buffer, DWORD size);

  int BeginRead(ZipReadState* state);
  int Read(void* buffer, DWORD size, ZipReadState* state, DWORD* produced);
  int EndRead(ZipReadState* state);

  // The member's data come from a temporary file of this path, deleted with the entry.
  bool UseTemporarySource(const WCHAR* path);

  const char* GetName() const { return name_; }
  WORD GetMethod() const { return method_; }
  WORD GetDosTime() const { return dos_time_; }
  WORD GetDosDate() const { return dos_date_; }
  DWORD GetCrc32() const { return crc32_; }
  DWORD GetCompressedSize() const { return compressed_size_; }
  DWORD GetUncompressedSize() const { return uncompressed_size_; }
  DWORD GetExternalAttributes() const { return external_attributes_; }
  DWORD GetLocalHeaderOffset() const { return local_header_offset_; }
  ULONGLONG GetDataOffset() const { return data_offset_; }

 private:
  friend class ZIP_File;

  int CopyTo(HANDLE target);

  WORD version_made_by_;
  WORD version_needed_;
  WORD flags_;
  WORD method_;
  WORD dos_time_;
  WORD dos_date_;
  DWORD crc32_;
  DWORD compressed_size_;
  DWORD uncompressed_size_;
  WORD starting_disk_;
  WORD internal_attributes_;
  DWORD external_attributes_;  // the low byte holds the file attributes extraction sets
  DWORD local_header_offset_;
  char* name_;
  BYTE* extra_;
  int source_kind_;
  HANDLE source_;
  ULONGLONG data_offset_;
  DWORD compressed_left_;
  WCHAR* temporary_path_;
};

// The member name as a wide path (ANSI code page of the thread), or empty when it is absolute
// or climbs out of its folder through "..".
bool SafeMemberPath(const char* name, WCHAR** wide_out);

}  // namespace zpkzip
