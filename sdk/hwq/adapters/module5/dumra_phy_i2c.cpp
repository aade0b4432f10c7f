// The I2C master of a 40 GbE port's MDIO bank: bytes of the pluggable module's EEPROM pages
// (0xA0, 0xA2) with the firmware's link management handed over for the transfer, and the module
// type the outside PHY's type implies.
#include "dumra_link_phy.h"

namespace {

// Transfers single bytes through one command register per port, which carries the command and,
// once the done bit is up, the data. A transfer checks its arguments, takes link management from
// the firmware, starts the command, polls for completion and then restores the firmware's access.
// Reads share one helper that builds the command from scratch, while the write changes the
// register's present contents. Because the steps share the register and the hand-over, their order
// must stay as it is.
constexpr HWQ_DEBUG_MASK kIcTrace = 0x180, kIcPort = 0x80;
constexpr uint32_t kIcRegister = 0x881E0;
constexpr uint32_t kIcRead = 1u << 27, kIcDone = 1u << 29;
// 500 polls with 10 us between them give a transfer about 5 ms before it times out.
constexpr uint32_t kIcPolls = 500, kIcPollUs = 10;
constexpr uint8_t kIcPorts = 4;
constexpr uint8_t kIcModulePage = 0xA0;

// Dereferences the hardware pointer unchecked, so callers test DumraHw for null first. The range
// of the port is theirs to check as well.
uint8_t IcPort(HWQ_ADAPTER_HANDLE handle) {
  return static_cast<uint8_t>(DumraHw(handle)->func_caps.mdio_port_num);
}

// Bits 1-3 of the 8-bit I2C address select the device (0xA0: 0, 0xA2: 1).
uint32_t IcDeviceBits(uint8_t address) {
  // 0xA2 >> 1 is 0x51, its low three bits are 1, and the result is 0x01000000. Bit 0 of the
  // address is dropped, so 0xA3 selects the same device.
  return uint32_t{(address >> 1) & 7u} << 24;
}

// Link management is stopped in either case; a true phy_access also takes the firmware's access to
// the PHY away.
HWQ_STATUS IcHandOver(HWQ_ADAPTER_HANDLE handle, bool phy_access) {
  const HWQ_STATUS status = _HwqDumraSetFwPhyAccess(handle, true, phy_access);
  if (status != HWQ_SUCCESS) HwqDebugPrint(kIcTrace, "Can't turn off FW link management.\n");
  return status;
}

HWQ_STATUS IcTransfer(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t command, uint8_t port,
                      uint8_t* value) {
  HWQ_STATUS status = HwqWriteMacRegister32(handle, reg, command);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kIcTrace, "Can't write command to I2C.\n");
    return status;
  }
  // The wait discards what it polled, so the register is read once more for the data, which sits
  // in its low 8 bits.
  status = _HwqDumraWaitI2CDone(handle, port);
  if (status != HWQ_SUCCESS) return status;
  uint32_t data = 0;
  status = HwqReadMacRegister32(handle, reg, &data);
  if (status == HWQ_SUCCESS) *value = static_cast<uint8_t>(data);
  return status;
}

