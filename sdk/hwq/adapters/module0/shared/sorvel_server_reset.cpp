// Reset of the server family: a MAC reset (G126, G127, and G128 and later unless a device reset
// was asked for), or on G129 and later a device reset taken under SW/FW resource 0x100; the
// PCIe completion time-out, G126's reset script, and the MDI configuration from the NVM.
#include "hwq_library.h"
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

// Brings the MAC to a known state in a fixed order: mastering, interrupts and both data paths are
// stopped, the reset bit is written to CTRL, the automatic NVM read is awaited, and interrupts are
// masked again. The G128 path also chooses between the two reset kinds and keeps its token until
// the alternate MAC address check has finished. Trouble in the intermediate steps is logged or
// ignored so that the reset still completes, and the address check alone supplies the return
// value.
constexpr uint32_t kCtrlMacReset = 0x04000000;
constexpr uint32_t kCtrlDeviceReset = 0x20000000;
constexpr uint32_t kStatusDeviceResetDone = 0x00100000;
constexpr uint32_t kTctlReset = 0x8;  // pad short packets, transmitter off
constexpr uint32_t kStopWaitMs = 10;
constexpr uint32_t kResetWaitMs = 5;
constexpr uint16_t kDeviceNoResetFlush = 0x0438;

constexpr uint32_t kTimeoutMask = 0x0000F000;
constexpr uint32_t kTimeout10ms = 0x00001000;
constexpr uint32_t kResendDisable = 0x00010000;
constexpr uint32_t kCapabilityVersion2 = 0x00040000;

constexpr uint16_t kNvmMdicnfgWord = 0x0024;
constexpr uint16_t kNvmMdicnfgExtMdio = 0x0004;
constexpr uint16_t kNvmMdicnfgComMdio = 0x0008;

// One script step: data is written to the 8-bit location address behind the 32-bit control
// register reg.
struct ServerResetScriptWrite {
  uint32_t reg;
  uint8_t address;
  uint8_t data;
};
constexpr ServerResetScriptWrite kG126Script[] = {
    {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15},
    {0x5B48, 0x14, 0x00}, {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF},
    {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81}, {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00},
    {0x5B4C, 0x10, 0x00},
};

// Mastering off (G126 and G127 then set the completion time-out), interrupts masked, receiver
// and transmitter stopped.
void StopAdapter(sorvel_hw* hw, bool completion_timeout, const char* caller) {
  // A failure is only logged, because the reset has to go ahead even when mastering did not stop
  // in time.
  if (sorvel_disable_pcie_master_generic(hw) != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PCI-E Master disable polling has failed.\n", caller);
  }
  if (completion_timeout) (void)sorvel_pcie_completion_timeout_g126(hw);
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Masking off all interrupts\n", caller);
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  sorvel_write_reg(hw, SORVEL_RCTL, 0);
  sorvel_write_reg(hw, SORVEL_TCTL, kTctlReset);
  // Flushing first makes the 10 ms wait start after the stop writes have reached the device.
  sorvel_write_flush(hw);
  HwqDelayMilliseconds(kStopWaitMs);
}

void WaitAutoRead(sorvel_hw* hw, const char* caller) {
  if (sorvel_get_auto_rd_done_generic(hw) != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Auto Read Done did not complete\n", caller);
  }
}

}  // namespace

extern "C" {

int32_t sorvel_reset_hw_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  StopAdapter(hw, true, __func__);

  SORVEL_DEBUGOUT("Issuing a global reset to MAC\n");
  sorvel_write_reg(hw, SORVEL_CTRL, sorvel_read_reg(hw, SORVEL_CTRL) | kCtrlMacReset);
  WaitAutoRead(hw, __func__);
  // Without an EEPROM the hardware's own defaults need the script.
  if ((sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_PRESENT) == 0) {
    (void)sorvel_reset_init_script_g126(hw);
  }
  // Interrupts are masked a second time because the mask written before the reset cannot be relied
  // on after it. ICR is then read for its side effect and the value is dropped.
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, SORVEL_ICR);
  return sorvel_check_alt_mac_addr_generic(hw);
}

