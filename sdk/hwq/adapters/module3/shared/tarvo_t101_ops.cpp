// The T101 installer and its PHY installer, and the generation's smaller MAC operations: media
// type, supported physical layer, LAN id, start with the PCIe completion time-out, relaxed
// ordering, packet-buffer sizing and receive enable.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t101.h"

namespace {

// Builds the generation's operation tables and holds the small operations they point to.
// tarvo_init_ops_t101 fills the tables from the generic installers and then overrides them; the
// PHY installer is only stored there as phy.init and runs later, from the reset, once the PHY can
// be identified. What it finds in phy.type then steers the media type, the physical layer and the
// link set-up slots. The start operation relies on the generic start having succeeded.
constexpr uint32_t kOpsRxQueueControl = 0x02200;    // + 4 per queue, 16 queues
constexpr uint32_t kOpsRxRelaxedOrdering = 0xA000;  // bits 13 and 15
constexpr uint32_t kOpsTxQueueControl = 0x07200;    // + 4 per queue, 16 queues
constexpr uint32_t kOpsTxRelaxedOrdering = 0x800;   // bit 11
constexpr uint32_t kOpsRelaxedOrderingQueues = 16;
constexpr uint32_t kOpsGcr = 0x11000;
constexpr uint32_t kOpsGcrTimeoutMask = 0xF000;  // bits 12-15
constexpr uint32_t kOpsGcrTimeout = 0x1000;
constexpr uint32_t kOpsGcrTimeoutResend = 0x10000;  // bit 16
constexpr uint32_t kOpsGcrCapVer2 = 0x40000;   // bit 18: the value is set in configuration space
constexpr uint16_t kOpsPcieTimeoutBits = 0x5;  // configuration word 0xC8 bits 0 and 2
constexpr uint32_t kOpsRxPbSize = 0x03C00;
constexpr uint32_t kOpsTxPbSize = 0x0CC00;
constexpr uint32_t kOpsPacketBuffers = 8;
constexpr uint32_t kOpsLinkModeMask = 0xE000;
constexpr uint32_t kOpsAutocKx4 = 0x80000000, kOpsAutocKx = 0x40000000;
constexpr uint32_t kOpsAutoc1gPmaMask = 0x200;   // bit 9
constexpr uint32_t kOpsAutoc10gPmaMask = 0x180;  // bits 7-8
constexpr uint16_t kOpsEepromPortBlockPointer = 6;
constexpr uint16_t kOpsPortBlockFlags = 5;

// Ports whose media type follows from the device id.
uint32_t T101MediaOfDevice(uint16_t device) {
  switch (device) {
    case 0x10B6:
    case 0x1508:
      return tarvo_media_backplane;
    case 0x10C6:
    case 0x10C7:
    case 0x10DB:
    case 0x10E1:
    case 0x10F1:
    case 0x10F4:
      return tarvo_media_fiber;
    case 0x10C8:
    case 0x150B:
      return tarvo_media_copper;
    case 0x10DD:
    case 0x10EC:
      return tarvo_media_cx4;
    default:
      return tarvo_media_unknown;
  }
}

// The relaxed-ordering enables of the first 16 queues set or cleared.
void T101SetRelaxedOrdering(tarvo_hw* hw, bool on) {
  // The 16-queue limit is what ends both loops with the installed sizes of 32 transmit and 64
  // receive queues; the queue maxima matter only if they are set lower.
  for (uint32_t q = 0; q < hw->mac.max_tx_queues && q < kOpsRelaxedOrderingQueues; ++q) {
    const uint32_t reg = kOpsTxQueueControl + 4 * q;
    const uint32_t value = tarvo_read_reg(hw, reg);
    tarvo_write_reg(hw, reg, on ? value | kOpsTxRelaxedOrdering : value & ~kOpsTxRelaxedOrdering);
  }
  for (uint32_t q = 0; q < hw->mac.max_rx_queues && q < kOpsRelaxedOrderingQueues; ++q) {
    const uint32_t reg = kOpsRxQueueControl + 4 * q;
    const uint32_t value = tarvo_read_reg(hw, reg);
    tarvo_write_reg(hw, reg, on ? value | kOpsRxRelaxedOrdering : value & ~kOpsRxRelaxedOrdering);
  }
}

}  // namespace

