// The stream's life: created once per adapter by the first surface enable and kept in the
// shared block across devices; destroyed only when its first open fails.
#include <cstring>

#include "stream.h"
#include "transfer.h"

namespace {

// The performance counter's ticks in a millisecond, at least 1.
int64_t TicksPerMillisecond() {
  LONGLONG frequency = 0;
  EngQueryPerformanceFrequency(&frequency);
  const int64_t ticks = frequency / 1000;
  return ticks > 0 ? ticks : 1;
}

CommandStream* NewContext(DvPdev* pdev, ULONG form) {
  void* block = AllocServiceBlock(pdev->shared, pdev->driver, 1, 0);
  if (block == nullptr) return nullptr;
  auto* stream = static_cast<CommandStream*>(block);
  std::memset(stream, 0, sizeof *stream);
  stream->size = kStreamBytes;
  stream->form = form;
  stream->shared_block = pdev->shared;
  stream->ticks_per_ms = TicksPerMillisecond();
  stream->lock_use = pdev->hw.multiprocessor;
  if (form == kFormPio) {
    stream->options = streamopt::kPio;
    return stream;
  }
  if (!GetInterlockedFunctions(pdev->driver, &stream->interlocked)) {
    FreeServiceBlock(pdev->shared, pdev->driver, block);
    return nullptr;
  }
  const ULONG dma = pdev->hw.dma_options;
  ULONG options = 0;
  if (form == kFormDmaCommand) {
    if (dma & (1u << 4)) options |= streamopt::kOption1;
    if (dma & (1u << 5)) options |= streamopt::kOption80;
  }
  if (dma & (1u << 3)) options |= streamopt::kPad;
  if (dma & (1u << 10)) options |= streamopt::kLockedCall;
  if (dma & (1u << 14)) options = (options & ~streamopt::kPad) | streamopt::kAligned;
  if (pdev->hw.multiprocessor) options |= streamopt::kLock;
  stream->options = options;
  // The end address keeps the two mode bits; the highest alignment bit set wins.
  uint64_t mask = ~uint64_t{0x1C};
  if (dma & (1u << 11)) mask = ~uint64_t{0x3C};
  if (dma & (1u << 12)) mask = ~uint64_t{0x7C};
  if (dma & (1u << 13)) mask = ~uint64_t{0xFC};
  stream->end_mask = mask;
  return stream;
}

}  // namespace

CommandStream* DvStream(const DvPdev* pdev) {
  return pdev->shared != nullptr ? pdev->shared->CommandStream : nullptr;
}

CommandStream* DvStreamCreate(DvPdev* pdev, ULONG form) {
  CommandStream* stream = NewContext(pdev, form);
  if (stream == nullptr && form != kFormPio) stream = NewContext(pdev, kFormPio);
  if (stream == nullptr) return nullptr;
  pdev->shared->CommandStream = stream;
  ReloadStreamOperations(pdev);
  return stream;
}

void DvStreamDestroy(DvPdev* pdev, CommandStream* stream) {
  while (stream->open_count > 0) DvStreamClose(pdev);
  ClearInterlockedFunctions(&stream->interlocked);
  // The miniport's handler and the next surface enable find the stream at offset 80: forget it
  // before its memory goes back to the service.
  if (pdev->shared->CommandStream == stream) pdev->shared->CommandStream = nullptr;
  FreeServiceBlock(pdev->shared, pdev->driver, stream);
}

