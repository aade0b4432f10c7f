// T104 MAC reset and start, and its media and link hooks.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"
#include "tarvo_t104.h"

namespace {

// Resets and starts the T104 and answers its media and link queries. The reset needs a successful
// stop first, and after the passes it sets the receive buffer and addresses even if a pass failed,
// returning that failure last. The link hooks mostly forward to shared copper PHY code.
constexpr uint32_t kRxPacketBuffer384k = 0x60000;
constexpr uint32_t kReducedDeviceResetWaitMs = 1000;
constexpr uint32_t kT104ResetSettleMs = 100;
constexpr uint32_t kFwStatusPhyThermalOk = 0x1;

}  // namespace

extern "C" {

int32_t tarvo_reset_hw_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_stop_adapter(hw);
  if (status != TARVO_SUCCESS) return status;
  tarvo_clear_tx_pending(hw);

  // The T104 always resets the whole device; `link_reset_only` governs other generations.
  status = tarvo_reset_mac_passes_ex(hw, __func__, "Reset polling failed to complete.\n\n",
                                     hw->mac.reduced_device ? kReducedDeviceResetWaitMs : 0,
                                     kT104ResetSettleMs, true);

  // Written after the passes so that the device reset cannot undo it.
  tarvo_write_reg(hw, TARVO_RXPBSIZE0, kRxPacketBuffer384k);

  tarvo_reset_addresses(hw);

  // The flag is only ever set here, so an earlier true value survives a reset that finds the bit
  // clear.
  if ((tarvo_read_reg(hw, tarvo_registers(hw)->fw_status_reg) & kFwStatusPhyThermalOk) != 0)
    hw->mac.phy_thermal_ok = true;
  return status;
}

int32_t tarvo_start_hw_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_start_hw_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  // Reached only when the generic start succeeded.
  return tarvo_clear_queue_settings_generic(hw);
}

uint32_t tarvo_get_media_type_T104(tarvo_hw*) {
  TARVO_DEBUGFUNC();
  return tarvo_media_copper;
}

int32_t tarvo_get_link_capabilities_T104(tarvo_hw* hw, uint32_t* speed, bool* autoneg) {
  TARVO_DEBUGFUNC();
  // The reduced device has fixed values and accepts null for either pointer. The function returns
  // success on both paths.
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
  return tarvo_copper_physical_layer(hw);
}

}  // extern "C"
