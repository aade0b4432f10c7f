/*
 * Turns the raw bytes of the three kinds of archive record into structs. A small cursor takes
 * 16-bit and 32-bit values and moves on, so the order of statements in each decoder is the order
 * of fields in the file and must stay so. Nothing is checked here: the caller provides 22, 46 or
 * 30 readable bytes and judges signatures and lengths itself.
 */
#include "zip_records.h"

namespace zpkzip {
namespace {

class LittleEndian {
 public:
  explicit LittleEndian(const BYTE* bytes) : p_(bytes) {}
  WORD U16() {
    WORD v = static_cast<WORD>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
  }
  DWORD U32() {
    // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
    // The bytes 50 4B 05 06 give 0x06054B50.
    DWORD v = static_cast<DWORD>(p_[0]) | (static_cast<DWORD>(p_[1]) << 8) |
              (static_cast<DWORD>(p_[2]) << 16) | (static_cast<DWORD>(p_[3]) << 24);
    p_ += 4;
    return v;
  }

 private:
  const BYTE* p_;
};

}  // namespace

EndRecord DecodeEndRecord(const BYTE* bytes) {
  LittleEndian in(bytes);
  EndRecord r;
  r.signature = in.U32();
  r.this_disk = in.U16();
  r.central_disk = in.U16();
  r.entries_on_disk = in.U16();
  r.total_entries = in.U16();
  r.central_size = in.U32();
  r.central_offset = in.U32();
  r.comment_length = in.U16();
  return r;
}

CentralEntry DecodeCentralEntry(const BYTE* bytes) {
  LittleEndian in(bytes);
  CentralEntry e;
  e.signature = in.U32();
  e.version_made_by = in.U16();
  e.version_needed = in.U16();
  e.flags = in.U16();
  e.method = in.U16();
  e.dos_time = in.U16();
  e.dos_date = in.U16();
  e.crc32 = in.U32();
  e.compressed_size = in.U32();
  e.uncompressed_size = in.U32();
  e.name_length = in.U16();
  e.extra_length = in.U16();
  e.comment_length = in.U16();
  e.starting_disk = in.U16();
  e.internal_attributes = in.U16();
  e.external_attributes = in.U32();
  e.local_header_offset = in.U32();
  return e;
}

LocalHeader DecodeLocalHeader(const BYTE* bytes) {
  LittleEndian in(bytes);
  LocalHeader h;
  h.signature = in.U32();
  h.version_needed = in.U16();
  h.flags = in.U16();
  h.method = in.U16();
  h.dos_time = in.U16();
  h.dos_date = in.U16();
  h.crc32 = in.U32();
  h.compressed_size = in.U32();
  h.uncompressed_size = in.U32();
  h.name_length = in.U16();
  h.extra_length = in.U16();
  return h;
}

}  // namespace zpkzip
