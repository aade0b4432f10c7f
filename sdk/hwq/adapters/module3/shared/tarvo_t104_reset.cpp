// T104 MAC reset and start, and its media and link hooks.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t104.h"

namespace {

constexpr uint32_t kRxPacketBuffer384k = 0x60000;
constexpr uint32_t kReducedDeviceResetWaitMs = 1000;
constexpr uint32_t kResetSettleMs = 100;
constexpr uint32_t kFwStatusPhyThermalOk = 0x1;

}  // namespace

extern "C" {

int32_t tarvo_reset_hw_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;
  tarvo_clear_tx_pending(hw);

  status = tarvo_reset_mac_passes(hw, __func__, "Reset polling failed to complete.\n\n",
                                  hw->mac.reduced_device ? kReducedDeviceResetWaitMs : 0,
                                  kResetSettleMs);

  tarvo_write_reg(hw, TARVO_RXPBSIZE0, kRxPacketBuffer384k);

  (void)tarvo_get_mac_addr(hw, hw->mac.permanent_addr);
  hw->mac.num_rar = 128;
  (void)tarvo_init_rx_addrs(hw);

  (void)tarvo_get_san_mac_addr(hw, hw->mac.san_addr);
  if (tarvo_validate_mac_addr(hw->mac.san_addr) == TARVO_SUCCESS) {
    const uint32_t index = hw->mac.num_rar - 1;
    (void)tarvo_set_rar(hw, index, hw->mac.san_addr, 0, TARVO_RAH_AV);
    hw->mac.san_mac_rar_index = static_cast<uint8_t>(index);
    hw->mac.num_rar -= 1;
  }
  (void)tarvo_get_wwn_prefix(hw, &hw->mac.wwn_node_prefix, &hw->mac.wwn_port_prefix);

  if ((tarvo_read_reg(hw, tarvo_registers(hw)->fw_status_reg) & kFwStatusPhyThermalOk) != 0)
    hw->mac.phy_thermal_ok = true;
  return status;
}

int32_t tarvo_start_hw_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_start_hw_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  return tarvo_clear_queue_settings_generic(hw);
}

uint32_t tarvo_get_media_type_T104(tarvo_hw*) {
  TARVO_DEBUGFUNC();
  return tarvo_media_copper;
}

int32_t tarvo_get_link_capabilities_T104(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  if (hw->mac.reduced_device) {
    if (speed != nullptr) *speed = TARVO_LINK_SPEED_1GB_FULL;
    if (autoneg != nullptr) *autoneg = false;
  } else {
    (void)tarvo_get_copper_link_capabilities_generic(hw, speed, autoneg);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_setup_mac_link_T104(tarvo_hw* hw, uint32_t speed, bool wait) {
  TARVO_DEBUGFUNC();
  return tarvo_setup_phy_link_speed(hw, speed, wait);
}

uint32_t tarvo_get_supported_physical_layer_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t ability = 0;
  if (TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, TARVO_MDIO_PHY_EXT_ABILITY,
                 TARVO_MDIO_MMD_PMA_PMD, &ability) != TARVO_SUCCESS)
    return 0;
  uint32_t layer = 0;
  if ((ability & TARVO_MDIO_PHY_10GBASET_ABILITY) != 0) layer |= TARVO_PHYSICAL_LAYER_10GBASE_T;
  if ((ability & TARVO_MDIO_PHY_1000BASET_ABILITY) != 0)
    layer |= TARVO_PHYSICAL_LAYER_1000BASE_T;
  if ((ability & TARVO_MDIO_PHY_100BASETX_ABILITY) != 0)
    layer |= TARVO_PHYSICAL_LAYER_100BASE_TX;
  return layer;
}

}  // extern "C"
