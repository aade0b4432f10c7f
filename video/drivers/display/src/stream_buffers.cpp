// The stream's command buffers: allocated at the first open (up to eight in a ring, each bound to
// a command record that the miniport's interrupt handler serves), begun, and switched when full.
#include <cstring>

#include "stream.h"

namespace {

constexpr ULONG kBufferTries[] = {65536, 32768, 16384};  // dwords

CommandBuffer* NewBuffer(DvPdev* pdev, CommandStream* stream) {
  for (ULONG dwords : kBufferTries) {
    const ULONG pages = dwords / 1024;
    void* block = stream->form == kFormDmaCommand
                      ? AllocCommandBlock(pdev->shared, pdev->driver, pages, 1)
                      : AllocServiceBlock(pdev->shared, pdev->driver, pages, 1);
    if (block == nullptr) continue;
    auto* buffer =
        static_cast<CommandBuffer*>(AllocMiniportPool(pdev->driver, sizeof(CommandBuffer)));
    if (buffer == nullptr) {
      if (stream->form == kFormDmaCommand)
        FreeCommandBlock(pdev->shared, pdev->driver, block);
      else
        FreeServiceBlock(pdev->shared, pdev->driver, block);
      return nullptr;
    }
    buffer->bus = ServiceBlockBusAddress(block);  // before anything writes the block
    buffer->kernel = static_cast<uint32_t*>(block);
    buffer->size_dwords = dwords;
    buffer->last_dword = buffer->kernel + dwords - 1;
    buffer->work_threshold = dwords * 800;
    buffer->write_start = buffer->kernel;
    buffer->bus_start = buffer->bus;
    buffer->command_limit = buffer->last_dword - kStreamGapDwords;
    buffer->usable_dwords = dwords - kStreamGapDwords;
    return buffer;
  }
  return nullptr;
}

void ReleaseBuffer(DvPdev* pdev, CommandStream* stream, CommandBuffer* buffer) {
  if (stream->form == kFormDmaCommand)
    FreeCommandBlock(pdev->shared, pdev->driver, buffer->kernel);
  else
    FreeServiceBlock(pdev->shared, pdev->driver, buffer->kernel);
  FreeMiniportPool(pdev->driver, buffer);
}

void UseBuffer(CommandStream* stream, CommandBuffer* buffer) {
  stream->current_buffer = buffer;
  stream->write_pointer = buffer->write_start;
  stream->command_limit = buffer->command_limit;
  stream->free_dwords = static_cast<int32_t>(buffer->command_limit - buffer->write_start);
  stream->current_bus_start = buffer->bus_start;
  stream->address_delta =
      static_cast<uint32_t>(buffer->bus - static_cast<uint32_t>(
                                              reinterpret_cast<uintptr_t>(buffer->kernel))) |
      stream->dma_mode_bits;
}


struct RecordWait {
  const volatile uint32_t* word;
};

}  // namespace

BOOL DvStreamAllocateBuffers(DvPdev* pdev, CommandStream* stream) {
  ULONG wanted = 1;
  if ((pdev->board == 15 || pdev->board == 17) && pdev->shared->MultiBuffer == 1 &&
      stream->form != kFormPio) {
    wanted = pdev->shared->SectionConstants[5];
    if (wanted > kStreamMaxBuffers) wanted = kStreamMaxBuffers;
    if (wanted == 0) wanted = 1;
  }
  CommandBuffer* buffers[kStreamMaxBuffers] = {};
  ULONG count = 0;
  while (count < wanted) {
    CommandBuffer* b = NewBuffer(pdev, stream);
    if (b == nullptr) break;
    buffers[count++] = b;
  }
  if (count == 0) return FALSE;
  // The ring runs in ascending order of bus address.
  for (ULONG i = 1; i < count; ++i)
    for (ULONG j = i; j > 0 && buffers[j]->bus < buffers[j - 1]->bus; --j) {
      CommandBuffer* t = buffers[j];
      buffers[j] = buffers[j - 1];
      buffers[j - 1] = t;
    }
  ULONG smallest = buffers[0]->size_dwords;
  for (ULONG i = 0; i < count; ++i) {
    buffers[i]->next = buffers[(i + 1) % count];
    buffers[i]->previous = buffers[(i + count - 1) % count];
    if (buffers[i]->size_dwords < smallest) smallest = buffers[i]->size_dwords;
  }
  stream->first_buffer = buffers[0];
  stream->current_buffer = buffers[0];
  stream->twice_smallest_buffer = 2 * smallest;
  if (count == 1) {
    stream->ring_mode = 0;
    stream->options |= streamopt::kSingle;
    return TRUE;
  }
  for (ULONG i = 0; i < count; ++i) {
    auto* record =
        reinterpret_cast<VIDEO_PRIV_COMMAND_RECORD*>(pdev->shared->RecordBase + 56 * i);
    const uint32_t first_word = video_private::kRecordFree;
    std::memcpy(record, &first_word, 4);
    buffers[i]->record = record;
  }
  stream->ring_mode = 1;
  stream->options &= ~streamopt::kSingle;
  return TRUE;
}

