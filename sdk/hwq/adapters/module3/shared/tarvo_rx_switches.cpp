// The receive-path switches used around receive set-up: the receive security path and the
// receiver enable, with the bit of register 0x8220 that follows the receiver.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kSecurityPolls = 40;
constexpr uint32_t kSecurityPollUs = 1000;
constexpr uint32_t kRxSwitchBit = 0x00000001;
}  // namespace

extern "C" {

// Sets the disable bit, then polls the status register up to 40 times with a 1000 us wait after
// each miss, so the delays add up to at most 40 ms. A timeout is only logged: the caller gets
// TARVO_SUCCESS either way and cannot tell from the result whether the path reported ready.
int32_t tarvo_disable_sec_rx_path_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_write_reg(hw, TARVO_SECRXCTRL,
                  tarvo_read_reg(hw, TARVO_SECRXCTRL) | TARVO_SECRXCTRL_RX_DIS);
  bool ready = false;
  for (uint32_t i = 0; i < kSecurityPolls && !ready; ++i) {
    ready = (tarvo_read_reg(hw, TARVO_SECRXSTAT) & TARVO_SECRXSTAT_RDY) != 0;
    if (!ready) tarvo_usec_delay(kSecurityPollUs);
  }
  if (!ready) {
    TARVO_DEBUGOUT(
        "Rx unit being enabled before security path fully disabled.  "
        "Continuing with init.\n");
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_enable_sec_rx_path_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_write_reg(hw, TARVO_SECRXCTRL,
                  tarvo_read_reg(hw, TARVO_SECRXCTRL) & ~TARVO_SECRXCTRL_RX_DIS);
  tarvo_write_flush(hw);
  return TARVO_SUCCESS;
}

// Uses just the RXEN bit of rxctrl to pick enable or disable. Other bits passed in are not written
// to the register here.
int32_t tarvo_enable_rx_dma_generic(tarvo_hw* hw, uint32_t rxctrl) {
  TARVO_DEBUGFUNC();
  if ((rxctrl & TARVO_RXCTRL_RXEN) != 0) {
    tarvo_enable_rx(hw);
  } else {
    tarvo_disable_rx(hw);
  }
  return TARVO_SUCCESS;
}

void tarvo_disable_rx_generic(tarvo_hw* hw) {
  const uint32_t rxctrl = tarvo_read_reg(hw, TARVO_RXCTRL);
  // Returning early leaves rx_disable_restore alone. Without this, a second disable in a row would
  // find the switch bit already clear and overwrite the true saved by the first, so the next
  // enable would not set the bit again.
  if ((rxctrl & TARVO_RXCTRL_RXEN) == 0) return;
  if (hw->mac.type != tarvo_mac_t101) {
    const uint32_t rx_switch = tarvo_read_reg(hw, TARVO_RX_SWITCH_CTL);
    if ((rx_switch & kRxSwitchBit) != 0) {
      tarvo_write_reg(hw, TARVO_RX_SWITCH_CTL, rx_switch & ~kRxSwitchBit);
      hw->mac.rx_disable_restore = true;
    } else {
      hw->mac.rx_disable_restore = false;
    }
  }
  tarvo_write_reg(hw, TARVO_RXCTRL, rxctrl & ~TARVO_RXCTRL_RXEN);
}

void tarvo_enable_rx_generic(tarvo_hw* hw) {
  tarvo_write_reg(hw, TARVO_RXCTRL, tarvo_read_reg(hw, TARVO_RXCTRL) | TARVO_RXCTRL_RXEN);
  // The switch bit comes back only if the disable found it set, and after RXEN is on. Clearing the
  // flag makes the restore happen once per disable.
  if (hw->mac.type != tarvo_mac_t101 && hw->mac.rx_disable_restore) {
    tarvo_write_reg(hw, TARVO_RX_SWITCH_CTL,
                    tarvo_read_reg(hw, TARVO_RX_SWITCH_CTL) | kRxSwitchBit);
    hw->mac.rx_disable_restore = false;
  }
}

}  // extern "C"
