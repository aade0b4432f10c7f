// The records of the package archive (a single-volume ZIP archive), decoded byte by byte from
// little-endian data; every offset in them is an absolute position in the program file.
#pragma once
#include <windows.h>

namespace zpkzip {

constexpr DWORD kEndRecordSignature = 0x06054B50;
constexpr DWORD kCentralEntrySignature = 0x02014B50;
constexpr DWORD kLocalHeaderSignature = 0x04034B50;

// The end record follows the archive with at most this much after it (its comment or a
// signature block).
constexpr DWORD kMaxTrailingBytes = 65535;

#pragma pack(push, 1)
struct EndRecord {
  DWORD signature;
  WORD this_disk;
  WORD central_disk;
  WORD entries_on_disk;
  WORD total_entries;
  DWORD central_size;
  DWORD central_offset;
  WORD comment_length;
};
static_assert(sizeof(EndRecord) == 22, "end of central directory record");

struct CentralEntry {
  DWORD signature;
  WORD version_made_by;
  WORD version_needed;
  WORD flags;
  WORD method;
  WORD dos_time;
  WORD dos_date;
  DWORD crc32;
  DWORD compressed_size;
  DWORD uncompressed_size;
  WORD name_length;
  WORD extra_length;
  WORD comment_length;
  WORD starting_disk;
  WORD internal_attributes;
  DWORD external_attributes;
  DWORD local_header_offset;
};
static_assert(sizeof(CentralEntry) == 46, "central directory entry");

struct LocalHeader {
  DWORD signature;
  WORD version_needed;
  WORD flags;
  WORD method;
  WORD dos_time;
  WORD dos_date;
  DWORD crc32;
  DWORD compressed_size;
  DWORD uncompressed_size;
  WORD name_length;
  WORD extra_length;
};
static_assert(sizeof(LocalHeader) == 30, "local file header");
#pragma pack(pop)

// Decoding from the bytes as read from the file (sizeof(record) bytes each).
EndRecord DecodeEndRecord(const BYTE* bytes);
CentralEntry DecodeCentralEntry(const BYTE* bytes);
LocalHeader DecodeLocalHeader(const BYTE* bytes);

}  // namespace zpkzip
