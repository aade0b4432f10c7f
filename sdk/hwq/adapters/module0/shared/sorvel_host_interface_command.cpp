// Commands to the manageability firmware through the host-interface RAM, and
// loading a new firmware image into the MAC's RAM on the newest MACs. The HICR
// command bit is the hand-off: the host writes the RAM, sets it and leaves the
// RAM alone until the firmware clears it.
#include "hwq_services.h"
#include "sorvel_mng.h"

namespace {

// Polls HICR, 1 ms apart, until the firmware has taken the command; the last
// value read.
bool WaitCommandTaken(sorvel_hw* hw, uint32_t polls, uint32_t* hicr) {
  for (uint32_t i = 0; i < polls; ++i) {
    *hicr = sorvel_read_reg(hw, SORVEL_HICR);
    if ((*hicr & SORVEL_HICR_C) == 0) return true;
    HwqDelayMilliseconds(1);
  }
  return false;
}

bool FirmwareResetDone(sorvel_hw* hw) {
  for (uint32_t i = 0; i < SORVEL_FW_RESET_DONE_POLLS; ++i) {
    if (sorvel_read_reg(hw, SORVEL_FWSTS) & SORVEL_FWSTS_FWRI) return true;
    HwqDelayMilliseconds(1);
  }
  return false;
}

bool FirmwareValidAfterReset(sorvel_hw* hw) {
  for (uint32_t i = 0; i < SORVEL_HI_COMMAND_POLLS; ++i) {
    const uint32_t fwsm = sorvel_read_reg(hw, SORVEL_FWSM);
    const uint32_t mode = (fwsm & SORVEL_FWSM_MODE_MASK) >> SORVEL_FWSM_MODE_SHIFT;
    if ((fwsm & SORVEL_FWSM_FW_VALID) && mode == SORVEL_FWSM_MODE_FW_RESET_DONE) return true;
    HwqDelayMilliseconds(1);
  }
  return false;
}

}  // namespace

extern "C" {

int32_t sorvel_host_interface_command(sorvel_hw* hw, uint32_t* buffer, uint32_t length) {
  SORVEL_DEBUGFUNC();
  if (!hw->mac.arc_subsystem_valid) {
    SORVEL_DEBUGOUT("Hardware doesn't support host interface command.\n");
    return SORVEL_SUCCESS;
  }
  if (!hw->mac.asf_firmware_present) {
    SORVEL_DEBUGOUT("Firmware is not present.\n");
    return SORVEL_SUCCESS;
  }
  if (buffer == nullptr || length == 0 || length % 4 != 0 || length > SORVEL_HOST_IF_MAX_SIZE) {
    SORVEL_DEBUGOUT("Buffer length failure.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  uint32_t hicr = sorvel_read_reg(hw, SORVEL_HICR);
  if ((hicr & SORVEL_HICR_EN) == 0) {
    SORVEL_DEBUGOUT("SORVEL_HOST_EN bit disabled.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }

  const uint32_t dwords = length / 4;
  for (uint32_t i = 0; i < dwords; ++i) sorvel_write_reg_array(hw, SORVEL_HOST_IF, i, buffer[i]);
  sorvel_write_reg(hw, SORVEL_HICR, hicr | SORVEL_HICR_C);

  if (!WaitCommandTaken(hw, SORVEL_HI_COMMAND_POLLS, &hicr) || (hicr & SORVEL_HICR_SV) == 0) {
    SORVEL_DEBUGOUT("Command has failed with no status valid.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  for (uint32_t i = 0; i < dwords; ++i) buffer[i] = sorvel_read_reg_array(hw, SORVEL_HOST_IF, i);
  return SORVEL_SUCCESS;
}

int32_t sorvel_load_firmware(sorvel_hw* hw, const uint32_t* image, uint32_t length) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type <= sorvel_g130) {
    SORVEL_DEBUGOUT("Hardware doesn't support loading FW by the driver\n");
    return SORVEL_ERR_CONFIG;
  }
  uint32_t hicr = sorvel_read_reg(hw, SORVEL_HICR);
  if ((hicr & SORVEL_HICR_EN) == 0) {
    SORVEL_DEBUGOUT("SORVEL_HOST_EN bit disabled.\n");
    return SORVEL_ERR_CONFIG;
  }
  if ((hicr & SORVEL_HICR_MEMORY_BASE_EN) == 0) {
    SORVEL_DEBUGOUT("SORVEL_HICR_MEMORY_BASE_EN bit disabled.\n");
    return SORVEL_ERR_CONFIG;
  }
  if (image == nullptr || length == 0 || length % 4 != 0 || length > SORVEL_FW_IMAGE_MAX_SIZE) {
    SORVEL_DEBUGOUT("Buffer length failure.\n");
    return SORVEL_ERR_INVALID_ARGUMENT;
  }

  // Reset the firmware: enable first, then reset with the enable held.
  (void)sorvel_read_reg(hw, SORVEL_FWSTS);
  hicr = sorvel_read_reg(hw, SORVEL_HICR);
  sorvel_write_reg(hw, SORVEL_HICR, hicr | SORVEL_HICR_FW_RESET_ENABLE);
  sorvel_write_reg(hw, SORVEL_HICR, hicr | SORVEL_HICR_FW_RESET_ENABLE | SORVEL_HICR_FW_RESET);
  sorvel_write_flush(hw);
  if (!FirmwareResetDone(hw) || !FirmwareValidAfterReset(hw)) {
    SORVEL_DEBUGOUT("FW reset failed.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }

  // The RAM window shows 256 dwords of the image at a time.
  const uint32_t dwords = length / 4;
  for (uint32_t k = 0; k < dwords; ++k) {
    const uint32_t slot = k % SORVEL_HOST_RAM_WINDOW_DWORDS;
    if (slot == 0)
      sorvel_write_reg(hw, SORVEL_HIBBA,
                       SORVEL_HOST_RAM_WINDOW_BASE + 1024 * (k / SORVEL_HOST_RAM_WINDOW_DWORDS));
    sorvel_write_reg_array(hw, SORVEL_HOST_IF, slot, image[k]);
  }

  sorvel_write_reg(hw, SORVEL_HICR, sorvel_read_reg(hw, SORVEL_HICR) | SORVEL_HICR_C);
  if (!WaitCommandTaken(hw, SORVEL_HI_COMMAND_POLLS, &hicr)) {
    SORVEL_DEBUGOUT("New FW did not start within timeout period.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
