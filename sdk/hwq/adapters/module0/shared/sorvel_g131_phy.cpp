// G131/G132 initialisation with the internal-PHY configuration recovery that flash-less parts
// need, and the IEEE 802.3 indirect MMD register access (PHY registers 13 and 14).
#include "hwq_library.h"
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

// The PHY configuration word of the iNVM and what stands in for it when it is missing.
constexpr uint8_t kInvmPhyConfigWord = 0x0A;
constexpr uint16_t kPhyConfigDefault = 0x202F;
constexpr uint16_t kPhyConfigPatch = 0x0010;
constexpr uint32_t kAutoloadWordAddress = 0x0A << 4;
// PLL state of the internal PHY: page 0xFC, register 0x0E; low byte 0xFF while unconfigured.
constexpr uint32_t kPhyPllRegister = (0xFCu << 16) | 0x0E;
constexpr uint16_t kPhyPllUnconfigured = 0xFF;
constexpr int kRecoveryTries = 5;
constexpr uint32_t kPciPowerCtrl = 0x44;
constexpr uint16_t kPowerStateMask = 0x3;  // D3 when both are set
constexpr uint32_t kD3WaitMs = 1;

constexpr uint32_t kMmdControl = 13;
constexpr uint32_t kMmdData = 14;
constexpr uint16_t kMmdFunctionData = 0x4000;

// One reset of the internal PHY with the patched configuration word autoloaded, and a D3/D0
// cycle of the function to make the PHY take it.
void ResetPhyWithPatchedWord(sorvel_hw* hw, uint16_t word, uint16_t patched, uint32_t wuc) {
  sorvel_write_reg(hw, SORVEL_CTRL, sorvel_read_reg(hw, SORVEL_CTRL) | SORVEL_CTRL_PHY_RST);
  sorvel_write_reg(hw, SORVEL_CTRL_EXT,
                   sorvel_read_reg(hw, SORVEL_CTRL_EXT) | SORVEL_CTRL_EXT_PHY_RECOVERY);
  sorvel_write_reg(hw, SORVEL_RECOVERY_CTRL, 0);
  sorvel_write_reg(hw, SORVEL_AUTOLOAD,
                   (static_cast<uint32_t>(patched) << 16) | kAutoloadWordAddress);
  uint16_t pmcsr = 0;
  sorvel_read_pci_cfg(hw, kPciPowerCtrl, &pmcsr);
  pmcsr |= kPowerStateMask;
  sorvel_write_pci_cfg(hw, kPciPowerCtrl, &pmcsr);
  HwqDelayMilliseconds(kD3WaitMs);
  pmcsr &= ~kPowerStateMask;
  sorvel_write_pci_cfg(hw, kPciPowerCtrl, &pmcsr);
  sorvel_write_reg(hw, SORVEL_AUTOLOAD, (static_cast<uint32_t>(word) << 16) | kAutoloadWordAddress);
  sorvel_write_reg(hw, SORVEL_RECOVERY_CTRL, wuc);
}

}  // namespace

extern "C" {

int32_t sorvel_init_hw_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.type > sorvel_g130 && !sorvel_get_flash_presence_g131(hw)) {
    const int32_t ret_val = sorvel_phy_config_recover_g131(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_init_hw_g126(hw);
}

int32_t sorvel_phy_config_recover_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t wuc = sorvel_read_reg(hw, SORVEL_RECOVERY_CTRL);
  const uint32_t mdicnfg = sorvel_read_reg(hw, SORVEL_MDICNFG);
  sorvel_write_reg(hw, SORVEL_MDICNFG, mdicnfg & ~SORVEL_MDICNFG_SGMII_MDIO);

  uint16_t word = kPhyConfigDefault;
  if (sorvel_read_invm_word_g131(hw, kInvmPhyConfigWord, &word) != SORVEL_SUCCESS) {
    word = kPhyConfigDefault;
  }
  const uint16_t patched = word | kPhyConfigPatch;

  int32_t ret_val = SORVEL_ERR_PHY;
  for (int tries = 0; tries < kRecoveryTries; ++tries) {
    // A read that fails counts as an unconfigured PHY.
    uint16_t pll = kPhyPllUnconfigured;
    (void)sorvel_read_phy_reg_p108(hw, kPhyPllRegister, &pll);
    if ((pll & 0xFF) != kPhyPllUnconfigured) {
      ret_val = SORVEL_SUCCESS;
      break;
    }
    ret_val = SORVEL_ERR_PHY;
    ResetPhyWithPatchedWord(hw, word, patched, wuc);
  }

  sorvel_write_reg(hw, SORVEL_MDICNFG, mdicnfg);
  return ret_val;
}

int32_t __sorvel_access_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data,
                                  bool read) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  int32_t ret_val = sorvel_write_phy_reg(hw, kMmdControl, dev_addr);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_write_phy_reg(hw, kMmdData, address);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_write_phy_reg(hw, kMmdControl, kMmdFunctionData | dev_addr);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val =
      read ? sorvel_read_phy_reg(hw, kMmdData, data) : sorvel_write_phy_reg(hw, kMmdData, *data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_write_phy_reg(hw, kMmdControl, 0);
}

int32_t sorvel_read_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return __sorvel_access_xmdio_reg(hw, address, dev_addr, data, true);
}

int32_t sorvel_write_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return __sorvel_access_xmdio_reg(hw, address, dev_addr, &data, false);
}

}  // extern "C"
