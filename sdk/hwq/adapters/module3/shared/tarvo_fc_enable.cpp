// Pause-frame flow control: the mode resolved from the autonegotiation results of the medium in
// use, the MAC's pause machinery (enables, per-buffer watermarks, pause time and refresh), and
// the split of the packet buffers that the watermarks are measured against.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Works out which pause-frame mode the link should run in and programs the MAC to match.
// tarvo_fc_enable_generic checks the settings, lets tarvo_fc_autoneg put the outcome in
// hw->fc.current_mode, then writes the enables, thresholds and timers from that mode. The autoneg
// step picks a reader by medium, and the reader hands both ends' advertisement words to
// tarvo_negotiate_fc. tarvo_set_rxpba_generic sizes the packet buffers and has to run before the
// enable step, which reads those sizes back for buffers without a watermark.
constexpr uint32_t kMflcn = 0x04294;
constexpr uint32_t kMflcnAlwaysSet = 0x2;
constexpr uint32_t kMflcnRxPause = 0x8;
constexpr uint32_t kMflcnProgrammed = 0xFFC;  // bits 2-11
constexpr uint32_t kFccfg = 0x03D00;
constexpr uint32_t kFccfgTxPauseMask = 0x18;  // bits 3-4
constexpr uint32_t kFccfgTxPause = 0x8;
constexpr uint32_t kFcrtl = 0x03220;
constexpr uint32_t kFcrth = 0x03260;
constexpr uint32_t kFcrtEnable = 0x80000000;
constexpr uint32_t kFcttv = 0x03200;
constexpr uint32_t kFcrtv = 0x032A0;
constexpr uint32_t kRxpbsize = 0x03C00;
constexpr uint32_t kTxpbsize = 0x0CC00;
constexpr uint32_t kTxpbthresh = 0x04950;
constexpr uint32_t kRxHeadroomBytes = 0x6000;
constexpr uint32_t kPacketBuffers = 8;
constexpr uint32_t kTxBufferBytes = 0x28000;
constexpr uint32_t kTxThresholdSlackKb = 10;

constexpr uint32_t kPcsAnStatus = 0x0420C;
constexpr uint32_t kPcsAnComplete = 0x10000;  // bit 16
constexpr uint32_t kPcsAnTimedOut = 0x40000;  // bit 18
constexpr uint32_t kPcsAnAdvertisement = 0x04218;
constexpr uint32_t kPcsAnPartner = 0x0421C;
constexpr uint32_t kPcsSym = 0x80, kPcsAsm = 0x100;
constexpr uint32_t kFcLinks = 0x042A4;
constexpr uint32_t kFcLinksAnComplete = 0x80000000;
constexpr uint32_t kFcMacsAnStatus = 0x04324;
constexpr uint32_t kFcMacsPartnerAnCapable = 0x40;  // bit 6
constexpr uint32_t kFcAnlp1 = 0x042B0;
constexpr uint32_t kAutocSym = 0x10000000, kAutocAsm = 0x20000000;
constexpr uint32_t kAnlp1Sym = 0x400, kAnlp1Asm = 0x800;
constexpr uint32_t kCopperPartnerAbility = 0x13;
constexpr uint16_t kCopperSym = 0x400, kCopperAsm = 0x800;

// Relies on the enum's values: bit 1 has to be set in the modes that send pause frames and clear
// in the rest.
bool TxPauseMode(tarvo_fc_mode mode) {
  return (static_cast<uint32_t>(mode) & 0x2) != 0;
}

bool IsFiberMedia(uint32_t media) {
  return media == tarvo_media_fiber || media == tarvo_media_fiber_fixed ||
         media == tarvo_media_fiber_qsfp;
}

}  // namespace

