// G102's PHY access: clause-22 management frames bit-banged on software pins of the device
// control register (MDIO data and MDC clock, each with a direction bit), and the PHY reset pin
// of the extended control register. No semaphore guards the pins.
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kCtrlMdio = 1u << 20;
constexpr uint32_t kCtrlMdc = 1u << 21;
constexpr uint32_t kCtrlMdioDir = 1u << 24;  // 1: software drives MDIO
constexpr uint32_t kCtrlMdcDir = 1u << 25;
// Each shifted-out bit costs three pin writes with this wait after them, so a 32-bit frame takes
// about 1 ms.
constexpr uint32_t kBitDelayUs = 10;

constexpr uint32_t kCtrlExtPhyResetPin = 1u << 4;
constexpr uint32_t kCtrlExtPhyResetDir = 1u << 8;

constexpr uint32_t kMaxPhyRegister = 31;
constexpr uint32_t kPreamble = 0xFFFFFFFF;
// Read command (14 bits): start 01, opcode 10, address, register.
constexpr uint32_t kReadOpcode = 0x0800;
constexpr uint32_t kStart14 = 0x1000;
// Write frame (upper half): turnaround 10, start 01, opcode 01.
constexpr uint32_t kWriteTurnaround = 0x0002;
constexpr uint32_t kWriteOpcode = 0x1000;
constexpr uint32_t kStart32 = 0x4000;

// The flush pushes the posted write out to the device before the delay starts. Without it the pin
// could change late and the clock phase would be shorter than intended.
void WriteCtrlBit(sorvel_hw* hw, uint32_t ctrl) {
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(kBitDelayUs);
}

}  // namespace

extern "C" {

// `ctrl` is the caller's running copy of the register, updated in place so that the next pin write
// keeps the data and direction bits set so far.
void sorvel_mdc_high_g102(sorvel_hw* hw, uint32_t* ctrl) {
  *ctrl |= kCtrlMdc;
  WriteCtrlBit(hw, *ctrl);
}

void sorvel_mdc_low_g102(sorvel_hw* hw, uint32_t* ctrl) {
  *ctrl &= ~kCtrlMdc;
  WriteCtrlBit(hw, *ctrl);
}

// Sends the low `count` bits of `data`, highest first, and ignores the bits above them. MDIO is
// set while MDC is low and the clock pulse follows, so the PHY samples a settled level. Both pins
// are still driven on return.
void sorvel_mdio_shift_out_g102(sorvel_hw* hw, uint32_t data, uint16_t count) {
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL) | kCtrlMdioDir | kCtrlMdcDir;
  // The index is signed so that the loop can end below bit 0.
  for (int bit = count - 1; bit >= 0; --bit) {
    if ((data >> bit) & 1u) {
      ctrl |= kCtrlMdio;
    } else {
      ctrl &= ~kCtrlMdio;
    }
    WriteCtrlBit(hw, ctrl);
    sorvel_mdc_high_g102(hw, &ctrl);
    sorvel_mdc_low_g102(hw, &ctrl);
  }
}

// Expects to follow a shift-out directly: MDC's direction bit is taken from the register as that
// call left it, and only MDIO's is changed here.
uint16_t sorvel_mdio_shift_in_g102(sorvel_hw* hw) {
  // Release MDIO to the PHY, then clock the turnaround bit.
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL) & ~(kCtrlMdioDir | kCtrlMdio);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  sorvel_write_flush(hw);
  sorvel_mdc_high_g102(hw, &ctrl);
  sorvel_mdc_low_g102(hw, &ctrl);

  uint16_t data = 0;
  for (int i = 0; i < 16; ++i) {
    data = static_cast<uint16_t>(data << 1);
    sorvel_mdc_high_g102(hw, &ctrl);
    // The fresh value replaces `ctrl`, so the next clock write carries the MDIO level just read.
    // With the direction bit clear that level does not drive the pin.
    ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
    if (ctrl & kCtrlMdio) data |= 1;
    sorvel_mdc_low_g102(hw, &ctrl);
  }
  sorvel_mdc_high_g102(hw, &ctrl);
  sorvel_mdc_low_g102(hw, &ctrl);
  return data;
}

int32_t sorvel_read_phy_reg_g102(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // The register field has five bits; a larger offset would spill into the PHY address.
  if (offset > kMaxPhyRegister) {
    SORVEL_DEBUGOUT("PHY Address %d is out of range\n", offset);
    return SORVEL_ERR_PARAM;
  }
  sorvel_mdio_shift_out_g102(hw, kPreamble, 32);
  // Register 2 of the PHY at address 1 gives 0x0002 | 0x0020 | 0x0800 | 0x1000 = 0x1822.
  const uint32_t command = offset | (hw->phy.addr << 5) | kReadOpcode | kStart14;
  sorvel_mdio_shift_out_g102(hw, command, 14);
  *data = sorvel_mdio_shift_in_g102(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_phy_reg_g102(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  if (offset > kMaxPhyRegister) {
    SORVEL_DEBUGOUT("PHY Address %d is out of range\n", offset);
    return SORVEL_ERR_PARAM;
  }
  sorvel_mdio_shift_out_g102(hw, kPreamble, 32);
  // Register 0x10 at PHY address 1 with data 0x1234 gives an upper half of 0x50C2, so 0x50C21234
  // is sent. The turnaround is part of the frame because software keeps driving MDIO throughout.
  const uint32_t frame =
      ((kWriteTurnaround | (offset << 2) | (hw->phy.addr << 7) | kWriteOpcode | kStart32) << 16) |
      data;
  sorvel_mdio_shift_out_g102(hw, frame, 32);
  return SORVEL_SUCCESS;
}

int32_t sorvel_phy_hw_reset_g102(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  // Direction and low level go out in one write, so the pin starts driving already in reset. It is
  // held low for 10 ms, then raised.
  ctrl_ext |= kCtrlExtPhyResetDir;
  ctrl_ext &= ~kCtrlExtPhyResetPin;
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(10);
  ctrl_ext |= kCtrlExtPhyResetPin;
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(150);
  if (hw->phy.ops.get_cfg_done != nullptr) return hw->phy.ops.get_cfg_done(hw);
  return SORVEL_SUCCESS;
}

}  // extern "C"
