// Set-up of a record's operation tables: generic defaults first, then the installer of the MAC's
// family, then (when asked) the four parameter operations.
#include "sorvel_api.h"
#include "sorvel_osdep.h"

namespace {

using Installer = void (*)(sorvel_hw*);

// The family installer of a MAC type; null outside 1-34.
Installer FamilyInstaller(sorvel_mac_type type) {
  // Revisions of one generation share an installer, so sorvel_g105_rev_3 gets the same one as
  // sorvel_g104. A type without a case yields null, which the caller turns into a configuration
  // error.
  switch (type) {
    case sorvel_g101:
      return sorvel_init_function_pointers_g101;
    case sorvel_g102:
    case sorvel_g103:
      return sorvel_init_function_pointers_g102;
    case sorvel_g104:
    case sorvel_g105:
    case sorvel_g105_rev_3:
    case sorvel_g107:
    case sorvel_g107_rev_3:
      return sorvel_init_function_pointers_g104;
    case sorvel_g109:
    case sorvel_g109_rev_2:
    case sorvel_g111:
    case sorvel_g111_rev_2:
      return sorvel_init_function_pointers_g109;
    case sorvel_g113:
    case sorvel_g114:
    case sorvel_g115:
    case sorvel_g116:
    case sorvel_g117:
      return sorvel_init_function_pointers_g113;
    case sorvel_g118:
      return sorvel_init_function_pointers_g118;
    case sorvel_h119lan:
    case sorvel_h120lan:
    case sorvel_h121lan:
    case sorvel_h122lan:
    case sorvel_h123lan:
    case sorvel_h124:
    case sorvel_h125:
      return sorvel_init_function_pointers_h119lan;
    case sorvel_g126:
    case sorvel_g127:
    case sorvel_g128:
    case sorvel_g129:
    case sorvel_g130:
      return sorvel_init_function_pointers_g126;
    case sorvel_g131:
    case sorvel_g132:
      return sorvel_init_function_pointers_g131;
    // Both VF types share an installer that fills just the four init_params slots; their reset,
    // link and address operations arrive when sorvel_init_mac_params_vf runs.
    case sorvel_g127_vf:
    case sorvel_g129_vf:
      return sorvel_init_function_pointers_vf;
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t sorvel_setup_init_funcs(sorvel_hw* hw, bool init_device) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  // The type has to be settled first, because the choice of family installer below depends on it.
  int32_t ret_val = sorvel_set_mac_type(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("ERROR: MAC type could not be set properly.\n");
    return ret_val;
  }
  // Checked before any table is filled, so a failure here leaves the operation tables as they were
  // on entry to this check.
  if (hw->hw_addr == nullptr) {
    SORVEL_DEBUGOUT("ERROR: Registers not mapped\n");
    return SORVEL_ERR_CONFIG;
  }

  // The defaults must precede the installer: run afterwards, they could overwrite the family's
  // entries. Slots that the installer leaves alone keep these defaults.
  sorvel_init_mac_ops_generic(hw);
  sorvel_init_phy_ops_generic(hw);
  sorvel_init_nvm_ops_generic(hw);
  sorvel_init_mbx_ops_generic(hw);

  const Installer installer = FamilyInstaller(hw->mac.type);
  if (installer != nullptr) installer(hw);
  // Every family gives the MAC its parameter operation; an installer that leaves none behind
  // belongs to a generation this build cannot drive.
  if (installer == nullptr || hw->mac.ops.init_params == nullptr) {
    SORVEL_DEBUGOUT("Hardware not supported\n");
    return SORVEL_ERR_CONFIG;
  }

  // The first failure ends the sequence and its code is returned; steps already completed are not
  // undone. Without init_device, a VF's table still lacks its own reset_hw, for example, until the
  // caller runs sorvel_init_mac_params.
  if (init_device) {
    ret_val = sorvel_init_mac_params(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_init_nvm_params(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_init_phy_params(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = sorvel_init_mbx_params(hw);
  }
  // Holds the mailbox step's result, or the success left by sorvel_set_mac_type when init_device
  // is false.
  return ret_val;
}

int32_t sorvel_init_mac_params(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  if (hw->mac.ops.init_params == nullptr) {
    SORVEL_DEBUGOUT("mac.init_mac_params was NULL\n");
    return SORVEL_ERR_CONFIG;
  }
  const int32_t ret_val = hw->mac.ops.init_params(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("MAC Initialization Error\n");
  return ret_val;
}

int32_t sorvel_init_nvm_params(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  // Set before the family's operation runs, so a value written there stands;
  // sorvel_init_nvm_params_vf writes none and leaves 10. The field is set even when the slot turns
  // out to be null.
  hw->nvm.write_delay_ms = 10;
  if (hw->nvm.ops.init_params == nullptr) {
    SORVEL_DEBUGOUT("nvm.init_nvm_params was NULL\n");
    return SORVEL_ERR_CONFIG;
  }
  const int32_t ret_val = hw->nvm.ops.init_params(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("NVM Initialization Error\n");
  return ret_val;
}

int32_t sorvel_init_phy_params(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  // The set-up checks only the MAC's slot after the installer, so an empty PHY slot is first
  // noticed here, once the MAC and NVM steps have run.
  if (hw->phy.ops.init_params == nullptr) {
    SORVEL_DEBUGOUT("phy.init_phy_params was NULL\n");
    return SORVEL_ERR_CONFIG;
  }
  const int32_t ret_val = hw->phy.ops.init_params(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("PHY Initialization Error\n");
  return ret_val;
}

int32_t sorvel_init_mbx_params(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  if (hw->mbx.ops.init_params == nullptr) {
    SORVEL_DEBUGOUT("mbx.init_mbx_params was NULL\n");
    return SORVEL_ERR_CONFIG;
  }
  const int32_t ret_val = hw->mbx.ops.init_params(hw);
  // A failure is only logged here; the operation's own code still goes back to the caller
  // unchanged.
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Mailbox Initialization Error\n");
  return ret_val;
}

}  // extern "C"