extern "C" {

int32_t tarvo_init_ops_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)tarvo_init_phy_ops_generic(hw);
  // The generic installers must run first, since they would otherwise overwrite the slots set
  // below. Their status is kept and returned at the end, so the T101 slots and sizes are filled in
  // even when it is an error.
  const int32_t status = tarvo_init_ops_generic(hw);

  tarvo_phy_operations& phy = hw->phy.ops;
  phy.init = tarvo_init_phy_ops_t101;
  phy.read_i2c_eeprom = tarvo_read_i2c_eeprom_t101;
  phy.read_i2c_sff8472 = tarvo_read_i2c_sff8472_t101;

  tarvo_mac_operations& mac = hw->mac.ops;
  mac.start_hw = tarvo_start_hw_t101;
  mac.enable_relaxed_ordering = tarvo_enable_relaxed_ordering_t101;
  // The choice is made once, here, so revision_id must already be filled in when the installer
  // runs.
  mac.reset_hw = hw->revision_id != 0 ? tarvo_reset_hw_t101 : tarvo_reset_hw_rev_0_t101;
  mac.get_media_type = tarvo_get_media_type_t101;
  mac.get_supported_physical_layer = tarvo_get_supported_physical_layer_t101;
  mac.read_analog_reg8 = tarvo_read_analog_reg8_t101;
  mac.write_analog_reg8 = tarvo_write_analog_reg8_t101;
  mac.set_lan_id = tarvo_set_lan_id_multi_port_pcie_t101;
  mac.enable_rx_dma = tarvo_enable_rx_dma_t101;
  mac.set_vmdq = tarvo_set_vmdq_t101;
  mac.clear_vmdq = tarvo_clear_vmdq_t101;
  mac.set_vfta = tarvo_set_vfta_t101;
  // Cleared slots mark operations this generation does not offer; calls through TARVO_CALL then
  // answer their empty value instead of reaching a generic routine.
  mac.set_vlvf = nullptr;
  mac.clear_vfta = tarvo_clear_vfta_t101;
  mac.fc_enable = tarvo_fc_enable_t101;
  mac.check_link = tarvo_check_mac_link_t101;
  mac.setup_link = tarvo_setup_mac_link_t101;
  mac.flap_tx_laser = nullptr;
  mac.get_link_capabilities = tarvo_get_link_capabilities_t101;
  mac.setup_rxpba = tarvo_set_rxpba_t101;
  mac.set_fw_drv_ver = nullptr;
  mac.get_rtrup2tc = nullptr;

  // These sizes bound other operations: num_rar is the limit for the pool calls, and 128 VLAN
  // words of 32 bits cover the 4096 VLAN ids that tarvo_clear_vfta_t101 wipes.
  hw->mac.mta_size = 128;
  hw->mac.vlan_table_size = 128;
  hw->mac.num_rar = 16;
  hw->mac.rx_pb_size_kb = 512;
  hw->mac.max_rx_queues = 64;
  hw->mac.max_tx_queues = 32;
  hw->mac.max_msix_vectors = tarvo_get_pcie_msix_count_generic(hw);
  return status;
}

