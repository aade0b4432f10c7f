// The 40 GbE controller's MDIO masters (one register bank per MDIO port): clause-22 and clause-45
// register cycles, the search for an outside PHY's address (the firmware's address word, or a
// probe of the bus), the outside PHY's type and its description in the adapter record, and the
// hand-over of link management and PHY access from the firmware.
#include "dumra_link_phy.h"
#include "shared/dumra_commands.h"
#include "shared/dumra_link.h"

namespace {

// Runs MDIO cycles by writing a command word and polling until its busy bit clears, with data
// passing through a second register. Clause-45 accesses need an address cycle before the read or
// write cycle, and both draw on one poll budget. On top of these cycles, the code finds PHY
// addresses, settles the PHY type and fills the adapter record in a fixed order: type, addresses,
// current index, identifier. The firmware is asked first where it can answer, and the bus is
// probed otherwise.
constexpr HWQ_DEBUG_MASK kMdRead = 0x80, kMdWrite = 0x100, kMdMacRegister = 2;
constexpr HWQ_DEBUG_MASK kMdHandOver = 0x180, kMdUnknownType = 0x800000;
// Each of these is the first of four registers, 4 bytes apart, indexed by port.
constexpr uint32_t kMdCommand = 0x8818C, kMdData = 0x8819C, kMdFirmwareAddresses = 0x881C0;
// The clause-22 and clause-45 command words below all have this bit set, so writing one marks the
// cycle as pending until the hardware clears it.
constexpr uint32_t kMdBusy = 1u << 30;
constexpr uint32_t kMdClause22Read = 0x5C200000, kMdClause22Write = 0x54000000;
constexpr uint32_t kMdClause45Address = 0xC0000000, kMdClause45Read = 0xCC000000;
constexpr uint32_t kMdClause45Write = 0xC4000000;
constexpr uint32_t kMdPorts = 4, kMdIndexes = 4, kMdAddresses = 32, kMdClause22Registers = 32;
constexpr uint32_t kMdClause22Polls = 1000, kMdClause45Polls = 1000;
// Type 17 is reported when nothing is found, 11 when a PHY is found through the address search,
// and 19 for the boards listed in kMdOutsidePhyDevices.
constexpr uint32_t kMdTypeNone = 17, kMdTypeOnMdio = 11, kMdTypeOutsideFlash = 19;
constexpr uint32_t kMdModeNoPhy = 2;
constexpr uint16_t kMdOutsidePhyDevices[] = {0x1586, 0x1589};

// Callers must have checked DumraHw for null, and must check the result against kMdPorts before
// using it as a register index.
uint8_t MdPort(HWQ_ADAPTER_HANDLE handle) {
  return static_cast<uint8_t>(DumraHw(handle)->func_caps.mdio_port_num);
}

// Polls the command register until the busy bit is clear, `pause` between reads; `budget` is
// what is left of the polls the caller may make.
HWQ_STATUS MdWaitIdle(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t* budget,
                      void (*pause)(uint32_t), uint32_t amount) {
  // An exhausted budget returns a timeout without touching the register, which is how a second
  // cycle can fail at once after a slow first one. Each register read costs one poll, even a
  // failing one.
  while (*budget > 0) {
    --*budget;
    uint32_t value = 0;
    const HWQ_STATUS status = HwqReadMacRegister32(handle, reg, &value);
    if (status != HWQ_SUCCESS) return status;
    if ((value & kMdBusy) == 0) return HWQ_SUCCESS;
    pause(amount);
  }
  return HWQ_TIMEOUT_ERROR;
}

void MdMilliseconds(uint32_t ms) {
  HwqDelayMilliseconds(ms);
}
void MdMicroseconds(uint32_t us) {
  HwqDelayMicroseconds(us);
}

// A clause-45 access under way: its port, command register, address and device bits, and what
// is left of the polls both of its cycles share.
struct MdCycle45 {
  uint8_t port = 0;
  // At 10 us a poll, the address cycle and the data cycle together get about 10 ms.
  uint32_t command = 0, target = 0, budget = kMdClause45Polls;
};

// Bounds (1 and nothing written), then the address cycle.
HWQ_STATUS MdAddress45(HWQ_ADAPTER_HANDLE handle, uint32_t device, uint32_t reg, uint8_t phy,
                       HWQ_DEBUG_MASK mask, const char* bounds, const char* timeout,
                       MdCycle45* cycle) {
  if (reg > 0xFFFE || device > 0xFE) {
    HwqDebugPrint(mask, "%s", bounds);
    return static_cast<HWQ_STATUS>(1);
  }
  // 32 and above name no PHY (the search's "none found"); they would spill into the operation.
  if (phy >= kMdAddresses) return static_cast<HWQ_STATUS>(1);
  // The port is stored in the cycle so that the caller's data register and this command register
  // belong to the same port.
  cycle->port = MdPort(handle);
  if (cycle->port >= kMdPorts) return static_cast<HWQ_STATUS>(1);
  cycle->command = kMdCommand + 4 * cycle->port;
  // PHY 3 with device 1 gives 0x600000 | 0x10000 = 0x610000; the address cycle for register 2 is
  // then 0xC0610002. The caller reuses target for the second cycle, which must name the same PHY
  // and device.
  cycle->target = uint32_t{phy} << 21 | device << 16;
  const HWQ_STATUS status =
      HwqWriteMacRegister32(handle, cycle->command, kMdClause45Address | cycle->target | reg);
  if (status != HWQ_SUCCESS) return status;
  // A failed read of the command register is also reported as a timeout here.
  if (MdWaitIdle(handle, cycle->command, &cycle->budget, MdMicroseconds, 10) != HWQ_SUCCESS) {
    HwqDebugPrint(mask, "%s", timeout);
    return HWQ_TIMEOUT_ERROR;
  }
  return HWQ_SUCCESS;
}

// Matches the PCI device ID against the boards whose PHY type is forced to 19 and whose PHY record
// is filled on open.
bool MdIsOutsideFlashBoard(HWQ_ADAPTER_HANDLE handle) {
  for (uint16_t device : kMdOutsidePhyDevices)
    if (handle->DeviceId == device) return true;
  return false;
}

}  // namespace

