// The I2C-EEPROM PHY: found at 0xBE or by a scan of the even addresses, its EEPROM reached a byte
// at a time through the PHY's EEPROM command, offset and data registers with combined I2C
// transfers; image writes end with the PHY reloading its EEPROM.
#include "phy_nvm.h"

namespace {

constexpr uint16_t kI2cPhyId = 0x0000, kI2cPhyIdValue = 0x03E5, kI2cPhyReload = 0x000D;
constexpr uint16_t kI2cPhyReloadValue = 0xDEAD, kI2cPhyFirmwareVersion = 0x0022;
constexpr uint16_t kI2cPhyCommand = 0x5005, kI2cPhyOffset = 0x5007;
constexpr uint16_t kI2cPhyReadData = 0x5008, kI2cPhyWriteData = 0x5009;
constexpr uint16_t kI2cPhyRead = 1, kI2cPhyWrite = 2;
constexpr uint8_t kI2cPhyDefaultAddress = 0xBE;
// The last usable offset is therefore 0xFFFE, and every offset of an accepted image survives the
// cast to 16 bits.
constexpr uint32_t kI2cPhyEepromBytes = 0xFFFF;
constexpr HWQ_DEBUG_MASK kI2cPhyEntry = 0x10000, kI2cPhyError = 0x180, kI2cPhyOpen = 0x200;
// Also returned for an image longer than the EEPROM, so a caller cannot tell the two apart by the
// status.
constexpr HWQ_STATUS kI2cPhyNotFound = 1;

uint8_t I2cPhyAddress(HWQ_ADAPTER_HANDLE handle) {
  // FamilyValue carries the PHY's bus address here, and means that only after a successful
  // detection.
  return static_cast<uint8_t>(handle->PhyEepromInfo.FamilyValue);
}

bool I2cPhyAnswers(HWQ_ADAPTER_HANDLE handle, uint8_t address) {
  uint16_t id = 0;
  // The id is compared only after a successful transfer; a device that answers with another id
  // does not count as the PHY.
  return HwqReadI2CCombined(handle, kI2cPhyId, &id, address) == HWQ_SUCCESS &&
         id == kI2cPhyIdValue;
}

// The address, detected once.
HWQ_STATUS I2cPhyFound(HWQ_ADAPTER_HANDLE handle, uint8_t* address) {
  // Every access starts here and goes through the library's detection call, so callers need no
  // separate detection step. On failure *address is left alone, and the status has to be checked
  // first.
  HWQ_PHY_EEPROM_INFO info = {};
  const HWQ_STATUS status = HwqDetectPhyEeprom(handle, &info);
  if (status != HWQ_SUCCESS) return status;
  *address = static_cast<uint8_t>(info.FamilyValue);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqI2cPhyDetectPhyEeprom(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kI2cPhyEntry, "Entering: %s\n", "_HwqI2cPhyDetectPhyEeprom");
  // The usual address comes first, so the common case costs one transfer rather than a scan.
  bool found = I2cPhyAnswers(Handle, kI2cPhyDefaultAddress);
  uint32_t address = kI2cPhyDefaultAddress;
  // Bit 0 of an 8-bit I2C address is the direction bit, hence the steps of two. The counter is
  // wider than a byte on purpose: in 8 bits 0xFE + 2 would wrap to 0 and the loop would never end.
  for (uint32_t candidate = 0; !found && candidate <= 0xFE; candidate += 2) {
    if (I2cPhyAnswers(Handle, static_cast<uint8_t>(candidate))) {
      found = true;
      address = candidate;
    }
  }
  if (!found) {
    HwqDebugPrint(kI2cPhyError, "Unable to detect I2C EEPROM PHY!\n");
    return kI2cPhyNotFound;
  }
  // The handle is filled only once a PHY has answered, so a failed scan leaves its earlier
  // contents in place.
  Handle->PhyEepromInfo.FamilyValue = address;
  Handle->PhyEepromInfo.Size = kI2cPhyEepromBytes;
  Handle->PhyEepromInfo.Detected = 1;
  HwqDebugPrint(kI2cPhyOpen, "Detected I2C EEPROM PHY at address 0x%04X\n", address);
  return HWQ_SUCCESS;
}

uint32_t _HwqI2cPhyGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PHY_EEPROM_INFO info = {};
  (void)HwqDetectPhyEeprom(Handle, &info);
  // Taken from the handle that detection fills. The detection's status is not passed on, so the
  // number alone does not prove that a PHY was found.
  return I2cPhyAddress(Handle);
}

HWQ_STATUS _HwqI2cPhyReadPhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t address = 0;
  HWQ_STATUS status = I2cPhyFound(Handle, &address);
  // The order matters: the offset must be in place before the read command, and the data register
  // holds the byte only after it. The first failure skips the remaining transfers.
  if (status == HWQ_SUCCESS)
    status = HwqWriteI2CCombined(Handle, kI2cPhyOffset, static_cast<uint16_t>(Offset), address);
  if (status == HWQ_SUCCESS)
    status = HwqWriteI2CCombined(Handle, kI2cPhyCommand, kI2cPhyRead, address);
  uint16_t data = 0;
  if (status == HWQ_SUCCESS) status = HwqReadI2CCombined(Handle, kI2cPhyReadData, &data, address);
  // The data register is 16 bits wide and the byte is its low half. *Value changes only if every
  // transfer succeeded.
  if (status == HWQ_SUCCESS) *Value = static_cast<uint8_t>(data);
  return status;
}

