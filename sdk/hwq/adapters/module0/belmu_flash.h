// The gigabit module's flash: where each MAC id keeps its flash and how it is found, mapped and
// identified, the flash slots the module installs, its own accessors and erases, and the G131's
// flash modules, firmware update, image writes and verification through its flash sequencer.
#pragma once
#include <cstdint>

#include "belmu_i.h"

// ---- Registers (offsets in the register BAR) -------------------------------------------------
inline constexpr uint32_t BELMU_FLASH_CTRL = 0x0000;
// Bits 4-5 form the write-enable field; further up sit the flash-present bit and the bit that
// tells which shadow-RAM bank is current. The write-enable code therefore changes it by
// read-modify-write, so the other bits keep their values.
inline constexpr uint32_t BELMU_FLASH_EECD = 0x0010;
inline constexpr uint32_t BELMU_FLASH_CTRL_EXT = 0x0018;
// FLA carries the erase command with its busy bit, and also the request, grant and pin bits of the
// serial flash bus on parts other than the G104 and the G131.
inline constexpr uint32_t BELMU_REG_FLA = 0x001C;
// The G131 has its serial bus bits at this address; _HwqBelmuSetSerialFlashRegisters chooses
// between the two.
inline constexpr uint32_t BELMU_REG_FLA_G131 = 0x1201C;
inline constexpr uint32_t BELMU_REG_FLOP = 0x103C;
inline constexpr uint32_t BELMU_REG_NVM_CONFIG_G128 = 0x5BBC;
// The G128 has its NVM configuration at 0x5BBC, while the rest of the range up to the G130, and
// the G131, use this address. Both are decoded alike: a size code in bits 8-10 and an adjustment
// in bit 13.
inline constexpr uint32_t BELMU_REG_NVM_CONFIG = 0x5BFC;
inline constexpr uint32_t BELMU_REG_FIRMWARE_STATUS = 0x5B54;
// The G131 flash id: the maker in bits 8-15, the part in bits 16-23, or in bits 24-31 when the
// maker is 0xBF. A low byte of 0xFF counts as no usable id.
inline constexpr uint32_t BELMU_REG_FLASH_ID = 0x12068;
inline constexpr uint32_t BELMU_REG_FLASH_SEQUENCER_SETUP = 0x12044;
inline constexpr uint32_t BELMU_REG_FIRMWARE_UPDATE = 0x12108;

// EECD bits of the flash code.
inline constexpr uint32_t BELMU_EECD_WRITE_FIELD = 0x30;
// Bits 4-5 are one field with exclusive values: 0x20 enables writes, 0x10 disables them, and the
// erase through FLA runs with both bits clear. Clear the field before setting a value, or going
// from 0x10 to 0x20 would leave 0x30.
inline constexpr uint32_t BELMU_EECD_WRITE_ENABLED = 0x20;
inline constexpr uint32_t BELMU_EECD_WRITE_DISABLED = 0x10;
inline constexpr uint32_t BELMU_EECD_SHARED_NVM_VALID = 1u << 8;
inline constexpr uint32_t BELMU_EECD_FLASH_PRESENT = 1u << 19;  // read; written: commit
inline constexpr uint32_t BELMU_EECD_SHADOW_FILL = 1u << 20;
// Set when the current shadow RAM is the bank at flash offset 4096, clear when it is the one at
// offset 0.
inline constexpr uint32_t BELMU_EECD_BANK1 = 1u << 25;
inline constexpr uint32_t BELMU_EECD_DUMP_DONE = 1u << 26;

// FLA bits.
inline constexpr uint32_t BELMU_FLA_REQUEST = 1u << 4;
// Polled after BELMU_FLA_REQUEST is set; the release clears the request bit and leaves this one
// alone.
inline constexpr uint32_t BELMU_FLA_GRANT = 1u << 5;
// Tested by _HwqG131GetFlashMode ahead of the firmware status, so a protected flash answers mode 0
// whatever the firmware reports.
inline constexpr uint32_t BELMU_FLA_PROTECTED = 1u << 6;
inline constexpr uint32_t BELMU_FLA_BUSY = 1u << 30;
// Written on its own to start the erase; the end of the erase is seen when BELMU_FLA_BUSY reads
// clear.
inline constexpr uint32_t BELMU_FLA_ERASE = 1u << 31;

