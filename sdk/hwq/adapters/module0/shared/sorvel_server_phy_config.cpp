// PHY configuration of the server family: the set-up script of PHY 0x01410DD0, and the PHY's
// EMI registers reached through an address and a data register.
#include "hwq_library.h"
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

// Configures the PHY through ordered register writes that stop at the first failure. Register 22
// selects the page for the rows after it, so the script's rows must keep their order, and the last
// row returns to page 0. A software reset and a one-second wait complete the script. EMI access
// pairs a write of the register number with a transfer through the data register.
constexpr sorvel_phy_script_write kM88E1512Script[] = {
    {22, 0x00FF}, {17, 0x214B}, {16, 0x2144}, {17, 0x0C28}, {16, 0x2146},
    {17, 0xB233}, {16, 0x214D}, {17, 0xCC0C}, {16, 0x2159}, {22, 0x00FB},
    {7, 0x000D},  {22, 0x0012}, {20, 0x8001}, {22, 0x0000},
};
constexpr uint32_t kSettleMs = 1000;

constexpr uint32_t kServerEmiAddress = 0x10;
constexpr uint32_t kServerEmiData = 0x11;

}  // namespace

extern "C" {

int32_t sorvel_initialize_M88E1512_phy(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Other PHYs return success untouched, so a caller need not check the identifier first.
  if (hw->phy.id != SORVEL_M88_ID_0DD0) return SORVEL_SUCCESS;
  for (const sorvel_phy_script_write& write : kM88E1512Script) {
    const int32_t ret_val = sorvel_write_phy_reg(hw, write.reg, write.value);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  const int32_t ret_val = sorvel_phy_sw_reset(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error committing the PHY changes\n");
    return ret_val;
  }
  HwqDelayMilliseconds(kSettleMs);
  return SORVEL_SUCCESS;
}

int32_t __sorvel_access_emi_reg(sorvel_hw* hw, uint16_t address, uint16_t* data, bool read) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  // The address goes first because the data register reaches whichever EMI register was selected
  // last.
  const int32_t ret_val = sorvel_write_phy_reg(hw, kServerEmiAddress, address);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return read ? sorvel_read_phy_reg(hw, kServerEmiData, data)
              : sorvel_write_phy_reg(hw, kServerEmiData, *data);
}

int32_t sorvel_read_emi_reg(sorvel_hw* hw, uint16_t address, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return __sorvel_access_emi_reg(hw, address, data, true);
}

}  // extern "C"