BOOL DvStreamOpen(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr) return FALSE;
  if (stream->open_count == 0) {
    VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
    uint8_t* base = shared->RecordBase;
    if (base == nullptr) return FALSE;
    // The command-record area: its sections, constants and every record free.
    const uint64_t b = reinterpret_cast<uintptr_t>(base);
    const uint64_t sections[6] = {b, b + 112, b + 336, b + 448, b + 560, b + 2352};
    const uint32_t constants[6] = {2, 4, 2, 2, 32, 1744};
    std::memcpy(shared->Sections, sections, sizeof sections);
    std::memcpy(shared->SectionConstants, constants, sizeof constants);
    std::memset(shared->ClearedAtOpen, 0, sizeof shared->ClearedAtOpen);
    for (ULONG i = 0; i < video_private::kRecordCount; ++i) {
      const uint16_t free_flag = 1;
      std::memcpy(base + 56 * i + 2, &free_flag, 2);
    }
    if (!DvStreamAllocateBuffers(pdev, stream)) return FALSE;
    if (stream->form == kFormDmaCommand && !(stream->options & streamopt::kLockedCall))
      stream->dma_mode_bits = 2;
    if (pdev->board == 15 || pdev->board == 17) stream->dma_mode_bits |= 1;
    if (stream->form == kFormPio) stream->dma_mode_bits = 0;
    DvStreamBeginBuffer(pdev);
    if (stream->form != kFormPio && !DvStreamProbe(pdev)) {
      DvStreamFreeBuffers(pdev, stream);
      return FALSE;
    }
    DvStreamEnableSoftTrap(pdev);
  }
  ++stream->open_count;
  return TRUE;
}

ULONG DvStreamClose(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr || stream->open_count == 0) return 0;
  if (--stream->open_count == 0) {
    DvStreamSynchronize(pdev);
    DvStreamFreeBuffers(pdev, stream);
    DvStreamDisableSoftTrap(pdev);
  }
  return stream->open_count;
}

void DvStreamEnableSoftTrap(DvPdev* pdev) {
  DvWrite32(pdev, video_private::chip::kInterruptClear, 1);
  DvWrite32(pdev, video_private::chip::kInterruptEnable,
            DvRead32(pdev, video_private::chip::kInterruptEnable) | 1);
}

void DvStreamDisableSoftTrap(DvPdev* pdev) {
  DvWrite32(pdev, video_private::chip::kInterruptEnable,
            DvRead32(pdev, video_private::chip::kInterruptEnable) & ~1u);
  DvWrite32(pdev, video_private::chip::kInterruptClear, 1);
}

// The operation table in its order: open, close, wrap, reserve inline block, kick, synchronise,
// busy, soft trap, soft trap with position, copy dwords, secondary call, allocate buffers, free
// buffers, allocate one buffer, free one buffer, enable and disable the soft-trap interrupt,
// probe, begin buffer, switch buffer.
void ReloadStreamOperations(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr) return;
  const bool pio = stream->form == kFormPio;
  void* const table[video_private::kStreamOperations] = {
      reinterpret_cast<void*>(&DvStreamOpen),
      reinterpret_cast<void*>(&DvStreamClose),
      reinterpret_cast<void*>(&DvStreamWrap),
      reinterpret_cast<void*>(&DvStreamReserveInline),
      pio ? reinterpret_cast<void*>(&DvStreamPioKick) : reinterpret_cast<void*>(&DvStreamDmaKick),
      reinterpret_cast<void*>(&DvStreamSynchronize),
      reinterpret_cast<void*>(&DvStreamBusy),
      reinterpret_cast<void*>(&DvStreamSwitchBuffer),
      reinterpret_cast<void*>(&DvStreamSwitchBuffer),
      reinterpret_cast<void*>(&DvStreamCopyDwords),
      reinterpret_cast<void*>(&DvStreamSecondaryCall),
      reinterpret_cast<void*>(&DvStreamAllocateBuffers),
      reinterpret_cast<void*>(&DvStreamFreeBuffers),
      reinterpret_cast<void*>(&DvStreamAllocateBuffers),
      reinterpret_cast<void*>(&DvStreamFreeBuffers),
      reinterpret_cast<void*>(&DvStreamEnableSoftTrap),
      reinterpret_cast<void*>(&DvStreamDisableSoftTrap),
      reinterpret_cast<void*>(&DvStreamProbe),
      reinterpret_cast<void*>(&DvStreamBeginBuffer),
      reinterpret_cast<void*>(&DvStreamSwitchBuffer)};
  std::memcpy(stream->operations, table, sizeof table);
  DvReloadTransferOperations(pdev);
}

void DvStreamKick(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr || stream->open_count == 0) return;
  reinterpret_cast<void (*)(DvPdev*)>(stream->operations[4])(pdev);
}
