// The command stream of the adapter: a ring of command buffers from the miniport that the
// drawing engine fetches by primary DMA, or one buffer that the driver interprets itself
// (programmed I/O). Every emitter writes packets the same way in every form.
#pragma once
#include "v310rkd.h"

using video_private::CommandStream;

inline constexpr ULONG kStreamBytes = 376;
inline constexpr ULONG kStreamGapDwords = 192;
inline constexpr ULONG kStreamMaxBuffers = 8;

// Stream forms.
inline constexpr ULONG kFormPio = 1, kFormDma = 2, kFormDmaCommand = 3;

// Option flags.
namespace streamopt {
inline constexpr ULONG kOption1 = 0x1, kPad = 0x2, kLock = 0x4, kPio = 0x8, kOutstanding = 0x20;
inline constexpr ULONG kThrottle = 0x40, kOption80 = 0x80, kSingle = 0x100, kLockedCall = 0x200;
inline constexpr ULONG kAligned = 0x400, kUnaligned = 0x800;
}  // namespace streamopt

struct CommandBuffer {
  uint32_t* kernel;
  uint32_t bus;
  uint32_t* last_dword;
  uint32_t size_dwords;
  uint32_t work_threshold;
  uint32_t* write_start;
  uint32_t bus_start;
  uint32_t* command_limit;
  uint32_t usable_dwords;
  CommandBuffer* next;
  CommandBuffer* previous;
  VIDEO_PRIV_COMMAND_RECORD* record;
};
static_assert(sizeof(CommandBuffer) == 88);

CommandStream* DvStream(const DvPdev* pdev);
// Creates the adapter's stream in a DMA form (falling back to programmed I/O when the context
// cannot be had) and records it in the shared block; null when no form can be created.
CommandStream* DvStreamCreate(DvPdev* pdev, ULONG form);
// Closes it to an open count of 0 and returns its block; the shared block forgets it first.
void DvStreamDestroy(DvPdev* pdev, CommandStream* stream);
BOOL DvStreamOpen(DvPdev* pdev);
ULONG DvStreamClose(DvPdev* pdev);
void ReloadStreamOperations(DvPdev* pdev);

// Emitting: room for n dwords at the write pointer (the next buffer's when the current one is
// full); the caller stores them and calls DvStreamAdvance.
uint32_t* DvStreamRoom(DvPdev* pdev, ULONG n);
void DvStreamAdvance(DvPdev* pdev, uint32_t* write_pointer);
void DvStreamEmit(DvPdev* pdev, const uint32_t* words, ULONG n);

// The operations (dispatched through the stream's operation table).
void DvStreamKick(DvPdev* pdev);
uint32_t* DvStreamWrap(DvPdev* pdev, LONG n, uint32_t* write_pointer);
BOOL DvStreamSynchronize(DvPdev* pdev);
BOOL DvStreamBusy(DvPdev* pdev);
void DvStreamBeginBuffer(DvPdev* pdev);
// Reserves an inline data block of n dwords with at least m dwords free besides; null when n
// exceeds a buffer's usable space.
uint32_t* DvStreamReserveInline(DvPdev* pdev, ULONG n, ULONG m, ULONG* bus);
uint32_t* DvStreamSecondaryCall(DvPdev* pdev, ULONG n);
// The call packet of an inline block reserved before (its bus address from the reservation).
void DvStreamEmitCall(DvPdev* pdev, const uint32_t* block, ULONG n, ULONG bus);
// The smallest usable space of the ring's buffers, in dwords.
ULONG DvStreamUsableDwords(DvPdev* pdev);
BOOL DvStreamCopyDwords(DvPdev* pdev, const uint32_t* source, ULONG n);
void DvStreamEnableSoftTrap(DvPdev* pdev);
// Pads the stream to its end alignment and kicks (when a kick left it unaligned).
void DvStreamPadToAlignment(DvPdev* pdev);
void DvStreamDisableSoftTrap(DvPdev* pdev);

// Sync tags: emits a sync packet with a new tag and waits until the engine stored it.
BOOL DvEmitSyncAndWait(DvPdev* pdev);

// Internal steps of the stream's files.
BOOL DvStreamAllocateBuffers(DvPdev* pdev, CommandStream* stream);
void DvStreamFreeBuffers(DvPdev* pdev, CommandStream* stream);
BOOL DvStreamProbe(DvPdev* pdev);
void DvStreamSwitchBuffer(DvPdev* pdev);
void DvStreamPioKick(DvPdev* pdev);
void DvStreamDmaKick(DvPdev* pdev);
uint32_t* DvPioPosition(CommandStream* stream);
void DvSetPioPosition(CommandStream* stream, uint32_t* position);
inline CommandBuffer* Current(CommandStream* s) {
  return static_cast<CommandBuffer*>(s->current_buffer);
}
inline CommandBuffer* First(CommandStream* s) {
  return static_cast<CommandBuffer*>(s->first_buffer);
}

// The bus address of a pointer into the current buffer (with the DMA mode bits).
inline uint32_t DvBusOf(const CommandStream* stream, const uint32_t* pointer) {
  return static_cast<uint32_t>(stream->address_delta) +
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
