// The PCI-X 10 GbE family's small slots: register access through the mapped set or the I/O
// window, the access-mode switch, LED, PHY registers over clause-45 MDIO, units and interrupts,
// flow-control timer, flash window, FIFO reads, and fixed answers.
#include "vandu_module.h"

namespace {

// Performs small single operations on an adapter, on its hardware or on the records kept for it.
// The direct register functions reach the device through mapped memory or through an address and
// data port pair, and _HwqVanduSetRegisterAccessMode reinstalls the adapter's operations for one
// route or the other. Unit, interrupt, flash-write and FIFO functions go through the library's
// register calls instead of picking a route themselves. PHY and LED work passes through the Brask
// code and depends on the brask_hw record in the adapter's context, where the chosen PHY device is
// also kept.
constexpr uint32_t kSlotLastRegister = 0x1FFFF;
constexpr uint32_t kSlotIoAddressOffset = 0, kSlotIoDataOffset = 4;
constexpr uint32_t kSlotIcrLinkChange = 1u << 2;
constexpr uint32_t kSlotRctlStoreBadPackets = 1u << 2;
// The receive part takes the first 0x40000 bytes and the transmit part the remaining 0x8000.
constexpr uint32_t kSlotFifoBytes = 0x48000;
constexpr uint32_t kSlotRxFifoBytes = 0x40000;
// FIFO memory is seen one 0x1000-byte page at a time: a select register takes the page's start and
// a window shows its contents.
constexpr uint32_t kSlotFifoPage = 0x1000;
constexpr uint32_t kSlotRxFifoSelect = 0x4058, kSlotTxFifoSelect = 0x4060;
constexpr uint32_t kSlotRxFifoWindow = 0x5000, kSlotTxFifoWindow = 0x6000;
// These are complete register values, written as they stand and not merged with the current
// contents.
constexpr uint32_t kSlotFlashWriteEnable = 0x20, kSlotFlashWriteDisable = 0x10;

// The offset is in bytes and is not checked here; callers compare it with kSlotLastRegister first.
void* VanduRegister(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint8_t*>(handle->RegisterSetAddress) + offset;
}

// Read-modify-write of one bit through the library's register functions.
void VanduSetBit(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bit, bool on) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, reg, &value);
  // Only the named bit changes. With value 0x12 and bit 0x2, switching off writes 0x10 and
  // switching on writes 0x12 again.
  value = on ? (value | bit) : (value & ~bit);
  (void)HwqWriteMacRegister32(handle, reg, value);
}

}  // namespace

extern "C" {

// The handle is used without a check, so it must be valid and its register set mapped. Value is
// left untouched when an error is returned.
HWQ_STATUS _HwqVanduReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  // The limit is the last byte of the 0x20000-byte register set, so offset 0x20000 is the first
  // one refused.
  if (Offset > kSlotLastRegister) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = HwqReadRegister32(VanduRegister(Handle, Offset));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  if (Offset > kSlotLastRegister) return HWQ_INVALID_MAC_REGISTER;
  (void)HwqWriteRegister32(VanduRegister(Handle, Offset), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // A zero base means there is no I/O window to use, and port access would otherwise land on ports
  // 0 and 4.
  if (Handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if (Offset > kSlotLastRegister) return HWQ_INVALID_MAC_REGISTER;
  // Access takes two steps: the register's offset goes to the port at base, then the value is read
  // at base + 4. Another access slipping in between would change which register the data port
  // refers to.
  const uint16_t base = static_cast<uint16_t>(Handle->IoPortBase);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kSlotIoAddressOffset), Offset);
  *Value = HwqReadPort32(static_cast<uint16_t>(base + kSlotIoDataOffset));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value) {
  if (Handle->IoPortBase == 0) return HWQ_IO_FAILURE;
  if (Offset > kSlotLastRegister) return HWQ_INVALID_MAC_REGISTER;
  // The offset has to be written first, because it selects the register that receives the value
  // written to base + 4.
  const uint16_t base = static_cast<uint16_t>(Handle->IoPortBase);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kSlotIoAddressOffset), Offset);
  (void)HwqWritePort32(static_cast<uint16_t>(base + kSlotIoDataOffset), Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode, uint32_t) {
  // Mode 1 selects the I/O ports; every other value installs the operations with no access flag.
  // The last parameter is ignored.
  _HwqVanduInstallAdapterOperations(Handle, Mode == 1 ? HWQ_VANDU_INIT_IO_PORTS : 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  brask_hw* hw = VanduHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // As in the link check, the stopped flag is lowered around the shared call and then restored, so
  // the LED can be switched on a stopped adapter without changing its recorded state.
  const uint8_t stopped = hw->adapter_stopped;
  hw->adapter_stopped = 0;
  if (On)
    brask_turn_led_on(hw);
  else
    brask_turn_led_off(hw);
  hw->adapter_stopped = stopped;
  return HWQ_SUCCESS;
}

void* _HwqVanduGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  // The output is cleared before the handle is checked, so a bad handle gives the caller 0 and not
  // an old value.
  if (PhysicalAddress != nullptr) *PhysicalAddress = 0;
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return nullptr;
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->RegisterSetPhysicalAddress;
  return Handle->RegisterSetAddress;
}

