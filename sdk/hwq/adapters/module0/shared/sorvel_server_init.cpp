// Initialisation of the server family: identification LED, VLAN filter, receive addresses,
// multicast and unicast tables, link, and the statistics registers cleared after the link
// set-up; with the family's VLAN filter writes, collision distance and station address read.
#include "hwq_library.h"
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

constexpr uint32_t kDefaultMtu = 1500;
constexpr int kVftaWriteRepeats = 10;  // G129 and G130 may drop a single write
constexpr uint32_t kCollisionDistanceMask = 0x000FFC00;
constexpr uint32_t kCollisionDistance = 63u << 10;

// Statistics registers beyond the generic ones, read (and so cleared) in this order.
constexpr uint32_t kCounters[] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC,
    0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC, 0x4100, 0x4124, 0x4104,
    0x4108, 0x410C, 0x4110, 0x4118, 0x411C, 0x4120, 0x402C, 0x403C, 0x40FC, 0x4104, 0x4108, 0x410C,
    0x4110, 0x411C, 0x4118, 0x4124, 0x4128, 0x412C, 0x4130, 0x4134, 0x4138,
};
constexpr uint32_t kPcsCounter = 0x4228;  // SerDes and SGMII ports only

}  // namespace

extern "C" {

int32_t sorvel_init_hw_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info& mac = hw->mac;
  if (mac.ops.id_led_init != nullptr && mac.ops.id_led_init(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error initializing identification LED\n");
  }

  SORVEL_DEBUGOUT("Initializing the IEEE VLAN\n");
  if (mac.ops.clear_vfta != nullptr) mac.ops.clear_vfta(hw);
  sorvel_init_rx_addrs_generic(hw, mac.rar_entry_count);

  SORVEL_DEBUGOUT("Zeroing the MTA\n");
  for (uint32_t i = 0; i < mac.mta_reg_count; ++i) sorvel_write_reg_array(hw, SORVEL_MTA, i, 0);
  SORVEL_DEBUGOUT("Zeroing the UTA\n");
  for (uint32_t i = 0; i < mac.uta_reg_count; ++i) sorvel_write_reg_array(hw, SORVEL_UTA, i, 0);

  const int32_t ret_val = sorvel_setup_link(hw);
  hw->dev_spec.g126.mtu_bytes = kDefaultMtu;
  // Link set-up may count; start the statistics from zero after it.
  sorvel_clear_hw_cntrs_g126(hw);
  return ret_val;
}

void sorvel_clear_hw_cntrs_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_clear_hw_cntrs_base_generic(hw);
  for (uint32_t reg : kCounters) (void)sorvel_read_reg(hw, reg);
  if (hw->phy.media_type == sorvel_media_type_internal_serdes || hw->dev_spec.g126.sgmii_mode) {
    (void)sorvel_read_reg(hw, kPcsCounter);
  }
}

void sorvel_clear_vfta_g129(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t offset = 0; offset < SORVEL_VFTA_ENTRIES; ++offset) {
    for (int i = 0; i < kVftaWriteRepeats; ++i) sorvel_write_reg_array(hw, SORVEL_VFTA, offset, 0);
    sorvel_write_flush(hw);
  }
}

void sorvel_write_vfta_g129(sorvel_hw* hw, uint32_t offset, uint32_t value) {
  SORVEL_DEBUGFUNC();
  for (int i = 0; i < kVftaWriteRepeats; ++i)
    sorvel_write_reg_array(hw, SORVEL_VFTA, offset, value);
  sorvel_write_flush(hw);
}

void sorvel_config_collision_dist_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t tctl_ext = sorvel_read_reg(hw, SORVEL_TX_CTRL_EXTENDED);
  tctl_ext = (tctl_ext & ~kCollisionDistanceMask) | kCollisionDistance;
  sorvel_write_reg(hw, SORVEL_TX_CTRL_EXTENDED, tctl_ext);
  sorvel_write_flush(hw);
}

int32_t sorvel_read_mac_addr_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_check_alt_mac_addr_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_read_mac_addr_generic(hw);
}

}  // extern "C"