// Firmware update control bits.
inline constexpr uint32_t BELMU_FWUPD_DONE = 1u << 29;
inline constexpr uint32_t BELMU_FWUPD_REJECTED = 1u << 30;
inline constexpr uint32_t BELMU_FWUPD_START = 1u << 31;

// Debug masks of the flash code.
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_FLASH = 0x80000;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_FLASH_ENTRY = 0x10200;

// G131 flash modules.
inline constexpr uint32_t BELMU_MODULE_SHADOW_RAM = 0;
// The option ROM has no pointer word in the map. It starts at a fixed offset, ends where the
// nearer of the firmware and the free area begins, and counts as supported on flashes above 1 MB.
inline constexpr uint32_t BELMU_MODULE_OPTION_ROM = 7;
inline constexpr uint32_t BELMU_MODULE_FIRMWARE = 12;
inline constexpr uint32_t BELMU_MODULE_FREE_AREA = 14;
// Two such banks, at 0 and 4096, fill the 8192 bytes in front of the option ROM.
inline constexpr uint32_t BELMU_SHADOW_RAM_BANK_BYTES = 4096;
inline constexpr uint32_t BELMU_OPTION_ROM_OFFSET = 8192;

// Shadow-RAM words of the G131 module map.
inline constexpr uint32_t BELMU_WORD_FIRMWARE_POINTER = 0x10;
inline constexpr uint32_t BELMU_WORD_FREE_AREA_POINTER = 0x40;
// Counts 4 KB units: a word of 0x30 means 196608 bytes. The size look-ups use this one word for
// both the firmware module and the free area.
inline constexpr uint32_t BELMU_WORD_FREE_AREA_SIZE = 0x41;

// A register of the adapter, read through the public register access (0 when it fails).
inline uint32_t BelmuFlashRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  // A failed access and a register that really holds 0 look the same to the caller, so tests on
  // the result must make sense for 0 too.
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, offset, &value);
  return value;
}
// A failed write is dropped without a trace; code that depends on the write has to read a register
// back.
inline void BelmuFlashWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, offset, value);
}

// The flash trace of the G131 module map.
inline void BelmuFlashTrace(const char* text) {
  // The text goes in as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  HwqDebugPrint(BELMU_DEBUG_FLASH, "%s", text);
}

// A G131 module pointer word: with bit 15 the offset is in 4 KB units.
inline uint32_t BelmuFlashPointerOffset(uint16_t word) {
  // For example 0x8002 gives 2 * 4096 = 8192, while 0x2000 without bit 15 is taken as the byte
  // offset 8192 directly. Callers sort out 0 and 0xFFFF beforehand, since this function would turn
  // 0xFFFF into an ordinary large offset.
  return (word & 0x8000) ? (word & 0x7FFFu) * 4096u : word;
}

