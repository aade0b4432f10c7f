// Kicks, the wait for the engine and the probe of a DMA stream.
#include "stream.h"

namespace {

using LockExchange = LONG (*)(LONG volatile*, LONG);
using LockStep = LONG (*)(LONG volatile*);


LONG volatile* Word(uint32_t* w) { return reinterpret_cast<LONG volatile*>(w); }

// Whole pad packets until the write pointer is at or beyond `target`.
void PadTo(CommandStream* stream, uintptr_t target) {
  // Packets go in whole, so the pointer may pass the target by less than one packet. The dwords
  // are charged without a check, and PadToAlignment tests for a negative count after its kick.
  uint32_t* w = stream->write_pointer;
  while (reinterpret_cast<uintptr_t>(w) < target) {
    for (int i = 0; i < 5; ++i) w[i] = video_private::packet::kPadPacket;
    w += 5;
    stream->free_dwords -= 5;
  }
  stream->write_pointer = w;
}

// Both reads must show bit 17 set and bits 0 and 30 clear, so a single passing glimpse of that
// state does not count as finished.
BOOL EngineFinished(DvPdev* pdev) {
  const ULONG a = DvRead32(pdev, video_private::chip::kStatus);
  const ULONG b = DvRead32(pdev, video_private::chip::kStatus);
  return (a & 0x40020001) == 0x20000 && (b & 0x40020001) == 0x20000;
}

// Pads before a buffer switch until the write pointer's bus address is aligned as the end mask
// wants (pad packets are 5 dwords, so some number of them always lands on the boundary).
void PadToAlignment(DvPdev* pdev, CommandStream* stream) {
  const uint32_t alignment = static_cast<uint32_t>(~stream->end_mask) & ~3u;
  // A target one byte ahead adds exactly one packet per turn. For a 32-byte boundary, an address
  // ending in 0x0C is 3 dwords in, and one packet brings it to 8. As 5 and 8 share no factor, 7
  // packets are the most that boundary can need.
  while (DvBusOf(stream, stream->write_pointer) & alignment)
    PadTo(stream, reinterpret_cast<uintptr_t>(stream->write_pointer) + 1);
  DvStreamKick(pdev);
  stream->options &= ~streamopt::kUnaligned;
  if (stream->free_dwords < 0) DvStreamSwitchBuffer(pdev);
}

// Times one wait for the idle engine: more than 20 ms turns the throttle on with half of it.
void TimeOneWait(DvPdev* pdev, CommandStream* stream) {
  LONGLONG before = 0, after = 0;
  EngQueryPerformanceCounter(&before);
  DvStreamSynchronize(pdev);
  EngQueryPerformanceCounter(&after);
  // The division drops fractions: 20.9 ms counts as 20 and leaves the throttle off, while 45 ms
  // turns it on with a wait of 22.
  const int64_t ms = (after - before) / stream->ticks_per_ms;
  if (ms > 20) {
    stream->options |= streamopt::kThrottle;
    stream->throttle_wait_ms = static_cast<uint32_t>(ms / 2);
  } else {
    stream->options &= ~streamopt::kThrottle;
  }
}

void Throttle(DvPdev* pdev, CommandStream* stream) {
  if (stream->last_end == 0 || pdev->shared->EngineOwner != 8) return;
  const uint32_t now = DvBusOf(stream, stream->write_pointer);
  // DvStreamDmaKick calls this before it replaces last_end, so the difference is what was written
  // since the last recorded end, in dwords: 0x400 bytes add 256.
  stream->throttle_samples += (now - stream->last_end) / 4;
  if (stream->throttle_samples > 65536 && stream->work_counter > 52428800 &&
      !(stream->options & streamopt::kThrottle)) {
    // With busy clear, DvStreamBusy would answer at once and the timing would measure nothing.
    stream->busy = 1;
    TimeOneWait(pdev, stream);
  }
  if (stream->throttle_samples > 65536) {
    stream->throttle_samples = 0;
    stream->work_counter = 0;
  }
}

}  // namespace

void DvStreamPadToAlignment(DvPdev* pdev) { PadToAlignment(pdev, DvStream(pdev)); }