extern "C" {

// Starts one read cycle on the adapter's own port, waits for idle and fetches the result. *Value
// is written only on success.
HWQ_STATUS _HwqDumraReadPhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint16_t* Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  const uint8_t port = MdPort(Handle);
  if (port >= kMdPorts) {
    HwqDebugPrint(kMdRead, "_HwqDumraReadPhyRegisterClause22: Port number out of boundaries <0;3>");
    return static_cast<HWQ_STATUS>(1);
  }
  // A register beyond the field would spill into the address and operation bits.
  if (Register >= kMdClause22Registers) return static_cast<HWQ_STATUS>(1);
  const uint32_t command = kMdCommand + 4 * port;
  HWQ_STATUS status = HwqWriteMacRegister32(Handle, command, kMdClause22Read | Register << 16);
  if (status != HWQ_SUCCESS) return status;
  uint32_t budget = kMdClause22Polls;
  // With 100 ms between 1000 polls, a cycle that stays busy blocks the caller for about 100
  // seconds.
  if (MdWaitIdle(Handle, command, &budget, MdMilliseconds, 100) != HWQ_SUCCESS) {
    HwqDebugPrint(kMdMacRegister, "_HwqDumraReadPhyRegisterClause22: failed to read MAC register");
    return HWQ_TIMEOUT_ERROR;
  }
  HwqDelayMilliseconds(5);
  uint32_t data = 0;
  status = HwqReadMacRegister32(Handle, kMdData + 4 * port, &data);
  // Read data arrives in the upper half of the data register, while writes place theirs in the
  // lower half.
  if (status == HWQ_SUCCESS) *Value = static_cast<uint16_t>(data >> 16);
  return status;
}

