// Reading one member's data: stored bytes or a raw deflate stream, with the running CRC-32.
#include <cstring>
#include <new>

#include "zip_entry.h"
#include "zip_io.h"

namespace zpkzip {

// ExtractToMemory calls EndRead whatever this returns, so the state is cleared first and each
// resource is marked as it is acquired; an early failure then leaves nothing unaccounted for.
int ZIP_FileEntry::BeginRead(ZipReadState* state) {
  if (state == nullptr) return ZIP_BAD_ARGUMENT;
  memset(state, 0, sizeof(*state));
  state->source = INVALID_HANDLE_VALUE;
  // A stored member holds exactly its bytes; differing sizes mean a damaged archive.
  if (method_ == 0 && compressed_size_ != uncompressed_size_) return ZIP_BAD_FORMAT;
  state->crc = 0;
  state->compressed_left = compressed_size_;
  state->uncompressed_left = uncompressed_size_;
  // A temporary source is opened here, belongs to the state and starts at 0. Otherwise the entry's
  // own handle is borrowed: owns_source stays 0, so EndRead leaves it open.
  if (source_kind_ == ZIP_SOURCE_TEMPORARY_FILE) {
    state->source = CreateFileW(temporary_path_, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (state->source == INVALID_HANDLE_VALUE) return ZIP_CREATE_ERROR;
    state->owns_source = 1;
    state->position = 0;
  } else {
    state->source = source_;
    state->position = data_offset_;
  }
  if (!SeekTo(state->source, state->position)) return ZIP_SEEK_ERROR;
  if (method_ == 8) {
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum
    // around it.
    if (inflateInit2(&state->stream, -15) != Z_OK) return ZIP_ERROR;
    state->inflating = 1;
  }
  state->input = new (std::nothrow) BYTE[kZipChunk];
  return state->input ? ZIP_OK : ZIP_OUT_OF_MEMORY;
}

// Needs a successful BeginRead. A failing call can still deliver bytes: they are counted in
// `produced`, the CRC and the remaining size.
int ZIP_FileEntry::Read(void* buffer, DWORD size, ZipReadState* state, DWORD* produced) {
  if (produced != nullptr) *produced = 0;
  if (method_ != 0 && method_ != 8) return ZIP_BAD_FORMAT;
  if (state == nullptr || buffer == nullptr || size == 0 || state->input == nullptr)
    return ZIP_BAD_ARGUMENT;
  BYTE* out = static_cast<BYTE*>(buffer);
  // With size 65536 and 100 bytes left this is 100. Once the member is used up it is 0, the loop
  // is skipped and the result is ZIP_OK with nothing produced.
  const DWORD capacity = size < state->uncompressed_left ? size : state->uncompressed_left;
  DWORD done = 0;
  int result = ZIP_OK;
  while (done < capacity) {
    if (state->input_available == 0 && state->compressed_left > 0) {
      DWORD want = state->compressed_left < kZipChunk ? state->compressed_left : kZipChunk, got;
      // Seeking before each chunk makes the state's own position count, wherever a shared handle's
      // file pointer was moved in between. Zero bytes read means the file ended early.
      if (!SeekTo(state->source, state->position) ||
          !ReadSome(state->source, state->input, want, &got) || got == 0) {
        result = ZIP_ERROR;
        break;
      }
      state->position += got;
      state->compressed_left -= got;
      state->input_next = state->input;
      state->input_available = got;
    }
    if (method_ == 0) {
      if (state->input_available == 0) {  // sizes promised more than there is
        result = ZIP_TRUNCATED;
        break;
      }
      DWORD n = capacity - done < state->input_available ? capacity - done : state->input_available;
      memcpy(out + done, state->input_next, n);
      state->input_next += n;
      state->input_available -= n;
      done += n;
      continue;
    }
    z_stream& z = state->stream;
    z.next_in = state->input_next;
    z.avail_in = state->input_available;
    z.next_out = out + done;
    z.avail_out = capacity - done;
    int status = inflate(&z, Z_SYNC_FLUSH);
    // What zlib left over gives the progress: with room for 1000 bytes and avail_out 300
    // afterwards, 700 were made.
    DWORD made = (capacity - done) - z.avail_out;
    DWORD used = state->input_available - z.avail_in;
    state->input_next += used;
    state->input_available = z.avail_in;
    done += made;
    if (status == Z_STREAM_END) {
      // The stream ended: the member is complete only when every declared byte came out.
      if (done < state->uncompressed_left) result = ZIP_TRUNCATED;
      break;
    }
    // Z_BUF_ERROR only says that no progress was possible; the check below decides whether that is
    // final.
    if (status != Z_OK && status != Z_BUF_ERROR) {
      result = ZIP_ERROR;
      break;
    }
    if (made == 0 && used == 0) {
      // No progress: the input is spent (truncated data) or the inflater is stuck.
      result =
          state->input_available == 0 && state->compressed_left == 0 ? ZIP_TRUNCATED : ZIP_ERROR;
      break;
    }
  }
  if (done > 0) state->crc = crc32(state->crc, out, done);
  state->uncompressed_left -= done;
  if (produced != nullptr) *produced = done;
  return result;
}

int ZIP_FileEntry::EndRead(ZipReadState* state) {
  if (state == nullptr) return ZIP_BAD_ARGUMENT;
  delete[] state->input;
  state->input = nullptr;
  if (state->inflating) inflateEnd(&state->stream);
  state->inflating = 0;
  if (state->owns_source && state->source != INVALID_HANDLE_VALUE) CloseHandle(state->source);
  state->source = INVALID_HANDLE_VALUE;
  state->owns_source = 0;
  // The CRC covers the whole member, so it is compared only when every declared byte was read.
  if (state->uncompressed_left == 0 && state->crc != crc32_) return ZIP_CRC_ERROR;
  return ZIP_OK;
}

int ZIP_FileEntry::ExtractToMemory(void* buffer, DWORD size) {
  if (buffer == nullptr) return ZIP_BAD_ARGUMENT;
  ZipReadState state;
  int result = BeginRead(&state);
  DWORD produced = 0;
  // An empty member skips Read, which refuses a size of 0; EndRead then compares its CRC with 0.
  if (result == ZIP_OK && uncompressed_size_ > 0) result = Read(buffer, size, &state, &produced);
  int end = EndRead(&state);
  return result != ZIP_OK ? result : end;
}

}  // namespace zpkzip
