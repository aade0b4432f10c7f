// The programmed-I/O form: the driver interprets the packets it wrote and makes the register
// writes itself, as the engine would fetch them.
#include <cstring>

#include "stream.h"

namespace {

ULONG RegisterOf(uint32_t index) { return video_private::packet::Register(index & 0xFF); }

// State that outlives a single packet. The operation is carried from kick to kick in the shared
// block, but secondary_start begins each kick as null, so a secondary call's start and end must
// arrive in the same kick.
struct Interpreter {
  DvPdev* pdev;
  ULONG operation;
  uint32_t* secondary_start;
};

void Interpret(Interpreter& it, uint32_t* from, uint32_t* to);

// A secondary buffer: image data goes to the pad port, anything else is interpreted.
void PlaySecondary(Interpreter& it, uint32_t* start, uint32_t* end) {
  if (start == nullptr || end < start) return;
  if (it.operation == 9) {
    ULONG n = 0;
    for (uint32_t* p = start; p < end; ++p, ++n) {
      // One wait makes room for the next 16 writes: 40 dwords wait at 0, 16 and 32.
      if (n % 16 == 0) DvWaitFifo(it.pdev, 16);
      DvWrite32(it.pdev, 0x1C54, *p);
    }
    return;
  }
  Interpret(it, start, end);
}

uint32_t* Pointer(uint32_t low, uint32_t high) {
  // Clears the two low bits, which DvStreamEmitCall sets to 1 in a start address and 2 in an end
  // address.
  return reinterpret_cast<uint32_t*>((static_cast<uintptr_t>(high) << 32 | low) & ~uintptr_t{3});
}

void Interpret(Interpreter& it, uint32_t* from, uint32_t* to) {
  uint32_t* p = from;
  while (p < to) {
    // A header holds four register indexes, lowest byte first, with their values following in that
    // order. Each run must begin on a header, so a kick has to end on a packet boundary.
    const uint32_t header = *p++;
    const ULONG remaining = static_cast<ULONG>(to - p);
    DvWaitFifo(it.pdev, remaining < 4 ? remaining : 4);
    for (int slot = 0; slot < 4 && p < to; ++slot) {
      const uint32_t index = (header >> (8 * slot)) & 0xFF;
      if (index == video_private::packet::kSecondaryStart) {
        it.secondary_start = Pointer(p[0], p[1]);
        p += 2;
        ++slot;  // the address takes two header bytes
        continue;
      }
      if (index == video_private::packet::kSecondaryEnd) {
        uint32_t* end = Pointer(p[0], p[1]);
        p += 2;
        PlaySecondary(it, it.secondary_start, end);
        break;  // the rest of the header is skipped
      }
      const uint32_t value = *p++;
      if (index == 0x00) {
        // Remembered because it decides how a later secondary buffer is played.
        it.operation = value & 0xF;
        if (it.operation == 9) DvWaitEngineIdle(it.pdev);
        DvWrite32(it.pdev, 0x1C00, value);
      } else if (index == video_private::packet::kSyncTag) {
        // The tag may appear only after earlier drawing is done, since DvEmitSyncAndWait takes it
        // as proof of completion.
        DvWaitEngineIdle(it.pdev);
        it.pdev->shared->SyncWord = value;
        DvBarrier();
      } else {
        DvWrite32(it.pdev, RegisterOf(index), value);
      }
    }
  }
}

}  // namespace

// The pointer is kept in the stream's reserved bytes and copied out bytewise, which needs no
// alignment there. Null makes DvStreamPioKick start at the beginning of the buffer.
uint32_t* DvPioPosition(CommandStream* stream) {
  uint32_t* position;
  std::memcpy(&position, stream->reserved, sizeof position);
  return position;
}

void DvSetPioPosition(CommandStream* stream, uint32_t* position) {
  std::memcpy(stream->reserved, &position, sizeof position);
}

void DvStreamPioKick(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  uint32_t* from = DvPioPosition(stream);
  if (from == nullptr) from = stream->pio_buffer_start;
  Interpreter it{pdev, pdev->shared->PioOperation, nullptr};
  Interpret(it, from, stream->write_pointer);
  pdev->shared->PioOperation = it.operation;
  // The next kick resumes here, so no packet is played twice.
  DvSetPioPosition(stream, stream->write_pointer);
  stream->busy = 1;
}