uint64_t _HwqVanduGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle) {
  // Zero can mean either an invalid handle or an adapter without an I/O window.
  return HwqIsHandleValid(Handle, __FILE__, __LINE__) ? Handle->IoPortBase : 0;
}

uint32_t _HwqVanduGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  // 0xFFFFFFFF marks an invalid handle, as the function has no status to return.
  return _HwqVanduIsValid(Handle) ? VanduHw(Handle)->mdio_device : 0xFFFFFFFF;
}

HWQ_STATUS _HwqVanduGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId) {
  // A bad handle is reported as HWQ_INVALID_PARAMETER here, unlike in the PHY register functions
  // below.
  if (!_HwqVanduIsValid(Handle) || PhyId == nullptr) return HWQ_INVALID_PARAMETER;
  *PhyId = VanduHw(Handle)->phy_id;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The register number is cut to 16 bits for the MDIO call. Without this check 0x10001 would
  // silently reach register 1.
  if (Register > 0xFFFF || Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The device addressed is hw->mdio_device, so an earlier _HwqVanduSetPhySelection decides which
  // PHY device answers.
  brask_hw* hw = VanduHw(Handle);
  *Value = brask_mdio_read(hw, static_cast<uint16_t>(Register), 0, hw->mdio_device);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Register > 0xFFFF) return HWQ_INVALID_PARAMETER;
  brask_hw* hw = VanduHw(Handle);
  brask_mdio_write(hw, static_cast<uint16_t>(Register), 0, hw->mdio_device, Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Any non-zero Enable switches the unit on; the other transmit control bits are kept.
  VanduSetBit(Handle, BRASK_TCTL, BRASK_TCTL_EN, Enable != 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  VanduSetBit(Handle, BRASK_RCTL, BRASK_RCTL_EN, Enable != 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Enabling and disabling use two different registers, each written with all ones. An Enable
  // other than 0 or 1 writes neither and still returns success.
  if (Enable == 1) (void)HwqWriteMacRegister32(Handle, BRASK_IMS, 0xFFFFFFFF);
  if (Enable == 0) (void)HwqWriteMacRegister32(Handle, BRASK_IMC, 0xFFFFFFFF);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // The value is read from the device, whereas the setter below changes only the shared code's
  // record, so the two need not agree straight after a set.
  return HwqReadMacRegister32(Handle, BRASK_PAP, Value);
}

HWQ_STATUS _HwqVanduSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
  VanduHw(Handle)->fc_pause_time = static_cast<uint16_t>(Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduGetLinkCapabilities(HWQ_ADAPTER_HANDLE, uint32_t* Capabilities) {
  if (Capabilities != nullptr) *Capabilities = HWQ_VANDU_LINK_SPEED_10G;
  return HWQ_SUCCESS;
}

bool _HwqVanduIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  return (HwqReadMacRegister(Handle, BRASK_ICR) & kSlotIcrLinkChange) != 0;
}

HWQ_STATUS _HwqVanduGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Virtual, uint64_t* Physical) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Virtual == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_FLASH_INFO& flash = Handle->FlashInfo;
  // All three fields must be filled before the window counts as present. Virtual is required, but
  // Physical may be null.
  if (flash.FlashId == 0 || flash.PhysicalAddress == 0 || flash.MappedWindow == nullptr)
    return HWQ_FLASH_DOES_NOT_EXIST;
  *Virtual = flash.MappedWindow;
  if (Physical != nullptr) *Physical = flash.PhysicalAddress;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  return HwqWriteMacRegister32(Handle, BRASK_EECD, kSlotFlashWriteEnable);
}

HWQ_STATUS _HwqVanduFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  return HwqWriteMacRegister32(Handle, BRASK_EECD, kSlotFlashWriteDisable);
}

