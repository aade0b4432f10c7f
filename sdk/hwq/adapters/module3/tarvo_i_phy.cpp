// Raw access of a 10 GbE physical function to its PHY, the module I2C bus, the MAC's analog
// registers and the on-chip sideband fabric.
#include "tarvo_module.h"

namespace {

// Gives callers checked access to the registers around a port. The entry points test the handle
// and arguments, fetch the shared code's tarvo_hw from the handle and pass the access on to it.
// PHY register results are reduced to success or hardware failure, while I2C and analog results
// keep the shared code's number. Access by port goes through ByPort, which selects the port and
// then runs the ordinary analog register access under a semaphore.
constexpr uint32_t kDefaultPhyDevice = 1;  // register access without a PHY device: PMA/PMD
// An exclusive limit: addresses 0 to 31 are accepted.
constexpr uint32_t kModulePhyAddresses = 32;
// Also exclusive, so the last port is 14.
constexpr uint32_t kI2cPorts = 15;
constexpr uint32_t kI2cSemaphore = 0x8;
constexpr uint32_t kPortSelectRegister = 0x01;
constexpr uint32_t kSidebandTargets = 8;
constexpr uint32_t kSidebandRegisters = 0x10000;

// Drops the shared code's reason for a failure; a caller that needs the exact code will not find
// it in the returned status.
HWQ_STATUS PhyResult(int32_t result) {
  return result == TARVO_SUCCESS ? HWQ_SUCCESS : HWQ_HARDWARE_FAILURE;
}

// I2C and analog results pass through as the shared code gives them.
HWQ_STATUS Raw(int32_t result) {
  // A failure can thus be a number that HWQ_STATUS has no name for. ByPort compares such results
  // with HWQ_SUCCESS, so the two success codes have to share one value.
  return static_cast<HWQ_STATUS>(result);
}

// The analog register behind the port's I2C selection, under the SW/FW semaphore; the T101 has
// one bus and ignores the port.
template <typename Access>
HWQ_STATUS ByPort(HWQ_ADAPTER_HANDLE handle, uint32_t port, Access access) {
  // Returns before the port check and the semaphore, so on a T101 even a port of 15 or more is
  // accepted.
  if (handle->MacType == HWQ_TARVO_T101) return access();
  if (port >= kI2cPorts) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(handle);
  // Taken before the port is selected and held until the access is over; otherwise another holder
  // could select a different port between the two steps and the access would reach the wrong one.
  const int32_t taken = tarvo_acquire_swfw_semaphore(hw, kI2cSemaphore);
  if (taken != TARVO_SUCCESS) return Raw(taken);
  HWQ_STATUS status =
      _HwqTarvoWriteAnalogRegister8(handle, kPortSelectRegister, static_cast<uint8_t>(port));
  // Skipped if the selection failed, as the access would then go to whichever port was selected
  // before. The release below runs in either case.
  if (status == HWQ_SUCCESS) status = access();
  tarvo_release_swfw_semaphore(hw, kI2cSemaphore);
  return status;
}

}  // namespace

extern "C" {

// Answers 0 when there is no hardware structure, which a caller cannot tell apart from a PHY at
// address 0.
uint32_t _HwqTarvoGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  tarvo_hw* hw = TarvoHw(Handle);
  return hw != nullptr ? hw->phy.mdio_addr : 0;
}

// Changes only the address kept in the hardware structure; no register is written here.
HWQ_STATUS _HwqTarvoSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address) {
  if (!_HwqTarvoIsValid(Handle) || Address >= kModulePhyAddresses) return HWQ_INVALID_PARAMETER;
  TarvoHw(Handle)->phy.mdio_addr = Address;
  return HWQ_SUCCESS;
}

// The id is looked up on demand: a stored 0 means not identified yet and starts an identification,
// and a later call finds the stored value.
HWQ_STATUS _HwqTarvoGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId) {
  if (!_HwqTarvoIsValid(Handle) || PhyId == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  // The result is ignored on purpose of the interface: if no PHY is identified the call still
  // succeeds, and the caller sees the id as the shared code left it.
  if (hw->phy.id == 0) (void)tarvo_identify_phy(hw);
  *PhyId = hw->phy.id;
  return HWQ_SUCCESS;
}

// Only two PHY types are asked for a version. The type is taken as stored, without starting an
// identification, so a PHY not yet identified as one of them gets HWQ_FEATURE_NOT_ENABLED_IN_HW.
HWQ_STATUS _HwqTarvoGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  if (hw->phy.type != tarvo_phy_tn && hw->phy.type != tarvo_phy_copper)
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  return Raw(tarvo_get_phy_firmware_version(hw, Version));
}

// The short form for device 1; the handle and pointer checks are left to the Ex form.
HWQ_STATUS _HwqTarvoReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value) {
  return _HwqTarvoReadPhyRegister16Ex(Handle, kDefaultPhyDevice, Register, Value);
}

