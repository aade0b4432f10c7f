// The T106EM installer, media and PHY by device, the PHY installer, link capabilities, the
// physical layer, the hardware reset and the semaphore wrapper that switches the I2C path of
// the second port.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t104.h"
#include "tarvo_t106.h"

namespace {

constexpr uint32_t kEmPins = 0x00020;
// tarvo_setup_sfp_pins_T106em clears this same bit, so the mux starts in the off position.
constexpr uint32_t kEmI2cMuxBit = 0x2;              // pin 1 of LAN id 1
constexpr uint32_t kEmI2cMasks = 0x0800 | 0x1000;  // masks that use the shared I2C path
// Contains both I2C bits of kEmI2cMasks, so taking it also switches the mux, and the two bits of
// the sideband semaphore, so SFP bus work and sideband commands exclude each other.
constexpr uint32_t kEmSfpSemaphore = 0x1806;
constexpr uint32_t kEmResetSettleMs = 50;
constexpr uint32_t kEmCopperLedCtl = 0x4240;

// Asks through the slot rather than the stored phy.media_type, so it works before the PHY has been
// identified.
bool EmFiber(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_media_type, tarvo_media_unknown) == tarvo_media_fiber;
}
bool EmCopper(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, get_media_type, tarvo_media_unknown) == tarvo_media_copper;
}

// Points the I2C path at the second port, or back. LAN id 0 needs no switching and returns at
// once. The flush pushes the write out to the device before the caller goes on to use the bus.
void EmSetMux(tarvo_hw* hw, bool on) {
  if (hw->bus.lan_id != 1) return;
  uint32_t pins = tarvo_read_reg(hw, kEmPins);
  pins = on ? pins | kEmI2cMuxBit : pins & ~kEmI2cMuxBit;
  tarvo_write_reg(hw, kEmPins, pins);
  tarvo_write_flush(hw);
}

}  // namespace

extern "C" {

// Starts from the plain T106 tables, then empties the slots this device does not support and
// replaces those that work differently. The base installer must run first, or it would undo the
// changes; its status is returned at the end without stopping the overrides.
int32_t tarvo_init_ops_T106EM(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_init_ops_T106(hw);

  tarvo_mac_operations& mac = hw->mac.ops;
  // An empty slot marks an operation as absent. Code must reach these through TARVO_CALL or
  // TARVO_RUN, or test the pointer, and not call them directly.
  mac.get_thermal_sensor_data = nullptr;
  mac.init_thermal_sensor_thresh = nullptr;
  mac.bypass_rw = nullptr;
  mac.bypass_valid_rd = nullptr;
  mac.bypass_set = nullptr;
  mac.bypass_rd_eep = nullptr;
  mac.get_san_mac_addr = nullptr;
  mac.set_san_mac_addr = nullptr;
  mac.get_wwn_prefix = nullptr;
  mac.get_fcoe_boot_status = nullptr;
  mac.disable_sec_rx_path = nullptr;
  mac.enable_sec_rx_path = nullptr;
  mac.prot_autoc_read = nullptr;
  mac.prot_autoc_write = nullptr;
  hw->mac.phy_thermal_ok = false;
  hw->bus.type = tarvo_bus_type_internal;

  mac.get_bus_info = tarvo_get_bus_info_T106em;
  mac.read_sideband_reg = tarvo_read_qsbf_sb_reg_t106;
  mac.write_sideband_reg = tarvo_write_qsbf_sb_reg_t106;
  // Must be in place before EmCopper is used below, because that helper asks this slot which flow
  // control and PHY power functions to keep.
  mac.get_media_type = tarvo_get_media_type_T106em;
  mac.setup_sfp = tarvo_setup_sfp_modules_T106em;
  mac.get_link_capabilities = tarvo_get_link_capabilities_T106em;
  mac.reset_hw = tarvo_reset_hw_T106em;
  mac.get_supported_physical_layer = tarvo_get_supported_physical_layer_T106em;
  // Copper ports use the generic flow control; the rest use the sideband version, which writes
  // registers only on 0x15AB.
  mac.setup_fc = EmCopper(hw) ? tarvo_setup_fc_generic : tarvo_setup_fc_T106em;
  mac.acquire_swfw_sync = tarvo_acquire_swfw_sync_T106em;
  mac.release_swfw_sync = tarvo_release_swfw_sync_T106em;
  if (hw->device_id != 0x15AB) mac.setup_eee = nullptr;

  tarvo_phy_operations& phy = hw->phy.ops;
  phy.init = tarvo_init_phy_ops_T106em;
  phy.identify = tarvo_identify_phy_T106em;
  if (!EmCopper(hw)) phy.set_phy_power = nullptr;

  // The flag makes tarvo_get_link_capabilities_T106em report 1G without autonegotiation, whatever
  // the PHY or module.
  if (hw->device_id == 0xF0C7 || hw->device_id == 0xF0C9) hw->mac.reduced_device = true;

  tarvo_eeprom_operations& eeprom = hw->eeprom.ops;
  // Only the parameter set-up is shared with the T104; the word and buffer accesses go through the
  // host interface functions of the T106.
  eeprom.init_params = tarvo_init_eeprom_params_T104;
  eeprom.read = tarvo_read_ee_hostif_T106;
  eeprom.read_buffer = tarvo_read_ee_hostif_buffer_T106;
  eeprom.write = tarvo_write_ee_hostif_T106;
  eeprom.write_buffer = tarvo_write_ee_hostif_buffer_T106;
  eeprom.validate_checksum = tarvo_validate_eeprom_checksum_T106;
  eeprom.update_checksum = tarvo_update_eeprom_checksum_T106;
  eeprom.calc_checksum = tarvo_calc_eeprom_checksum_T106;

  // The copper device's LEDs are driven by its PHY.
  if (hw->device_id == 0x15AD) {
    mac.led_on = tarvo_led_on_t_T106em;
    mac.led_off = tarvo_led_off_t_T106em;
  }
  return status;
}

// Decides from the device id alone, without touching the hardware, so it can be called during
// installation, before the LAN id or PHY type is known.
uint32_t tarvo_get_media_type_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  switch (hw->device_id) {
    case 0x15A7:
    case 0x15AA:
    case 0x15AB:
      return tarvo_media_backplane;
    case 0x15AC:
      return tarvo_media_fiber;
    case 0x15AD:
    case 0x15AE:
      return tarvo_media_copper;
    default:
      return tarvo_media_unknown;
  }
}