// Identification comes first because both the media type and the switch below depend on phy.type.
// The result of identify is ignored: an unrecognised PHY falls to the default case and succeeds
// with the slots as they are.
int32_t tarvo_init_phy_ops_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);

  // Copper ports set the speed in the PHY, so the link slots installed for the MAC are replaced
  // here.
  if (tarvo_get_media_type(hw) == tarvo_media_copper) {
    hw->mac.ops.setup_link = tarvo_setup_copper_link_t101;
    hw->mac.ops.get_link_capabilities = tarvo_get_copper_link_capabilities_generic;
  }
  switch (hw->phy.type) {
    case tarvo_phy_tn:
      hw->phy.ops.setup_link = tarvo_setup_phy_link_tnx;
      hw->phy.ops.check_link = tarvo_check_phy_link_tnx;
      hw->phy.ops.get_firmware_version = tarvo_get_phy_firmware_version_tnx;
      break;
    case tarvo_phy_nl: {
      hw->phy.ops.reset = tarvo_reset_phy_nl;
      // An NL port is usable only with a module that is identified, of a known type and listed
      // with an initialisation sequence. The two offsets are fetched just to prove that the
      // sequence exists and are then dropped.
      const int32_t status = TARVO_CALL(hw, phy, identify_sfp, TARVO_NOT_IMPLEMENTED);
      if (status != TARVO_SUCCESS) return status;
      if (hw->phy.sfp_type == TARVO_SFP_TYPE_NOT_KNOWN) return TARVO_ERR_SFP_NOT_SUPPORTED;
      uint16_t list_offset = 0, data_offset = 0;
      if (tarvo_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset) != TARVO_SUCCESS)
        return TARVO_ERR_SFP_NOT_SUPPORTED;
      break;
    }
    default:
      break;
  }
  return TARVO_SUCCESS;
}

uint32_t tarvo_get_media_type_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // The PHY found on the board outranks the device id. Before identification, the copper device
  // ids still give copper through the table.
  if (hw->phy.type == tarvo_phy_tn || hw->phy.type == tarvo_phy_generic_copper)
    return tarvo_media_copper;
  return T101MediaOfDevice(hw->device_id);
}

uint32_t tarvo_get_supported_physical_layer_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  (void)TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);
  if (hw->phy.type == tarvo_phy_tn || hw->phy.type == tarvo_phy_generic_copper)
    return tarvo_copper_physical_layer(hw);

  // The layer is settled in three steps, each able to replace the one before: the link mode, then
  // the module behind an NL PHY, then fixed device ids. For device 0x10F4 the answer is therefore
  // 0x10, whatever the first two steps found.
  uint32_t layer = 0;
  switch (autoc & kOpsLinkModeMask) {
    case 0x0000:
    case 0x4000:
      layer = (autoc & kOpsAutoc1gPmaMask) != 0 ? TARVO_PHYSICAL_LAYER_1000BASE_KX
                                                : TARVO_PHYSICAL_LAYER_1000BASE_BX;
      break;
    case 0x2000:
      // Bits 7-8 pick the 10 Gb/s interface: 0x080 gives KX4 and 0x100 gives CX4, while 0x000 and
      // 0x180 report no layer.
      switch (autoc & kOpsAutoc10gPmaMask) {
        case 0x080:
          layer = TARVO_PHYSICAL_LAYER_10GBASE_KX4;
          break;
        case 0x100:
          layer = TARVO_PHYSICAL_LAYER_10GBASE_CX4;
          break;
        default:
          layer = 0;
          break;
      }
      break;
    case 0x8000:
    case 0xC000:
      // Backplane autonegotiation can offer both speeds, so the layers are combined here instead
      // of chosen.
      if ((autoc & kOpsAutocKx) != 0) layer |= TARVO_PHYSICAL_LAYER_1000BASE_KX;
      if ((autoc & kOpsAutocKx4) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_KX4;
      break;
    default:
      break;
  }

  // With an NL PHY the module decides, so the layer from the link mode is discarded, even for a
  // module of another type, which gives 0.
  if (hw->phy.type == tarvo_phy_nl) {
    (void)TARVO_CALL(hw, phy, identify_sfp, TARVO_NOT_IMPLEMENTED);
    switch (hw->phy.sfp_type) {
      case 0:
        layer = 0x8;  // passive cable
        break;
      case 1:
        layer = 0x40;  // short reach
        break;
      case 2:
        layer = 0x10;  // long reach
        break;
      default:
        layer = 0;
        break;
    }
  }
  switch (hw->device_id) {
    case 0x10C6:
    case 0x10C7:
    case 0x10E1:
      layer = 0x40;
      break;
    case 0x10F1:
      layer = 0x8;
      break;
    case 0x10F4:
      layer = 0x10;
      break;
    default:
      break;
  }
  return layer;
}

