// The miniport's services as this driver asks for them: private requests on the driver handle,
// blocks of the shared command-block service, non-paged pool, the video port's interlocked
// routines and CRTC access synchronised with the miniport's interrupt.
#include <cstring>

#include "v310rkd.h"

namespace {

// Packs each service into a fixed-layout request, sends it through EngDeviceIoControl and turns
// the answer into a pointer, a BOOL or a raw code. Command-block calls go through Alloc or Free
// into SendBufferServiceRequest, which wraps their packets in one more request; pool, interlocked
// and CRTC calls use a direct request. A result of 0 from the driver means success. Pointers
// travel as 64-bit integers, so the packets do not depend on the pointer size.
struct AllocInput {
  uint32_t signature, pages, kind;
};
static_assert(sizeof(AllocInput) == 12);
struct AllocOutput {
  uint64_t status, block, bus;
};
static_assert(sizeof(AllocOutput) == 24);
// The first three fields take 4 + 4 + 8 = 16 bytes, which is all a command block's free request
// sends; a service block's sends the full 32.
struct FreeInput {
  uint32_t signature, reserved;
  uint64_t block;
  uint8_t further[16];
};
static_assert(sizeof(FreeInput) == 32);

void* Alloc(HANDLE driver, ULONG sub_command, ULONG pages, ULONG kind) {
  AllocInput in{video_private::kSharedBlockSignature, pages, kind};
  // Zeroed so that a call which succeeds without filling in a block still yields null.
  AllocOutput out{};
  if (SendBufferServiceRequest(driver, sub_command, &in, sizeof in, &out, sizeof out) != 0)
    return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(out.block));
}

BOOL Free(HANDLE driver, ULONG sub_command, ULONG length, void* block) {
  FreeInput in{video_private::kSharedBlockSignature, 0,
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)), {}};
  uint32_t status = 0;
  return SendBufferServiceRequest(driver, sub_command, &in, length, &status, sizeof status) == 0;
}

// Operations 1 and 2 read and write a plain CRTC register, 3 and 4 an extension register. The
// value matters for writes only.
struct SyncAccess {
  uint32_t operation;
  uint8_t index, value, reserved[2];
};
static_assert(sizeof(SyncAccess) == 8);

}  // namespace

BOOL DvRequest(HANDLE driver, ULONG code, void* in, ULONG in_length, void* out, ULONG out_length,
               ULONG* returned) {
  DWORD bytes = 0;
  const DWORD result = EngDeviceIoControl(driver, code, in, in_length, out, out_length, &bytes);
  // The byte count is optional for the caller and is stored even when the request fails.
  if (returned != nullptr) *returned = bytes;
  return result == 0;
}

ULONG SendBufferServiceRequest(HANDLE driver, ULONG sub_command, void* in, ULONG in_length,
                               void* out, ULONG out_length) {
  // The caller's buffers are passed by address inside the request, which is why the outer call has
  // no output buffer. They must stay valid until the call returns.
  VIDEO_PRIV_BUFFER_REQUEST request{sub_command, reinterpret_cast<uintptr_t>(in), in_length,
                                    reinterpret_cast<uintptr_t>(out), out_length};
  DWORD bytes = 0;
  // Hands back the raw code, 0 for success, the opposite sense to DvRequest's BOOL.
  return EngDeviceIoControl(driver, IOCTL_VIDEO_PRIV_BUFFER_SERVICE, &request, sizeof request,
                            nullptr, 0, &bytes);
}

void* AllocServiceBlock(VIDEO_PRIV_SHARED_BLOCK*, HANDLE driver, ULONG pages, ULONG kind) {
  return Alloc(driver, BUFFER_CMD_ALLOC, pages, kind);
}

// A block from here goes back through FreeCommandBlock, and one from AllocServiceBlock through
// FreeServiceBlock: the sub-commands and request lengths differ.
void* AllocCommandBlock(VIDEO_PRIV_SHARED_BLOCK*, HANDLE driver, ULONG pages, ULONG kind) {
  return Alloc(driver, BUFFER_CMD_ALLOC_COMMAND, pages, kind);
}

