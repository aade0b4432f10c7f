// Link checks of the generic MAC for copper, fibre and internal SerDes media, and the speed and
// duplex of an established link.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kRxcwSettleUs = 10;

void ConfigCollisionDist(sorvel_hw* hw) {
  if (hw->mac.ops.config_collision_dist != nullptr) hw->mac.ops.config_collision_dist(hw);
}

bool Synchronised(uint32_t rxcw) {
  return (rxcw & SORVEL_RXCW_SYNCH) != 0;
}
bool InvalidSymbols(uint32_t rxcw) {
  return (rxcw & SORVEL_RXCW_IV) != 0;
}

// Fibre and SerDes without link and without /C/ ordered sets from the partner: the first check
// gives autonegotiation one more chance, the next one turns it off and forces the link up at
// full duplex. *done tells the caller to return the result now.
int32_t ForceLinkAfterSecondMiss(sorvel_hw* hw, uint32_t ctrl, const char* caller, bool* done) {
  if (!hw->mac.autoneg_failed) {
    hw->mac.autoneg_failed = true;
    *done = true;
    return SORVEL_SUCCESS;
  }
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n",
                caller);
  sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw & ~SORVEL_TXCW_ANE);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_SLU | SORVEL_CTRL_FD);
  const int32_t ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Error configuring flow control\n", caller);
    *done = true;
  }
  return ret_val;
}

// The partner sends /C/ again while the link is forced: back to autonegotiation.
void ReturnToAutoneg(sorvel_hw* hw, uint32_t ctrl, const char* caller) {
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n",
                caller);
  sorvel_write_reg(hw, SORVEL_TXCW, hw->mac.txcw);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl & ~SORVEL_CTRL_SLU);
  hw->mac.serdes_has_link = true;
}

bool LinkForced(uint32_t ctrl, uint32_t rxcw) {
  return (ctrl & SORVEL_CTRL_SLU) != 0 && (rxcw & SORVEL_RXCW_C) != 0;
}

}  // namespace

extern "C" {

int32_t sorvel_check_for_copper_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Only after the PHY restarted autonegotiation (or an interrupt) is the link worth reading.
  if (!hw->mac.get_link_status) return SORVEL_SUCCESS;

  bool link = false;
  int32_t ret_val = sorvel_phy_has_link_generic(hw, 1, 0, &link);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!link) return SORVEL_SUCCESS;

  hw->mac.get_link_status = false;
  (void)sorvel_check_downshift_generic(hw);

  // A forced speed and duplex leaves the collision distance and flow control to the caller.
  if (!hw->mac.autoneg) return SORVEL_ERR_CONFIG;

  ConfigCollisionDist(hw);
  ret_val = sorvel_config_fc_after_link_up_generic(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Error configuring flow control\n");
  return ret_val;
}

int32_t sorvel_check_for_fiber_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  const uint32_t rxcw = sorvel_read_reg(hw, SORVEL_RXCW);

  // Signal detect is software pin 1; without a signal the link is never forced.
  const bool signal = (ctrl & SORVEL_CTRL_SWDPIN1) != 0;
  if (signal && !(status & SORVEL_STATUS_LU) && !(rxcw & SORVEL_RXCW_C)) {
    bool done = false;
    const int32_t ret_val = ForceLinkAfterSecondMiss(hw, ctrl, __func__, &done);
    if (done) return ret_val;
  } else if (LinkForced(ctrl, rxcw)) {
    ReturnToAutoneg(hw, ctrl, __func__);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_check_for_serdes_link_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  uint32_t rxcw = sorvel_read_reg(hw, SORVEL_RXCW);

  if (!(status & SORVEL_STATUS_LU) && !(rxcw & SORVEL_RXCW_C)) {
    bool done = false;
    const int32_t ret_val = ForceLinkAfterSecondMiss(hw, ctrl, __func__, &done);
    if (done) return ret_val;
  } else if (LinkForced(ctrl, rxcw)) {
    ReturnToAutoneg(hw, ctrl, __func__);
  } else if (!(sorvel_read_reg(hw, SORVEL_TXCW) & SORVEL_TXCW_ANE)) {
    // Forced link: it holds while the receiver stays synchronised.
    HwqDelayMicroseconds(kRxcwSettleUs);
    rxcw = sorvel_read_reg(hw, SORVEL_RXCW);
    if (Synchronised(rxcw)) {
      if (!InvalidSymbols(rxcw)) {
        hw->mac.serdes_has_link = true;
        SORVEL_DEBUGOUT("SERDES: Link up - forced.\n");
      }
    } else {
      hw->mac.serdes_has_link = false;
      SORVEL_DEBUGOUT("SERDES: Link down - force failed.\n");
    }
  }

  if (sorvel_read_reg(hw, SORVEL_TXCW) & SORVEL_TXCW_ANE) {
    status = sorvel_read_reg(hw, SORVEL_STATUS);
    if (status & SORVEL_STATUS_LU) {
      HwqDelayMicroseconds(kRxcwSettleUs);
      rxcw = sorvel_read_reg(hw, SORVEL_RXCW);
      if (Synchronised(rxcw)) {
        if (!InvalidSymbols(rxcw)) {
          hw->mac.serdes_has_link = true;
          SORVEL_DEBUGOUT("SERDES: Link up - autoneg completed successfully.\n");
        } else {
          hw->mac.serdes_has_link = false;
          SORVEL_DEBUGOUT("SERDES: Link down - invalid codewords detected in autoneg.\n");
        }
      } else {
        hw->mac.serdes_has_link = false;
        SORVEL_DEBUGOUT("SERDES: Link down - no sync.\n");
      }
    } else {
      hw->mac.serdes_has_link = false;
      SORVEL_DEBUGOUT("SERDES: Link down - autoneg failed\n");
    }
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_speed_and_duplex_copper_generic(sorvel_hw* hw, uint16_t* speed,
                                                   uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  if (speed == nullptr || duplex == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  const uint32_t status = sorvel_read_reg(hw, SORVEL_STATUS);
  if (status & SORVEL_STATUS_SPEED_1000) {
    *speed = SORVEL_SPEED_1000;
    SORVEL_DEBUGOUT("1000 Mbs, ");
  } else if (status & SORVEL_STATUS_SPEED_100) {
    *speed = SORVEL_SPEED_100;
    SORVEL_DEBUGOUT("100 Mbs, ");
  } else {
    *speed = SORVEL_SPEED_10;
    SORVEL_DEBUGOUT("10 Mbs, ");
  }
  if (status & SORVEL_STATUS_FD) {
    *duplex = SORVEL_FULL_DUPLEX;
    SORVEL_DEBUGOUT("Full Duplex\n");
  } else {
    *duplex = SORVEL_HALF_DUPLEX;
    SORVEL_DEBUGOUT("Half Duplex\n");
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_speed_and_duplex_fiber_serdes_generic(sorvel_hw*, uint16_t* speed,
                                                         uint16_t* duplex) {
  SORVEL_DEBUGFUNC();
  if (speed == nullptr || duplex == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  *speed = SORVEL_SPEED_1000;
  *duplex = SORVEL_FULL_DUPLEX;
  return SORVEL_SUCCESS;
}

}  // extern "C"
