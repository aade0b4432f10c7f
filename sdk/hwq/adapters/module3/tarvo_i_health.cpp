// Health and identity answers of a 10 GbE physical function: over-temperature, thermal data,
// the link-reset veto, firmware status and version, the MAC address and the part number.
#include <cstdio>
#include <cstring>

#include "shared/tarvo_osdep.h"
#include "tarvo_module.h"

namespace {

constexpr uint32_t kStatusRegister = 0x8;
constexpr uint32_t kStatusOverTemperature = 1u << 20;
constexpr uint32_t kFirmwareStatusOverTemperatureValid = 1u << 0;
// Set while the firmware is valid. _HwqTarvoGetFirmwareStatus turns it into its 0 or 1 answer.
constexpr uint32_t kFirmwareStatusValid = 1u << 15;
constexpr uint32_t kManageabilityControl = 0x42D0;
constexpr uint32_t kManageabilityBlocksLinkReset = 1u << 0;
// The copper PHY of device 0x15AD: over-temperature alarm in 0x1E.0xCC00 bit 14.
constexpr uint32_t kPhyVendorDevice = 0x1E;
constexpr uint32_t kPhyAlarmRegister = 0xCC00;
constexpr uint16_t kPhyAlarmOverTemperature = 1u << 14;
// The NVM version block of the T104: EEPROM word 0x0F names its 4K flash sector.
constexpr uint32_t kFirmwarePointerWord = 0x0F;
constexpr uint32_t kFlashSectorBytes = 4096;

// The offset comes from the shared code's register table for this adapter, so both callers work on
// devices that place the firmware status register differently. It reads through the shared state,
// so the handle must already be an opened one.
uint32_t FirmwareStatusRegister(HWQ_ADAPTER_HANDLE handle) {
  return tarvo_registers(TarvoHw(handle))->fw_status_reg;
}

}  // namespace

extern "C" {

// Two registers must agree before overheating is reported. Bit 0 of the firmware status says the
// alarm can be believed, and bit 20 of the status register is the alarm itself. If bit 0 is clear,
// the second register is not read and the answer stays 0 with HWQ_SUCCESS.
HWQ_STATUS _HwqTarvoCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoCheckOverheating");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Overheated == nullptr) return HWQ_INVALID_PARAMETER;
  *Overheated = 0;
  if ((HwqReadMacRegister(Handle, FirmwareStatusRegister(Handle)) &
       kFirmwareStatusOverTemperatureValid) != 0 &&
      (HwqReadMacRegister(Handle, kStatusRegister) & kStatusOverTemperature) != 0) {
    *Overheated = 1;
  }
  return HWQ_SUCCESS;
}

// Variant for the copper PHY, where the alarm sits in a PHY register and not in the MAC. An alarm
// word of 0x4000 has bit 14 set and gives 1, while 0x3FFF gives 0.
HWQ_STATUS _HwqT106EmTCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqT106EmTCheckOverheating");
  if (Overheated == nullptr) return HWQ_INVALID_PARAMETER;
  *Overheated = 0;
  uint16_t alarm = 0;
  const HWQ_STATUS status =
      HwqReadPhyRegister16Ex(Handle, kPhyVendorDevice, kPhyAlarmRegister, &alarm);
  // A failed PHY read leaves the answer at 0 and hands its status back, so callers must look at
  // the status before trusting a 0.
  if (status == HWQ_SUCCESS && (alarm & kPhyAlarmOverTemperature) != 0) *Overheated = 1;
  return status;
}

// Copies the shared code's sensor record to the caller after refreshing it. A null Data is
// answered with HWQ_NOT_IMPLEMENTED, the same code as a sensor read that fails.
HWQ_STATUS _HwqTarvoReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoReadThermalData");
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  if (Data == nullptr) return HWQ_NOT_IMPLEMENTED;
  // The locations and thresholds are filled once, before the first read that needs them.
  const tarvo_thermal_sensor_data& record = hw->mac.thermal_sensor_data;
  // Three zero locations are taken to mean that the record was never filled. If the initialisation
  // finds no sensors they stay zero, and the next call tries again.
  if (record.sensor[0].location == 0 && record.sensor[1].location == 0 &&
      record.sensor[2].location == 0)
    (void)tarvo_init_thermal_sensor_thresh(hw);
  if (tarvo_get_thermal_sensor_data(hw) != TARVO_SUCCESS) return HWQ_NOT_IMPLEMENTED;
  // The copy below is bytewise, so the public structure has to mirror the shared one. This stops
  // the build when the sizes differ, but it does not notice fields that change places.
  static_assert(sizeof(*Data) == sizeof(hw->mac.thermal_sensor_data));
  std::memcpy(Data, &hw->mac.thermal_sensor_data, sizeof(*Data));
  return HWQ_SUCCESS;
}