HWQ_STATUS _HwqDumraWritePhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                             uint16_t Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint8_t port = MdPort(Handle);
  if (port >= kMdPorts) {
    HwqDebugPrint(kMdWrite,
                  "_HwqDumraWritePhyRegisterClause22: Port number out of boundaries <0;3>");
    return static_cast<HWQ_STATUS>(1);
  }
  if (Register >= kMdClause22Registers) return static_cast<HWQ_STATUS>(1);
  // The value must be in the data register before the command is written, because the command
  // starts the cycle.
  HWQ_STATUS status = HwqWriteMacRegister32(Handle, kMdData + 4 * port, Value);
  if (status != HWQ_SUCCESS) return status;
  const uint32_t command = kMdCommand + 4 * port;
  // The port number goes into the bits from 21 up, where clause 45 puts the PHY address. Port 2
  // and register 4 give 0x54000000 | 0x400000 | 0x40000 = 0x54440000.
  status = HwqWriteMacRegister32(Handle, command,
                                 kMdClause22Write | uint32_t{port} << 21 | Register << 16);
  if (status != HWQ_SUCCESS) return status;
  uint32_t budget = kMdClause22Polls;
  // Polls 1 ms apart here, so the limit is about one second.
  if (MdWaitIdle(Handle, command, &budget, MdMilliseconds, 1) != HWQ_SUCCESS) {
    HwqDebugPrint(kMdMacRegister, "_HwqDumraWritePhyRegisterClause22: failed to read MAC register");
    return HWQ_TIMEOUT_ERROR;
  }
  return HWQ_SUCCESS;
}

// Sends the register number in an address cycle, then reads in a second cycle that carries only
// PHY and device.
HWQ_STATUS _HwqDumraReadPhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                            uint32_t Register, uint8_t PhyAddress,
                                            uint16_t* Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  MdCycle45 cycle;
  HWQ_STATUS status = MdAddress45(Handle, Device, Register, PhyAddress, kMdRead,
                                  "_HwqDumraReadPhyRegisterClause45: Register out of boundaries\n",
                                  "Failed to execute clause 45 'address' command", &cycle);
  if (status != HWQ_SUCCESS) return status;
  status = HwqWriteMacRegister32(Handle, cycle.command, kMdClause45Read | cycle.target);
  if (status != HWQ_SUCCESS) return status;
  // The wait's result is kept aside and the data register is read regardless, so *Value can be
  // overwritten on a call that returns a timeout. Callers must test the status before using it.
  const HWQ_STATUS waited = MdWaitIdle(Handle, cycle.command, &cycle.budget, MdMicroseconds, 10);
  uint32_t data = 0;
  status = HwqReadMacRegister32(Handle, kMdData + 4 * cycle.port, &data);
  if (status != HWQ_SUCCESS) return status;
  *Value = static_cast<uint16_t>(data >> 16);
  HwqDebugPrint(kMdRead, "_HwqDumraReadPhyRegisterClause45 returned value %d.\n", *Value);
  return waited == HWQ_SUCCESS ? HWQ_SUCCESS : HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqDumraWritePhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                             uint32_t Register, uint8_t PhyAddress,
                                             uint16_t Value) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  MdCycle45 cycle;
  HWQ_STATUS status = MdAddress45(Handle, Device, Register, PhyAddress, kMdWrite,
                                  "_HwqDumraWritePhyRegisterClause45: Register out of boundaries\n",
                                  "Failed to execute clause 45 'address' command\n", &cycle);
  if (status != HWQ_SUCCESS) return status;
  // Loaded between the two cycles: after the address cycle has finished and before the write
  // command that consumes it.
  status = HwqWriteMacRegister32(Handle, kMdData + 4 * cycle.port, Value);
  if (status != HWQ_SUCCESS) return status;
  status = HwqWriteMacRegister32(Handle, cycle.command, kMdClause45Write | cycle.target);
  if (status != HWQ_SUCCESS) return status;
  // Returns the wait's status as it is, so a register read error stays distinguishable from a
  // timeout, unlike in the address cycle.
  return MdWaitIdle(Handle, cycle.command, &cycle.budget, MdMicroseconds, 10);
}