uint32_t _HwqVanduGetMediaType(HWQ_ADAPTER_HANDLE) {
  return 1;
}

HWQ_STATUS _HwqVanduSetPhySelection(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  brask_hw* hw = VanduHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Only these three device numbers are accepted. The choice is stored without touching the
  // hardware and takes effect with the next PHY register access.
  if (Kind != 1 && Kind != 3 && Kind != 4) return HWQ_INVALID_PARAMETER;
  hw->mdio_device = Kind;
  return HWQ_SUCCESS;
}

uint32_t _HwqVanduGetFifoSize(HWQ_ADAPTER_HANDLE) {
  return kSlotFifoBytes;
}

// Index counts 32-bit words across the receive part and then the transmit part. Index 0x10401 is
// byte 0x41004; less 0x40000 that is 0x1004 in the transmit part, so 0x1000 goes to the transmit
// select register and the word is read at 0x6004.
HWQ_STATUS _HwqVanduReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__) || Value == nullptr)
    return HWQ_INVALID_PARAMETER;
  // There are 0x12000 words, so 0x11FFF is the last index. Checking before the multiplication also
  // keeps Index * 4 from overflowing.
  if (Index >= kSlotFifoBytes / 4) return HWQ_INVALID_PARAMETER;
  uint32_t offset = Index * 4;
  uint32_t select = kSlotRxFifoSelect, window = kSlotRxFifoWindow;
  if (offset >= kSlotRxFifoBytes) {
    offset -= kSlotRxFifoBytes;
    select = kSlotTxFifoSelect;
    window = kSlotTxFifoWindow;
  }
  (void)HwqWriteMacRegister32(Handle, select, offset / kSlotFifoPage * kSlotFifoPage);
  // The page select above must come first, or the window would show whichever page was chosen
  // last.
  return HwqReadMacRegister32(Handle, window + offset % kSlotFifoPage, Value);
}

// Start and End are word indexes as _HwqVanduReadFifo32 takes them, with End excluded: receive is
// 0 to 0xFFFF and transmit 0x10000 to 0x11FFF.
HWQ_STATUS _HwqVanduGetFifoRegion(HWQ_ADAPTER_HANDLE, uint32_t Transmit, uint32_t* Start,
                                  uint32_t* End) {
  if (Start == nullptr || End == nullptr) return HWQ_INVALID_PARAMETER;
  *Start = Transmit ? 0x10000 : 0;
  *End = Transmit ? 0x12000 : 0x10000;
  return HWQ_SUCCESS;
}

uintptr_t _HwqVanduGetModuleIndex(HWQ_ADAPTER_HANDLE) {
  return 2;
}

HWQ_STATUS _HwqVanduSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Keep) {
  // Only Keep equal to 1 sets the bit; any other value clears it.
  VanduSetBit(Handle, BRASK_RCTL, kSlotRctlStoreBadPackets, Keep == 1);
  return HWQ_SUCCESS;
}

}  // extern "C"
