// The thermal slots of the server parts with a thermal sensor in the MAC (G129 to G130) and the
// firmware slots: the version text from the NVM or the flash, the firmware's validity and the
// firmware load through the host interface.
#include <cstdio>
#include <cstring>

#include "belmu_access.h"
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_mac_generic.h"
#include "shared/sorvel_mng.h"

namespace {

// Answers thermal and firmware queries for one adapter and sends a firmware image to it. Most
// entry points check the handle, then the output pointer, and write the caller's result once the
// hardware read has worked. The two readers of the thermal status register hold the hardware
// semaphore around their register reads and must put it back before they return. Version texts
// come from chained EEPROM words or from a flash word whose sector the EEPROM names. A firmware
// image goes through a temporary aligned copy, and library error codes are mapped to HWQ status
// codes.
constexpr uint32_t kThresholdMaximum = 0x8104, kThresholdMiddle = 0x8108;
constexpr uint32_t kThresholdCaution = 0x810C, kThermalStatus = 0x8110;
constexpr uint32_t kThresholdEnable = 1u << 24;
constexpr uint32_t kFirmwareStatus = 0x5B54;
// The snprintf calls use this as their limit without knowing the real buffer, so a caller must
// supply at least 32 bytes. The longest date text, "DATE:255-255-255 REV:255.255", takes 29 bytes
// with its terminator.
constexpr uint32_t kVersionText = 32;  // room of the caller's version text
constexpr HWQ_DEBUG_MASK kEepromMessages = 0x840000, kFlashMessages = 0x880000;

// The software/firmware semaphore guards the thermal registers against the firmware's reads.
bool TakeSemaphore(sorvel_hw* hw) {
  // A null hw is reported like a busy semaphore, so callers need no check of their own before
  // using hw.
  return hw != nullptr && sorvel_get_hw_semaphore_generic(hw) == SORVEL_SUCCESS;
}

HWQ_STATUS ReadThermalWord(HWQ_ADAPTER_HANDLE handle, uint32_t word, uint16_t* value) {
  const HWQ_STATUS status = HwqReadEeprom16(handle, word, value);
  if (status != HWQ_SUCCESS) HwqDebugPrint(kEepromMessages, "Failed to read EEPROM.");
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Overheated == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_hw* hw = BelmuHw(Handle);
  // The mask 0x20202000 below is bits 13, 21 and 29, the same bits that _HwqBelmuGetThermalState
  // pairs with its thresholds. Here they count whether or not a threshold is enabled.
  if (!TakeSemaphore(hw)) return HWQ_RESOURCE_NOT_AVAILABLE;
  *Overheated = (BelmuMacRead(Handle, kThermalStatus) & 0x20202000u) ? 1 : 0;
  sorvel_put_hw_semaphore_generic(hw);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetThermalState(HWQ_ADAPTER_HANDLE Handle, uint32_t* State) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  if (HwqGetMediaType(Handle) != 0) {
    *State = 4;  // no thermal state on a port that is not copper
    return HWQ_SUCCESS;
  }
  sorvel_hw* hw = BelmuHw(Handle);
  if (!TakeSemaphore(hw)) return HWQ_RESOURCE_NOT_AVAILABLE;
  uint32_t state = 0;
  const uint32_t status = BelmuMacRead(Handle, kThermalStatus);
  // The order sets the priority: bit 0 gives state 2 even if bit 1 is also set, and the threshold
  // bits are looked at when both are clear.
  if (status & 0x1) {
    state = 2;
  } else if (status & 0x2) {
    state = 1;
  } else {
    const uint32_t maximum = BelmuMacRead(Handle, kThresholdMaximum);
    const uint32_t middle = BelmuMacRead(Handle, kThresholdMiddle);
    const uint32_t caution = BelmuMacRead(Handle, kThresholdCaution);
    // A status bit counts when its own threshold has bit 24 set: 13 goes with caution, 21 with
    // middle, 29 with maximum. With caution enabled, status 0x2000 gives state 3; with it
    // disabled, the state stays 0.
    if (((caution & kThresholdEnable) && (status & (1u << 13))) ||
        ((middle & kThresholdEnable) && (status & (1u << 21))) ||
        ((maximum & kThresholdEnable) && (status & (1u << 29)))) {
      state = 3;
    }
  }
  *State = state;
  sorvel_put_hw_semaphore_generic(hw);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG129ReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "Entering _HwqG129ReadThermalData");
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr || Data == nullptr) return HWQ_NOT_IMPLEMENTED;
  if (sorvel_get_thermal_sensor_data(hw) != SORVEL_SUCCESS) return HWQ_NOT_IMPLEMENTED;
  // The copy is sized by the caller's type, so HWQ_THERMAL_DATA must keep the layout of the
  // library's thermal_sensor_data and be no larger.
  memcpy(Data, &hw->mac.thermal_sensor_data, sizeof(*Data));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetFirmwareVersionDateRev(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0, block = 0, a = 0, b = 0, c = 0;
  HWQ_STATUS status = ReadThermalWord(Handle, 0x51, &pointer);
  // Word 0x51 holds the address of a word that in turn holds the block's address. Each read
  // depends on the one before, so the first failure stops the chain and Text stays untouched.
  if (status == HWQ_SUCCESS) status = ReadThermalWord(Handle, pointer, &block);
  if (status == HWQ_SUCCESS) status = ReadThermalWord(Handle, block + 5u, &a);
  if (status == HWQ_SUCCESS) status = ReadThermalWord(Handle, block + 6u, &b);
  if (status == HWQ_SUCCESS) status = ReadThermalWord(Handle, block + 7u, &c);
  if (status != HWQ_SUCCESS) return status;
  // With a = 0x0C1F, b = 0x0014 and c = 0x0203 the text is "DATE:12-31-20 REV:2.3".
  snprintf(Text, kVersionText, "DATE:%d-%d-%d REV:%d.%d", a >> 8, a & 0xFF, b & 0xFF, c >> 8,
           c & 0xFF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetFirmwareVersionFlashRev(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  if (HwqGetFlashMode(Handle) == 2) {
    HwqDebugPrint(kFlashMessages, "Flash not present");
    return HWQ_FLASH_DOES_NOT_EXIST;
  }
  uint16_t sector = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, 0x10, &sector);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kEepromMessages, "Error reading EEPROM");
    return status;
  }
  uint16_t revision = 0;
  // Bit 15 of the sector word is not part of the address. A word of 0x8003 gives sector 3, so the
  // read is at 3 * 4096 + 0x290 = 0x3290.
  status = HwqReadFlash16(Handle, (sector & 0x7FFFu) * 4096u + 0x290u, &revision);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kFlashMessages, "Error reading FLASH");
    return status;
  }
  snprintf(Text, kVersionText, "REV:%d.%d", revision >> 8, revision & 0xFF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131GetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status) {
  HWQ_STATUS result = HWQ_INVALID_PARAMETER;
  if (!BelmuLinkHandleValid(Handle, __LINE__)) {
    result = HWQ_INVALID_ADAPTER_HANDLE;
  } else if (Status != nullptr) {
    uint32_t value = 0;
    result = HwqReadMacRegister32(Handle, kFirmwareStatus, &value);
    if (result == HWQ_SUCCESS) {
      // Bit 15 decides: *Status becomes 0 when it is set and 1 when it is clear. Corrupt firmware
      // is still a successful call, so callers must look at both values.
      if (value & 0x8000) {
        HwqDebugPrint(0x80000, "Firmware is valid.\n");
        *Status = 0;
      } else {
        HwqDebugPrint(0x80000, "Firmware is corrupted!.\n");
        *Status = 1;
      }
    }
  }
  if (result != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "Error: _HwqG131GetFirmwareStatus returned %x\n", result);
  }
  return result;
}