// Prepares the module pins of this port in one register write. Bits 8 and 16 are cleared on both
// ports; LAN id 1 also clears bits 1 and 17 and sets bit 9. From 0x00030303, port 0 ends at
// 0x00020203 and port 1 at 0x00000201. The LAN id must already be set.
void tarvo_setup_sfp_pins_T106em(tarvo_hw* hw) {
  uint32_t pins = tarvo_read_reg(hw, kEmPins);
  if (hw->bus.lan_id == 1) pins = (pins & ~((1u << 1) | (1u << 17))) | (1u << 9);
  pins &= ~((1u << 8) | (1u << 16));
  tarvo_write_reg(hw, kEmPins, pins);
  tarvo_write_flush(hw);
}

// Backplane types follow from the device id; copper and SFP ports are probed. An unlisted device
// returns success and keeps the PHY type it had.
int32_t tarvo_identify_phy_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  switch (hw->device_id) {
    case 0x15A7:
    case 0x15AB:
      hw->phy.type = tarvo_phy_backplane_kr;
      return TARVO_SUCCESS;
    case 0x15AA:
      hw->phy.type = tarvo_phy_backplane_kx4;
      return TARVO_SUCCESS;
    case 0x15AC:
      // The retimer check locks with this mask and uses the I2C path behind these pins, so both
      // are set before it. The check returns nothing, and module identification goes ahead even if
      // the retimer never answered properly.
      hw->phy.semaphore_mask = kEmSfpSemaphore;
      tarvo_setup_sfp_pins_T106em(hw);
      tarvo_check_cs4227(hw);
      return tarvo_identify_module_generic(hw);
    case 0x15AD:
    case 0x15AE:
      return tarvo_identify_phy_generic(hw);
    default:
      return TARVO_SUCCESS;
  }
}