extern "C" {

// ---- Address, set-up at open, serial bus ----------------------------------------------------
HWQ_STATUS _HwqBelmuSetFlashAddress(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device);
// Chipset LANs whose NVM lives in the flash map it before the shared code's set-up; other
// adapters answer 0.
HWQ_STATUS _HwqBelmuMapChipsetFlashAtOpen(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags);
// The flash steps of the open after the shared code's set-up.
void _HwqBelmuSetUpFlashAtOpen(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags);
// Fills FlashInfo with the registers, masks and shift of the serial bus and sets the two hooks
// below as its before and after access calls.
void _HwqBelmuSetSerialFlashRegisters(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuSetFlswRegisters(HWQ_ADAPTER_HANDLE Adapter);
// Needs the register description from _HwqBelmuSetSerialFlashRegisters, and is paired with
// _HwqBelmuReleaseSerialFlash.
void _HwqBelmuAcquireSerialFlash(HWQ_ADAPTER_HANDLE Handle);
void _HwqBelmuReleaseSerialFlash(HWQ_ADAPTER_HANDLE Handle);
void _HwqBelmuInstallFlashOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags);

// ---- Map and identify ----------------------------------------------------------------------
HWQ_STATUS HwqBelmuMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqG131GetFlashIdAndSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuGetConfiguredN101FlashIdAndSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuGetN101FlashIdAndSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuFillAndCommitShadowRam(HWQ_ADAPTER_HANDLE Handle, uint8_t ChipEraseOpcode,
                                           uint8_t SectorEraseOpcode, uint32_t SectorSize,
                                           uint32_t Flag);
HWQ_STATUS _HwqBelmuGetN101FlashIdFromRegisterSet(HWQ_ADAPTER_HANDLE Handle);
void _HwqBelmuSetFlashOpcodesInRegisterSet(HWQ_ADAPTER_HANDLE Handle);
bool _HwqBelmuIsEepromValid(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle);
// The 80 words at the start of the shared-flash trial's shadow-RAM image.
extern const uint16_t BelmuSharedFlashTestImage[80];

// ---- Slots ------------------------------------------------------------------------------------
HWQ_STATUS _HwqBelmuGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Window, uint64_t* Physical);
HWQ_STATUS _HwqBelmuGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqBelmuGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* FlashId);
HWQ_STATUS _HwqBelmuGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info);
// Offset is both input and output: the G116 adds 8192 to what the caller stored there and other
// parts leave it as it is, so it must be set before the call.
HWQ_STATUS _HwqBelmuGetFlashImageStartOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t* Offset);
// Changes the write field alone and returns success without checking that the register took the
// value.
HWQ_STATUS _HwqBelmuFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
// The I/O accessors go through an address and data port pair, so two callers interleaving on one
// adapter could move the address under each other; the functions themselves take no lock.
HWQ_STATUS _HwqBelmuIoReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqBelmuIoReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqBelmuIoReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqBelmuIoWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqBelmuIoWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqBelmuIoWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// The chipset accessors answer HWQ_INVALID_PARAMETER for a bad handle, where the I/O accessors
// answer HWQ_INVALID_ADAPTER_HANDLE.
HWQ_STATUS _HwqBelmuChipsetReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqBelmuChipsetReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqBelmuChipsetReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqBelmuChipsetWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqBelmuChipsetWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqBelmuChipsetWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqBelmuChipsetEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuChipsetEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                            uint32_t Length);
HWQ_STATUS _HwqBelmuEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuEraseN101FlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuEraseFlashAboveShadowRam(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuWriteFlashImageAboveShadowRam(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                                  uint32_t Length, HWQ_PROGRESS_CALLBACK Progress);

// ---- G131 -------------------------------------------------------------------------------------
void _HwqG131SetFlashOperations(HWQ_ADAPTER_HANDLE Handle);
// Answers 2 when no flash is present, 0 when it is protected, and otherwise 1 or 4 depending on
// bit 15 of the firmware status.
uint32_t _HwqG131GetFlashMode(HWQ_ADAPTER_HANDLE Handle);
// With Write 0 it succeeds at once and takes nothing; otherwise it can block for several seconds
// while it retries the semaphore.
HWQ_STATUS _HwqG131AcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write);
HWQ_STATUS _HwqG131ReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle);
bool _HwqG131IsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
// Word receives the index of the shadow-RAM word that holds the pointer, not the pointer itself.
// Modules without a pointer word are refused.
HWQ_STATUS _HwqG131GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Word);
HWQ_STATUS _HwqG131GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset);
// Like the look-up above but with the pointers taken from an image in memory; the option ROM still
// gets its offset from the device's rules.
HWQ_STATUS _HwqG131GetFlashModuleOffsetFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                 const uint8_t* Image, uint32_t Length,
                                                 uint32_t* Offset);
HWQ_STATUS _HwqG131GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
HWQ_STATUS _HwqG131GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t Length, uint32_t* Size);
// On success Module_ points into Image and nothing is copied, so the image must outlive its use.
HWQ_STATUS _HwqG131GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t Length, uint8_t** Module_,
                                           uint32_t* Size);
// Offset counts from the start of the module. A request that runs past the module's end is
// shortened, and the rest of Buffer holds 0xFF.
HWQ_STATUS _HwqG131ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Length);
HWQ_STATUS _HwqG131WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                    uint32_t FlashOffset, uint8_t* Data, uint32_t Length);
HWQ_STATUS _HwqG131UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Length);
// The update with the offset inside the module (the slot passes 0).
HWQ_STATUS _HwqG131UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                       uint8_t* Data, uint32_t Length);
HWQ_STATUS _HwqG131WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Length, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131WriteSharedFlashImageNoFlags(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                                uint32_t Length, uint32_t Flags,
                                                HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131WriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                   HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131WriteProtectedFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                             uint32_t Length, uint32_t Offset,
                                             HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131EraseFlashmage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqG131VerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                               uint32_t Length, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqG131VerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                             uint32_t* FailingModule, uint32_t* FailingOffset,
                             HWQ_PROGRESS_CALLBACK Progress);

}  // extern "C"
