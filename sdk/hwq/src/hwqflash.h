// The library's generic flash support: the table of known serial flash parts and the adapter's
// flash description, the bit-banged serial flash bus and part identification, generic flash
// access (memory window, serial bus, parallel JEDEC algorithms, image and region writes, erase),
// flash verification and the hardware flash sequencer. The family modules install these
// operations into their flash slots or call them from their own flash code.
#pragma once
#include "hwq_internal.h"

// Flash-image write options (the flags of the Ex operations).
inline constexpr uint32_t HWQ_FLASH_ERASE_BEFORE_WRITE = 0x1;
inline constexpr uint32_t HWQ_FLASH_NO_MAC_PRESERVATION = 0x2;
inline constexpr uint32_t HWQ_FLASH_KEEP_MODULE_7 = 0x4;

// The generic part (row 0 of the table) and the ids that name no flash.
inline constexpr uint16_t HWQ_GENERIC_FLASH_ID = 0xFDFD;
inline constexpr uint16_t HWQ_NO_FLASH_ID = 0xFFFF;

inline constexpr uint32_t HWQ_FLASH_PART_ROWS = 59;

// The share of a flash operation done, for the progress callback; 100 when there is nothing to do.
inline uint32_t _HwqFlashPercent(uint64_t done, uint64_t total) {
  return total == 0 ? 100 : static_cast<uint32_t>(done * 100 / total);
}

extern "C" {

// ---- Part table and flash description ---------------------------------------------------------
extern const HWQ_FLASH_PART FlashPartTable[HWQ_FLASH_PART_ROWS];

// Copies the row into the part information with the size given (also the physical size) and
// clears the part's protection when the row asks for it. 1 for a missing adapter or row.
HWQ_STATUS HwqSetFlashInformation(HWQ_ADAPTER_HANDLE Handle, const HWQ_FLASH_PART* Row,
                                  uint32_t Size);
// Parallel flash size table: the size of a parallel part, 0 for an id it does not hold.
uint32_t _HwqGetParallelFlashSize(uint16_t FlashId);

// ---- Serial bus primitives (on the bus description of HWQ_FLASH_INFO) --------------------------
void _HwqSerialFlashRaiseClock(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashLowerClock(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashSetChipSelect(HWQ_ADAPTER_HANDLE Handle, uint8_t Value);  // 1 deselects
void _HwqSerialFlashSetDataOut(HWQ_ADAPTER_HANDLE Handle, uint8_t Value);
uint8_t _HwqSerialFlashGetDataIn(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashShiftOutBit(HWQ_ADAPTER_HANDLE Handle, uint8_t Bit);
uint8_t _HwqSerialFlashShiftInBit(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashShiftOutByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Byte);
// Shifts out a 24-bit flash address, most significant bit first.
void _HwqSerialFlashShiftOutAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address);
// Reads one byte of an answer; the first byte of an answer samples its first bit without a
// clock (FirstOfAnswer 1), every other byte clocks all eight.
uint8_t _HwqSerialFlashShiftInByte(HWQ_ADAPTER_HANDLE Handle, uint8_t FirstOfAnswer);
uint8_t _HwqSerialFlashReadStatus(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
uint16_t _HwqSerialFlashReadId(HWQ_ADAPTER_HANDLE Handle);
// The family's before-access and after-access routines, when it has them.
void _HwqSerialFlashBeforeAccess(HWQ_ADAPTER_HANDLE Handle);
void _HwqSerialFlashAfterAccess(HWQ_ADAPTER_HANDLE Handle);

HWQ_STATUS _HwqSerialFlashWriteStatusRegister(HWQ_ADAPTER_HANDLE Handle, uint8_t Unlock);
void _HwqSerialFlashUnlock(HWQ_ADAPTER_HANDLE Handle);

// ---- Identification -------------------------------------------------------------------------
bool _HwqSerialFlashReadJedecId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId,
                                const HWQ_FLASH_PART** Row);
bool _HwqSerialFlashReadLegacyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId,
                                 const HWQ_FLASH_PART** Row);
HWQ_STATUS HwqDetectFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqGetFlashIdAndSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId);

// ---- Memory-window accessors ----------------------------------------------------------------
HWQ_STATUS HwqMemReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqMemReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqMemReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqMemWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqMemWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqMemWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqMemReadFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value);
HWQ_STATUS HwqMemReadFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint16_t* Value);
HWQ_STATUS HwqMemReadFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint8_t* Value);
HWQ_STATUS HwqMemWriteFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value);
HWQ_STATUS HwqMemWriteFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t Value);
HWQ_STATUS HwqMemWriteFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint8_t Value);

// ---- Serial bus accessors -------------------------------------------------------------------
HWQ_STATUS HwqSerialReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqSerialReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqSerialReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqSerialWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqSerialWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqSerialWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqSerialReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Length, uint8_t* Buffer,
                                  uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress,
                                  uint8_t BasePercentage);
