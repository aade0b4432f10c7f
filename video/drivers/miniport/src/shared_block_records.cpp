// The command records the display driver's stream names in its soft traps, served at interrupt
// level: each restarts primary DMA where the next buffer begins and marks its own buffer free.
#include "shared_block.h"

namespace chip = video_private::chip;

namespace {

// The code takes the current line from the low 15 bits and the field from bit 24.
#define V310_SCAN_LINE 0x3C48u
#define V310_OVERLAY_DELTA 0x3C44u
#define V310_FRAME_COUNT 0x3DC0u
#define V310_LINE_COUNTER 0x1E20u
#define V310_VIDEO_BUFFER 0x3D20u
// About a frame at the slowest refresh a monitor is driven with, in 10-microsecond polls.
#define V310_FRAME_POLLS 5000u

// Entry i pairs with bit i of OverlayMask and with OverlayValues[i], so the order must not change
// alone.
const ULONG kOverlayRegisters[8] = {0x3C28, 0x3C2C, 0x3C30, 0x3C34,
                                    0x3C38, 0x3C3C, 0x3C54, 0x3C58};

// Gives 0 when the port driver offers no counter; FirstOverlayTime then stays 0 and still counts
// as not taken.
LONGLONG Now(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (extension->Services.QueryPerformanceCounter == nullptr) return 0;
  return extension->Services.QueryPerformanceCounter(extension, nullptr);
}

// Polls `done` until it holds or a frame's time has passed.
template <typename Done>
BOOLEAN WaitAFrame(Done done) {
  // 5000 polls of 10 microseconds make about 50 ms, one frame at 20 Hz. The bound matters because
  // this spins at interrupt level, where a register that stopped changing would otherwise hang the
  // machine.
  for (ULONG i = 0; i < V310_FRAME_POLLS; ++i) {
    if (done()) return TRUE;
    VideoPortStallExecution(10);
  }
  // One more look after the last stall, so a condition that came true during it still counts.
  return done();
}

// The register can change between reads, so a value is taken once three reads in a row agree.
// Reads of 100, 100, 101 fail and make 101 the candidate; 101, 101 then settles it. After 16
// failed rounds the latest read is returned as it is.
ULONG StableScanLine(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  ULONG a = ReadRegister32(extension, V310_SCAN_LINE);
  for (int i = 0; i < 16; ++i) {
    const ULONG b = ReadRegister32(extension, V310_SCAN_LINE);
    const ULONG c = ReadRegister32(extension, V310_SCAN_LINE);
    if (a == b && b == c) break;
    a = c;
  }
  return a;
}

void WriteOverlay(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SHARED_BLOCK* shared) {
  WaitAFrame([&] {
    return (ReadRegister32(extension, V310_SCAN_LINE) & 0x7FFF) + 1 != shared->OverlayDueLine;
  });
  for (ULONG i = 0; i < 8; ++i)
    if (shared->OverlayMask & (1u << i))
      WriteRegister32(extension, kOverlayRegisters[i], shared->OverlayValues[i]);
  if (shared->OverlayTimeStamp != 0) shared->OverlayStamped = 1;
}

BOOLEAN OverlayFlipScheduled(const VIDEO_PRIV_SHARED_BLOCK* shared) {
  return shared->OverlayMode == 2 || shared->OverlayMode == 4 || shared->OverlayMode == 8;
}

// Bit 0 of Word16 asks for the new start address at once and drops a waiting flip. Otherwise bit 1
// of FlipFlags is traded for bit 0: 2 becomes (2 | 1) & ~2 = 1, and DeferRecord holds the stream
// back on that bit.
void FlipRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SHARED_BLOCK* shared,
                const VIDEO_PRIV_COMMAND_RECORD* record) {
  if (record->Word16 & 1) {
    SetDisplayStartNow(extension, record->Values[0]);
    shared->FlipFlags &= ~2u;
    return;
  }
  if (shared->FlipFlags & 2) {
    shared->FlipAddress = record->Values[0];
    shared->FlipFlags = (shared->FlipFlags | 1) & ~2u;
  }
  if (OverlayFlipScheduled(shared) && (shared->OverlayFlags & 2)) {
    // Waiting for the line to change puts the next read near the start of a line. WriteOverlay
    // then takes mask, values and due line from the shared block, not from this record.
    const ULONG seen = ReadRegister32(extension, V310_SCAN_LINE);
    WaitAFrame([&] { return ReadRegister32(extension, V310_SCAN_LINE) != seen; });
    shared->OverlayLine = ReadRegister32(extension, V310_SCAN_LINE) & 0x7FFF;
    WriteOverlay(extension, shared);
    shared->OverlayTime = static_cast<uint64_t>(Now(extension));
    shared->OverlayFlags = (shared->OverlayFlags | 1) & ~2u;
  }
}