// Finds out what PHY the port has and fills the PHY and link slots to match. tarvo_reset_hw_T106em
// calls it on each reset, so it must give the same result when repeated.
int32_t tarvo_init_phy_ops_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // Comes first because the pin set-up, the I2C mux and the port-relative sideband addresses
  // depend on the LAN id.
  TARVO_RUN(hw, mac, set_lan_id);
  tarvo_phy_operations& phy = hw->phy.ops;
  if (EmFiber(hw)) {
    hw->phy.semaphore_mask = kEmSfpSemaphore;
    tarvo_setup_sfp_pins_T106em(hw);
    // Kept in the hw structure because the link set-up functions test it later to decide whether
    // the internal link is theirs to program.
    hw->phy.ext_if_select = tarvo_read_reg(hw, TARVO_EXT_IF_SELECT);
    if ((hw->phy.ext_if_select & TARVO_EXT_IF_FW_MANAGED) != 0)
      (void)tarvo_setup_kr_speed_T106em(hw, TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL);
    phy.identify_sfp = tarvo_identify_sfp_module_T106em;
  }
  int32_t status = TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);
  // Runs even if identification failed, so the link slots fit the media in that case too.
  tarvo_init_mac_link_ops_T106em(hw);
  // A port with a known module type has no PHY to reset. The switch below may fill the slot again,
  // but only for an outside 10GBASE-T PHY.
  if (hw->phy.sfp_type != TARVO_SFP_TYPE_NOT_KNOWN) phy.reset = nullptr;

  switch (hw->phy.type) {
    case tarvo_phy_backplane_kr:
    case tarvo_phy_backplane_kx4:
      phy.setup_link = hw->phy.type == tarvo_phy_backplane_kr ? tarvo_setup_kr_T106em
                                                              : tarvo_setup_kx4_T106em;
      phy.read_reg = tarvo_read_phy_reg_stub_T106em;
      phy.write_reg = tarvo_write_phy_reg_stub_T106em;
      break;
    case tarvo_phy_ext_10gbase_t:
      hw->phy.ext_if_select = tarvo_read_reg(hw, TARVO_EXT_IF_SELECT);
      // With a firmware-managed interface the internal link negotiates as KR at both speeds.
      // Without it, the driver makes the internal link follow the PHY, and the alarm handler uses
      // the slot filled here.
      if ((hw->phy.ext_if_select & TARVO_EXT_IF_FW_MANAGED) != 0)
        status =
            tarvo_setup_kr_speed_T106em(hw, TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL);
      else
        phy.setup_internal_link = tarvo_setup_internal_phy_T106EM;
      // The low-power entry is offered only when status bit 6 is clear; the function tests the
      // same bit again when called.
      if ((tarvo_read_reg(hw, TARVO_T106_STATUS2) & 0x40) == 0)
        phy.enter_lplu = tarvo_enter_low_power_T106em;
      phy.handle_lasi = tarvo_handle_phy_alarm_T106em;
      phy.reset = tarvo_reset_phy_t_T106em;
      break;
    default:
      break;
  }
  return status;
}

// Chooses the link functions by media. On fiber, the multispeed function is the outer entry and
// setup_mac_link does the work for a single speed; the laser slots are emptied. Backplane ports
// keep what the base installer gave them.
void tarvo_init_mac_link_ops_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_mac_operations& mac = hw->mac.ops;
  const uint32_t media = TARVO_CALL(hw, mac, get_media_type, tarvo_media_unknown);
  if (media == tarvo_media_fiber) {
    mac.disable_tx_laser = nullptr;
    mac.enable_tx_laser = nullptr;
    mac.flap_tx_laser = nullptr;
    mac.setup_link = tarvo_setup_mac_link_multispeed_fiber;
    mac.setup_mac_link = tarvo_setup_mac_link_sfp_T106em;
    mac.set_rate_select_speed = tarvo_set_soft_rate_select_speed;
  } else if (media == tarvo_media_copper) {
    mac.setup_link = tarvo_setup_mac_link_t_T106em;
    mac.check_link = tarvo_check_link_t_T106em;
  }
}

// Answers from state filled in by earlier identification and reads no register, so the PHY must
// have been identified first. Either output pointer may be null.
int32_t tarvo_get_link_capabilities_T106em(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  uint32_t value;
  bool an;
  if (hw->mac.reduced_device) {
    value = TARVO_LINK_SPEED_1GB_FULL;
    an = false;
  } else if (hw->phy.media_type == tarvo_media_fiber) {
    an = false;
    // Module types 11-14 are limited to 1G, and this is tested before multispeed_fiber: type 12
    // gives 1G even when that flag is set.
    if (hw->phy.sfp_type >= 11 && hw->phy.sfp_type <= 14)
      value = TARVO_LINK_SPEED_1GB_FULL;
    else if (hw->phy.multispeed_fiber)
      value = TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL;
    else
      value = TARVO_LINK_SPEED_10GB_FULL;
  } else {
    value = TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL;
    if (hw->phy.type == tarvo_phy_backplane_kx4) value |= TARVO_LINK_SPEED_2_5GB_FULL;
    an = true;
  }
  if (speed != nullptr) *speed = value;
  if (autoneg != nullptr) *autoneg = an;
  return TARVO_SUCCESS;
}