HWQ_STATUS HwqSerialReadFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Length, uint8_t* Buffer);

// ---- Reads of runs and images ---------------------------------------------------------------
HWQ_STATUS HwqMemReadFlashImageWithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Size, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqMemReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                               uint8_t* Buffer, HWQ_PROGRESS_CALLBACK Progress);

// ---- Parallel flash -------------------------------------------------------------------------
enum HWQ_PARALLEL_FLASH_ALGORITHM {
  HWQ_PARALLEL_COMMAND_VERIFY = 0,
  HWQ_PARALLEL_JEDEC_BYTE = 1,
  HWQ_PARALLEL_JEDEC_PAGE = 2,
  HWQ_SERIAL_FLASH_ALGORITHM = 3,
};
HWQ_PARALLEL_FLASH_ALGORITHM _HwqGetFlashAlgorithm(uint16_t FlashId, uint32_t* PageSize);
HWQ_STATUS _HwqParallelFlashPollToggle(HWQ_ADAPTER_HANDLE Handle);
// True when some byte below the usable size does not read 0xFF.
bool _HwqIsFlashProgrammed(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqParallelEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqParallelEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
HWQ_STATUS _HwqParallelFlashProgram(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Image,
                                    uint32_t Length, HWQ_PARALLEL_FLASH_ALGORITHM Algorithm,
                                    uint32_t PageSize, HWQ_PROGRESS_CALLBACK Progress);

// ---- Serial image writes --------------------------------------------------------------------
HWQ_STATUS _HwqSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                     uint32_t Length, uint32_t FlashOffset,
                                     HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqMemWriteFlashImageWithSemaphore(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                               uint32_t Length, uint32_t FlashOffset,
                                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqSerialFlashUsingBarsWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                              uint32_t Length, uint32_t FlashOffset,
                                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqAtmelSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                          uint32_t Length, uint32_t FlashOffset,
                                          HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqSstSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                        uint32_t Length, uint32_t FlashOffset,
                                        HWQ_PROGRESS_CALLBACK Progress);

// ---- Erase ----------------------------------------------------------------------------------
HWQ_STATUS _HwqSerialFlashEraseSectors(HWQ_ADAPTER_HANDLE Handle, uint8_t Opcode,
                                       uint32_t SectorSize, uint32_t Start, uint32_t Length);
HWQ_STATUS _HwqEraseFlashForWrite(HWQ_ADAPTER_HANDLE Handle, uint32_t Length);
HWQ_STATUS HwqEraseFlashSectors(HWQ_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length);
HWQ_STATUS HwqGenericEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
HWQ_STATUS HwqSerialFlashEraseChip(HWQ_ADAPTER_HANDLE Handle);

// ---- Image, region and shared image writes; verification -------------------------------------
HWQ_STATUS HwqGenericWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                     HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                       uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                      uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteFlashRegionEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                        uint32_t Offset, uint32_t Flags,
                                        HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteSharedFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                             uint32_t Length, uint32_t Flags,
                                             HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                               uint32_t* FailingModule, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericVerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                                 uint32_t Length, uint32_t* FailingOffset,
                                 HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGenericFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);

// ---- Hardware flash sequencer ----------------------------------------------------------------
inline constexpr uint32_t HWQ_FLSW_READ = 0x0000000;
inline constexpr uint32_t HWQ_FLSW_WRITE = 0x1000000;
inline constexpr uint32_t HWQ_FLSW_ERASE_SECTOR = 0x2000000;
inline constexpr uint32_t HWQ_FLSW_ERASE_DEVICE = 0x3000000;
inline constexpr uint32_t HWQ_FLSW_SECTOR_SIZE = 4096;
inline constexpr uint32_t HWQ_FLSW_MAX_BYTE_COUNT = 4095;

HWQ_STATUS _HwqFlswWaitForCompletion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Finished);
HWQ_STATUS _HwqFlswIssueCommand(HWQ_ADAPTER_HANDLE Handle, uint32_t Command, uint32_t Address);
HWQ_STATUS _HwqFlswSetByteCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Count);
HWQ_STATUS HwqFlswWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqFlswWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqFlswWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqFlswReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqFlswReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqFlswReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqFlswFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFlswFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFlswEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size);
// The dword buffer is filled in flash byte order (little-endian dwords).
HWQ_STATUS _HwqFlswReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                 uint32_t* Buffer, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqFlswReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                  HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqFlswWriteFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                  const uint8_t* Data, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqFlswWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                    uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress);

// Progress routines get the percentage done out of 100.
void _HwqReportFlashProgress(HWQ_PROGRESS_CALLBACK Progress, uint32_t Percentage);

}  // extern "C"
