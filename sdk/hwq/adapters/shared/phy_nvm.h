// The non-volatile memory of outside PHYs, shared by the 10 GbE and 40 GbE family modules:
//  - the NVR PHY, whose SPI flash is reached through its NVR registers in MMD device 0x1E
//    (identification, status, page programming, reads, chip erase, ownership of the interface);
//  - the I2C-EEPROM PHY, whose EEPROM is reached through its registers with combined I2C
//    transfers at the address its detection finds.
// Only the library's public PHY, I2C and PHY-NVM functions reach the hardware.
#pragma once
#include <cstdint>

#include "hwq_adapter_services.h"

// The outside PHY's NVM kind in the adapter record (`PhyNvmWord`).
inline constexpr uint32_t HWQ_PHY_NVM_I2C_EEPROM = 1;
inline constexpr uint32_t HWQ_PHY_NVM_NVR_FLASH = 2;

extern "C" {

// NVR flash PHY (slots 313-324 and the firmware version).
HWQ_STATUS _HwqNvrPhyPreparePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyReleasePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqNvrPhyReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqNvrPhyWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                        uint32_t Length, uint8_t EraseFirst,
                                        HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqNvrPhyReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                       uint32_t Length, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqNvrPhyErasePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyGetExternalPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version);
// Wider accesses through the byte accessors (high byte first).
HWQ_STATUS _HwqWritePhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqWritePhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqReadPhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqReadPhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);

// I2C-EEPROM PHY (slots 325-330, the PHY address and the firmware version).
HWQ_STATUS _HwqI2cPhyDetectPhyEeprom(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqI2cPhyGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqI2cPhyWritePhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqI2cPhyReadPhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqI2cPhyWritePhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                         uint32_t Length, uint8_t EraseFirst,
                                         HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqI2cPhyReadPhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                        uint32_t Length, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqI2cPhyErasePhyEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqI2cPhyGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version);

// The slots of each kind, and the kind in the adapter record.
void HwqInstallNvrPhyFlashOperations(HWQ_ADAPTER_STRUCTURE* Adapter);
void HwqInstallI2cPhyEepromOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
