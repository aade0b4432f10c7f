// Bus information, the LAN function number, and PCI-X and PCIe housekeeping of the generic MAC.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// PCI configuration words read here.
constexpr uint32_t kPciHeaderTypeWord = 0x0E;  // bit 7: multi-function device
constexpr uint16_t kPciHeaderMultiFunction = 0x0080;
constexpr uint32_t kPcixCommandHigh = 0xE6;  // requested maximum read byte count in bits 2-3
constexpr uint32_t kPcixStatusHigh = 0xEA;   // designed maximum read byte count in bits 5-6
constexpr uint16_t kPcixCommandMmrbcMask = 0x000C;
constexpr uint32_t kPcixCommandMmrbcShift = 2;
constexpr uint16_t kPcixStatusMmrbcMask = 0x0060;
constexpr uint32_t kPcixStatusMmrbcShift = 5;
// The PCIe link status register within the PCIe capability.
constexpr uint32_t kPcieLinkStatus = 0x12;
constexpr uint16_t kPcieLinkSpeedMask = 0x000F;
constexpr uint16_t kPcieLinkWidthMask = 0x03F0;
constexpr uint32_t kPcieLinkWidthShift = 4;

constexpr uint32_t kGcrNoSnoopMask = 0x3F;
// Together with the poll interval below this bounds the wait at 800 * 100 us, about 80 ms plus the
// register reads.
constexpr uint32_t kMasterDisablePolls = 800;
constexpr uint32_t kMasterDisablePollUs = 100;

// The hook is optional: without one, bus.func keeps whatever value it had before the bus query.
void SetLanId(sorvel_hw* hw) {
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

// Takes the function number from status bits 2-3, so the result is 0 to 3; a status of 0x08 gives
// function 2.
uint16_t FunctionFromStatus(sorvel_hw* hw) {
  return static_cast<uint16_t>((sorvel_read_reg(hw, SORVEL_STATUS) & SORVEL_STATUS_FUNC_MASK) >>
                               SORVEL_STATUS_FUNC_SHIFT);
}

}  // namespace

