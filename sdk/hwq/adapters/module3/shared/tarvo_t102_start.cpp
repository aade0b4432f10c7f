// T102 start (with the revision-0 variant) and receive-DMA enable.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t102.h"

namespace {
// Brings the MAC into service after a reset and switches receive DMA. The ordinary start relies on
// the generic start and queue clearing and stops at the first failure. The revision-0 start does
// the steps itself, drops the results of its helpers and returns success.
constexpr uint32_t kTxControlWord = 0x02F08;
constexpr uint16_t kDeviceControl2Rev0Bits = 0x0005;  // bits 0 and 2
}  // namespace

extern "C" {

int32_t tarvo_start_hw_t102(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = tarvo_start_hw_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  status = tarvo_clear_queue_settings_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  // Set only once both steps above have succeeded.
  hw->mac.laser_flap_pending = true;
  return TARVO_SUCCESS;
}

int32_t tarvo_start_hw_rev_0_t102(tarvo_hw* hw) {
  hw->phy.media_type = tarvo_get_media_type(hw);
  (void)TARVO_CALL(hw, phy, identify, TARVO_NOT_IMPLEMENTED);
  (void)tarvo_init_rx_addrs(hw);
  (void)tarvo_clear_vfta(hw);
  (void)tarvo_clear_hw_cntrs(hw);
  tarvo_write_reg(hw, TARVO_CTRL_EXT, tarvo_read_reg(hw, TARVO_CTRL_EXT) | TARVO_CTRL_EXT_STARTED);
  tarvo_write_flush(hw);
  tarvo_write_reg(hw, kTxControlWord, 0);
  tarvo_write_flush(hw);
  // The queue index is written before the rate, so each zero goes to the queue just selected.
  for (uint32_t i = 0; i < hw->mac.max_tx_queues; ++i) {
    tarvo_write_reg(hw, TARVO_TXQ_SELECT, i);
    tarvo_write_reg(hw, TARVO_TXQ_RATE, 0);
  }
  tarvo_write_flush(hw);
  tarvo_write_pci_cfg_word(
      hw, TARVO_PCI_DEVICE_CONTROL2,
      static_cast<uint16_t>(tarvo_read_pci_cfg_word(hw, TARVO_PCI_DEVICE_CONTROL2) |
                            kDeviceControl2Rev0Bits));
  hw->adapter_stopped = false;
  return TARVO_SUCCESS;
}

int32_t tarvo_enable_rx_dma_t102(tarvo_hw* hw, uint32_t rxctrl) {
  TARVO_DEBUGFUNC();
  (void)tarvo_disable_sec_rx_path(hw);
  // Only the RXEN bit of rxctrl is looked at. The switch is made between disabling and enabling
  // the security receive path, so that order must stay.
  if ((rxctrl & TARVO_RXCTRL_RXEN) != 0) {
    tarvo_enable_rx(hw);
  } else {
    tarvo_disable_rx(hw);
  }
  (void)tarvo_enable_sec_rx_path(hw);
  return TARVO_SUCCESS;
}

}  // extern "C"
