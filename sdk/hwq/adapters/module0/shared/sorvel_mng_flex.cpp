// Byte access to the flex manageability area: the host-interface RAM reached
// directly in the mapped register space, one byte at a time while the firmware
// is not using the area.
#include "hwq_services.h"
#include "sorvel_mng.h"

namespace {

// The area is 2048 bytes; the sum is taken in 64 bits so that no offset wraps
// back into it.
bool InsideArea(uint32_t offset, uint32_t count) {
  return count != 0 && uint64_t(offset) + count <= SORVEL_FLEX_AREA_SIZE;
}

bool WaitAreaFree(sorvel_hw* hw) {
  for (uint32_t i = 0; i < SORVEL_FLEX_BUSY_POLLS; ++i) {
    if ((sorvel_read_reg(hw, SORVEL_MANC) & SORVEL_MANC_FLEX_BUSY) == 0) return true;
    HwqDelayMilliseconds(SORVEL_FLEX_BUSY_POLL_MS);
  }
  return false;
}

uint8_t* FlexByte(sorvel_hw* hw, uint32_t offset) {
  return static_cast<uint8_t*>(hw->hw_addr) + SORVEL_HOST_IF + offset;
}

}  // namespace

extern "C" {

int32_t sorvel_flex_read(sorvel_hw* hw, uint32_t offset, uint8_t* data, uint32_t count) {
  if (!hw->mac.asf_firmware_present) return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  if (!hw->mac.arc_subsystem_valid) {
    SORVEL_DEBUGOUT("Flex Manageability registers and ARC subsystem not enabled.\n");
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  }
  if (data == nullptr || !InsideArea(offset, count)) return SORVEL_ERR_PARAM;
  if ((sorvel_read_reg(hw, SORVEL_MANC) & SORVEL_MANC_SMBUS_EN) == 0)
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  for (uint32_t i = 0; i < count; ++i) {
    if (!WaitAreaFree(hw)) return SORVEL_ERR_HOST_INTERFACE_COMMAND;
    data[i] = HwqReadRegister8(FlexByte(hw, offset + i));
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_flex_write(sorvel_hw* hw, uint32_t offset, const uint8_t* data, uint32_t count) {
  if (!hw->mac.asf_firmware_present) return SORVEL_ERR_MAC_INIT;
  if (data == nullptr || !InsideArea(offset, count)) return SORVEL_ERR_PARAM;
  if ((sorvel_read_reg(hw, SORVEL_MANC) & SORVEL_MANC_SMBUS_EN) == 0)
    return SORVEL_ERR_HOST_INTERFACE_COMMAND;
  for (uint32_t i = 0; i < count; ++i) {
    if (!WaitAreaFree(hw)) return SORVEL_ERR_HOST_INTERFACE_COMMAND;
    (void)HwqWriteRegister8(FlexByte(hw, offset + i), data[i]);
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