extern "C" {

// Decodes type, speed and width from a single status read, so the three describe the same moment.
// bus.type has to be settled first because it selects which speed field applies.
int32_t sorvel_get_bus_info_pci_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  sorvel_bus_info& bus = hw->bus;
  bus.type = (status & SORVEL_STATUS_PCIX_MODE) ? sorvel_bus_type_pcix : sorvel_bus_type_pci;
  if (bus.type == sorvel_bus_type_pci) {
    bus.speed = (status & SORVEL_STATUS_PCI66) ? sorvel_bus_speed_66 : sorvel_bus_speed_33;
  } else {
    // The two-bit PCI-X speed field sits just above the mode bit. A status of 0x6000 has bit 13
    // set (PCI-X) and 1 in bits 14-15, which gives 100.
    switch ((status >> SORVEL_STATUS_PCIX_SPEED_SHIFT) & 0x3) {
      case 0:
        bus.speed = sorvel_bus_speed_66;
        break;
      case 1:
        bus.speed = sorvel_bus_speed_100;
        break;
      case 2:
        bus.speed = sorvel_bus_speed_133;
        break;
      default:
        bus.speed = sorvel_bus_speed_reserved;
        break;
    }
  }
  bus.width = (status & SORVEL_STATUS_BUS64) ? sorvel_bus_width_64 : sorvel_bus_width_32;
  SetLanId(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_bus_info_pcie_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_bus_info& bus = hw->bus;
  // Set before the capability read, so the type is valid even when that read fails; the no-snoop
  // and master functions below do nothing unless they find this value.
  bus.type = sorvel_bus_type_pci_express;
  uint16_t link_status = 0;
  // A failed read is recorded as unknown speed and width rather than returned, and the LAN
  // function is still resolved. Callers therefore see success either way.
  if (sorvel_read_pcie_cap_reg(hw, kPcieLinkStatus, &link_status) != 0) {
    bus.speed = sorvel_bus_speed_unknown;
    bus.width = sorvel_bus_width_unknown;
  } else {
    switch (link_status & kPcieLinkSpeedMask) {
      case 1:
        bus.speed = sorvel_bus_speed_2500;
        break;
      case 2:
        bus.speed = sorvel_bus_speed_5000;
        break;
      default:
        bus.speed = sorvel_bus_speed_unknown;
        break;
    }
    // The lane count is stored by a plain cast, with no table in between, so the enum's values
    // have to match the field. A link status of 0x0042 gives speed code 2 (5000) and width 4.
    bus.width =
        static_cast<sorvel_bus_width>((link_status & kPcieLinkWidthMask) >> kPcieLinkWidthShift);
  }
  SetLanId(hw);
  return SORVEL_SUCCESS;
}

void sorvel_set_lan_id_multi_port_pcie(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->bus.func = FunctionFromStatus(hw);
}

void sorvel_set_lan_id_multi_port_pci(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The read's result is not checked; starting from 0 means a header that was not filled in counts
  // as single-function.
  uint16_t header = 0;
  sorvel_read_pci_cfg(hw, kPciHeaderTypeWord, &header);
  // The status field is consulted only when the device reports several functions; otherwise the
  // number is fixed at 0.
  hw->bus.func = (header & kPciHeaderMultiFunction) ? FunctionFromStatus(hw) : 0;
}

void sorvel_set_lan_id_single_port(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->bus.func = 0;
}

void sorvel_pcix_mmrbc_workaround_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Relies on bus.type, so the PCI bus query has to run before this.
  if (hw->bus.type != sorvel_bus_type_pcix) return;
  uint16_t command = 0;
  uint16_t status = 0;
  sorvel_read_pci_cfg(hw, kPcixCommandHigh, &command);
  sorvel_read_pci_cfg(hw, kPcixStatusHigh, &status);
  const uint16_t requested = (command & kPcixCommandMmrbcMask) >> kPcixCommandMmrbcShift;
  uint16_t designed = (status & kPcixStatusMmrbcMask) >> kPcixStatusMmrbcShift;
  // Both fields use the same code, where each step doubles the count: 0 is 512 bytes, 2 is 2048
  // and 3 is 4096.
  if (designed == 3) designed = 2;  // the largest count the MAC handles
  // The request is only ever lowered. With command 0x000C and status 0x0060, requested is 3 and
  // designed is capped to 2, so command becomes 0x0008; a request already at or below the limit
  // causes no write.
  if (requested > designed) {
    command = static_cast<uint16_t>((command & ~kPcixCommandMmrbcMask) |
                                    (designed << kPcixCommandMmrbcShift));
    sorvel_write_pci_cfg(hw, kPcixCommandHigh, &command);
  }
}

void sorvel_set_pcie_no_snoop_generic(sorvel_hw* hw, uint32_t no_snoop) {
  SORVEL_DEBUGFUNC();
  // Zero means "leave the register alone", not "clear the bits", so this call cannot be used to
  // turn all six off.
  if (hw->bus.type != sorvel_bus_type_pci_express || no_snoop == 0) return;
  const uint32_t gcr = sorvel_read_reg(hw, SORVEL_GCR);
  sorvel_write_reg(hw, SORVEL_GCR, (gcr & ~kGcrNoSnoopMask) | no_snoop);
}

int32_t sorvel_enable_pcie_master_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // On other buses there is nothing to enable, and that still counts as success.
  if (hw->bus.type == sorvel_bus_type_pci_express) {
    const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl & ~SORVEL_CTRL_GIO_MASTER_DISABLE);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_disable_pcie_master_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->bus.type != sorvel_bus_type_pci_express) return SORVEL_SUCCESS;
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  // Setting the bit is only a request; the loop below waits for the status bit to show that
  // mastering has ended.
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_GIO_MASTER_DISABLE);
  for (uint32_t poll = 0; poll < kMasterDisablePolls; ++poll) {
    // Checked before the delay, so a device that is already idle returns without waiting.
    if ((sorvel_read_reg(hw, SORVEL_STATUS) & SORVEL_STATUS_GIO_MASTER_ENABLE) == 0) {
      return SORVEL_SUCCESS;
    }
    HwqDelayMicroseconds(kMasterDisablePollUs);
  }
  SORVEL_DEBUGOUT("Master requests are pending.\n");
  // The disable bit stays set after a timeout; sorvel_enable_pcie_master_generic is what clears
  // it.
  return SORVEL_ERR_MASTER_REQUESTS_PENDING;
}

}  // extern "C"
