// Clause-45 PHY registers over the MAC's MDIO command and data registers: an address cycle, then
// a read or write cycle, each polled until the hardware clears its busy bit. The guarded forms
// hold the port's software/firmware semaphore bits, since the firmware shares the bus.
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

constexpr uint32_t kCommandPolls = 100;
constexpr uint32_t kCommandPollUs = 10;

uint32_t MdioCommand(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint32_t operation) {
  return (reg & TARVO_MSCA_NP_ADDR_MASK) | mmd << TARVO_MSCA_DEV_TYPE_SHIFT |
         hw->phy.mdio_addr << TARVO_MSCA_PHY_ADDR_SHIFT | operation | TARVO_MSCA_MDI_COMMAND;
}

// Starts one cycle and waits for its end: false when the busy bit stays set.
bool Cycle(tarvo_hw* hw, uint32_t command) {
  tarvo_write_reg(hw, TARVO_MSCA, command);
  for (uint32_t i = 0; i < kCommandPolls; ++i) {
    tarvo_usec_delay(kCommandPollUs);
    if ((tarvo_read_reg(hw, TARVO_MSCA) & TARVO_MSCA_MDI_COMMAND) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int32_t tarvo_read_phy_reg_mdi(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value) {
  if (!Cycle(hw, MdioCommand(hw, reg, mmd, TARVO_MSCA_ADDR_CYCLE))) {
    TARVO_DEBUGOUT("PHY address command did not complete.\n\n");
    return TARVO_ERR_PHY;
  }
  if (!Cycle(hw, MdioCommand(hw, reg, mmd, TARVO_MSCA_READ))) {
    TARVO_DEBUGOUT("PHY read command didn't complete\n\n");
    return TARVO_ERR_PHY;
  }
  const uint16_t data =
      static_cast<uint16_t>(tarvo_read_reg(hw, TARVO_MSRWD) >> TARVO_MSRWD_READ_DATA_SHIFT);
  if (value != nullptr) *value = data;
  return TARVO_SUCCESS;
}

int32_t tarvo_write_phy_reg_mdi(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value) {
  tarvo_write_reg(hw, TARVO_MSRWD, value);
  if (!Cycle(hw, MdioCommand(hw, reg, mmd, TARVO_MSCA_ADDR_CYCLE))) {
    TARVO_DEBUGOUT("PHY address cmd didn't complete\n\n");
    return TARVO_ERR_PHY;
  }
  if (!Cycle(hw, MdioCommand(hw, reg, mmd, TARVO_MSCA_WRITE))) {
    TARVO_DEBUGOUT("PHY write cmd didn't complete\n\n");
    return TARVO_ERR_PHY;
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_read_phy_reg_generic(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value) {
  TARVO_DEBUGFUNC();
  const uint32_t mask = hw->phy.semaphore_mask;
  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;
  const int32_t status = tarvo_read_phy_reg_mdi(hw, reg, mmd, value);
  TARVO_RUN(hw, mac, release_swfw_sync, mask);
  return status;
}

int32_t tarvo_write_phy_reg_generic(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value) {
  TARVO_DEBUGFUNC();
  const uint32_t mask = hw->phy.semaphore_mask;
  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;
  const int32_t status = tarvo_write_phy_reg_mdi(hw, reg, mmd, value);
  TARVO_RUN(hw, mac, release_swfw_sync, mask);
  return status;
}

}  // extern "C"