// Identifies the PHY again first, so a module changed since the last call is taken into account.
uint32_t tarvo_get_supported_physical_layer_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  (void)TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);
  uint32_t layer = 0;
  switch (hw->phy.type) {
    case tarvo_phy_backplane_kr:
      layer = TARVO_PHYSICAL_LAYER_10GBASE_KR | TARVO_PHYSICAL_LAYER_1000BASE_KX;
      break;
    case tarvo_phy_backplane_kx4:
      layer = TARVO_PHYSICAL_LAYER_10GBASE_KX4 | TARVO_PHYSICAL_LAYER_1000BASE_KX;
      break;
    case tarvo_phy_ext_10gbase_t: {
      // Starts at zero, so a failed read that stores nothing reports no copper layer rather than a
      // random one.
      uint16_t ability = 0;
      (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, TARVO_MDIO_PHY_EXT_ABILITY,
                       TARVO_MDIO_MMD_PMA_PMD, &ability);
      if ((ability & TARVO_MDIO_PHY_10GBASET_ABILITY) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_T;
      if ((ability & TARVO_MDIO_PHY_1000BASET_ABILITY) != 0)
        layer |= TARVO_PHYSICAL_LAYER_1000BASE_T;
      break;
    }
    default:
      break;
  }
  // On fiber the layer depends on the module, so this answer replaces whatever the PHY type gave
  // above.
  if (hw->phy.media_type == tarvo_media_fiber)
    layer = tarvo_get_supported_phy_sfp_layer_generic(hw);
  return layer;
}

// Quiets the adapter, prepares the PHY or module, then resets the MAC and rebuilds what must be
// set again. An error from the PHY or module step does not stop the MAC reset; it is kept and
// returned at the end unless the MAC reset fails as well.
int32_t tarvo_reset_hw_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;
  tarvo_clear_tx_pending(hw);

  status = TARVO_CALL(hw, phy, init, TARVO_NOT_IMPLEMENTED);
  // The PHY type is known only after init has run. A failed fix-up ends the reset here, before the
  // MAC is touched.
  if (hw->phy.type == tarvo_phy_ext_10gbase_t) {
    const int32_t fixed = tarvo_check_ext_phy_state_T106em(hw);
    if (fixed != TARVO_SUCCESS) return fixed;
  }
  // The flag is cleared even if the set-up fails, so one request leads to one attempt. The set-up
  // empties the PHY reset slot, which must happen before the reset two lines below.
  if (hw->phy.sfp_setup_needed) {
    status = TARVO_CALL(hw, mac, setup_sfp, TARVO_NOT_IMPLEMENTED);
    hw->phy.sfp_setup_needed = false;
  }
  if (!hw->phy.reset_disable) TARVO_RUN(hw, phy, reset);

  const int32_t reset = tarvo_reset_mac_passes(hw, __func__, "Reset polling failed to complete.\n",
                                               0, kEmResetSettleMs);
  // A failed MAC reset outranks an earlier PHY or module error.
  if (reset != TARVO_SUCCESS) status = reset;

  (void)tarvo_get_mac_addr(hw, hw->mac.permanent_addr);
  // The number of receive address entries has to be known before they are initialised on the next
  // line.
  hw->mac.num_rar = 128;
  (void)tarvo_init_rx_addrs(hw);

  if (hw->device_id == 0x15AD)
    tarvo_write_reg(hw, kEmCopperLedCtl, tarvo_read_reg(hw, kEmCopperLedCtl) & ~(1u << 16));
  // The pins were first set before the MAC reset, so they are set once more after it.
  if (hw->device_id == 0x15AC) tarvo_setup_sfp_pins_T106em(hw);
  return status;
}

// Takes the semaphore and, for masks with an I2C bit, switches the bus to this port. The switch
// waits for the lock, so a port that failed to get it cannot move the bus away from the holder.
int32_t tarvo_acquire_swfw_sync_T106em(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_acquire_swfw_sync_T104(hw, mask);
  if (status == TARVO_SUCCESS && (mask & kEmI2cMasks) != 0) EmSetMux(hw, true);
  return status;
}

void tarvo_release_swfw_sync_T106em(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  // The mux goes back while the semaphore is still held; after the release, the other port may
  // already be using the bus.
  if ((mask & kEmI2cMasks) != 0) EmSetMux(hw, false);
  tarvo_release_swfw_sync_T104(hw, mask);
}

}  // extern "C"