void DvStreamFreeBuffers(DvPdev* pdev, CommandStream* stream) {
  CommandBuffer* first = First(stream);
  if (first == nullptr) return;
  CommandBuffer* b = first;
  do {
    CommandBuffer* next = b->next;
    ReleaseBuffer(pdev, stream, b);
    b = next;
  } while (b != nullptr && b != first);
  stream->first_buffer = stream->current_buffer = nullptr;
  stream->write_pointer = stream->command_limit = nullptr;
  stream->free_dwords = 0;
  stream->ring_mode = 0;
}

void DvStreamBeginBuffer(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  CommandBuffer* buffer = Current(stream);
  if (buffer == nullptr) return;
  UseBuffer(stream, buffer);
  ++stream->generation;
  if (stream->form == kFormPio) {
    stream->pio_buffer_start = buffer->kernel;
    DvSetPioPosition(stream, buffer->kernel);
    return;
  }
  DvWrite32(pdev, video_private::chip::kPrimaryStart, buffer->bus_start);
  stream->last_end = DvBusOf(stream, stream->write_pointer);
}

void DvStreamSwitchBuffer(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  CommandBuffer* buffer = Current(stream);
  if (!stream->ring_mode) {
    stream->busy = 1;
    DvStreamSynchronize(pdev);
    DvStreamBeginBuffer(pdev);
    return;
  }
  CommandBuffer* next = buffer->next;
  // The interrupt handler restarts DMA with the stream's last end: with two traps outstanding it
  // would restart the older one's next buffer with an end in a later buffer, which fetches
  // nothing once the ring wraps to a lower address. One trap at a time keeps every restart's end
  // inside the buffer it starts.
  DvWaitFor(
      [](void* c) -> BOOL {
        const volatile uint32_t* count = &static_cast<CommandStream*>(c)->kicks_outstanding;
        return *count == 0;
      },
      stream);
  // The finished buffer's record names where primary DMA goes on.
  VIDEO_PRIV_COMMAND_RECORD* record = buffer->record;
  record->RestartAddress = next->bus_start;
  record->CurrentStart = buffer->bus_start;
  record->LastDword = DvBusOf(stream, buffer->last_dword);
  const uint32_t first_word = 5;  // type 5, free flag clear
  std::memcpy(record, &first_word, 4);
  DvBarrier();
  const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(record) -
                                                pdev->shared->RecordBase);
  uint32_t* w = stream->write_pointer;
  for (int i = 0; i < 4; ++i) {
    w[2 * i] = video_private::packet::kSoftTrapPair;
    w[2 * i + 1] = offset;
  }
  w += 8;
  // Nothing runs in the next buffer until the driver writes there: a restart by the interrupt
  // handler before the next kick fetches nothing.
  stream->last_end = next->bus_start | stream->dma_mode_bits;
  stream->write_pointer = w;
  auto increment = reinterpret_cast<LONG (*)(LONG volatile*)>(stream->interlocked.increment);
  if (increment != nullptr)
    increment(reinterpret_cast<LONG volatile*>(&stream->kicks_outstanding));
  stream->options |= streamopt::kOutstanding;
  DvWrite32(pdev, video_private::chip::kPrimaryEnd, DvBusOf(stream, w));
  stream->busy = 1;
  // Continue in the next buffer once the engine has finished it.
  stream->current_buffer = next;
  if (next == First(stream)) ++stream->generation;
  RecordWait wait{reinterpret_cast<const volatile uint32_t*>(next->record)};
  DvWaitFor(
      [](void* c) -> BOOL {
        return (*static_cast<RecordWait*>(c)->word & video_private::kRecordFree) != 0;
      },
      &wait);
  UseBuffer(stream, next);
  stream->throttle_samples = 0;
  stream->work_counter = 0;
  DvStreamKick(pdev);
}