HWQ_STATUS _HwqI2cPhyWritePhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  uint8_t address = 0;
  HWQ_STATUS status = I2cPhyFound(Handle, &address);
  if (status == HWQ_SUCCESS)
    status = HwqWriteI2CCombined(Handle, kI2cPhyOffset, static_cast<uint16_t>(Offset), address);
  // Unlike a read, the data goes in before the command, because the command is what stores it at
  // the offset.
  if (status == HWQ_SUCCESS) status = HwqWriteI2CCombined(Handle, kI2cPhyWriteData, Value, address);
  if (status == HWQ_SUCCESS)
    status = HwqWriteI2CCombined(Handle, kI2cPhyCommand, kI2cPhyWrite, address);
  return status;
}

// The EEPROM's offsets are 16-bit: a longer image is refused (1) before anything is written.
HWQ_STATUS _HwqI2cPhyWritePhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                         uint32_t Length, uint8_t,
                                         HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(kI2cPhyEntry, "Entering: %s\n", "_HwqI2cPhyWritePhyEepromImage");
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  if (Length > kI2cPhyEepromBytes) {
    HwqDebugPrint(kI2cPhyError, "Image does not fit the PHY EEPROM.\n");
    return kI2cPhyNotFound;
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  // Stops at the first byte that fails, with the earlier ones already written. A length of 0 skips
  // the loop, and with it the division by Length, but still reaches the reload.
  for (uint32_t i = 0; i < Length && status == HWQ_SUCCESS; ++i) {
    // Reported every 256 bytes: a 1024-byte image gives 0, 25, 50 and 75, and the loop itself
    // never reports 100.
    if (i % 256 == 0) _HwqReportFlashProgress(Progress, static_cast<uint32_t>(i * 100ull / Length));
    status = HwqWritePhyEeprom8(Handle, i, Image[i]);
  }
  // After a failed write the reload is left out, so the PHY is not told to load a half-written
  // image.
  if (status != HWQ_SUCCESS) return status;
  uint8_t address = 0;
  status = I2cPhyFound(Handle, &address);
  if (status != HWQ_SUCCESS) return status;
  HwqDelayMilliseconds(100);
  status = HwqWriteI2CCombined(Handle, kI2cPhyReload, kI2cPhyReloadValue, address);
  // The PHY gets half a second to reload before the caller can reach it again; there is nothing to
  // wait for if the command did not get through.
  if (status == HWQ_SUCCESS) HwqDelayMilliseconds(500);
  return status;
}

HWQ_STATUS _HwqI2cPhyReadPhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                        uint32_t Length, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(kI2cPhyEntry, "Entering: %s\n", "_HwqI2cPhyReadPhyEepromImage");
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  if (Length > kI2cPhyEepromBytes) return kI2cPhyNotFound;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < Length && status == HWQ_SUCCESS; ++i) {
    if (i % 256 == 0) _HwqReportFlashProgress(Progress, static_cast<uint32_t>(i * 100ull / Length));
    // After a failure Buffer holds the bytes read so far, and the rest is untouched.
    status = HwqReadPhyEeprom8(Handle, i, &Buffer[i]);
  }
  return status;
}

HWQ_STATUS _HwqI2cPhyErasePhyEeprom(HWQ_ADAPTER_HANDLE Handle) {
  // Writes a single zero at offset 0; the other bytes keep their contents, and no reload follows.
  return HwqWritePhyEeprom8(Handle, 0, 0);
}

HWQ_STATUS _HwqI2cPhyGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version) {
  if (Version == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t address = 0;
  HWQ_STATUS status = I2cPhyFound(Handle, &address);
  // The message below is printed for a failed detection as well as for a failed read.
  if (status == HWQ_SUCCESS)
    status = HwqReadI2CCombined(Handle, kI2cPhyFirmwareVersion, Version, address);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(kI2cPhyError, "Can't read PHY global control 2 register.\n");
  return status;
}

void HwqInstallI2cPhyEepromOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  // The image functions and the address lookup use the library's general calls rather than the
  // functions here directly, so the byte, image and detection entries belong together and should
  // be replaced as a set.
  AdapterOperationTable& ops = Adapter->Operations;
  Adapter->PhyNvmWord = HWQ_PHY_NVM_I2C_EEPROM;
  ops.WritePhyEeprom8 = _HwqI2cPhyWritePhyEeprom8;
  ops.WritePhyEepromImage = _HwqI2cPhyWritePhyEepromImage;
  ops.ReadPhyEeprom8 = _HwqI2cPhyReadPhyEeprom8;
  ops.ReadPhyEepromImage = _HwqI2cPhyReadPhyEepromImage;
  ops.ErasePhyEeprom = _HwqI2cPhyErasePhyEeprom;
  ops.DetectPhyEeprom = _HwqI2cPhyDetectPhyEeprom;
  ops.GetPhyAddress = _HwqI2cPhyGetPhyAddress;
  ops.GetPhyFirmwareVersion = _HwqI2cPhyGetPhyFirmwareVersion;
}

}  // extern "C"