HWQ_STATUS _HwqBelmuLoadFirmware(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The host interface takes 32-bit words: a caller's byte buffer is copied to aligned words.
  // Sizes the host interface can never take are left to its own refusal.
  uint32_t* words = nullptr;
  if (Image != nullptr && Size != 0 && Size <= 0x01000000) {
    // The 3 extra bytes leave room for a last partial word: 5 image bytes get 8, enough for two
    // whole words. The size limit above also keeps this sum from wrapping.
    words = static_cast<uint32_t*>(HwqAllocateMemory(Size + 3, __FILE__, __LINE__));
    if (words == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    memcpy(words, Image, Size);
  }
  const int32_t result = sorvel_load_firmware(BelmuHw(Handle), words, Size);
  // The copy is released before the result is mapped, so no return below can leak it.
  if (words != nullptr) HwqFreeMemory(words, __FILE__, __LINE__);
  switch (result) {
    case SORVEL_SUCCESS:
      return HWQ_SUCCESS;
    case SORVEL_ERR_INVALID_ARGUMENT:
      return HWQ_INVALID_PARAMETER;
    case SORVEL_ERR_CONFIG:
      return HWQ_FEATURE_NOT_ENABLED_IN_HW;
    default:
      return HWQ_HOST_INTERFACE_COMMAND_FAILURE;
  }
}

}  // extern "C"