void DvStreamDmaKick(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  // The lock and padding choices use this copy throughout. The throttle test at the end reads the
  // field afresh, because Throttle may have just changed it.
  const ULONG options = stream->options;
  uint32_t end;
  if (options & streamopt::kPad) {
    const uintptr_t w = reinterpret_cast<uintptr_t>(stream->write_pointer);
    // Rounds down to 64 bytes and goes 128 beyond: from 0x1010 the target is 0x1080, which takes 6
    // packets and ends at 0x1088.
    PadTo(stream, (w & ~uintptr_t{63}) + 64 + 64);
  }
  if (options & streamopt::kAligned) {
    const uint32_t bus = DvBusOf(stream, stream->write_pointer);
    if (bus & static_cast<uint32_t>(~stream->end_mask) & ~3u)
      stream->options |= streamopt::kUnaligned;
    // Stays at least 64 bytes behind the write pointer, then rounds down: with the mask ~0x1C,
    // 0x1234 becomes 0x11F4 and then 0x11E0.
    end = static_cast<uint32_t>((bus - 64) & stream->end_mask);
    if (end == stream->last_end || (end & ~3u) < stream->current_bus_start) {
      // kicks_queued is kept for a later kick, and busy makes DvStreamBusy look at the engine.
      stream->busy = 1;
      return;
    }
  } else {
    end = DvBusOf(stream, stream->write_pointer);
  }
  // An unchanged end is not written again.
  if (end == stream->last_end && stream->kicks_queued == 0) return;
  auto exchange = reinterpret_cast<LockExchange>(stream->interlocked.exchange);
  auto increment = reinterpret_cast<LockStep>(stream->interlocked.increment);
  auto decrement = reinterpret_cast<LockStep>(stream->interlocked.decrement);
  LONG volatile* lock = reinterpret_cast<LONG volatile*>(&stream->interlocked.lock);
  // The lock covers the change to kicks_outstanding and the write of the end register. Both early
  // returns come before it, so neither can leave it taken.
  if ((options & streamopt::kLock) && exchange != nullptr)
    DvWaitFor([](void* c) -> BOOL {
      auto* s = static_cast<CommandStream*>(c);
      return reinterpret_cast<LockExchange>(s->interlocked.exchange)(
                 reinterpret_cast<LONG volatile*>(&s->interlocked.lock), 1) == 0;
    }, stream);
  for (uint32_t i = 0; i < stream->kicks_queued && increment != nullptr; ++i)
    increment(Word(&stream->kicks_outstanding));
  if (options & streamopt::kSingle) Throttle(pdev, stream);
  stream->last_end = end;
  // The end goes to the engine when no earlier kick is outstanding: with one queued, a count going
  // from 0 to 1 passes and from 1 to 2 does not. last_end records the end in both cases.
  if (stream->kicks_outstanding <= stream->kicks_queued) {
    DvWrite32(pdev, video_private::chip::kPrimaryEnd, end);
    stream->busy = 1;
  }
  // Exchanging in 0 frees the lock and also tells what it held; a 1 means nobody changed it while
  // it was taken.
  if ((options & streamopt::kLock) && exchange != nullptr && exchange(lock, 0) != 1) {
    // The interrupt handler found the lock taken and left DMA stopped: restart it here.
    if (decrement != nullptr && stream->kicks_outstanding != 0)
      decrement(Word(&stream->kicks_outstanding));
    DvWrite32(pdev, video_private::chip::kPrimaryStart, stream->current_bus_start);
    DvWrite32(pdev, video_private::chip::kPrimaryEnd, end);
    stream->busy = 1;
  }
  stream->kicks_queued = 0;
  if (stream->kicks_outstanding == 0) stream->options &= ~streamopt::kOutstanding;
  if ((stream->options & streamopt::kThrottle) && pdev->shared->EngineOwner == 8)
    DvStreamSynchronize(pdev);
}

uint32_t* DvStreamWrap(DvPdev* pdev, LONG n, uint32_t* write_pointer) {
  CommandStream* stream = DvStream(pdev);
  // The kick takes its end from this field, so the caller's pointer must be stored first. The old
  // buffer has to be kicked and padded before the switch moves the stream off it.
  stream->write_pointer = write_pointer;
  DvStreamKick(pdev);
  if (stream->options & streamopt::kUnaligned) PadToAlignment(pdev, stream);
  reinterpret_cast<void (*)(DvPdev*)>(stream->operations[19])(pdev);
  // DvStreamRoom charged n to the buffer just left, so the new one is charged here.
  stream->free_dwords -= n;
  return stream->write_pointer;
}

BOOL DvStreamBusy(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream->form == kFormPio) return FALSE;
  // The status registers are read last, when work was kicked and no kick is outstanding. Once
  // cleared, busy stays clear until another kick sets it, which makes repeated calls cheap.
  if (stream->busy && stream->kicks_outstanding == 0 && EngineFinished(pdev)) stream->busy = 0;
  return stream->busy != 0;
}

BOOL DvStreamSynchronize(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr || stream->current_buffer == nullptr) return TRUE;
  // An aligned kick may have stopped short of the last commands, so they are padded out and kicked
  // before the wait.
  if (stream->options & streamopt::kUnaligned) PadToAlignment(pdev, stream);
  if (stream->form == kFormPio) return TRUE;
  return DvWaitFor([](void* c) -> BOOL { return !DvStreamBusy(static_cast<DvPdev*>(c)); }, pdev);
}

// Sends a test packet and waits for the engine to finish it; the time between looks is spent
// reading the performance counter.
BOOL DvStreamProbe(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  // Two entries cover the worst case: board 15 makes both writes below, board 17 the first and
  // other boards the second.
  DvWaitFifo(pdev, 2);
  if (pdev->board == 17 || pdev->board == 15) DvWrite32(pdev, 0x2CB8, 0);
  if (pdev->board != 17) DvWrite32(pdev, 0x1C94, 0);
  const uint32_t probe[5] = {0x62210900, 0x000C7804, 0x01010101, 0x00040000, 1};
  DvStreamEmit(pdev, probe, 5);
  DvStreamKick(pdev);
  for (int attempt = 0; attempt < 25; ++attempt) {
    LONGLONG start = 0, now = 0;
    EngQueryPerformanceCounter(&start);
    for (ULONG spin = 0; spin < 262144; ++spin) {
      EngQueryPerformanceCounter(&now);
      // This limit is in raw counter ticks, so its length in time depends on the counter's
      // frequency. The spin count still ends the loop if the counter stands still.
      if (now - start >= 163840) break;
      if (DvRead32(pdev, video_private::chip::kStatus) & (1u << 17)) break;
    }
    if (DvRead32(pdev, video_private::chip::kStatus) & (1u << 17)) {
      DvWaitFifo(pdev, 16);
      DvWaitEngineIdle(pdev);
      DvWrite8(pdev, 0x1FFF, 0);
      DvStreamBeginBuffer(pdev);
      stream->busy = 0;
      return TRUE;
    }
  }
  DvWrite32(pdev, video_private::chip::kPrimaryStart, stream->last_end);
  return FALSE;
}
