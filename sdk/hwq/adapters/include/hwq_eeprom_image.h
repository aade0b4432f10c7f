// Family-neutral EEPROM image routines: the size probe of a wrapping EEPROM, word access to a
// caller's image or the EEPROM itself, and the CRCs and checksums that the manageability
// firmware expects. An image is an array of 16-bit words in EEPROM order; a null image means
// the adapter's EEPROM (reached through the public EEPROM functions, so the family's own slots
// do the hardware work).
#pragma once
#include "hwq.h"

extern "C" {

// CRC-8 with the polynomial 0x07, no reflection, initial value 0, no final XOR.
uint8_t _HwqCrc8Byte(uint8_t Crc, uint8_t Byte);

void _HwqGenericDetectEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqReadImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                   uint32_t ImageWords, uint16_t* Value);
HWQ_STATUS _HwqWriteImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                    uint32_t ImageWords, uint16_t Value);

// In every Update routine, Update 1 computes and stores the value; any other value verifies.
HWQ_STATUS _HwqCalculateAsf1Crc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                uint32_t FirstByte, uint8_t* Crc);
HWQ_STATUS _HwqUpdateAsf1Crc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                             uint16_t CrcWord, uint32_t FirstByte, uint8_t Update);
HWQ_STATUS _HwqCalculateAsf2Checksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint16_t AreaStart, uint16_t* Checksum);
HWQ_STATUS _HwqUpdateAsf2Checksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                  uint32_t Unused1, uint32_t Unused2, uint8_t Update);
HWQ_STATUS _HwqCalculateManageabilityCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint32_t PointerWord, uint8_t* Crc,
                                         uint16_t* BlockStart);
HWQ_STATUS _HwqUpdateManageabilityCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                      uint32_t ImageWords, uint32_t PointerWord, uint8_t Update);
HWQ_STATUS _HwqCalculateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t ImageWords, uint16_t PointerWord,
                                              uint8_t* Crc, uint16_t* BlockStart);
HWQ_STATUS _HwqUpdateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint16_t PointerWord,
                                           uint8_t Update);
HWQ_STATUS _HwqCalculateFirmwareModuleCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords, uint16_t ModuleStart, uint8_t* Crc,
                                          uint16_t* CrcWord);
HWQ_STATUS _HwqUpdateFirmwareModuleCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                       uint32_t ImageWords, uint16_t ModuleStart, uint8_t Update);

}  // extern "C"