// The shared call takes the register before the device, the reverse of the order here. Both are
// uint32_t, so the compiler would not notice a mix-up.
HWQ_STATUS _HwqTarvoReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  return PhyResult(tarvo_read_phy_reg(TarvoHw(Handle), Register, Device, Value));
}

// Like the short read, it reaches device 1 only; other devices need the Ex form.
HWQ_STATUS _HwqTarvoWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value) {
  return _HwqTarvoWritePhyRegister16Ex(Handle, kDefaultPhyDevice, Register, Value);
}

// Register and device change places here as well on the way to the shared call.
HWQ_STATUS _HwqTarvoWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return PhyResult(tarvo_write_phy_reg(TarvoHw(Handle), Register, Device, Value));
}

// A bad handle gives HWQ_INVALID_PARAMETER throughout the I2C and analog calls, where the PHY
// register calls give HWQ_INVALID_ADAPTER_HANDLE; callers that test for one code must know the
// group.
HWQ_STATUS _HwqTarvoReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_read_i2c_eeprom(TarvoHw(Handle), Offset, Value));
}

HWQ_STATUS _HwqTarvoWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_write_i2c_eeprom(TarvoHw(Handle), Offset, Value));
}

// The caller names the device address as well as the offset, where the EEPROM form above takes an
// offset alone.
HWQ_STATUS _HwqTarvoReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                uint8_t* Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_read_i2c_byte(TarvoHw(Handle), Offset, Address, Value));
}

HWQ_STATUS _HwqTarvoWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                 uint8_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_write_i2c_byte(TarvoHw(Handle), Offset, Address, Value));
}

// Address comes last here but first in the shared call, so the arguments are reordered, not passed
// straight through.
HWQ_STATUS _HwqTarvoReadI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                    uint8_t Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_read_i2c_combined(TarvoHw(Handle), Address, Register, Value));
}

// Uses the same reordering as the combined read: address, register, value.
HWQ_STATUS _HwqTarvoWriteI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                     uint8_t Address) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_write_i2c_combined(TarvoHw(Handle), Address, Register, Value));
}

// The handle must be checked before ByPort, which reads the MAC type from it at once. The offset
// serves as the analog register number, read after the port has been selected.
HWQ_STATUS _HwqTarvoReadI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                         uint8_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The lambda captures by reference, which holds because ByPort runs it before returning and does
  // not keep it.
  return ByPort(Handle, Port, [&] { return _HwqTarvoReadAnalogRegister8(Handle, Offset, Value); });
}

// The value is written through the analog register call while ByPort still holds the semaphore, so
// the port selection and the write belong together.
HWQ_STATUS _HwqTarvoWriteI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                          uint8_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return ByPort(Handle, Port, [&] { return _HwqTarvoWriteAnalogRegister8(Handle, Offset, Value); });
}

// Usable alone or as the access step inside ByPort; it takes no semaphore of its own here, and
// alone it does not select a port.
HWQ_STATUS _HwqTarvoReadAnalogRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                        uint8_t* Value) {
  if (!_HwqTarvoIsValid(Handle) || Value == nullptr) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_read_analog_reg8(TarvoHw(Handle), Register, Value));
}

// ByPort also uses this call to write the port selection itself, so a change here affects every
// access by port on parts other than the T101.
HWQ_STATUS _HwqTarvoWriteAnalogRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                         uint8_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_PARAMETER;
  return Raw(tarvo_write_analog_reg8(TarvoHw(Handle), Register, Value));
}

// Targets 0 to 7 and registers up to 0xFFFF are accepted; anything beyond is refused before the
// hardware is touched. A failure in the shared code is logged and becomes
// HWQ_SIDEBAND_ACCESS_FAILED, whatever its own code was.
HWQ_STATUS _HwqTarvoReadSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                         uint32_t Target, uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Target >= kSidebandTargets || Register >= kSidebandRegisters || Value == nullptr)
    return HWQ_INVALID_PARAMETER;
  if (tarvo_read_sideband_reg(TarvoHw(Handle), Register, Target, Value) != TARVO_SUCCESS) {
    HwqDebugPrint(0x80, "Error reading from SB QSBF");
    return HWQ_SIDEBAND_ACCESS_FAILED;
  }
  return HWQ_SUCCESS;
}

// Keeps the same target and register limits as the read, and the shared call again takes the
// register before the target.
HWQ_STATUS _HwqTarvoWriteSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                          uint32_t Target, uint32_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Target >= kSidebandTargets || Register >= kSidebandRegisters) return HWQ_INVALID_PARAMETER;
  if (tarvo_write_sideband_reg(TarvoHw(Handle), Register, Target, Value) != TARVO_SUCCESS) {
    HwqDebugPrint(0x80, "Error reading from SB QSBF");
    return HWQ_SIDEBAND_ACCESS_FAILED;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