extern "C" {

// A zero pause time is refused whatever the mode, even with flow control off. Watermarks are
// checked only in modes that send pause frames: a high mark of 0 means the buffer has none,
// otherwise 0 < low < high must hold. Low 40 with high 60 passes; low 60 with high 60 fails.
int32_t tarvo_fc_check_settings(tarvo_hw* hw, const char* caller) {
  const tarvo_fc_info& fc = hw->fc;
  if (fc.pause_time == 0) return TARVO_ERR_INVALID_LINK_SETTINGS;
  if (!TxPauseMode(fc.current_mode)) return TARVO_SUCCESS;
  for (uint32_t i = 0; i < kPacketBuffers; ++i) {
    if (fc.high_water[i] == 0) continue;
    if (fc.low_water[i] == 0 || fc.low_water[i] >= fc.high_water[i]) {
      TARVO_DEBUGOUT_AS(caller, "Invalid water mark configuration\n");
      return TARVO_ERR_INVALID_LINK_SETTINGS;
    }
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_fc_enable_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_fc_info& fc = hw->fc;
  const int32_t checked = tarvo_fc_check_settings(hw, __func__);
  if (checked != TARVO_SUCCESS) return checked;
  tarvo_fc_autoneg(hw);

  // The fields are cleared first so that a pause direction enabled earlier does not survive a
  // change of mode; bits outside the two masks keep the values read.
  uint32_t mflcn = tarvo_read_reg(hw, kMflcn) & ~kMflcnProgrammed;
  uint32_t fccfg = tarvo_read_reg(hw, kFccfg) & ~kFccfgTxPauseMask;
  switch (fc.current_mode) {
    case tarvo_fc_none:
      break;
    case tarvo_fc_rx_pause:
      mflcn |= kMflcnRxPause;
      break;
    case tarvo_fc_tx_pause:
      fccfg |= kFccfgTxPause;
      break;
    case tarvo_fc_full:
      mflcn |= kMflcnRxPause;
      fccfg |= kFccfgTxPause;
      break;
    default:
      TARVO_DEBUGOUT("Flow control param set incorrectly\n\n");
      return TARVO_ERR_CONFIG;
  }
  tarvo_write_reg(hw, kMflcn, mflcn | kMflcnAlwaysSet);
  tarvo_write_reg(hw, kFccfg, fccfg);

  for (uint32_t i = 0; i < kPacketBuffers; ++i) {
    uint32_t low = 0, high = 0;
    if (TxPauseMode(fc.current_mode) && fc.high_water[i] != 0) {
      // Watermarks are held in KB and the registers take bytes: a low mark of 64 becomes 0x10000,
      // and 0x80010000 with the enable bit.
      low = fc.low_water[i] << 10 | kFcrtEnable;
      high = fc.high_water[i] << 10 | kFcrtEnable;
    } else {
      // No watermark: the threshold sits just under the buffer's size; a buffer too small for
      // that (an unused one has size 0) gets none instead of a value wrapped below zero.
      const uint32_t size = tarvo_read_reg(hw, kRxpbsize + 4 * i);
      high = size > kRxHeadroomBytes ? size - kRxHeadroomBytes : 0;
    }
    tarvo_write_reg(hw, kFcrtl + 4 * i, low);
    tarvo_write_reg(hw, kFcrth + 4 * i, high);
  }
  // Four registers serve eight buffers, so the 16-bit pause time is repeated in both halves:
  // 0x0680 gives 0x06800680.
  const uint32_t timer = static_cast<uint32_t>(fc.pause_time) * 0x10001;
  for (uint32_t i = 0; i < kPacketBuffers / 2; ++i) tarvo_write_reg(hw, kFcttv + 4 * i, timer);
  // Refreshing at half the pause time lets a buffer that is still full send another pause frame
  // before the first one runs out at the partner: 0x0680 gives 0x0340.
  tarvo_write_reg(hw, kFcrtv, fc.pause_time / 2u);
  return TARVO_SUCCESS;
}

// Leaves current_mode either negotiated or equal to requested_mode, and autonegotiated says which.
// The fallback covers disabled autoneg, a link that is down, fiber at a speed other than 1 Gb/s,
// copper devices outside the supported list, and media with no reader.
void tarvo_fc_autoneg(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t result = TARVO_ERR_FC_NOT_NEGOTIATED;
  if (hw->fc.autoneg_disabled) {
    TARVO_DEBUGOUT("Flow control autoneg is disabled\n");
  } else {
    // The call's status is ignored; these starting values make a check_link that fills in nothing
    // read as link down.
    uint32_t speed = 0;
    bool up = false;
    (void)TARVO_CALL(hw, mac, check_link, TARVO_NOT_IMPLEMENTED, &speed, &up, false);
    if (!up) {
      TARVO_DEBUGOUT("The link is down\n");
    } else {
      const uint32_t media = hw->phy.media_type;
      if (IsFiberMedia(media)) {
        if (speed == TARVO_LINK_SPEED_1GB_FULL) result = tarvo_fc_autoneg_fiber(hw);
      } else if (media == tarvo_media_backplane) {
        result = tarvo_fc_autoneg_backplane(hw);
      } else if (media == tarvo_media_copper && tarvo_device_supports_autoneg_fc(hw)) {
        result = tarvo_fc_autoneg_copper(hw);
      }
    }
  }
  if (result == TARVO_SUCCESS) {
    hw->fc.autonegotiated = true;
  } else {
    hw->fc.autonegotiated = false;
    hw->fc.current_mode = hw->fc.requested_mode;
  }
}

// Resolves the mode from the symmetric and asymmetric pause bits of both ends. Each end has its
// own masks because the two words can place the bits differently, as they do on backplane. A word
// of 0 counts as no advertisement and leaves current_mode untouched.
int32_t tarvo_negotiate_fc(tarvo_hw* hw, uint32_t local, uint32_t partner, uint32_t local_sym,
                           uint32_t local_asm, uint32_t partner_sym, uint32_t partner_asm) {
  if (local == 0 || partner == 0) {
    TARVO_DEBUGOUT(
        "Local or link partner's advertised flow control settings are NULL. Local: %x, link "
        "partner: %x\n\n",
        local, partner);
    return TARVO_ERR_FC_NOT_NEGOTIATED;
  }
  const bool lsym = (local & local_sym) != 0, lasm = (local & local_asm) != 0;
  const bool psym = (partner & partner_sym) != 0, pasm = (partner & partner_asm) != 0;
  if (lsym && psym) {
    // tarvo_setup_fc_generic advertises the same two bits for full and for receive-only, so the
    // bits cannot tell them apart and the requested mode decides here.
    if (hw->fc.requested_mode == tarvo_fc_full) {
      hw->fc.current_mode = tarvo_fc_full;
      TARVO_DEBUGOUT("Flow Control = FULL.\n");
    } else {
      hw->fc.current_mode = tarvo_fc_rx_pause;
      TARVO_DEBUGOUT("Flow Control=RX PAUSE frames only\n");
    }
  } else if (!lsym && lasm && psym && pasm) {
    hw->fc.current_mode = tarvo_fc_tx_pause;
    TARVO_DEBUGOUT("Flow Control = TX PAUSE frames only.\n");
  } else if (lsym && lasm && !psym && pasm) {
    hw->fc.current_mode = tarvo_fc_rx_pause;
    TARVO_DEBUGOUT("Flow Control = RX PAUSE frames only.\n");
  } else {
    // Reached, for example, with local symmetric alone against partner asymmetric alone. This is a
    // negotiated result too, so tarvo_fc_autoneg does not put the requested mode back.
    hw->fc.current_mode = tarvo_fc_none;
    TARVO_DEBUGOUT("Flow Control = NONE.\n");
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_fc_autoneg_fiber(tarvo_hw* hw) {
  const uint32_t status = tarvo_read_reg(hw, kPcsAnStatus);
  if ((status & kPcsAnComplete) == 0 || (status & kPcsAnTimedOut) != 0) {
    TARVO_DEBUGOUT("Auto-Negotiation did not complete or timed out\n");
    return TARVO_ERR_FC_NOT_NEGOTIATED;
  }
  return tarvo_negotiate_fc(hw, tarvo_read_reg(hw, kPcsAnAdvertisement),
                            tarvo_read_reg(hw, kPcsAnPartner), kPcsSym, kPcsAsm, kPcsSym, kPcsAsm);
}

int32_t tarvo_fc_autoneg_backplane(tarvo_hw* hw) {
  if ((tarvo_read_reg(hw, kFcLinks) & kFcLinksAnComplete) == 0) {
    TARVO_DEBUGOUT("Auto-Negotiation did not complete\n");
    return TARVO_ERR_FC_NOT_NEGOTIATED;
  }
  if (hw->mac.type == tarvo_mac_t102 &&
      (tarvo_read_reg(hw, kFcMacsAnStatus) & kFcMacsPartnerAnCapable) == 0) {
    TARVO_DEBUGOUT("Link partner is not AN enabled\n");
    return TARVO_ERR_FC_NOT_NEGOTIATED;
  }
  return tarvo_negotiate_fc(hw, tarvo_read_reg(hw, TARVO_AUTOC), tarvo_read_reg(hw, kFcAnlp1),
                            kAutocSym, kAutocAsm, kAnlp1Sym, kAnlp1Asm);
}

int32_t tarvo_fc_autoneg_copper(tarvo_hw* hw) {
  // Read failures are ignored; a word left at 0 makes tarvo_negotiate_fc report that nothing was
  // negotiated.
  uint16_t local = 0, partner = 0;
  (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, TARVO_MDIO_AUTO_NEG_ADVT,
                   TARVO_MDIO_MMD_AUTO_NEG, &local);
  (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kCopperPartnerAbility,
                   TARVO_MDIO_MMD_AUTO_NEG, &partner);
  return tarvo_negotiate_fc(hw, local, partner, kCopperSym, kCopperAsm, kCopperSym, kCopperAsm);
}

void tarvo_set_rxpba_generic(tarvo_hw* hw, int32_t buffers, uint32_t headroom, int32_t strategy) {
  // Clamped to 1-8: a count of 0 would divide by zero below, and one above 8 would write past the
  // eight registers.
  uint32_t n = buffers <= 0 ? 1 : static_cast<uint32_t>(buffers);
  if (n > kPacketBuffers) n = kPacketBuffers;
  uint32_t size = hw->mac.rx_pb_size_kb > headroom ? hw->mac.rx_pb_size_kb - headroom : 0;
  switch (strategy) {
    case 1: {  // weighted: the first half gets 5/4 of an equal share
      // With 512 KB and 8 buffers, per is 512 * 5 / 32 = 80, so the first four take 320 KB and the
      // other four share 192 KB at 48 each. A single buffer skips the first loop and gets the
      // whole size.
      const uint32_t per = size * 5 / (n * 4);
      uint32_t i = 0;
      for (; i < n / 2; ++i) tarvo_write_reg(hw, kRxpbsize + 4 * i, per << 10);
      size -= per * (n / 2);
      const uint32_t rest = size / (n - n / 2);
      for (; i < n; ++i) tarvo_write_reg(hw, kRxpbsize + 4 * i, rest << 10);
      break;
    }
    case 0:
      for (uint32_t i = 0; i < n; ++i) tarvo_write_reg(hw, kRxpbsize + 4 * i, (size / n) << 10);
      break;
    default:
      break;
  }
  // Sizes are in bytes, thresholds in KB. Eight buffers get 20480 bytes and a threshold of 20 - 10
  // = 10; with n at most 8 the subtraction cannot go below zero.
  const uint32_t tx = kTxBufferBytes / n;
  for (uint32_t i = 0; i < n; ++i) {
    tarvo_write_reg(hw, kTxpbsize + 4 * i, tx);
    tarvo_write_reg(hw, kTxpbthresh + 4 * i, tx / 1024 - kTxThresholdSlackKb);
  }
  for (uint32_t i = n; i < kPacketBuffers; ++i) {
    tarvo_write_reg(hw, kRxpbsize + 4 * i, 0);
    tarvo_write_reg(hw, kTxpbsize + 4 * i, 0);
    tarvo_write_reg(hw, kTxpbthresh + 4 * i, 0);
  }
}

}  // extern "C"
