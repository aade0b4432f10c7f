// The gigabit module's EEPROM: detection of the kind and size on first use, word and buffer
// access through the shared code's NVM operations, the software checksum, the SPI size word and
// its firmware patch, whole-image writes; and what the EEPROM holds (manageability checksums,
// port number, MAC addresses, version texts).
#pragma once
#include <cstdint>

#include "belmu_i.h"
#include "hwq_protected_block.h"

// EEPROM description kinds (HWQ_EEPROM_INFO::Kind).
inline constexpr uint32_t BELMU_EEPROM_MICROWIRE = 0;
inline constexpr uint32_t BELMU_EEPROM_SPI = 1;
// Both flash-backed NVM types map here; the size then comes straight from the shared code's
// word_size, with no trial writes.
inline constexpr uint32_t BELMU_EEPROM_EMULATED = 2;
// Goes with size 0 and Present 0, while Detected is still set, so the search is not repeated on
// each size query.
inline constexpr uint32_t BELMU_EEPROM_NONE = 3;

// Words with a fixed role.
inline constexpr uint16_t BELMU_WORD_SIZE = 0x12;           // SPI size word (0x0F on ids 30, 31)
inline constexpr uint16_t BELMU_WORD_SIZE_G115 = 0x0F;      // ids 30, 31
inline constexpr uint16_t BELMU_WORD_CHECKSUM = 0x3F;       // software checksum
inline constexpr uint16_t BELMU_WORD_PATCH_POINTER = 0xF8;  // block pointer of the firmware patch
// Holds a word offset, not an address. The writers take 0 and 0xFFFF to mean that the board has no
// alternate area.
inline constexpr uint16_t BELMU_WORD_ALT_MAC_POINTER = 0x37;
inline constexpr uint16_t BELMU_CHECKSUM_TOTAL = 0xBABA;
// The locked-size-word firmware patch goes to words 0x200 to 0x243.
inline constexpr uint16_t BELMU_PATCH_FIRST_WORD = 0x200;
// Also the length of g_BelmuSizeWordPatch, so table and constant change together: 0x200 + 68 - 1 =
// 0x243.
inline constexpr uint16_t BELMU_PATCH_WORDS = 68;

// EECD bits the module touches itself.
inline constexpr uint32_t BELMU_REG_EECD = 0x10;
inline constexpr uint32_t BELMU_REG_CTRL_EXT = 0x18;
// On ids from G113 up, except H121, detection rejects the stored settings while this bit is clear.
inline constexpr uint32_t BELMU_EECD_PRESENT = 0x100;
// A bit of EECD. The 0x2000 that _HwqBelmuReloadEeprom sets is in CTRL_EXT, a different register.
inline constexpr uint32_t BELMU_EECD_SIZE_CHECK = 0x2000;
inline constexpr uint32_t BELMU_EECD_ERROR_CLEAR = 0x40000;

extern "C" {

// ---- Slots ------------------------------------------------------------------------------------
HWQ_STATUS _HwqBelmuGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqBelmuCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value);
// The image writers pass null for Changed when they do not need to know whether the word was
// altered.
HWQ_STATUS _HwqBelmuUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t* Changed);
HWQ_STATUS _HwqBelmuVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuCalculateEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value);
HWQ_STATUS _HwqBelmuUpdateEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t* Changed);
HWQ_STATUS _HwqBelmuVerifyEepromSizeWordNone(HWQ_ADAPTER_HANDLE Handle);
// Answers for the G113 alone; a false on another id does not mean that the EEPROM is missing.
bool _HwqBelmuIsEepromPresent(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
HWQ_STATUS _HwqBelmuReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                       uint16_t* Words);
HWQ_STATUS _HwqBelmuWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
HWQ_STATUS _HwqBelmuUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
// Keep 0 copies the board's MAC addresses into the caller's Image before writing, so Image does
// not come back as it went in. A null Compare writes every word in range, except a size word
// already handled by the locked-word path.
HWQ_STATUS _HwqBelmuWriteEepromImageLegacy(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint8_t Keep, uint16_t* Compare);
// With Keep 0 writing starts at word 3, so the port's own address in words 0 to 2 is not
// rewritten.
HWQ_STATUS _HwqBelmuWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t Keep, uint16_t* Compare);
HWQ_STATUS HwqBelmuWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* NewImage,
                                              uint32_t ImageWords, uint8_t Write,
                                              uint16_t* CurrentImage, uint32_t TypeMask,
                                              HWQ_PROTECTED_BLOCK* Records, uint16_t RecordCount);
