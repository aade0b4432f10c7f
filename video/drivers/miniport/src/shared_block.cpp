// The block the miniport shares with the display driver: allocated once per adapter at its
// start, with a second 4096-byte buffer for the command records.
#include <cstring>

#include "shared_block.h"

BOOLEAN AllocateSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (extension->SharedBlock == nullptr) {
    PHYSICAL_ADDRESS physical{};
    PVOID block = AllocateCommonMemory(extension, 4096, &physical, TRUE);
    if (block == nullptr) {
      extension->SharedAllocation.Size = 0;
      return FALSE;
    }
    std::memset(block, 0, 4096);
    extension->SharedAllocation.Size = 4096;
    extension->SharedAllocation.Virtual = block;
    extension->SharedAllocation.Physical = physical;
    extension->SharedBlock = block;
    VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
    shared->Signature = video_private::kSharedBlockSignature;
    shared->PhysicalLow = static_cast<ULONG>(physical.QuadPart);
    // The engine stores its sync tags into this block.
    WriteRegister32(extension, video_private::chip::kSyncAddress, shared->PhysicalLow);
  }
  VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
  if (shared->RecordAreaKernel == nullptr) {
    PHYSICAL_ADDRESS physical{};
    PVOID area = AllocateCommonMemory(extension, VIDEO_PRIV_RECORD_AREA_BYTES, &physical, TRUE);
    if (area == nullptr) {
      shared->RecordAreaBytes = 0;
      return FALSE;
    }
    std::memset(area, 0, VIDEO_PRIV_RECORD_AREA_BYTES);
    shared->RecordAreaBytes = VIDEO_PRIV_RECORD_AREA_BYTES;
    shared->RecordAreaKernel = area;
    shared->RecordAreaPhysical = static_cast<uint64_t>(physical.QuadPart);
    shared->RecordBase = static_cast<uint8_t*>(area);
  }
  shared->InterfaceLevel = g_V310.InterfaceLevel;
  return TRUE;
}

// Only a start that failed gives the block back; a running adapter keeps it for its lifetime.
void FreeSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
  if (shared == nullptr) return;
  if (shared->RecordAreaKernel != nullptr) {
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = static_cast<LONGLONG>(shared->RecordAreaPhysical);
    ReleaseCommonMemory(extension, shared->RecordAreaBytes, shared->RecordAreaKernel, physical,
                        TRUE);
  }
  WriteRegister32(extension, video_private::chip::kSyncAddress, 0);
  ReleaseCommonMemory(extension, extension->SharedAllocation.Size,
                      extension->SharedAllocation.Virtual, extension->SharedAllocation.Physical,
                      TRUE);
  extension->SharedBlock = nullptr;
  extension->SharedAllocation.Size = 0;
  extension->SharedAllocation.Virtual = nullptr;
}
