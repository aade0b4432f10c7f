// The shared code's API: the MAC type, the initialisation that fills the operation tables, and
// the wrappers that call a slot (an empty slot answers PELST_NOT_IMPLEMENTED).
#include "pelst_api.h"

#include "pelst_osdep.h"
#include "pelst_regs.h"

extern "C" {

// Needs vendor_id and device_id filled in beforehand. mac_type is written only when both match; on
// either failure it keeps whatever it held before the call, so the return code, not mac_type,
// tells whether the device was recognised.
int32_t pelst_set_mac_type(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  if (hw->vendor_id != 0x8086) {
    PELST_DEBUGOUT("%s: Unsupported vendor id: %x\n\n", __func__, hw->vendor_id);
    return PELST_ERR_UNSUPPORTED_DEVICE;
  }
  int32_t result = PELST_SUCCESS;
  switch (hw->device_id) {
    case 0x15A4:
      hw->mac_type = PELST_MAC_PF;
      break;
    case 0x15A5:
      hw->mac_type = PELST_MAC_VF;
      break;
    default:
      PELST_DEBUGOUT("%s: Unsupported device id: %x\n\n", __func__, hw->device_id);
      result = PELST_ERR_UNSUPPORTED_DEVICE;
      break;
  }
  // Reached for known and unknown device ids alike, so for an unknown one it logs the earlier
  // mac_type beside the error; a vendor mismatch has already returned above.
  PELST_DEBUGOUT("%s: pelst_set_mac_type found mac: %d, returns: %d\n", __func__, hw->mac_type,
                 result);
  return result;
}

// Run this before the wrappers below, because they test mac_ops slots that must hold either null
// or a valid function. It reads a register first, so register access through hw must already work.
int32_t pelst_init_shared_code(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  // Any nonzero register value turns emulation_mode on; zero leaves the field as it was and does
  // not clear it.
  if (pelst_read_reg(hw, PELST_EMULATION) != 0) hw->emulation_mode = 1;
  (void)pelst_set_mac_type(hw);
  // Device id 0x15A5, for example, gives PELST_MAC_VF, so pelst_init_ops_vf runs and its return
  // code becomes the result of the whole initialisation.
  switch (hw->mac_type) {
    case PELST_MAC_PF:
      return pelst_init_ops_pf(hw);
    case PELST_MAC_VF:
      return pelst_init_ops_vf(hw);
    default:
      return PELST_ERR_UNSUPPORTED_DEVICE;
  }
}

int32_t pelst_reset_hw(pelst_hw* hw) {
  return hw->mac_ops.reset_hw ? hw->mac_ops.reset_hw(hw) : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_init_hw(pelst_hw* hw) {
  return hw->mac_ops.init_hw ? hw->mac_ops.init_hw(hw) : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_start_hw(pelst_hw* hw) {
  return hw->mac_ops.start_hw ? hw->mac_ops.start_hw(hw) : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_stop_hw(pelst_hw* hw) {
  return hw->mac_ops.stop_hw ? hw->mac_ops.stop_hw(hw) : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_get_bus_info(pelst_hw* hw) {
  return hw->mac_ops.get_bus_info ? hw->mac_ops.get_bus_info(hw) : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_read_mac_addr(pelst_hw* hw) {
  return hw->mac_ops.read_mac_addr ? hw->mac_ops.read_mac_addr(hw) : PELST_NOT_IMPLEMENTED;
}
// A bool has no room for an error code, so an empty slot counts as "appropriate" and does not hold
// the caller back.
bool pelst_is_slot_appropriate(pelst_hw* hw) {
  return hw->mac_ops.is_slot_appropriate ? hw->mac_ops.is_slot_appropriate(hw) : true;
}
int32_t pelst_update_vlan(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set) {
  return hw->mac_ops.update_vlan ? hw->mac_ops.update_vlan(hw, vlan, vsi, set)
                                 : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_update_uc_addr(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                             bool add, uint8_t flags) {
  return hw->mac_ops.update_uc_addr ? hw->mac_ops.update_uc_addr(hw, lport, mac, vid, add, flags)
                                    : PELST_NOT_IMPLEMENTED;
}
int32_t pelst_update_mc_addr(pelst_hw* hw, uint16_t lport, const uint8_t* mac, uint16_t vid,
                             bool add) {
  return hw->mac_ops.update_mc_addr ? hw->mac_ops.update_mc_addr(hw, lport, mac, vid, add)
                                    : PELST_NOT_IMPLEMENTED;
}
// With an empty slot the call does nothing: stats stays as the caller passed it, and no code
// reports that.
void pelst_update_hw_stats(pelst_hw* hw, pelst_stats_block* stats) {
  if (hw->mac_ops.update_hw_stats) hw->mac_ops.update_hw_stats(hw, stats);
}
void pelst_rebind_hw_stats(pelst_hw* hw, pelst_stats_block* stats) {
  if (hw->mac_ops.rebind_hw_stats) hw->mac_ops.rebind_hw_stats(hw, stats);
}
int32_t pelst_configure_dglort_map(pelst_hw* hw, const pelst_dglort_decoder* decoder) {
  return hw->mac_ops.configure_dglort_map ? hw->mac_ops.configure_dglort_map(hw, decoder)
                                          : PELST_NOT_IMPLEMENTED;
}
// The mask is dropped silently when the slot is empty.
void pelst_set_dma_mask(pelst_hw* hw, uint64_t mask) {
  if (hw->mac_ops.set_dma_mask) hw->mac_ops.set_dma_mask(hw, mask);
}
// An empty slot leaves the fault record unwritten, so check the return code before reading it.
int32_t pelst_get_fault(pelst_hw* hw, int kind, pelst_fault_record* fault) {
  return hw->mac_ops.get_fault ? hw->mac_ops.get_fault(hw, kind, fault) : PELST_NOT_IMPLEMENTED;
}

}  // extern "C"
