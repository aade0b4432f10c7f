// The 10 GbE family's flash: mapping and detection, the serial-flash bus description, sector
// erases through the flash-access register, ownership shared with the firmware, and on the T106
// class the flash carried by firmware host-interface commands.
#pragma once
#include <cstdint>

#include "shared/tarvo_osdep.h"
#include "tarvo_module.h"

extern "C" {

// Declares the two ways to the flash that the family offers: direct, through a mapped window and
// the flash-access register, and indirect, through commands to the firmware. _HwqT106GetFlashMode
// tells which applies on the T106 class, and _HwqT106InstallFlashOperations fills the adapter's
// operation table accordingly. Begin and end access belong together as a pair, as do acquire and
// release of ownership. Everything has C linkage and works on one adapter handle, whose FlashInfo
// carries the shared state.
HWQ_STATUS _HwqTarvoInitializeSerialFlashInterface(HWQ_ADAPTER_HANDLE Handle);
void _HwqTarvoSerialFlashBeginAccess(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSerialFlashEndAccess(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoProgramFlashOpcodes(HWQ_ADAPTER_HANDLE Handle);

// Size may be null, but Address may not.
HWQ_STATUS _HwqTarvoGetMappedFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Address,
                                          uint64_t* Size);
HWQ_STATUS _HwqTarvoGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqTarvoGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id);
HWQ_STATUS _HwqTarvoGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info);
// Returns 0, 1, 2 or 4, read afresh from the registers at each call.
uint32_t _HwqT106GetFlashMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
// Write is ignored here, so reading and writing contend for the same semaphore bit. A success must
// be matched by a release.
HWQ_STATUS _HwqTarvoAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write);
HWQ_STATUS _HwqTarvoReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle);

// Sector erase: a 4 KB sector below 512, or 0xFFFFFFFF for the whole device.
HWQ_STATUS _HwqTarvoEraseFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector);
// Offset must be a multiple of 4096. Length is rounded up to whole sectors.
HWQ_STATUS _HwqTarvoEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
HWQ_STATUS _HwqTarvoEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);

// T106 class: the flash through the firmware.
HWQ_STATUS _HwqT106DetectFlash(HWQ_ADAPTER_HANDLE Handle);
void _HwqT106InstallFlashOperations(HWQ_ADAPTER_HANDLE Handle);
// Count is in bytes and must be a multiple of 4, although Buffer holds dwords.
HWQ_STATUS _HwqTarvoHostIfReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t Count, uint32_t* Buffer,
                                        HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqTarvoHostIfWriteFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Count, const uint8_t* Data,
                                         HWQ_PROGRESS_CALLBACK Progress);
// Unlike the register erase, this accepts an unaligned Offset and rounds it down to its sector.
HWQ_STATUS _HwqTarvoHostIfEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Length);
// On a null or short Buffer, Size receives the length needed.
HWQ_STATUS _HwqTarvoHostIfReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                         uint32_t* Size, HWQ_PROGRESS_CALLBACK Progress);
// Erases the region before writing it.
HWQ_STATUS _HwqTarvoHostIfWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                           uint32_t Length, uint32_t Offset,
                                           HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqTarvoHostIfReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqTarvoHostIfReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqTarvoHostIfReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqTarvoHostIfWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqTarvoHostIfWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqTarvoHostIfWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);

}  // extern "C"
