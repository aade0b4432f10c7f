// T101 flow control: the pause enables of its receive and transmit pause registers, the water
// marks of the eight packet buffers, the pause time and its refresh. No receive pause at 1 Gb/s.
#include "tarvo_api.h"
#include "tarvo_filters.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t101.h"

namespace {

// Turns the settings in hw->fc into pause registers in a fixed order: check them, adjust the
// request for a 1 Gb/s link, run tarvo_fc_autoneg, then program what fc.current_mode says. The
// request, water marks and pause time must be in place before tarvo_fc_enable_t101 is called. A
// mode the switch does not know is refused before the first register write, so the old pause
// set-up stays whole.
constexpr uint32_t kPauseFctrl = 0x05080;
constexpr uint32_t kPauseFctrlPauseMask = 0xC000;  // bits 14-15
constexpr uint32_t kPauseFctrlRxPause = 0x8000;    // bit 15
constexpr uint32_t kPauseFctrlAlwaysSet = 0x2000;  // bit 13
constexpr uint32_t kPauseRmcs = 0x03D00;
constexpr uint32_t kPauseRmcsPauseMask = 0x18;                    // bits 3-4
constexpr uint32_t kPauseRmcsTxPause = 0x8;                       // bit 3
constexpr uint32_t kPauseFcrtl = 0x03220, kPauseFcrth = 0x03260;  // + 8 per buffer
constexpr uint32_t kPauseFcrtEnable = 0x80000000;
constexpr uint32_t kPauseFcttv = 0x03200;  // + 4, four registers of two pause times
constexpr uint32_t kPauseFcrtv = 0x032A0;
constexpr uint32_t kPauseBuffers = 8;

bool T101TxPause(tarvo_fc_mode mode) {
  return (static_cast<uint32_t>(mode) & 0x2) != 0;
}

}  // namespace

extern "C" {

int32_t tarvo_fc_enable_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_fc_info& fc = hw->fc;
  const int32_t checked = tarvo_fc_check_settings(hw, __func__);
  if (checked != TARVO_SUCCESS) return checked;

  uint32_t speed = 0;
  bool link_up = false;
  (void)TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &speed, &link_up, false);
  // The downgrade is stored in requested_mode itself, so it outlasts this call. It comes before
  // tarvo_fc_autoneg so that the adjusted request is the one in force there.
  if (link_up && speed == TARVO_LINK_SPEED_1GB_FULL) {
    if (fc.requested_mode == tarvo_fc_rx_pause) fc.requested_mode = tarvo_fc_none;
    if (fc.requested_mode == tarvo_fc_full) fc.requested_mode = tarvo_fc_tx_pause;
  }
  tarvo_fc_autoneg(hw);

  uint32_t fctrl = tarvo_read_reg(hw, kPauseFctrl) & ~kPauseFctrlPauseMask;
  uint32_t rmcs = tarvo_read_reg(hw, kPauseRmcs) & ~kPauseRmcsPauseMask;
  switch (fc.current_mode) {
    case tarvo_fc_none:
      break;
    case tarvo_fc_rx_pause:
      fctrl |= kPauseFctrlRxPause;
      break;
    case tarvo_fc_tx_pause:
      rmcs |= kPauseRmcsTxPause;
      break;
    case tarvo_fc_full:
      fctrl |= kPauseFctrlRxPause;
      rmcs |= kPauseRmcsTxPause;
      break;
    default:
      TARVO_DEBUGOUT("Flow control param set incorrectly\n");
      return TARVO_ERR_CONFIG;
  }
  tarvo_write_reg(hw, kPauseFctrl, fctrl | kPauseFctrlAlwaysSet);
  tarvo_write_reg(hw, kPauseRmcs, rmcs);

  for (uint32_t i = 0; i < kPauseBuffers; ++i) {
    // A high mark of 0 turns pause off for that buffer, and zeroing the pair removes marks left by
    // an earlier mode. A mark of 0x40 is written as 0x40 << 10 with bit 31 set, 0x80010000.
    if (T101TxPause(fc.current_mode) && fc.high_water[i] != 0) {
      tarvo_write_reg(hw, kPauseFcrtl + 8 * i, fc.low_water[i] << 10 | kPauseFcrtEnable);
      tarvo_write_reg(hw, kPauseFcrth + 8 * i, fc.high_water[i] << 10 | kPauseFcrtEnable);
    } else {
      tarvo_write_reg(hw, kPauseFcrtl + 8 * i, 0);
      tarvo_write_reg(hw, kPauseFcrth + 8 * i, 0);
    }
  }
  // The multiplication copies the pause time into both halves of the register: 0x0680 becomes
  // 0x06800680. The refresh below is half of it, 0x0340, so a pause is renewed before it runs out.
  for (uint32_t i = 0; i < 4; ++i)
    tarvo_write_reg(hw, kPauseFcttv + 4 * i, fc.pause_time * 0x10001u);
  tarvo_write_reg(hw, kPauseFcrtv, fc.pause_time / 2u);
  return TARVO_SUCCESS;
}

}  // extern "C"
