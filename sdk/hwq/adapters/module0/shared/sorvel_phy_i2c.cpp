// I2C access through the MAC's I2CCMD register: 16-bit registers of an SGMII PHY reached without
// MDIO, and single bytes of the SFP module's memory.
#include "hwq_services.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

uint16_t SwapI2cBytes(uint32_t word) {
  return static_cast<uint16_t>(((word & 0x00FF) << 8) | ((word & 0xFF00) >> 8));
}

// Polls I2CCMD once after each 50 us wait; true as soon as it is ready, `i2ccmd` then holding
// the value read. `polls` counts down across calls, so two phases share one budget.
bool PollReady(sorvel_hw* hw, uint32_t* polls, uint32_t* i2ccmd) {
  while (*polls > 0) {
    --*polls;
    HwqDelayMicroseconds(SORVEL_I2CCMD_POLL_US);
    *i2ccmd = sorvel_read_reg(hw, SORVEL_I2CCMD);
    if (*i2ccmd & SORVEL_I2CCMD_READY) return true;
  }
  return false;
}

// One PHY register transaction over I2C. The PHY data travels high byte first.
int32_t PhyTransaction(sorvel_hw* hw, const char* caller, bool read, uint32_t offset,
                       uint16_t* data) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  // A register number wider than its field would reach into the address and opcode bits.
  if (offset > SORVEL_I2CCMD_MAX_PHY_REG) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY I2C register %u is out of range.\n", caller,
                  offset);
    return SORVEL_ERR_PARAM;
  }
  const char* direction = read ? "Read" : "Write";
  // Only the address field's three bits go out: reads take the address as it stands.
  uint32_t command = (offset << SORVEL_I2CCMD_REG_SHIFT) |
                     ((hw->phy.addr & SORVEL_I2CCMD_MAX_PHY_ADDR) << SORVEL_I2CCMD_PHY_SHIFT);
  command |= read ? SORVEL_I2CCMD_OP_READ : SwapI2cBytes(*data);
  sorvel_write_reg(hw, SORVEL_I2CCMD, command);

  uint32_t polls = SORVEL_I2CCMD_POLLS;
  uint32_t i2ccmd = 0;
  if (!PollReady(hw, &polls, &i2ccmd)) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: I2CCMD %s did not complete\n", caller, direction);
    return SORVEL_ERR_PHY;
  }
  if (i2ccmd & SORVEL_I2CCMD_ERROR) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: I2CCMD Error bit set\n", caller);
    return SORVEL_ERR_PHY;
  }
  if (read) *data = SwapI2cBytes(i2ccmd);
  return SORVEL_SUCCESS;
}

// One byte of the SFP module. Both directions start with a read of the byte's word; a write
// then sends the word back with its own byte replaced, in the same poll budget.
int32_t SfpTransaction(sorvel_hw* hw, const char* caller, bool read, uint16_t offset,
                       uint8_t* data) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  if (offset > SORVEL_I2CCMD_SFP_MAX_OFFSET) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: I2CCMD command address exceeds upper limit\n", caller);
    return SORVEL_ERR_PHY;
  }
  const char* direction = read ? "Read" : "Write";
  const uint32_t address = static_cast<uint32_t>(offset) << SORVEL_I2CCMD_REG_SHIFT;
  sorvel_write_reg(hw, SORVEL_I2CCMD, address | SORVEL_I2CCMD_OP_READ);

  uint32_t polls = SORVEL_I2CCMD_POLLS;
  uint32_t i2ccmd = 0;
  bool ready = PollReady(hw, &polls, &i2ccmd);
  // A failed read phase gives no trustworthy neighbour byte: nothing is written then.
  if (ready && !read && (i2ccmd & SORVEL_I2CCMD_ERROR) == 0) {
    sorvel_write_reg(hw, SORVEL_I2CCMD, address | (i2ccmd & 0xFF00) | *data);
    ready = PollReady(hw, &polls, &i2ccmd);
  }
  if (!ready) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: I2CCMD %s did not complete\n", caller, direction);
    return SORVEL_ERR_PHY;
  }
  if (i2ccmd & SORVEL_I2CCMD_ERROR) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: I2CCMD Error bit set\n", caller);
    return SORVEL_ERR_PHY;
  }
  if (read) *data = static_cast<uint8_t>(i2ccmd & 0xFF);
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_read_phy_reg_i2c(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return PhyTransaction(hw, __func__, true, offset, data);
}

int32_t sorvel_write_phy_reg_i2c(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  if (hw->phy.addr == 0 || hw->phy.addr > SORVEL_I2CCMD_MAX_PHY_ADDR) {
    SORVEL_DEBUGOUT("PHY I2C Address %d is out of range.\n", static_cast<int>(hw->phy.addr));
    return SORVEL_ERR_CONFIG;
  }
  return PhyTransaction(hw, __func__, false, offset, &data);
}

int32_t sorvel_read_sfp_data_byte(sorvel_hw* hw, uint16_t offset, uint8_t* data) {
  SORVEL_DEBUGFUNC();
  return SfpTransaction(hw, __func__, true, offset, data);
}

int32_t sorvel_write_sfp_data_byte(sorvel_hw* hw, uint16_t offset, uint8_t data) {
  SORVEL_DEBUGFUNC();
  return SfpTransaction(hw, __func__, false, offset, &data);
}

}  // extern "C"