void tarvo_set_lan_id_multi_port_pcie_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // This has to come first, as the correction below overwrites the function number it sets.
  tarvo_set_lan_id_multi_port_pcie(hw);
  // A board whose port block says both ports sit on one function's wires numbers it 0.
  uint16_t pointer = 0;
  (void)tarvo_read_eeprom(hw, kOpsEepromPortBlockPointer, &pointer);
  // 0 and 0xFFFF mean that there is no port block. As pointer starts at 0, a read that fills in
  // nothing also ends here.
  if (pointer == 0 || pointer == 0xFFFF) return;
  uint16_t flags = 0;
  (void)tarvo_read_eeprom(hw, static_cast<uint16_t>(pointer + kOpsPortBlockFlags), &flags);
  // Bit 1 must be set with bits 0 and 3 clear: flags of 0x2 or 0x6 force function 0, while 0x3 or
  // 0xA keep the number already set.
  if ((flags & 0x2) != 0 && (flags & 0x9) == 0) hw->bus.func = 0;
}

int32_t tarvo_start_hw_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_start_hw_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  // Each start turns relaxed ordering off, so a caller that wants it must call
  // tarvo_enable_relaxed_ordering_t101 after the start.
  T101SetRelaxedOrdering(hw, false);
  tarvo_set_pcie_completion_timeout_t101(hw);
  return TARVO_SUCCESS;
}

void tarvo_enable_relaxed_ordering_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  T101SetRelaxedOrdering(hw, true);
}

void tarvo_set_pcie_completion_timeout_t101(tarvo_hw* hw) {
  uint32_t gcr = tarvo_read_reg(hw, kOpsGcr);
  // A time-out already present in bits 12-15 is kept. Otherwise bit 18 decides where the value
  // goes: 0x10000 is written back as 0x1000, while 0x50000 is written back as 0x40000 with bits 0
  // and 2 set in the configuration word. The resend bit is cleared in every case.
  if ((gcr & kOpsGcrTimeoutMask) == 0) {
    if ((gcr & kOpsGcrCapVer2) == 0) {
      gcr |= kOpsGcrTimeout;
    } else {
      const uint16_t control = tarvo_read_pci_cfg_word(hw, TARVO_PCI_DEVICE_CONTROL2);
      tarvo_write_pci_cfg_word(hw, TARVO_PCI_DEVICE_CONTROL2, control | kOpsPcieTimeoutBits);
    }
  }
  tarvo_write_reg(hw, kOpsGcr, gcr & ~kOpsGcrTimeoutResend);
}

// A buffer count of 0 writes nothing; any other count programs all eight buffers. The headroom is
// not used.
void tarvo_set_rxpba_t101(tarvo_hw* hw, int32_t buffers, uint32_t, int32_t strategy) {
  if (buffers == 0) return;
  for (uint32_t i = 0; i < kOpsPacketBuffers; ++i) {
    uint32_t size = 0x10000;
    // Both layouts add up to 0x80000, the 512 KB in rx_pb_size_kb: eight buffers of 64 KB, or four
    // of 80 KB and four of 48 KB. A change to one size must be balanced by the others.
    if (strategy == 1) size = i < 4 ? 0x14000 : 0xC000;
    tarvo_write_reg(hw, kOpsRxPbSize + 4 * i, size);
  }
  for (uint32_t i = 0; i < kOpsPacketBuffers; ++i)
    tarvo_write_reg(hw, kOpsTxPbSize + 4 * i, 0xA000);
}

// No preparation is needed around the write on this generation, so the caller's value goes to the
// register as it is.
int32_t tarvo_enable_rx_dma_t101(tarvo_hw* hw, uint32_t rxctrl) {
  TARVO_DEBUGFUNC();
  tarvo_write_reg(hw, TARVO_RXCTRL, rxctrl);
  return TARVO_SUCCESS;
}

}  // extern "C"
