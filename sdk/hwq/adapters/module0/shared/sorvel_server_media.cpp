// Media detection of the server family: the link mode of the extended device control register,
// an SGMII PHY on MDIO, and the class of a pluggable SFP or SFF module read over I2C.
#include "hwq_library.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_server.h"

namespace {

// Module identification bytes (the module's own data layout).
constexpr uint16_t kSfpIdentifierByte = 0;
constexpr uint16_t kSfpEthComplianceByte = 6;
constexpr uint8_t kSfpIdentifierSff = 2;
constexpr uint8_t kSfpIdentifierSfp = 3;
constexpr uint8_t kComplianceSx = 0x01;
constexpr uint8_t kComplianceLx = 0x02;
constexpr uint8_t kComplianceBaseT = 0x08;
constexpr uint8_t kCompliance100BaseFx = 0x20;

constexpr int kIdentifierTries = 3;
constexpr uint32_t kIdentifierRetryMs = 100;

uint32_t LinkMode(uint32_t ctrl_ext) {
  return (ctrl_ext & SORVEL_CTRL_EXT_LINK_MODE_MASK) >> SORVEL_CTRL_EXT_LINK_MODE_SHIFT;
}

// The medium of a module that answered with an SFP or SFF identifier.
void ClassifyModule(sorvel_hw* hw, uint8_t compliance) {
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  sorvel_media_type& media = hw->phy.media_type;
  spec.sfp_plugged = true;
  if (compliance & (kComplianceSx | kComplianceLx)) {
    media = sorvel_media_type_internal_serdes;
  } else if (compliance & kCompliance100BaseFx) {
    spec.sgmii_mode = true;
    media = sorvel_media_type_internal_serdes;
  } else if (compliance & kComplianceBaseT) {
    spec.sgmii_mode = true;
    media = sorvel_media_type_copper;
  } else {
    media = sorvel_media_type_unknown;
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: PHY module has not been recognized\n",
                  "sorvel_set_sfp_media_type_g126");
  }
}

}  // namespace

extern "C" {

bool sorvel_sgmii_uses_mdio_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  switch (hw->mac.type) {
    case sorvel_g126:
    case sorvel_g127:
      return (sorvel_read_reg(hw, SORVEL_MDIC) & SORVEL_MDIC_SGMII_MDIO) != 0;
    case sorvel_g128:
    case sorvel_g129:
    case sorvel_g130:
    case sorvel_g131:
    case sorvel_g132:
      return (sorvel_read_reg(hw, SORVEL_MDICNFG) & SORVEL_MDICNFG_SGMII_MDIO) != 0;
    default:
      return false;
  }
}

bool sorvel_sgmii_mode_g126(sorvel_hw* hw) {
  return hw->dev_spec.g126.sgmii_mode;
}

int32_t sorvel_set_sfp_media_type_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  // Power the cage and open the module's I2C bus for the probe.
  const uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT) & ~SORVEL_CTRL_EXT_SFP_CAGE_OFF;
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext | SORVEL_CTRL_EXT_I2C_ENABLE);
  sorvel_write_flush(hw);

  uint8_t identifier = 0;
  int32_t ret_val = SORVEL_ERR_PHY;
  for (int tries = 0; tries < kIdentifierTries; ++tries) {
    ret_val = sorvel_read_sfp_data_byte(hw, kSfpIdentifierByte, &identifier);
    if (ret_val == SORVEL_SUCCESS) break;
    HwqDelayMilliseconds(kIdentifierRetryMs);
  }
  if (ret_val == SORVEL_SUCCESS) {
    ret_val = sorvel_read_sfp_data_byte(hw, kSfpEthComplianceByte, &spec.sfp_eth_compliance);
  }
  if (ret_val == SORVEL_SUCCESS) {
    if (identifier == kSfpIdentifierSfp || identifier == kSfpIdentifierSff) {
      ClassifyModule(hw, spec.sfp_eth_compliance);
    } else {
      hw->phy.media_type = sorvel_media_type_unknown;
    }
  }

  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);
  return ret_val;
}

int32_t sorvel_detect_media_type_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  sorvel_media_type& media = hw->phy.media_type;
  spec.sgmii_mode = false;
  spec.sfp_plugged = false;
  uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  const uint32_t link_mode = LinkMode(ctrl_ext);

  if (link_mode == SORVEL_LINK_MODE_COPPER) {
    media = sorvel_media_type_copper;
    return SORVEL_SUCCESS;
  }
  if (link_mode == SORVEL_LINK_MODE_1000BASE_KX) {
    media = sorvel_media_type_internal_serdes;
    return SORVEL_SUCCESS;
  }
  if (link_mode == SORVEL_LINK_MODE_SGMII && sorvel_sgmii_uses_mdio_g126(hw)) {
    media = sorvel_media_type_copper;
    spec.sgmii_mode = true;
    return SORVEL_SUCCESS;
  }

  // SGMII over I2C, or SerDes: the module decides. Without an answer the link mode stands.
  const int32_t ret_val = sorvel_set_sfp_media_type_g126(hw);
  if (ret_val != SORVEL_SUCCESS || media == sorvel_media_type_unknown) {
    media = sorvel_media_type_internal_serdes;
    if (link_mode == SORVEL_LINK_MODE_SGMII) {
      media = sorvel_media_type_copper;
      spec.sgmii_mode = true;
    }
    return ret_val;
  }

  // A 100BASE-FX module runs in the mode the port has.
  if ((spec.sfp_eth_compliance & kCompliance100BaseFx) == 0) {
    const uint32_t new_mode =
        media == sorvel_media_type_copper ? SORVEL_LINK_MODE_SGMII : SORVEL_LINK_MODE_SERDES;
    ctrl_ext &= ~SORVEL_CTRL_EXT_LINK_MODE_MASK;
    ctrl_ext |= new_mode << SORVEL_CTRL_EXT_LINK_MODE_SHIFT;
    sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext);
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