// Without the guard flag in InitFlags the answer is false and the register is not touched.
// _HwqTarvoResetAdapter uses the general form of this question to choose between a link reset and
// a device reset.
bool _HwqTarvoIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle) {
  if ((Handle->InitFlags & HWQ_TARVO_INIT_LINK_RESET_GUARD) == 0) return false;
  return (HwqReadMacRegister(Handle, kManageabilityControl) & kManageabilityBlocksLinkReset) != 0;
}

// The return value only tells whether the register could be read. The verdict is in Status: 0 for
// valid firmware and 1 for corrupted. On a failed read Status is not written.
HWQ_STATUS _HwqTarvoGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status) {
  if (Status == nullptr) {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Error: _HwqG131GetFirmwareStatus returned %x\n",
                  HWQ_INVALID_PARAMETER);
    return HWQ_INVALID_PARAMETER;
  }
  uint32_t value = 0;
  const HWQ_STATUS status = HwqReadMacRegister32(Handle, FirmwareStatusRegister(Handle), &value);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Error: _HwqG131GetFirmwareStatus returned %x\n", status);
    return status;
  }
  if ((value & kFirmwareStatusValid) != 0) {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Firmware is valid.\n");
    *Status = 0;
  } else {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH, "Firmware is corrupted!.\n");
    *Status = 1;
  }
  return HWQ_SUCCESS;
}

// The text is written with its bound: the slot carries no capacity, so the caller's buffer must
// hold HWQ_TARVO_FIRMWARE_VERSION_CHARS characters (the longest text and its terminator).
HWQ_STATUS _HwqTarvoGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t pointer = 0;
  HWQ_STATUS status = HwqReadEeprom16(Handle, kFirmwarePointerWord, &pointer);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x840000, "Error reading eeprom");
    return status;
  }
  // Bit 15 of the pointer is dropped and the rest counts 4K sectors. A pointer of 0x0010 gives
  // byte offset 0x10000, and 0x8010 gives the same.
  const uint32_t start = (pointer & 0x7FFFu) * kFlashSectorBytes;
  uint16_t words[4] = {};
  // The first word, at offset 8 of the sector, is a length in words that locates the other three.
  // With n = 4 they are read at offsets 18, 20 and 22. A failure here keeps the loop from running,
  // so an unread length is never used as an offset.
  status = HwqReadFlash16(Handle, start + 8, &words[0]);
  const uint32_t n = words[0];
  for (uint32_t i = 1; i < 4 && status == HWQ_SUCCESS; ++i)
    status = HwqReadFlash16(Handle, start + 2 * n + 8 + 2 * i, &words[i]);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x880000, "Error reading flash");
    return status;
  }
  // Each byte is printed as a decimal number, and the high byte of the third word is left out.
  // Words 0x0C1F, 0x0014 and 0x0203 give "DATE:12-31-20 REV:2.3".
  std::snprintf(Text, HWQ_TARVO_FIRMWARE_VERSION_CHARS, "DATE:%d-%d-%d REV:%d.%d", words[1] >> 8,
                words[1] & 0xFF, words[2] & 0xFF, words[3] >> 8, words[3] & 0xFF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  return static_cast<HWQ_STATUS>(tarvo_get_mac_addr(TarvoHw(Handle), Address));
}

HWQ_STATUS _HwqTarvoReadPartNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t* Number) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Number == nullptr) return HWQ_INVALID_PARAMETER;
  if (tarvo_read_pba_num(TarvoHw(Handle), Number) != TARVO_SUCCESS) return HWQ_EEPROM_READ_FAILED;
  return HWQ_SUCCESS;
}

// Length carries the capacity of Text on entry. It is rewritten only when the shared code reports
// too little space, so after a success it still holds the caller's capacity and not the length of
// the text.
HWQ_STATUS _HwqTarvoReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr) return HWQ_INVALID_PARAMETER;
  const int32_t result =
      tarvo_read_pba_string(TarvoHw(Handle), reinterpret_cast<uint8_t*>(Text), *Length);
  if (result == TARVO_SUCCESS) return HWQ_SUCCESS;
  if (result == TARVO_NOT_IMPLEMENTED) return HWQ_NOT_IMPLEMENTED;
  // The caller learns the size to allocate and can call again with a larger buffer.
  if (result == TARVO_ERR_NO_SPACE) {
    *Length = HWQ_TARVO_PART_NUMBER_CHARS;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  return HWQ_EEPROM_READ_FAILED;
}

}  // extern "C"
