// The shared command block, its command records, the buffer service and the register accesses of
// the interrupt path (through the adapter's register window, never the hardware layer's guard).
#pragma once
#include "miniport.h"
#include "video_private_requests.h"

inline VIDEO_PRIV_SHARED_BLOCK* Block(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return static_cast<VIDEO_PRIV_SHARED_BLOCK*>(extension->SharedBlock);
}
// A window that is not mapped reads as a removed device.
inline ULONG ReadRegister32(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG offset) {
  if (extension->RegisterBase == nullptr) return 0xFFFFFFFF;
  return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(extension->RegisterBase + offset));
}
inline void WriteRegister32(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG offset, ULONG value) {
  if (extension->RegisterBase == nullptr) return;
  VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(extension->RegisterBase + offset), value);
}
inline UCHAR ReadRegister8(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG offset) {
  if (extension->RegisterBase == nullptr) return 0xFF;
  return VideoPortReadRegisterUchar(extension->RegisterBase + offset);
}
inline void WriteRegister8(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG offset, UCHAR value) {
  if (extension->RegisterBase != nullptr)
    VideoPortWriteRegisterUchar(extension->RegisterBase + offset, value);
}

// CRTC and CRTC-extension index/data pairs in the register window.
#define V310_CRTC_INDEX 0x1FD4u
#define V310_SEQUENCER_INDEX 0x1FC4u
#define V310_CRTC_EXT_INDEX 0x1FDEu
UCHAR ReadIndexedRegister(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG index_port, UCHAR index);
void WriteIndexedRegister(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG index_port, UCHAR index,
                          UCHAR value);

// Common-buffer memory (shared_block_memory.cpp): the port's DMA adapter routine or its older
// aligned form.
PVOID AllocateCommonMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bytes,
                           PHYSICAL_ADDRESS* physical, BOOLEAN cached);
void ReleaseCommonMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bytes, PVOID memory,
                         PHYSICAL_ADDRESS physical, BOOLEAN cached);
// General DMA memory of the buffer service: contiguous memory at level 0x500, common buffers
// otherwise; linked into the adapter's list on success.
V310_BUFFER_ALLOCATION* AllocateDmaMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG pages,
                                          ULONG kind);
V310_BUFFER_ALLOCATION* AllocateAgpCommandBuffer(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                                 ULONG pages, ULONG kind);
V310_BUFFER_ALLOCATION* FindAllocation(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG_PTR kernel);
void ReleaseAllocation(PVIDEO_PRIV_DEVICE_EXTENSION extension, V310_BUFFER_ALLOCATION* record);

// The page pool (shared_block_pool.cpp); results are Win32 codes.
ULONG PoolAllocate(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG pages, ULONG_PTR* kernel,
                   ULONG* physical);
ULONG PoolRelease(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG_PTR kernel);
BOOLEAN PoolServesCommandBuffers(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// The buffer service (shared_block_service.cpp): the request's Win32 result.
VP_STATUS ServeBufferRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                             const VIDEO_PRIV_BUFFER_REQUEST* request);

// Command records (shared_block_records.cpp), at interrupt level.
void ProcessCommandRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void RestartPrimaryDma(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG address);
void SetDisplayStartNow(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG address);
// Waits that a stopped display must not turn into a hang: each gives up after about a frame.
BOOLEAN WaitForStatusBit(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bit);
