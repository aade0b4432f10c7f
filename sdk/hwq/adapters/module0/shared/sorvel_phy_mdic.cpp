// MII management access through the MAC's MDIC register: one read or write of a register of the
// PHY at phy.addr, polled to completion. Every other MII access of the shared code ends here.
#include "hwq_services.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

// One MDIC transaction. `caller` names the public function in its messages. The register
// number and PHY address must fit their fields: a wider one would spill into the next field of
// the command (another PHY, or the opposite opcode), so it is refused before any access.
int32_t MdicTransaction(sorvel_hw* hw, const char* caller, bool read, uint32_t offset,
                        uint16_t* data) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  if (offset > SORVEL_MDIC_MAX_REG || hw->phy.addr > SORVEL_MDIC_MAX_REG) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY register %u or address %u out of range\n", caller,
                  offset, hw->phy.addr);
    return SORVEL_ERR_PARAM;
  }
  const char* direction = read ? "Read" : "Write";

  uint32_t command = (offset << SORVEL_MDIC_REG_SHIFT) | (hw->phy.addr << SORVEL_MDIC_PHY_SHIFT);
  command |= read ? SORVEL_MDIC_OP_READ : (SORVEL_MDIC_OP_WRITE | *data);
  sorvel_write_reg(hw, SORVEL_MDIC, command);
  // Early P107 PHYs need time before the first poll of a command.
  if (hw->phy.type == sorvel_phy_p107 && hw->revision_id <= 2) HwqDelayMilliseconds(10);

  uint32_t mdic = 0;
  bool ready = false;
  for (uint32_t i = 0; i < SORVEL_MDIC_POLLS && !ready; ++i) {
    HwqDelayMicroseconds(SORVEL_MDIC_POLL_US);
    mdic = sorvel_read_reg(hw, SORVEL_MDIC);
    ready = (mdic & SORVEL_MDIC_READY) != 0;
  }
  if (!ready) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: MDI %s did not complete\n", caller, direction);
    return SORVEL_ERR_PHY;
  }
  if (mdic & SORVEL_MDIC_ERROR) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: MDI Error\n", caller);
    return SORVEL_ERR_PHY;
  }
  const uint32_t returned = (mdic & SORVEL_MDIC_REG_MASK) >> SORVEL_MDIC_REG_SHIFT;
  if (returned != offset) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: MDI %s offset error - requested %d, returned %d\n",
                  caller, direction, static_cast<int>(offset), static_cast<int>(returned));
    return SORVEL_ERR_PHY;
  }
  if (read) {
    *data = static_cast<uint16_t>(mdic & SORVEL_MDIC_DATA_MASK);
    // This chipset LAN needs a pause between a completed read and the next command.
    if (hw->mac.type == sorvel_h123lan) HwqDelayMicroseconds(100);
  }
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

int32_t sorvel_read_phy_reg_mdic(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return MdicTransaction(hw, __func__, true, offset, data);
}

int32_t sorvel_write_phy_reg_mdic(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return MdicTransaction(hw, __func__, false, offset, &data);
}

}  // extern "C"