// Takes the address from the firmware's word if it is not zero, otherwise counts the PHYs that
// answer on the bus. Success with *Address at 32 means that nobody suitable answered.
HWQ_STATUS _HwqDumraGetPhyAddressClause45(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort,
                                          uint8_t PhyIndex, uint32_t* Address) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  if (MdioPort >= kMdPorts || PhyIndex >= kMdIndexes) return static_cast<HWQ_STATUS>(1);
  uint32_t given = 0;
  // The word holds 5-bit fields, with index 0 in bits 5-9 and index 3 in bits 20-24. A word of
  // 0xC40 gives address 2 for index 0 and 3 for index 1.
  HWQ_STATUS status = HwqReadMacRegister32(Handle, kMdFirmwareAddresses + 4 * MdioPort, &given);
  if (status != HWQ_SUCCESS) return status;
  *Address = (given >> (5 * (PhyIndex + 1))) & 0x1F;
  // The whole word decides, not the field: if another field is set, an empty one yields address 0
  // with success.
  if (given != 0) return HWQ_SUCCESS;
  // No word from the firmware: the n-th PHY that answers on the bus is port n's.
  uint32_t responders = 0;
  // With PHYs at 3 and 7, MdioPort 0 gets 3 and MdioPort 1 gets 7. PhyIndex plays no part in the
  // probe, and the cycles themselves run on the adapter's own port.
  for (uint32_t address = 0; address < kMdAddresses; ++address) {
    *Address = address;
    uint16_t value = 0;
    status = _HwqDumraReadPhyRegisterClause45(Handle, 0, 0, static_cast<uint8_t>(address), &value);
    // A failed read ends the search with *Address at the address just tried, so it means nothing
    // without a success status.
    if (status != HWQ_SUCCESS) return status;
    // An undriven MDIO line reads as all ones, so 0xFFFF counts as no PHY at this address.
    if (value == 0xFFFF) continue;
    if (responders == MdioPort) return HWQ_SUCCESS;
    ++responders;
  }
  *Address = kMdAddresses;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetExternalPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort,
                                          uint8_t PhyIndex, uint32_t* Address) {
  const uint32_t type = Handle->ExternalPhyWords[0];
  // These types use clause 22 and need no address. *Address is left untouched, so callers set it
  // beforehand.
  if (type == 0 || type == 1 || type == 17 || type == 18) return HWQ_SUCCESS;
  // The same types that PsAccessOf sends to clause 45; the two lists have to change together.
  if ((type >= 2 && type <= 11) || (type >= 19 && type <= 26) || type == 30)
    return _HwqDumraGetPhyAddressClause45(Handle, MdioPort, PhyIndex, Address);
  HwqDebugPrint(kMdUnknownType, "_HwqDumraGetPhyAddress: unidentified phy type.\n");
  return static_cast<HWQ_STATUS>(1);
}

// Asks the firmware for link information first. If the admin queue can't be had or the query
// fails, each port is searched for a PHY address instead.
HWQ_STATUS _HwqDumraGetExternalPhyType(HWQ_ADAPTER_HANDLE Handle, uint32_t* Type) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Type == nullptr) return HWQ_INVALID_PARAMETER;
  bool reported = false;
  if (_HwqDumraAcquireToolsAdminQ(Handle) == HWQ_SUCCESS) {
    reported = dumra_aq_get_link_info(hw, true, nullptr, nullptr) == 0;
    (void)_HwqDumraReleaseToolsAdminQ(Handle);
  }
  // On the listed boards the fixed type 19 replaces the one in link_info, but still only after a
  // successful query.
  if (reported) {
    *Type = MdIsOutsideFlashBoard(Handle) ? kMdTypeOutsideFlash : hw->link_info.phy_type;
    return HWQ_SUCCESS;
  }
  *Type = kMdTypeNone;
  HWQ_STATUS status = HWQ_SUCCESS;
  // An error on one port does not end the search; the next port is tried and overwrites status.
  // The first usable address stops both loops.
  for (uint8_t port = 0; port < kMdPorts; ++port) {
    uint32_t address = kMdAddresses;
    for (uint8_t index = 0; index < kMdIndexes; ++index) {
      status = _HwqDumraGetPhyAddressClause45(Handle, port, index, &address);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kMdRead, "_HwqDumraGetExternalPhyType: Read PHY register failed.\n");
        break;
      }
      if (address < kMdAddresses) break;
    }
    // Only an answer from the bus counts as a PHY found, not the address a failed read tried.
    if (status == HWQ_SUCCESS && address < kMdAddresses) {
      *Type = kMdTypeOnMdio;
      break;
    }
  }
  // The status belongs to the last port tried, so an earlier port's error is lost if a later one
  // succeeds. Type 17 can therefore come with success.
  return status;
}

