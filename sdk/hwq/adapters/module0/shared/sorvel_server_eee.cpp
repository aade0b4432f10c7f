// Energy Efficient Ethernet of the server family: set-up through MAC registers (copper ports of
// G129 and later), and through the PHY's registers for the two PHYs of G130 that carry it.
#include "sorvel_api.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

constexpr uint32_t kAdvertise100 = 0x4;
constexpr uint32_t kAdvertise1g = 0x8;
constexpr uint32_t kEeeEnableBits = 0x70000;  // transmit and receive LPI, force LPI clock
constexpr uint32_t kLpiClockStop = 0x800000;

// The PHY side: page 18 register 0 bit 0 turns EEE on; the IEEE advertisement and PCS status
// registers sit in MMD 7 and MMD 3.
constexpr uint32_t kEeePageSelect = 22;
constexpr uint16_t kEeePage = 18;
constexpr uint32_t kEeePageControl = 0;
constexpr uint16_t kEeePageEnable = 0x1;
constexpr uint8_t kMmdAutoneg = 7;
constexpr uint16_t kMmdEeeAdvertisement = 0x3C;
constexpr uint16_t kAdv100Tx = 0x2;
constexpr uint16_t kAdv1000T = 0x4;
constexpr uint8_t kMmdPcs = 3;
constexpr uint16_t kMmdPcsStatus1 = 1;
// Bits 10 and 11 together; either one alone counts as low-power idle seen.
constexpr uint16_t kPcsLpiReceived = 0x0C00;

// Both PHY-side operations ask this first and report success without any PHY access when it is
// false, so callers may use them on any port.
bool PhyCarriesEee(const sorvel_hw* hw) {
  return hw->phy.media_type == sorvel_media_type_copper &&
         (hw->phy.id == SORVEL_M88_ID_0EA0 || hw->phy.id == SORVEL_M88_ID_0DD0);
}

uint32_t SetIf(uint32_t value, uint32_t bits, bool set) {
  return set ? value | bits : value & ~bits;
}

}  // namespace

extern "C" {

// Types before G129 and ports that are not copper return success with nothing read or written.
// Otherwise both registers are read, changed in memory and written back, so their unrelated bits
// survive.
int32_t sorvel_set_eee_g129(sorvel_hw* hw, bool adv1g, bool adv100m) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type < sorvel_g129 || hw->phy.media_type != sorvel_media_type_copper) {
    return SORVEL_SUCCESS;
  }
  uint32_t ipcnfg = sorvel_read_reg(hw, SORVEL_EEE_ADVERTISE);
  uint32_t eeer = sorvel_read_reg(hw, SORVEL_EEE_ENABLE);
  // The eee_off setting outranks both flags. When it is clear, the flags decide only what is
  // advertised: adv1g alone leaves 0x8 set and 0x4 clear, while the enable bits go on even if both
  // flags are false.
  if (!hw->dev_spec.g126.eee_off) {
    const uint32_t eee_su = sorvel_read_reg(hw, SORVEL_EEE_SETUP);
    ipcnfg = SetIf(ipcnfg, kAdvertise100, adv100m);
    ipcnfg = SetIf(ipcnfg, kAdvertise1g, adv1g);
    eeer |= kEeeEnableBits;
    // The set-up register is only checked; the bit is logged and left as it is.
    if (eee_su & kLpiClockStop) SORVEL_DEBUGOUT("LPI Clock Stop Bit should not be set!\n");
  } else {
    ipcnfg &= ~(kAdvertise100 | kAdvertise1g);
    eeer &= ~kEeeEnableBits;
  }
  sorvel_write_reg(hw, SORVEL_EEE_ADVERTISE, ipcnfg);
  // The two reads after this write discard their values; they push the writes out to the device
  // before the function returns.
  sorvel_write_reg(hw, SORVEL_EEE_ENABLE, eeer);
  (void)sorvel_read_reg(hw, SORVEL_EEE_ADVERTISE);
  (void)sorvel_read_reg(hw, SORVEL_EEE_ENABLE);
  return SORVEL_SUCCESS;
}

// The PHY variant first turns EEE on in its own page, then edits the advertisement in MMD 7. The
// first failing access ends it and its code is returned.
int32_t sorvel_set_eee_g130(sorvel_hw* hw, bool adv1g, bool adv100m) {
  SORVEL_DEBUGFUNC();
  if (!PhyCarriesEee(hw)) return SORVEL_SUCCESS;
  uint16_t adv = 0;
  int32_t ret_val = SORVEL_SUCCESS;
  if (!hw->dev_spec.g126.eee_off) {
    ret_val = sorvel_write_phy_reg(hw, kEeePageSelect, kEeePage);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_phy_update_reg(hw, kEeePageControl, 0, kEeePageEnable);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Page 0 has to be selected again, because later accesses by plain register number would
    // otherwise land in page 18.
    ret_val = sorvel_write_phy_reg(hw, kEeePageSelect, 0);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // The current word is read first so that its other bits are kept: 0x0006 with only adv1g
    // wanted becomes 0x0004.
    ret_val = sorvel_read_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, &adv);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    adv = static_cast<uint16_t>(SetIf(adv, kAdv100Tx, adv100m));
    adv = static_cast<uint16_t>(SetIf(adv, kAdv1000T, adv1g));
  } else {
    ret_val = sorvel_read_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, &adv);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Turning EEE off only withdraws the two advertisements; the enable bit in page 18 is not
    // touched.
    adv &= static_cast<uint16_t>(~(kAdv100Tx | kAdv1000T));
  }
  return sorvel_write_xmdio_reg(hw, kMmdEeeAdvertisement, kMmdAutoneg, adv);
}

// The result is stored only after a successful PHY read. On a port without such a PHY the call
// succeeds and leaves status as it was, so the caller should set it beforehand.
int32_t sorvel_get_eee_status_g130(sorvel_hw* hw, bool* status) {
  SORVEL_DEBUGFUNC();
  if (!PhyCarriesEee(hw)) return SORVEL_SUCCESS;
  // This comes after the PHY test, so a null pointer is an error only on a port that carries EEE.
  if (status == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  uint16_t pcs_status = 0;
  const int32_t ret_val = sorvel_read_xmdio_reg(hw, kMmdPcsStatus1, kMmdPcs, &pcs_status);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  *status = (pcs_status & kPcsLpiReceived) != 0;
  return SORVEL_SUCCESS;
}

}  // extern "C"