// The record is copied to the shared block first, because WriteOverlay reads from there and a
// later FlipRecord can write the same values after this record's buffer is free again.
void OverlayRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SHARED_BLOCK* shared,
                   const VIDEO_PRIV_COMMAND_RECORD* record) {
  shared->OverlayMask = record->Word16;
  for (ULONG i = 0; i < 8; ++i) shared->OverlayValues[i] = record->Values[i];
  shared->OverlayDueLine = record->DueLine;
  shared->OverlayFlags = (shared->OverlayFlags | 1) & ~2u;
  const ULONG fields = shared->OverlayMask & 0x30000;
  // With flag 0x40 and a field bit both set, the registers are left alone here and the values stay
  // stored.
  if (!((shared->OverlayFlags & 0x40) && fields != 0)) {
    const ULONG scan = StableScanLine(extension);
    ULONG field = (scan >> 24) & 1;
    const ULONG line = scan & 0x7FFF;
    const ULONG delta_word = ReadRegister32(extension, V310_OVERLAY_DELTA);
    // Each field has its own three bits: a word of 0x52 gives 5 for field 1 and 2 for field 0.
    const ULONG delta = field ? (delta_word >> 4) & 7 : delta_word & 7;
    if (line >= shared->OverlayDueLine && line <= shared->OverlayDueLine + delta) field ^= 1;
    const BOOLEAN accepted = fields == 0 || (field == 0 && (fields & 0x10000)) ||
                             (field == 1 && (fields & 0x20000));
    if (accepted) WriteOverlay(extension, shared);
  }
  if (shared->OverlayTimeStamp != 0 && shared->FirstOverlayTime == 0)
    shared->FirstOverlayTime = static_cast<uint64_t>(Now(extension));
}

// Answers whether the restart waits for the vertical sync.
BOOLEAN DeferRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SHARED_BLOCK* shared,
                    const VIDEO_PRIV_COMMAND_RECORD* record) {
  // The stream waits while bit 0 is set in FlipFlags, or in OverlayFlags under an overlay mode
  // with any of bits 1 to 3. ProcessCommandRecord then skips its own restart, and the address is
  // kept in the shared block.
  if (!((shared->FlipFlags & 1) || ((shared->OverlayMode & 0xE) && (shared->OverlayFlags & 1))))
    return FALSE;
  WriteRegister32(extension, chip::kStatus,
                  ReadRegister32(extension, chip::kStatus) | chip::kStatusRestartPending);
  shared->RestartAddress = record->RestartAddress;
  return TRUE;
}

void VideoBufferRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                       const VIDEO_PRIV_COMMAND_RECORD* record) {
  // Lets the line counter move on when it equals the 12 bits at bit 16 of the frame count; after a
  // timeout the writes go ahead.
  const ULONG count = ReadRegister32(extension, V310_LINE_COUNTER) & 0xFFF;
  if (((ReadRegister32(extension, V310_FRAME_COUNT) >> 16) & 0xFFF) == count)
    WaitAFrame([&] {
      return (ReadRegister32(extension, V310_LINE_COUNTER) & 0xFFF) != count;
    });
  WriteRegister32(extension, V310_VIDEO_BUFFER, record->Values[0]);
  const ULONG index = record->Word16;
  // The index selects one of four register sets: 2 gives 0x3D08, 0x3D18 and 0x3D68. A larger index
  // leaves just the write above.
  if (index > 3) return;
  if (IsChipInClass(extension, 0x180)) {
    WriteRegister32(extension, 0x3D00 + 4 * index, record->Values[1]);
    return;
  }
  WriteRegister32(extension, 0x3D00 + 4 * index, record->Values[1]);
  WriteRegister32(extension, 0x3D10 + 4 * index, record->Values[2]);
  WriteRegister32(extension, 0x3D60 + 4 * index, record->Values[3]);
}

}  // namespace

BOOLEAN WaitForStatusBit(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bit) {
  return WaitAFrame([&] { return (ReadRegister32(extension, chip::kStatus) & bit) != 0; });
}

