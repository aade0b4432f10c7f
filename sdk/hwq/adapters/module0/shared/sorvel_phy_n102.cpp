// The MAC-PHY interconnect (N102) registers, reached through one MAC register: the register
// number and a read enable or the data go out in one write, the answer is there 2 us later.
#include "hwq_services.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_lock.h"

namespace {

// Masking after the shift keeps a wide offset from setting bits outside the register field.
uint32_t RegisterField(uint32_t offset) {
  return (offset << SORVEL_N102_REG_SHIFT) & SORVEL_N102_REG_MASK;
}

}  // namespace

extern "C" {

// With `locked` false, a missing acquire slot gives success and a failed acquire gives its error;
// *data is unchanged in both cases.
int32_t __sorvel_read_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, locked, [&] {
    // Request and answer share this register, so the semaphore must cover the whole sequence:
    // another access in between would replace the answer.
    sorvel_write_reg(hw, SORVEL_N102_CTRL_STA, RegisterField(offset) | SORVEL_N102_READ_ENABLE);
    // Flushed first, so that the 2 us run from a write already sent out.
    sorvel_write_flush(hw);
    HwqDelayMicroseconds(2);
    *data = static_cast<uint16_t>(sorvel_read_reg(hw, SORVEL_N102_CTRL_STA));
    return SORVEL_SUCCESS;
  });
}

int32_t __sorvel_write_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, locked, [&] {
    sorvel_write_reg(hw, SORVEL_N102_CTRL_STA, RegisterField(offset) | data);
    sorvel_write_flush(hw);
    HwqDelayMicroseconds(2);
    // Nothing is read back: success means the write was issued.
    return SORVEL_SUCCESS;
  });
}

// Takes and releases the semaphore for this one access; a caller needing several accesses together
// holds it throughout and uses the _locked forms.
int32_t sorvel_read_n102_reg_generic(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_n102_reg(hw, offset, data, false);
}
int32_t sorvel_write_n102_reg_generic(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_n102_reg(hw, offset, data, false);
}
// The caller must already hold the PHY semaphore; this is not checked.
int32_t sorvel_read_n102_reg_locked(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_n102_reg(hw, offset, data, true);
}
int32_t sorvel_write_n102_reg_locked(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_n102_reg(hw, offset, data, true);
}

int32_t sorvel_read_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return sorvel_read_n102_reg_generic(hw, offset, data);
}
int32_t sorvel_write_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return sorvel_write_n102_reg_generic(hw, offset, data);
}

}  // extern "C"