// Changes Buffer and possibly Image, and copies at most the smaller of ImageWords and BufferWords.
// With Keep 0 the address words of all four LAN blocks in Buffer stay untouched.
HWQ_STATUS _HwqBelmuWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t Keep, uint16_t* Buffer,
                                             uint32_t BufferWords);
// Repeats the detection even if one has been done, and goes to the trials without first testing
// the stored settings.
HWQ_STATUS _HwqBelmuManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuEraseEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id);
HWQ_STATUS _HwqBelmuWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id);

// ---- EEPROM contents --------------------------------------------------------------------------
HWQ_STATUS _HwqBelmuUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, uint8_t Update);
uint32_t _HwqBelmuGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                               uint32_t ImageWords);
uint8_t _HwqBelmuGetPortNumber(HWQ_ADAPTER_HANDLE Handle);
// Kind is 0 for the own address, 2 for the fixed alternate and 6 for the alternate area; other
// values return HWQ_FEATURE_NOT_SUPPORTED. Address must have room for six bytes.
HWQ_STATUS _HwqBelmuReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             uint8_t* Address);
HWQ_STATUS _HwqBelmuWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint8_t* Address);
HWQ_STATUS _HwqBelmuReadLanMacAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address);
HWQ_STATUS _HwqBelmuWriteLanMacAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address);
HWQ_STATUS _HwqBelmuGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqBelmuGetInvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);

// ---- Internal routines ------------------------------------------------------------------------
void _HwqBelmuDetectAndIdEeprom(HWQ_ADAPTER_HANDLE Adapter, uint8_t SkipStoredSettings);
// More than a test: it overwrites EepromInfo with the shared code's settings and may switch the
// address width in both places.
bool _HwqBelmuAreStoredSettingsWorkable(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuDetermineEepromType(HWQ_ADAPTER_HANDLE Adapter);
// Writes to the EEPROM's last word and then puts the old value back, so it must not run alongside
// other EEPROM access.
bool _HwqBelmuDoesEepromAccessWork(HWQ_ADAPTER_HANDLE Adapter);
// Keeps the shared code's NVM fields and EepromInfo in step; the access trials that follow use the
// former, the rest of the module the latter.
void _HwqBelmuSetEepromAccessSettings(HWQ_ADAPTER_HANDLE Adapter, uint32_t Interface,
                                      uint16_t AddressBits);
void _HwqBelmuCopyEepromSettings(HWQ_ADAPTER_HANDLE Adapter);
bool _HwqBelmuIsEepromChecksumValid(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuUpdateEecdForEepromType(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuDetectSpiEepromSize(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuReinitializeNvmParameters(HWQ_ADAPTER_HANDLE Adapter);
HWQ_STATUS _HwqBelmuComputeEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Value,
                                          uint16_t* Image, uint32_t ImageWords);
HWQ_STATUS _HwqBelmuWriteLockedSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t Value,
                                        uint32_t EepromSize);
HWQ_STATUS _HwqBelmuReloadEeprom(HWQ_ADAPTER_HANDLE Handle);
// Reads the board's current addresses into Image, so it has to run before any address word is
// written.
void _HwqBelmuKeepMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords);

// The 68 words of controller firmware that unlock the size word (the last six are 0000).
extern const uint16_t g_BelmuSizeWordPatch[BELMU_PATCH_WORDS];

}  // extern "C"