// Once the firmware has handed the PHY over, it gets it back whatever the transfer did.
HWQ_STATUS IcReadByte(HWQ_ADAPTER_HANDLE handle, uint8_t offset, uint8_t address, uint8_t port,
                      bool phy_access, uint8_t* value) {
  // All argument checks come before the hand-over, so a refused call has nothing to give back.
  if (DumraHw(handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  if (port >= kIcPorts) return static_cast<HWQ_STATUS>(1);
  const HWQ_STATUS status = IcHandOver(handle, phy_access);
  if (status != HWQ_SUCCESS) return status;
  // For port 1, offset 0x10 and address 0xA2, register 0x881E4 gets 0x01000000 | 0x00100000 |
  // 0x08000000 = 0x09100000.
  const HWQ_STATUS transferred =
      IcTransfer(handle, kIcRegister + 4 * port,
                 IcDeviceBits(address) | uint32_t{offset} << 16 | kIcRead, port, value);
  const HWQ_STATUS given_back = _HwqDumraSetFwPhyAccess(handle, false, false);
  // The transfer's error takes precedence. If only the give-back fails, the caller gets that error
  // although *value is already filled.
  return transferred != HWQ_SUCCESS ? transferred : given_back;
}

}  // namespace

extern "C" {

// MdioPort is not checked here; it must be below 4 to stay inside the register bank.
HWQ_STATUS _HwqDumraWaitI2CDone(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort) {
  for (uint32_t poll = 0; poll < kIcPolls; ++poll) {
    uint32_t value = 0;
    const HWQ_STATUS status = HwqReadMacRegister32(Handle, kIcRegister + 4 * MdioPort, &value);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kIcTrace, "Can't read data from I2C register.\n");
      return status;
    }
    if ((value & kIcDone) != 0) return HWQ_SUCCESS;
    HwqDelayMicroseconds(kIcPollUs);
  }
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqDumraReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                uint8_t* Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return IcReadByte(Handle, Offset, Address, IcPort(Handle), false, Value);
}

// Takes the port from the caller instead of the adapter's capabilities, and stops the firmware's
// PHY access along with its link management.
HWQ_STATUS _HwqDumraReadI2CByteByMdioPort(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset,
                                          uint8_t Address, uint8_t MdioPort, uint8_t* Value) {
  if (MdioPort >= kIcPorts) {
    HwqDebugPrint(kIcPort, "Invalid port number\n");
    return static_cast<HWQ_STATUS>(1);
  }
  return IcReadByte(Handle, Offset, Address, MdioPort, true, Value);
}

HWQ_STATUS _HwqDumraWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                 uint8_t Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint8_t port = IcPort(Handle);
  if (port >= kIcPorts) return static_cast<HWQ_STATUS>(1);
  HWQ_STATUS status = IcHandOver(Handle, false);
  if (status != HWQ_SUCCESS) return status;
  const uint32_t reg = kIcRegister + 4 * port;
  uint32_t command = 0;
  status = HwqReadMacRegister32(Handle, reg, &command);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kIcTrace, "Can't read from I2C register.\n");
  } else {
    // Device, offset, the low 16 bits and the read bit are cleared before the new fields go in;
    // the other bits return as read. Offset 0x7F with value 0x02 on 0xA0 adds 0x007F0002.
    command = (command & ~(0x7u << 24 | 0xFFu << 16 | 0xFFFFu | kIcRead)) | IcDeviceBits(Address) |
              uint32_t{Offset} << 16 | Value;
    status = HwqWriteMacRegister32(Handle, reg, command);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(kIcTrace, "Can't write data to I2C eeprom at address %d.\n", Offset);
    else
      status = _HwqDumraWaitI2CDone(Handle, port);
  }
  // Once the firmware has handed the PHY over, it gets it back whatever the transfer did.
  const HWQ_STATUS given_back = _HwqDumraSetFwPhyAccess(Handle, false, false);
  return status != HWQ_SUCCESS ? status : given_back;
}

HWQ_STATUS _HwqDumraReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value) {
  return _HwqDumraReadI2CByte(Handle, Offset, kIcModulePage, Value);
}

HWQ_STATUS _HwqDumraWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value) {
  return _HwqDumraWriteI2CByte(Handle, Offset, kIcModulePage, Value);
}

// Depends on the type that _HwqDumraFillExternalPhyInfo stores. Types 1-4, 12, 13, 20, 21 and
// 25-30 fall through to 1.
uint32_t _HwqDumraGetSfpType(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t type = Handle->ExternalPhyWords[0];
  if ((type >= 5 && type <= 9) || (type >= 14 && type <= 16) || type == 0 || type > 30) return 3;
  if (type == 10 || type == 11 || (type >= 17 && type <= 19) || (type >= 22 && type <= 24))
    return 0;
  return 1;
}

}  // extern "C"
