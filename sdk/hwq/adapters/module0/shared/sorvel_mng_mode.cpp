// What the manageability firmware wants of the host: its mode, transmit packet
// filtering (from the cookie it leaves in the host-interface RAM) and whether
// traffic passes through to it.
#include <cstring>

#include "sorvel_api.h"
#include "sorvel_mng.h"

namespace {

// Turns the manageability firmware's state into two answers for the host: whether transmitted
// packets are to be filtered for it, and whether traffic passes through to it. The filtering path
// checks mode and host interface first, then copies the cookie into hw->mng_cookie and checks its
// checksum and signature before using the status bit; the result is both stored in
// hw->mac.tx_pkt_filtering and returned. The pass-through path stores nothing and takes its
// evidence, depending on the adapter, from FWSM, an NVM word or MANC.
uint32_t FirmwareMode(uint32_t fwsm) {
  return (fwsm & SORVEL_FWSM_MODE_MASK) >> SORVEL_FWSM_MODE_SHIFT;
}

constexpr uint16_t kMngNvmInitControl2 = 0x0F;  // bits 14-13: manageability mode
constexpr uint16_t kNvmMngModeMask = 0x6000;
// Under the mask 0x6000 this is the two-bit value binary 10, so words with 0x2000 or 0x6000 in the
// field do not match.
constexpr uint16_t kNvmMngModePassThrough = 0x4000;

}  // namespace

extern "C" {

bool sorvel_check_mng_mode_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return FirmwareMode(sorvel_read_reg(hw, SORVEL_FWSM)) == SORVEL_FWSM_MODE_IAMT;
}

bool sorvel_enable_tx_pkt_filtering_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.tx_pkt_filtering = true;
  if (!sorvel_check_mng_mode(hw) || sorvel_mng_enable_host_if_generic(hw) != SORVEL_SUCCESS) {
    hw->mac.tx_pkt_filtering = false;
    return false;
  }

  uint32_t dwords[sizeof(sorvel_mng_cookie) / 4];
  const uint32_t first = SORVEL_MNG_DHCP_COOKIE_OFFSET / 4;
  for (uint32_t i = 0; i < sizeof(dwords) / 4; ++i)
    dwords[i] = sorvel_read_reg_array(hw, SORVEL_HOST_IF, first + i);
  std::memcpy(&hw->mng_cookie, dwords, sizeof(hw->mng_cookie));

  const uint8_t stored = hw->mng_cookie.checksum;
  // The sum is taken with the checksum byte as zero, so the result is the byte that should have
  // been stored: if the others add up to 0x30, it is 0xD0. The copy in hw keeps the zero
  // afterwards.
  hw->mng_cookie.checksum = 0;
  const uint8_t computed = sorvel_calculate_checksum(
      reinterpret_cast<const uint8_t*>(&hw->mng_cookie), sizeof(hw->mng_cookie));
  // Without a valid cookie the firmware's wish is unknown: filter, to be safe.
  if (stored != computed || hw->mng_cookie.signature != SORVEL_IAMT_SIGNATURE) {
    hw->mac.tx_pkt_filtering = true;
    return true;
  }
  hw->mac.tx_pkt_filtering = (hw->mng_cookie.status & SORVEL_MNG_COOKIE_STATUS_FILTERING) != 0;
  return hw->mac.tx_pkt_filtering;
}

bool sorvel_enable_tx_pkt_filtering(sorvel_hw* hw) {
  return sorvel_enable_tx_pkt_filtering_generic(hw);
}

bool sorvel_enable_mng_pass_thru(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!hw->mac.asf_firmware_present) return false;
  const uint32_t manc = sorvel_read_reg(hw, SORVEL_MANC);
  if ((manc & SORVEL_MANC_EN_MAC_ADDR_FILTER) == 0) return false;

  if (hw->mac.has_fwsm) {
    const uint32_t fwsm = sorvel_read_reg(hw, SORVEL_FWSM);
    const uint32_t factps = sorvel_read_reg(hw, SORVEL_FACTPS);
    return (factps & SORVEL_FACTPS_MNGCG) == 0 && FirmwareMode(fwsm) == SORVEL_FWSM_MODE_PT;
  }
  if (hw->mac.type == sorvel_g116 || hw->mac.type == sorvel_g117) {
    uint16_t word = 0;
    // A failed read counts as no pass-through, because word would then say nothing about the mode.
    if (sorvel_read_nvm(hw, kMngNvmInitControl2, 1, &word) != SORVEL_SUCCESS) return false;
    const uint32_t factps = sorvel_read_reg(hw, SORVEL_FACTPS);
    return (factps & SORVEL_FACTPS_MNGCG) == 0 &&
           (word & kNvmMngModeMask) == kNvmMngModePassThrough;
  }
  return (manc & SORVEL_MANC_SMBUS_EN) != 0 && (manc & SORVEL_MANC_ASF_EN) == 0;
}

}  // extern "C"
