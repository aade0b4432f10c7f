// The PHY register slots (clause 22 or clause 45 by the outside PHY's type, at the current PHY's
// address), the PHY address table and identifier, and the firmware's alternate RAM.
#include "dumra_link_phy.h"
#include "shared/dumra_commands.h"
#include "shared/dumra_link.h"

namespace {

// Routes register accesses by the PHY type stored in the adapter record: clause 22 needs only the
// register, clause 45 also the device and the current PHY's address. That address comes from the
// record's table through the index in ExternalPhyPort, or from a fresh search while the table is
// all zero. The identifier is read through the same route, so type, table and index have to be set
// first. The alternate RAM functions are separate and pass requests to the firmware's admin
// commands.
constexpr HWQ_DEBUG_MASK kPsTrace = 0x800000;
constexpr uint32_t kPsIndexes = 4, kPsAltRamWords = 2048;

enum class PsAccess { kClause22, kClause45, kNone };

// Types 12-16, 27-29 and those above 30 have no access method, so reads and writes for them are
// refused. The clause-45 list must match the one in _HwqDumraGetExternalPhyAddress.
PsAccess PsAccessOf(uint32_t type) {
  if (type == 0 || type == 1 || type == 17 || type == 18) return PsAccess::kClause22;
  if ((type >= 2 && type <= 11) || (type >= 19 && type <= 26) || type == 30)
    return PsAccess::kClause45;
  return PsAccess::kNone;
}

}  // namespace

extern "C" {

// Device matters only for clause-45 types; the clause-22 path ignores it.
HWQ_STATUS _HwqDumraReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  switch (PsAccessOf(Handle->ExternalPhyWords[0])) {
    case PsAccess::kClause22:
      return _HwqDumraReadPhyRegisterClause22(Handle, Register, Value);
    case PsAccess::kClause45:
      // The cast turns a cleared table entry, 0xFFFFFFFF, into 0xFF. Like the search's 32, that
      // fails the address check in the clause-45 code before a cycle starts.
      return _HwqDumraReadPhyRegisterClause45(
          Handle, Device, Register, static_cast<uint8_t>(_HwqDumraGetPhyAddress(Handle)), Value);
    default:
      HwqDebugPrint(kPsTrace, "_HwqDumraReadPhyRegister16Ex: unidentified phy type.\n");
      return HWQ_INVALID_PARAMETER;
  }
}

HWQ_STATUS _HwqDumraWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  switch (PsAccessOf(Handle->ExternalPhyWords[0])) {
    case PsAccess::kClause22:
      return _HwqDumraWritePhyRegisterClause22(Handle, Register, Value);
    case PsAccess::kClause45:
      return _HwqDumraWritePhyRegisterClause45(
          Handle, Device, Register, static_cast<uint8_t>(_HwqDumraGetPhyAddress(Handle)), Value);
    default:
      HwqDebugPrint(kPsTrace, "_HwqDumraWritePhyRegister16Ex: unidentified phy type.\n");
      return HWQ_INVALID_PARAMETER;
  }
}

// Device 1 is the PMA/PMD in clause 45, so this short form reaches only that device's registers.
HWQ_STATUS _HwqDumraReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value) {
  return _HwqDumraReadPhyRegister16Ex(Handle, 1, Register, Value);
}

HWQ_STATUS _HwqDumraWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value) {
  return _HwqDumraWritePhyRegister16Ex(Handle, 1, Register, Value);
}

// One nonzero entry anywhere marks the table as filled, and the selected entry is then returned
// even if it is 0 itself.
uint32_t _HwqDumraGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  // An index outside the table falls back to the first entry.
  const uint8_t index = Handle->ExternalPhyPort < kPsIndexes ? Handle->ExternalPhyPort : 0;
  for (uint32_t address : Handle->ExternalPhyAddresses)
    if (address != 0) return Handle->ExternalPhyAddresses[index];
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return 0;
  // Stays 0 for clause-22 types, for which the search leaves it alone. The result is not stored,
  // so every call repeats the search while the table is all zero.
  uint32_t address = 0;
  (void)_HwqDumraGetExternalPhyAddress(Handle, static_cast<uint8_t>(hw->func_caps.mdio_port_num),
                                       index, &address);
  return address;
}

// Selects a PHY that is already in the table and never adds one. With {2, 3, 0, 0}, address 3 sets
// the index to 1. Duplicates resolve to the first match, and an unlisted address returns 1 without
// changing the selection.
HWQ_STATUS _HwqDumraSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address) {
  for (uint8_t index = 0; index < kPsIndexes; ++index) {
    if (Handle->ExternalPhyAddresses[index] != Address) continue;
    Handle->ExternalPhyPort = index;
    return HWQ_SUCCESS;
  }
  return static_cast<HWQ_STATUS>(1);
}

// Joins registers 2 and 3 of device 1: 0x1234 and 0x5678 give 0x12345678. *Id changes only if both
// reads succeed, yet success is returned either way, so callers preset it to 0 and test for that.
HWQ_STATUS _HwqDumraGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id) {
  uint16_t high = 0, low = 0;
  if (Id != nullptr && _HwqDumraReadPhyRegister16Ex(Handle, 1, 2, &high) == HWQ_SUCCESS &&
      _HwqDumraReadPhyRegister16Ex(Handle, 1, 3, &low) == HWQ_SUCCESS)
    *Id = uint32_t{high} << 16 | low;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The read command has room for two addresses; the same one fills both, and the second result is
  // declined with a null pointer.
  if (dumra_aq_read_alt_ram(hw, Address, Address, Value, nullptr) != 0) {
    HwqDebugPrint(kPsTrace, "_HwqDumraReadAltRam32: read failed at address: %x", Address);
    return HWQ_ALTRAM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

// The command carries two address/value pairs; a single word goes in both.
HWQ_STATUS _HwqDumraWriteAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (dumra_aq_write_alt_ram(hw, Address, Value, Address, Value) != 0) {
    HwqDebugPrint(kPsTrace, "_HwqDumraWriteAltRam32: read failed at address: %x", Address);
    return HWQ_ALTRAM_WRITE_FAILED;
  }
  return HWQ_SUCCESS;
}

// Reads a block through the indirect command. Buffer must have room for Count words, and neither
// is checked here.
HWQ_STATUS _HwqDumraReadAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count,
                               uint32_t* Buffer) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (dumra_aq_read_alt_ram_indirect(hw, Address, Buffer, Count) != 0) {
    HwqDebugPrint(kPsTrace, "_HwqDumraReadAltRam: read failed at address: %x", Address);
    return HWQ_ALTRAM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count,
                                uint32_t* Buffer) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The admin command takes the buffer before the count, the reverse of this function's own
  // parameters.
  if (dumra_aq_write_alt_ram_indirect(hw, Address, Buffer, Count) != 0) {
    HwqDebugPrint(kPsTrace, "_HwqDumraWriteAltRam: read failed at address: %x", Address);
    return HWQ_ALTRAM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

// Reports a constant without asking the hardware, so it works with any handle.
HWQ_STATUS _HwqDumraGetAltRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  (void)Handle;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  *Size = kPsAltRamWords;
  return HWQ_SUCCESS;
}

}  // extern "C"
