// The T106EM internal link block through the sideband fabric: the KR and KX4 backplane set-up
// and the internal link speed that follows an outside PHY or module, and the PHY register stubs
// of the backplane devices (which have no PHY on the MDIO bus).
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t106.h"

namespace {

// Offset within a port's link block. It goes through tarvo_sb_port_reg to get the address for the
// current port, whereas kKx4Control is used as it stands.
constexpr uint32_t kLinkControl = 0x020C;
constexpr uint32_t kKx4Control = 0x004C;

// Goes through the mac slot that tarvo_init_ops_T106EM fills, so locking, polling and error checks
// come from the sideband code.
int32_t SbRead(tarvo_hw* hw, uint32_t reg, uint32_t device, uint32_t* value) {
  return TARVO_CALL(hw, mac, read_sideband_reg, TARVO_NOT_IMPLEMENTED, reg, device, value);
}
int32_t SbWrite(tarvo_hw* hw, uint32_t reg, uint32_t device, uint32_t value) {
  return TARVO_CALL(hw, mac, write_sideband_reg, TARVO_NOT_IMPLEMENTED, reg, device, value);
}
// Read-modify-write of a port register of the link block.
int32_t SbUpdate(tarvo_hw* hw, uint32_t low_part, uint32_t set, uint32_t clear) {
  const uint32_t reg = tarvo_sb_port_reg(hw, low_part);
  uint32_t value = 0;
  const int32_t status = SbRead(hw, reg, TARVO_SB_DEVICE_LINK, &value);
  if (status != TARVO_SUCCESS) return status;
  // Bits are cleared before others are set, so a bit named in both masks ends up set. Callers use
  // this to clear a whole field and set just the chosen part of it.
  return SbWrite(hw, reg, TARVO_SB_DEVICE_LINK, (value & ~clear) | set);
}

}  // namespace

extern "C" {

// Sets the advertised KR speeds, with bit 18 for 10G and bit 16 for 1G. Both are in the clear
// mask, so a speed that is not asked for is withdrawn: 1G alone gives a set mask of 0xA0010000 and
// clears bit 18. Bits 29 and 31 are set whatever the speeds.
int32_t tarvo_setup_kr_speed_T106em(tarvo_hw* hw, uint32_t speeds) {
  TARVO_DEBUGFUNC();
  uint32_t set = (1u << 29) | (1u << 31);
  if ((speeds & TARVO_LINK_SPEED_10GB_FULL) != 0) set |= 1u << 18;
  if ((speeds & TARVO_LINK_SPEED_1GB_FULL) != 0) set |= 1u << 16;
  return SbUpdate(hw, kLinkControl, set, (1u << 16) | (1u << 18));
}

int32_t tarvo_setup_kr_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  return tarvo_setup_kr_speed_T106em(hw, hw->phy.autoneg_advertised);
}

// Programs the KX4 block from the advertised speeds in one of two exclusive ways, bit 29 or bit
// 30, and writes the register once at the end. A failed read leaves the hardware untouched.
int32_t tarvo_setup_kx4_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint32_t value = 0;
  int32_t status = SbRead(hw, kKx4Control, TARVO_SB_DEVICE_KX4, &value);
  if (status != TARVO_SUCCESS) return status;
  const uint32_t advertised = hw->phy.autoneg_advertised;
  // Bit 30 is chosen only when 2.5G is the sole one of these three speeds. 2.5G together with 1G
  // takes the first branch, where 1G sets bit 16 and 2.5G sets nothing.
  if ((advertised & TARVO_LINK_SPEED_2_5GB_FULL) == 0 ||
      (advertised & (TARVO_LINK_SPEED_10GB_FULL | TARVO_LINK_SPEED_1GB_FULL)) != 0) {
    value &= ~((1u << 30) | (3u << 16));
    value |= 1u << 29;
    if ((advertised & TARVO_LINK_SPEED_10GB_FULL) != 0) value |= 1u << 17;
    if ((advertised & TARVO_LINK_SPEED_1GB_FULL) != 0) value |= 1u << 16;
    value |= 1u << 31;
  } else {
    value = (value & ~(1u << 29)) | (1u << 30) | (7u << 8);
  }
  return SbWrite(hw, kKx4Control, TARVO_SB_DEVICE_KX4, value);
}

// Forces the internal link to one speed. The sequence stops at the first failing sideband access
// and returns its error, which can leave the earlier registers already changed.
int32_t tarvo_setup_internal_link_speed_T106em(tarvo_hw* hw, const uint32_t* speed) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = tarvo_sb_port_reg(hw, kLinkControl);
  uint32_t value = 0;
  int32_t status = SbRead(hw, reg, TARVO_SB_DEVICE_LINK, &value);
  if (status != TARVO_SUCCESS) return status;
  // Drops bit 29, which the KR set-up sets, and the whole field in bits 8-10; then one bit of that
  // field is set, bit 10 for 10G or bit 9 for 1G.
  value &= ~((1u << 29) | (7u << 8));
  // The comparison is exact, so the caller must pass a single speed. Null, zero or a mask of both
  // speeds ends in TARVO_ERR_LINK_SETUP before anything is written.
  const uint32_t wanted = speed != nullptr ? *speed : 0;
  if (wanted == TARVO_LINK_SPEED_10GB_FULL)
    value |= 1u << 10;
  else if (wanted == TARVO_LINK_SPEED_1GB_FULL)
    value |= 1u << 9;
  else
    return TARVO_ERR_LINK_SETUP;
  status = SbWrite(hw, reg, TARVO_SB_DEVICE_LINK, value);
  if (status == TARVO_SUCCESS) status = SbUpdate(hw, 0x0B00, 1u << 4, 0);
  const uint32_t clear = (1u << 6) | (1u << 15) | (1u << 16);
  if (status == TARVO_SUCCESS) status = SbUpdate(hw, 0x0634, 0, clear);
  if (status == TARVO_SUCCESS) status = SbUpdate(hw, 0x0638, 0, clear);
  if (status == TARVO_SUCCESS) status = SbUpdate(hw, 0x1520, 0x8000000Eu, 0);
  // Bit 31 of the link control register gets its own update at the end, once the speed and the
  // four other registers are in place.
  if (status == TARVO_SUCCESS) status = SbUpdate(hw, kLinkControl, 1u << 31, 0);
  return status;
}

// Installed by tarvo_init_phy_ops_T106em for KR and KX4 ports, so PHY register calls there get a
// plain answer; the value pointer is left alone.
int32_t tarvo_read_phy_reg_stub_T106em(tarvo_hw*, uint32_t, uint32_t, uint16_t*) {
  return TARVO_NOT_IMPLEMENTED;
}
int32_t tarvo_write_phy_reg_stub_T106em(tarvo_hw*, uint32_t, uint32_t, uint16_t) {
  return TARVO_NOT_IMPLEMENTED;
}

}  // extern "C"