HWQ_STATUS _HwqDumraFillExternalPhyInfo(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t type = 0;
  HWQ_STATUS status = _HwqDumraGetExternalPhyType(Handle, &type);
  uint32_t found = 0;
  bool described = false;
  if (status == HWQ_SUCCESS) {
    // Must be stored before the address loop, because _HwqDumraGetExternalPhyAddress and the
    // register slots choose their path by this word.
    Handle->ExternalPhyWords[0] = type;
    const bool no_phy_mode = hw->func_caps.mdio_port_mode == kMdModeNoPhy;
    // In the no-PHY mode the loop is skipped, nothing is described and the record is cleared
    // below.
    for (uint8_t index = 0; !no_phy_mode && index < kMdIndexes; ++index) {
      uint32_t address = 0;
      status = _HwqDumraGetExternalPhyAddress(Handle, MdPort(Handle), index, &address);
      if (status != HWQ_SUCCESS) break;
      Handle->ExternalPhyAddresses[index] = address;
      // A search that found nobody ends at 32: that is no address.
      if (address < kMdAddresses) found |= address;
    }
    // found is only tested for being nonzero, so a PHY at address 0 alone does not count.
    if (status == HWQ_SUCCESS && found != 0 && !no_phy_mode) {
      // Bits 13-15 of the init flags name the PHY to start with; the table has four.
      const uint32_t index = (Handle->InitFlags >> 13) & 7;
      // The index must be set before the identifier is read, since that read goes to the current
      // PHY. Init flags 0x4000 select index 2; 0xA000 gives 5, which falls back to 0.
      Handle->ExternalPhyPort = static_cast<uint8_t>(index < kMdIndexes ? index : 0);
      uint32_t id = 0;
      // _HwqDumraGetPhyId reports success even when its reads fail, leaving id at 0. The test for
      // a nonzero id therefore decides whether a PHY is present.
      if (_HwqDumraGetPhyId(Handle, &id) == HWQ_SUCCESS) {
        Handle->ExternalPhyWords[1] = id;
        Handle->ExternalPhyPresent = 1;
        described = id != 0;
      }
    }
  }
  // Clears the address table but keeps the stored type. With entries at 0xFFFFFFFF,
  // _HwqDumraGetPhyAddress no longer searches, and clause-45 access gets 0xFF as its address,
  // which MdAddress45 refuses.
  if (!described) {
    Handle->ExternalPhyPresent = 0;
    for (uint32_t& address : Handle->ExternalPhyAddresses) address = 0xFFFFFFFFu;
  }
  // Success does not imply a PHY: callers have to look at ExternalPhyPresent too.
  return status;
}

// On boards not in the list this succeeds at once and leaves the adapter record as it was.
HWQ_STATUS _HwqDumraOpenExternalPhy(HWQ_ADAPTER_HANDLE Handle) {
  if (!MdIsOutsideFlashBoard(Handle)) return HWQ_SUCCESS;
  const HWQ_STATUS status = _HwqDumraFillExternalPhyInfo(Handle);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_DUMRA_TRACE_OPEN, "ERROR: Unable to retrieve external PHY information\n");
  return status;
}

// Sends one firmware command whose bits say what to stop; false for both clears them and gives
// everything back. The tools admin queue is held only around that command.
HWQ_STATUS _HwqDumraSetFwPhyAccess(HWQ_ADAPTER_HANDLE Handle, bool StopLinkManagement,
                                   bool StopPhyAccess) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(kMdHandOver, "Disabling/Enabling FW access to PHY via QJ.\n");
  const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
  if (acquired != HWQ_SUCCESS) return acquired;
  // (true, false) sends 0x10 and (false, false) sends 0. StopPhyAccess sends 0x30 whatever the
  // first flag says, so it always includes the link management bit.
  uint8_t value = StopLinkManagement ? 0x10 : 0;
  if (StopPhyAccess) value |= 0x30;
  const int32_t result = dumra_aq_cmd_0622(hw, value, nullptr);
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return result != 0 ? HWQ_AQ_COMMAND_FAILED : HWQ_SUCCESS;
}

}  // extern "C"