// Spreads the address over three registers: 0x123456 puts 0x56 in 0x0D, 0x34 in 0x0C, and 0x42
// (bits 16-19, and bit 20 moved to bit 6) in extension register 0. The mask 0xB0 keeps that
// register's other bits.
void SetDisplayStartNow(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG address) {
  // The interrupted code may have selected an index and not yet used it, so both index registers
  // are put back at the end.
  const UCHAR crtc = ReadRegister8(extension, V310_CRTC_INDEX);
  const UCHAR ext = ReadRegister8(extension, V310_CRTC_EXT_INDEX);
  WriteIndexedRegister(extension, V310_CRTC_INDEX, 0x0D, static_cast<UCHAR>(address));
  WriteIndexedRegister(extension, V310_CRTC_INDEX, 0x0C, static_cast<UCHAR>(address >> 8));
  const UCHAR old = ReadIndexedRegister(extension, V310_CRTC_EXT_INDEX, 0);
  WriteIndexedRegister(extension, V310_CRTC_EXT_INDEX, 0,
                       static_cast<UCHAR>((old & 0xB0) | ((address >> 16) & 0xF) |
                                          (((address >> 20) & 1) << 6)));
  WriteRegister8(extension, V310_CRTC_INDEX, crtc);
  WriteRegister8(extension, V310_CRTC_EXT_INDEX, ext);
}

void RestartPrimaryDma(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG address) {
  VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
  video_private::CommandStream* stream = shared ? shared->CommandStream : nullptr;
  if (stream == nullptr) return;
  // Stored before the lock is tried, so a display driver that holds the lock finds the new address
  // when it restarts DMA.
  stream->current_bus_start = address;
  const BOOLEAN locked = (stream->options & video_private::kStreamOptionSharedLock) != 0;
  PLONG lock = reinterpret_cast<PLONG>(&stream->interlocked.lock);
  // The display driver holds the lock: it finds 2 there and restarts DMA itself.
  if (locked && VideoPortInterlockedExchange(lock, 2) != 0) return;
  WriteRegister32(extension, chip::kPrimaryStart, address);
  WriteRegister32(extension, chip::kPrimaryEnd, stream->last_end);
  // The test keeps the count from dropping below zero.
  if (stream->kicks_outstanding != 0)
    VideoPortInterlockedDecrement(reinterpret_cast<PLONG>(&stream->kicks_outstanding));
  if (locked) VideoPortInterlockedExchange(lock, 0);
}

void ProcessCommandRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  ++extension->Runtime.InterruptCount;
  WaitForStatusBit(extension, chip::kStatusEngineReady);
  // The low two bits are not part of the offset. The range check below subtracts the record size
  // from the area size instead of adding it to the offset, so a huge offset cannot wrap past it.
  const ULONG offset = ReadRegister32(extension, chip::kSecondaryStartOrTrapData) & ~3u;
  VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
  // A record outside the area, or no stream to continue, is not served.
  if (shared == nullptr || shared->RecordBase == nullptr || shared->CommandStream == nullptr ||
      offset > VIDEO_PRIV_RECORD_AREA_BYTES - sizeof(VIDEO_PRIV_COMMAND_RECORD)) {
    // A refused record still has its interrupt acknowledged, or the line would stay asserted.
    WriteRegister32(extension, chip::kInterruptClear, 1);
    return;
  }
  auto* record = reinterpret_cast<VIDEO_PRIV_COMMAND_RECORD*>(shared->RecordBase + offset);
  BOOLEAN deferred = FALSE;
  switch (record->Type) {
    case 1: FlipRecord(extension, shared, record); break;
    case 2: OverlayRecord(extension, shared, record); break;
    case 3: deferred = DeferRecord(extension, shared, record); break;
    case 4: VideoBufferRecord(extension, record); break;
    case 6:
      if (extension->Runtime.RecordCallback != nullptr)
        extension->Runtime.RecordCallback(extension->Runtime.RecordCallbackContext,
                                          record->Word16);
      break;
    // An unknown type does nothing itself but still reaches the restart below, so the stream goes
    // on.
    default: break;
  }
  // Cleared before the restart: the resumed stream may trap again at once, and a later clear would
  // wipe out that new interrupt.
  WriteRegister32(extension, chip::kInterruptClear, 1);
  if (!deferred) RestartPrimaryDma(extension, record->RestartAddress);
  // Released after every other store: the display driver reuses the buffer once it sees the bit.
  __atomic_fetch_or(&record->Flags, static_cast<uint16_t>(1), __ATOMIC_RELEASE);
}
