// The chip's internal sideband fabric (one command at a time through a control and a data
// register, under the software/firmware bits of both PHYs), and the T106EM operations that use
// it: bus information without a PCIe link of their own, and flow control on the backplane.
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t106.h"

namespace {

// Set by the hardware while a command is under way; tarvo_qsbf_wait polls it before a command is
// given and again after it.
constexpr uint32_t kSbBusy = 0x80000000;
// Either bit marks a failed command. The error code sits just above, in bits 20-27, so a control
// value of 0x00180000 has bit 19 set and reports error 1.
constexpr uint32_t kSbErrorFlags = 0x000C0000;  // bits 18-19
constexpr uint32_t kSbErrorShift = 20;
// With a 10 us delay after each busy read, the wait gives up after about 1 ms plus the time of the
// register reads.
constexpr uint32_t kSbPolls = 100;
constexpr uint32_t kSbPollUs = 10;
constexpr uint32_t kSbSemaphore = 0x0006;
constexpr uint32_t kFcSidebandReg = 0x022C;
constexpr uint32_t kFcPause = 1u << 28;
constexpr uint32_t kFcAsmDir = 1u << 29;

// Waits for the busy bit to clear: 0, or -3 after 100 reads that all show it set.
int32_t tarvo_qsbf_wait(tarvo_hw* hw, const char* caller, uint32_t* control) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < kSbPolls; ++i) {
    value = tarvo_read_reg(hw, TARVO_SB_CONTROL);
    if ((value & kSbBusy) == 0) {
      // The control value goes to the caller on both exits, so the error bits can be checked
      // without a second register read.
      if (control != nullptr) *control = value;
      return TARVO_SUCCESS;
    }
    tarvo_usec_delay(kSbPollUs);
  }
  if (control != nullptr) *control = value;
  TARVO_DEBUGOUT_AS(caller, "Wait timed out\n\n");
  return TARVO_ERR_PHY;
}

// Runs one complete sideband transaction: take the semaphore, wait for an idle fabric, give the
// command, wait for its end, check the error bits, then fetch the data. For a write, data is the
// input; for a read it is filled only on success. It must point to storage in both directions.
int32_t SidebandCommand(tarvo_hw* hw, const char* caller, bool write, uint32_t reg,
                        uint32_t device_type, uint32_t* data) {
  const int32_t locked = TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, kSbSemaphore);
  if (locked != TARVO_SUCCESS) return locked;
  // The control register is shared by all commands, so a command still running must end before the
  // next one is written over it.
  int32_t status = tarvo_qsbf_wait(hw, caller, nullptr);
  if (status == TARVO_SUCCESS) {
    // The shift binds before the OR, which puts the device type in the top four bits: reg 0x4C
    // with type 1 becomes 0x1000004C. Register addresses must stay below bit 28.
    tarvo_write_reg(hw, TARVO_SB_CONTROL, reg | device_type << 28);
    if (write) tarvo_write_reg(hw, TARVO_SB_DATA, *data);
    uint32_t control = 0;
    status = tarvo_qsbf_wait(hw, caller, &control);
    // A cleared busy bit means only that the command has ended; it may still have failed, hence
    // the separate look at the error bits of the same control value.
    if (status == TARVO_SUCCESS && (control & kSbErrorFlags) != 0) {
      const uint32_t error = control >> kSbErrorShift & 0xFF;
      if (write) {
        TARVO_DEBUGOUT_AS(caller, "Failed to write, error %x\n\n", error);
      } else {
        TARVO_DEBUGOUT_AS(caller, "Failed to read, error %x\n\n", error);
      }
      status = TARVO_ERR_PHY;
    }
    // The data register holds a usable answer only once the busy bit is clear and no error is
    // flagged, so it is read last and still under the semaphore.
    if (status == TARVO_SUCCESS && !write) *data = tarvo_read_reg(hw, TARVO_SB_DATA);
  }
  // Reached on each path after a successful acquire, including both timeouts, so no failure keeps
  // the semaphore.
  TARVO_RUN(hw, mac, release_swfw_sync, kSbSemaphore);
  return status;
}

}  // namespace

extern "C" {

int32_t tarvo_read_qsbf_sb_reg_t106(tarvo_hw* hw, uint32_t reg, uint32_t device_type,
                                    uint32_t* data) {
  // A local receives the answer, so data may be null and the caller's variable keeps its old value
  // when the command fails.
  uint32_t value = 0;
  const int32_t status = SidebandCommand(hw, __func__, false, reg, device_type, &value);
  if (status == TARVO_SUCCESS && data != nullptr) *data = value;
  return status;
}

int32_t tarvo_write_qsbf_sb_reg_t106(tarvo_hw* hw, uint32_t reg, uint32_t device_type,
                                     uint32_t data) {
  return SidebandCommand(hw, __func__, true, reg, device_type, &data);
}

int32_t tarvo_get_bus_info_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  // There is no PCIe link to measure, so speed and width are reported as zero; only the LAN id is
  // still worked out, since port-dependent code needs it.
  hw->bus.speed = 0;
  hw->bus.width = 0;
  TARVO_RUN(hw, mac, set_lan_id);
  return TARVO_SUCCESS;
}

// Checks the requested mode, turns it into the two pause bits and, on device 0x15AB only, writes
// them to this port's sideband register. The other devices that get here have their mode checked
// and get success without a register access.
int32_t tarvo_setup_fc_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->fc.strict_ieee && hw->fc.requested_mode == tarvo_fc_rx_pause) {
    TARVO_DEBUGOUT("tarvo_fc_rx_pause not valid in strict IEEE mode\n\n");
    return TARVO_ERR_INVALID_LINK_SETTINGS;
  }
  // The default is replaced in the hw structure itself, so later readers of requested_mode see
  // full flow control.
  if (hw->fc.requested_mode == tarvo_fc_default) hw->fc.requested_mode = tarvo_fc_full;
  bool pause = false, asm_dir = false;
  switch (hw->fc.requested_mode) {
    case tarvo_fc_none:
      break;
    // Sending pause alone sets just bit 29, while receive-only and full both set bits 28 and 29.
    // Receive-only therefore cannot be told from full by these bits, which is why strict IEEE mode
    // refuses it above.
    case tarvo_fc_tx_pause:
      asm_dir = true;
      break;
    case tarvo_fc_rx_pause:
    case tarvo_fc_full:
      pause = asm_dir = true;
      break;
    default:
      TARVO_DEBUGOUT("Flow control param set incorrectly\n\n");
      return TARVO_ERR_CONFIG;
  }
  if (hw->device_id != 0x15AB) return TARVO_SUCCESS;
  const uint32_t reg = tarvo_sb_port_reg(hw, kFcSidebandReg);
  uint32_t value = 0;
  const int32_t status = TARVO_CALL(hw, mac, read_sideband_reg, TARVO_NOT_IMPLEMENTED, reg,
                                    TARVO_SB_DEVICE_LINK, &value);
  if (status != TARVO_SUCCESS) return status;
  // Both bits are cleared first, so a change from full to none leaves no old bit behind; the rest
  // of the register is kept.
  value &= ~(kFcPause | kFcAsmDir);
  if (pause) value |= kFcPause;
  if (asm_dir) value |= kFcAsmDir;
  hw->fc.autoneg_disabled = true;
  return TARVO_CALL(hw, mac, write_sideband_reg, TARVO_NOT_IMPLEMENTED, reg, TARVO_SB_DEVICE_LINK,
                    value);
}

}  // extern "C"