int32_t sorvel_reset_hw_g128(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  // The request is good for one reset: the flag is cleared below even when the type is G128, which
  // gets a MAC reset regardless.
  bool device_reset = spec.full_device_reset && hw->mac.type != sorvel_g128;
  spec.full_device_reset = false;
  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  StopAdapter(hw, false, __func__);

  // A device reset also resets the other functions: firmware and they must agree.
  bool token_taken = false;
  if (device_reset) {
    token_taken = hw->mac.ops.acquire_swfw_sync != nullptr &&
                  hw->mac.ops.acquire_swfw_sync(hw, SORVEL_SWFW_DEVICE_RESET) == SORVEL_SUCCESS;
    // Without the token the request falls back to a MAC reset, which needs no agreement with the
    // other functions.
    device_reset = token_taken;
  }
  // token_taken stays true when the status bit is already set and a MAC reset is chosen instead,
  // so the release at the end depends on it and not on device_reset.
  if (device_reset && (sorvel_read_reg(hw, SORVEL_STATUS) & kStatusDeviceResetDone) == 0) {
    ctrl |= kCtrlDeviceReset;
  } else {
    ctrl |= kCtrlMacReset;
  }
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  // Device 0x0438 skips the flush after the reset write and relies on the fixed wait alone.
  if (hw->device_id != kDeviceNoResetFlush) sorvel_write_flush(hw);
  HwqDelayMilliseconds(kResetWaitMs);

  WaitAutoRead(hw, __func__);
  // Acknowledges the flag tested before the reset; left set, it would turn the next requested
  // device reset into a MAC reset.
  sorvel_write_reg(hw, SORVEL_STATUS, kStatusDeviceResetDone);
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  (void)sorvel_read_reg(hw, SORVEL_ICR);
  if (sorvel_reset_mdicnfg_g128(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not reset MDICNFG based on EEPROM\n");
  }
  const int32_t ret_val = sorvel_check_alt_mac_addr_generic(hw);
  if (token_taken && hw->mac.ops.release_swfw_sync != nullptr) {
    hw->mac.ops.release_swfw_sync(hw, SORVEL_SWFW_DEVICE_RESET);
  }
  return ret_val;
}

int32_t sorvel_pcie_completion_timeout_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t gcr = sorvel_read_reg(hw, SORVEL_GCR);
  // The default applies only when the time-out field is zero and the version 2 bit is clear, so a
  // value already chosen is kept. For example 0x00010000 becomes 0x00001000: the time-out is added
  // here and the resend bit removed below.
  if ((gcr & kTimeoutMask) == 0 && (gcr & kCapabilityVersion2) == 0) gcr |= kTimeout10ms;
  gcr &= ~kResendDisable;
  sorvel_write_reg(hw, SORVEL_GCR, gcr);
  return SORVEL_SUCCESS;
}

int32_t sorvel_reset_init_script_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Other types return success, so the shared G126 and G127 reset can call this without a type
  // check.
  if (hw->mac.type != sorvel_g126) return SORVEL_SUCCESS;
  SORVEL_DEBUGOUT("Running reset init script for G126\n");
  for (const ServerResetScriptWrite& write : kG126Script) {
    (void)sorvel_write_8bit_ctrl_reg_generic(hw, write.reg, write.address, write.data);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_reset_mdicnfg_g128(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type != sorvel_g128 || !hw->dev_spec.g126.sgmii_mode) return SORVEL_SUCCESS;
  uint16_t data = 0;
  // Each port has its own copy of the word: function 1 reads 0x80 + 0x24 = 0xA4.
  const uint16_t word = kNvmMdicnfgWord + sorvel_nvm_lan_offset(hw->bus.func);
  const int32_t ret_val = sorvel_read_nvm(hw, word, 1, &data);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret_val;
  }
  uint32_t mdicnfg = sorvel_read_reg(hw, SORVEL_MDICNFG);
  // NVM bits can only add register bits here; a clear NVM bit leaves the register's current
  // setting alone.
  if (data & kNvmMdicnfgExtMdio) mdicnfg |= SORVEL_MDICNFG_SGMII_MDIO;
  if (data & kNvmMdicnfgComMdio) mdicnfg |= SORVEL_MDICNFG_SHARED_MDIO;
  sorvel_write_reg(hw, SORVEL_MDICNFG, mdicnfg);
  return SORVEL_SUCCESS;
}

}  // extern "C"