BOOL FreeServiceBlock(VIDEO_PRIV_SHARED_BLOCK*, HANDLE driver, void* block) {
  return Free(driver, BUFFER_CMD_FREE, 32, block);
}

BOOL FreeCommandBlock(VIDEO_PRIV_SHARED_BLOCK*, HANDLE driver, void* block) {
  return Free(driver, BUFFER_CMD_FREE_COMMAND, 16, block);
}

// The service leaves the bus address in the block's first dword: read it before the block is
// written.
ULONG ServiceBlockBusAddress(const void* block) {
  ULONG bus;
  std::memcpy(&bus, block, 4);
  return bus;
}

// Gives null when the request fails. The memory is returned with FreeMiniportPool.
void* AllocMiniportPool(HANDLE driver, ULONG size) {
  uint64_t address = 0;
  if (!DvRequest(driver, IOCTL_VIDEO_PRIV_ALLOC_POOL, &size, sizeof size, &address,
                 sizeof address))
    return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

ULONG FreeMiniportPool(HANDLE driver, void* address) {
  // Null needs no request and reports 0, the success code.
  if (address == nullptr) return 0;
  uint64_t value = reinterpret_cast<uintptr_t>(address);
  DWORD bytes = 0;
  return EngDeviceIoControl(driver, IOCTL_VIDEO_PRIV_FREE_POOL, &value, sizeof value, nullptr, 0,
                            &bytes);
}

BOOL GetInterlockedFunctions(HANDLE driver, video_private::InterlockedFunctions* record) {
  uint64_t routines[3] = {};
  // On failure the caller's record is left as it was. On success the routines arrive in the order
  // exchange, increment, decrement.
  if (!DvRequest(driver, IOCTL_VIDEO_PRIV_GET_INTERLOCKED_FUNCTIONS, nullptr, 0, routines,
                 sizeof routines))
    return FALSE;
  record->valid = 1;
  record->lock = 0;
  record->spare = 0;
  record->exchange = reinterpret_cast<void*>(static_cast<uintptr_t>(routines[0]));
  record->increment = reinterpret_cast<void*>(static_cast<uintptr_t>(routines[1]));
  record->decrement = reinterpret_cast<void*>(static_cast<uintptr_t>(routines[2]));
  return TRUE;
}

// Leaves the routine pointers null, which DvStreamSwitchBuffer tests before it calls increment.
void ClearInterlockedFunctions(video_private::InterlockedFunctions* record) {
  std::memset(record, 0, sizeof *record);
}

// With more than one processor a CRTC access cannot interleave with the miniport's interrupt
// handler only when the miniport makes it.
UCHAR DvCrtcRead(DvPdev* pdev, BOOL extension, UCHAR index) {
  if (pdev->hw.multiprocessor) {
    SyncAccess in{extension ? 3u : 1u, index, 0, {}};
    // A failed request reads as 0, since its result is not passed on.
    UCHAR out = 0;
    DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SYNC_REGISTER_ACCESS, &in, sizeof in, &out, 1);
    return out;
  }
  // Index and data ports are neighbours: 0x1FD4 and 0x1FD5, or 0x1FDE and 0x1FDF for the extension
  // registers.
  const ULONG port = extension ? 0x1FDE : 0x1FD4;
  // The index must go first, because the data port reaches whichever register was selected last.
  DvWrite8(pdev, port, index);
  return pdev->registers[port + 1];
}

// Follows the same two paths as DvCrtcRead. On one processor the index and value are two separate
// writes, and their order decides which register changes.
void DvCrtcWrite(DvPdev* pdev, BOOL extension, UCHAR index, UCHAR value) {
  if (pdev->hw.multiprocessor) {
    SyncAccess in{extension ? 4u : 2u, index, value, {}};
    UCHAR out = 0;
    DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SYNC_REGISTER_ACCESS, &in, sizeof in, &out, 1);
    return;
  }
  const ULONG port = extension ? 0x1FDE : 0x1FD4;
  DvWrite8(pdev, port, index);
  DvWrite8(pdev, port + 1, value);
}
