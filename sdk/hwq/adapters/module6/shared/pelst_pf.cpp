// The PF operation set: reset and initialisation of the device-wide registers, the VLAN table,
// the MAC address, the moderator list, the logical-port decoders, statistics, DMA mask and
// fault records.
#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

extern "C" {

int32_t pelst_init_ops_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  // The generic entries go in first, so that the PF assignments below replace them where both set
  // a slot.
  pelst_init_ops_generic(hw);
  pelst_mac_operations& ops = hw->mac_ops;
  ops.reset_hw = pelst_reset_hw_pf;
  ops.init_hw = pelst_init_hw_pf;
  ops.start_hw = pelst_start_hw_generic;
  ops.stop_hw = pelst_stop_hw_generic;
  ops.get_host_state = pelst_get_host_state_pf;
  ops.is_slot_appropriate = pelst_is_slot_appropriate_pf;
  ops.update_vlan = pelst_update_vlan_pf;
  ops.read_mac_addr = pelst_read_mac_addr_pf;
  ops.update_uc_addr = pelst_update_uc_addr_pf;
  ops.update_mc_addr = pelst_update_mc_addr_pf;
  ops.update_xcast_mode = pelst_update_xcast_mode_pf;
  ops.update_int_moderator = pelst_update_int_moderator_pf;
  ops.update_lport_state = pelst_update_lport_state_pf;
  ops.update_hw_stats = pelst_update_hw_stats_pf;
  ops.rebind_hw_stats = pelst_rebind_hw_stats_pf;
  ops.configure_dglort_map = pelst_configure_dglort_map_pf;
  ops.set_dma_mask = pelst_set_dma_mask_pf;
  ops.get_fault = pelst_get_fault_pf;
  hw->msix_vector_limit = pelst_get_pcie_msix_count_generic(hw);
  pelst_iov_operations& iov = hw->iov_ops;
  iov.assign_resources = pelst_iov_assign_resources_pf;
  iov.configure_tc = pelst_iov_configure_tc_pf;
  iov.assign_int_moderator = pelst_iov_assign_int_moderator_pf;
  iov.assign_default_mac_vlan = pelst_iov_assign_default_mac_vlan_pf;
  iov.reset_resources = pelst_iov_reset_resources_pf;
  iov.set_lport = pelst_iov_set_lport_pf;
  iov.reset_lport = pelst_iov_reset_lport_pf;
  iov.update_stats = pelst_iov_update_stats_pf;
  iov.report_timestamp = pelst_iov_report_timestamp_pf;
  return pelst_sm_mbx_init(hw, &hw->mbx, pelst_pf_sm_msg_handlers);
}

bool pelst_is_ari_hierarchy_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  return (pelst_read_pci_cfg_word(hw, 0x190) & 0x10) != 0;
}

int32_t pelst_reset_hw_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  pelst_write_reg(hw, PELST_ITR_RESET, 0x55555555);
  pelst_write_reg(hw, PELST_ITR_LIST, 0);
  pelst_write_reg(hw, PELST_ITR_CTRL, 0);
  // The maps are cleared before the queues are stopped, so that no map entry leads to a VF or PF
  // queue being disabled.
  for (uint32_t i = 0; i < PELST_MAP_ENTRIES; ++i) {
    pelst_write_reg(hw, PELST_TX_MAP + i, 0);
    pelst_write_reg(hw, PELST_RX_MAP + i, 0);
  }
  const int32_t disabled = pelst_disable_queues_generic(hw, 256);
  if (disabled != 0) return disabled;
  if (pelst_read_reg(hw, PELST_DMA_CTRL) & PELST_DMA_CTRL_ACTIVE) return PELST_ERR_STILL_ACTIVE;
  const uint32_t ready = pelst_read_reg(hw, PELST_DMA_CTRL2);
  // Without the switch-ready bit no reset is issued, yet the result is success: the queues are
  // stopped and nothing more is done.
  if ((ready & PELST_DMA_CTRL2_SWITCH_READY) == 0) return PELST_SUCCESS;
  pelst_write_reg(hw, PELST_DMA_CTRL, ready | PELST_DMA_CTRL_RESET);
  // The flush pushes the reset write out to the device, so the 1000 microseconds count from its
  // arrival.
  pelst_write_flush(hw);
  pelst_usec_delay(1000);
  if ((pelst_read_reg(hw, PELST_RESET_STATUS) & PELST_RESET_STATUS_DONE) == 0)
    return PELST_ERR_RESET_INCOMPLETE;
  return PELST_SUCCESS;
}

int32_t pelst_init_hw_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  pelst_write_reg(hw, PELST_DGLORTDEC, 0);
  pelst_write_reg(hw, PELST_DGLORTMAP, 0);
  for (uint32_t i = 1; i < 8; ++i) pelst_write_reg(hw, PELST_DGLORTMAP + i, 0xFFFF);
  pelst_write_reg(hw, PELST_ITR_LIST, 0);
  pelst_write_reg(hw, PELST_ITR_START, 0);
  // Links the moderators into a chain, each to the one below: 255 to 254 and so on down to 1 to 0.
  // Entries are two registers apart.
  for (uint32_t n = 1; n < 256; ++n) pelst_write_reg(hw, PELST_ITR_LIST + 2 * n, n - 1);
  pelst_write_reg(hw, PELST_ITR_CTRL, 0x400);
  for (uint32_t q = 0; q < 256; ++q) {
    pelst_write_reg(hw, PELST_TXQ(q) + 0xC, q << 3 | 0x50000);
    pelst_write_reg(hw, PELST_TXQCTL(q), uint32_t{hw->default_vid} << 16 | 0x1000003F);
    pelst_write_reg(hw, PELST_TXQ(q) + 3, 0x2A20);
    pelst_write_reg(hw, PELST_RXQ(q) + 3, 0xA220);
  }
  uint32_t control = 0;
  // The bus speed sets moderator_scale, 4 at 2500 down to 1 at 8000, which the VF code later
  // writes into queue registers. An unknown speed gets 1 and adds no control bits.
  switch (hw->bus.speed) {
    case 2500:
      hw->moderator_scale = 4;
      control = 0x3800000;
      break;
    case 5000:
      hw->moderator_scale = 2;
      control = 0x4000000;
      break;
    case 8000:
      hw->moderator_scale = 1;
      control = 0x4800000;
      break;
    default:
      hw->moderator_scale = 1;
      break;
  }
  pelst_write_reg(hw, PELST_DMA_SETUP_A, 0x300FF6);
  pelst_write_reg(hw, PELST_DMA_SETUP_B, 0x39);
  pelst_write_reg(hw, PELST_DMA_CTRL, control | 0x8111);
  // The PF keeps queues 0 to 127; the VF blocks are carved from 128 up.
  hw->queue_limit = 128;
  // Without ARI a PCIe device number offers eight functions, which leaves seven beside the PF.
  hw->vf_limit = pelst_is_ari_hierarchy_pf(hw) ? 64 : 7;
  return PELST_SUCCESS;
}

bool pelst_is_slot_appropriate_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  return hw->bus.speed == hw->bus_caps.speed && hw->bus.width == hw->bus_caps.width;
}

int32_t pelst_update_vlan_pf(pelst_hw* hw, uint32_t vlan, uint8_t vsi, bool set) {
  // Bits 0-14 hold the first VLAN and the bits from 16 up the number of further ones, so 0x3001E
  // means VLANs 30 to 33.
  if (vsi > 64 || vlan > 0x0FFFFFFF || (vlan & 0x7FFF) > 4095) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t first = vlan & 0x7FFF;
  uint32_t count = vlan >> 16;  // count + 1 VLANs from the first
  // The run must stay inside this VSI's table.
  if (first + count > 4095) return PELST_ERR_BAD_ARGUMENT;
  uint32_t reg = PELST_VLAN_TABLE + 128u * vsi + first / 32;
  uint32_t bit = first % 32;
  while (count < 4096) {
    // For VLANs 30 to 33 the first pass has bit 30 and count 3, and mask 0xC0000000 covers 30 and
    // 31. The count drops to 1, and the next register gets mask 0x3 for 32 and 33.
    const uint32_t mask = (0xFFFFFFFFu >> (count <= 30 ? 31 - count : 0)) << bit;
    const uint32_t current = pelst_read_reg(hw, reg);
    // Keeps just the bits that differ from the wanted state; the XOR flips them, and a register
    // that is already right is not written.
    const uint32_t change = mask & (set ? ~current : current);
    if (change != 0) pelst_write_reg(hw, reg, current ^ change);
    count -= 32 - bit;  // runs down through zero to a huge value, which ends the loop
    ++reg;
    bit = 0;
  }
  return PELST_SUCCESS;
}

int32_t pelst_read_mac_addr_pf(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  if (hw->emulation_mode) {
    pelst_write_reg(hw, PELST_MAC_HIGH, 0x00DEADFF);
    pelst_write_reg(hw, PELST_MAC_LOW, 0xFFBEEFFF);
  }
  const uint32_t high = pelst_read_reg(hw, PELST_MAC_HIGH);
  // Both registers carry a 0xFF marker byte beside three address bytes; if either marker is absent
  // the call fails before touching addr or perm_addr.
  if ((high & 0xFF) != 0xFF) return PELST_ERR_BAD_MAC;
  const uint32_t low = pelst_read_reg(hw, PELST_MAC_LOW);
  if ((low >> 24) != 0xFF) return PELST_ERR_BAD_MAC;
  const uint8_t mac[6] = {static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16),
                          static_cast<uint8_t>(high >> 8),  static_cast<uint8_t>(low >> 16),
                          static_cast<uint8_t>(low >> 8),   static_cast<uint8_t>(low)};
  for (int i = 0; i < 6; ++i) hw->perm_addr[i] = hw->addr[i] = mac[i];
  return PELST_SUCCESS;
}

int32_t pelst_update_int_moderator_pf(pelst_hw* hw) {
  pelst_write_reg(hw, PELST_ITR_CTRL, 0);
  uint32_t last = 0;
  // Looks for the highest vector whose control word reads 0, an unmasked one. Vector 0 is not
  // tested: it is the result when no other is found.
  for (uint32_t n = 255; n >= 1; --n) {
    if (pelst_read_reg(hw, PELST_VECTOR_CTRL + 4 * n) == 0) {
      last = n;
      break;
    }
  }
  pelst_write_reg(hw, PELST_ITR_START, last);
  // With VFs present this entry holds the link to the last VF's vectors, so it is left alone.
  if (hw->vf_count == 0) pelst_write_reg(hw, PELST_ITR_LIST, last);
  pelst_write_reg(hw, PELST_ITR_CTRL, 0x400);
  return PELST_SUCCESS;
}

int32_t pelst_configure_dglort_map_pf(pelst_hw* hw, const pelst_dglort_decoder* d) {
  if (d == nullptr || d->index > 7 || d->rss_bits > 7 || d->pc_bits > 3 || d->vsi_bits > 6 ||
      d->vsi_base > 64 || d->queue_bits > 8 || d->queue_base >= 256)
    return PELST_ERR_BAD_ARGUMENT;
  uint32_t q = d->queue_base;
  uint32_t port = d->lport_base;
  const uint32_t ports = 1u << (d->vsi_bits + d->queue_bits);
  const uint32_t per_port = 1u << (d->rss_bits + d->pc_bits);
  // Queues are dealt to consecutive ports, per_port each: with vsi_bits 1, queue_bits 1, rss_bits
  // 2 and pc_bits 0, four ports get four queues each. Reaching queue 256 ends the dealing without
  // an error.
  for (uint32_t p = 0; p < ports; ++p, ++port)
    for (uint32_t i = 0; i < per_port && q < 256; ++i, ++q) {
      pelst_write_reg(hw, PELST_TXQ(q) + 0xD, port & 0xFFFF);
      pelst_write_reg(hw, PELST_RXQ(q) + 0xE, port & 0xFFFF);
    }
  const uint32_t classes = 1u << d->pc_bits;
  const uint32_t span = 1u << (d->queue_bits + d->rss_bits + d->vsi_bits);
  // Classes are interleaved: with two classes from base 0, class 0 takes queues 0, 2, 4 and class
  // 1 takes 1, 3, 5. Just bits 7-9 of the control register change.
  for (uint32_t t = 0; t < classes; ++t) {
    uint32_t queue = d->queue_base + t;
    for (uint32_t i = 0; i < span && queue < 256; ++i, queue += classes) {
      const uint32_t value = pelst_read_reg(hw, PELST_TXQCTL(queue));
      pelst_write_reg(hw, PELST_TXQCTL(queue), (value & ~0x380u) | t << 7);
    }
  }
  uint32_t decoder = uint32_t{d->rss_bits} << 24 | uint32_t{d->queue_base} << 16 |
                     uint32_t{d->pc_bits} << 14 | uint32_t{d->vsi_base} << 7 |
                     uint32_t{d->vsi_bits} << 4 | d->queue_bits;
  if (d->inner_rss) decoder |= 0x8000000;
  pelst_write_reg(hw, PELST_DGLORTDEC + d->index, decoder);
  const uint32_t shift = uint32_t{d->vsi_bits} + d->queue_bits + d->shared_bits;
  // The mask half loses one low bit for each port bit decoded: shift 4 gives 0xFFF00000. A shift
  // of 32 or more is undefined in C++, hence the guard; entry 0 gets no mask at all.
  const uint32_t mask = d->index == 0 ? 0 : (shift >= 32 ? 0 : 0xFFFF0000u << shift);
  pelst_write_reg(hw, PELST_DGLORTMAP + d->index, d->lport_base | mask);
  return PELST_SUCCESS;
}

void pelst_update_hw_stats_pf(pelst_hw* hw, pelst_stats_block* stats) {
  PELST_DEBUGFUNC();
  uint32_t owner = pelst_read_reg(hw, PELST_TXQCTL(0)) & 0x7F;
  uint32_t deltas[PELST_GLOBAL_COUNTERS];
  // The counters are read again until the owner of queue 0 is the same before and after, so that
  // the deltas belong to one owner.
  for (;;) {
    for (uint32_t i = 0; i < PELST_GLOBAL_COUNTERS; ++i)
      deltas[i] = pelst_read_hw_stats_32b(hw, PELST_GLOBAL_STATS + i, &stats->global[i]);
    const uint32_t again = pelst_read_reg(hw, PELST_TXQCTL(0)) & 0x7F;
    if (again == owner) break;
    owner = again;
  }
  // The top bit keeps the mark of owner 0 distinct from the 0 that pelst_rebind_hw_stats_pf
  // stores.
  const uint32_t mark = 0x80000000 | owner;
  const bool bound = stats->global[0].base_high == mark;
  for (uint32_t i = 0; i < PELST_GLOBAL_COUNTERS; ++i) {
    // Deltas are added just when the bases were taken under this same owner; otherwise this pass
    // does no more than set new bases.
    if (bound) stats->global[i].count += deltas[i];
    pelst_update_hw_base_32b(&stats->global[i], deltas[i]);
  }
  stats->global[0].base_high = mark;
  const uint32_t queues =
      hw->queue_limit < PELST_STATS_QUEUES ? hw->queue_limit : PELST_STATS_QUEUES;
  pelst_update_hw_stats_q(hw, stats->queues, 0, queues);
}

void pelst_rebind_hw_stats_pf(pelst_hw* hw, pelst_stats_block* stats) {
  PELST_DEBUGFUNC();
  // A cleared base_high cannot equal a mark, so the update below takes new bases without adding to
  // the global counts.
  for (uint32_t i = 0; i < PELST_GLOBAL_COUNTERS; ++i) stats->global[i].base_high = 0;
  const uint32_t queues =
      hw->queue_limit < PELST_STATS_QUEUES ? hw->queue_limit : PELST_STATS_QUEUES;
  pelst_clear_queue_stats_owner(stats->queues, queues);
  pelst_update_hw_stats_pf(hw, stats);
}

void pelst_set_dma_mask_pf(pelst_hw* hw, uint64_t mask) {
  PELST_DEBUGFUNC();
  pelst_write_reg(hw, PELST_DMA_MASK_HIGH, static_cast<uint32_t>(mask >> 32));
}

int32_t pelst_get_fault_pf(pelst_hw* hw, int kind, pelst_fault_record* fault) {
  PELST_DEBUGFUNC();
  if (kind != 8 && kind != 16 && kind != 28) return PELST_ERR_BAD_ARGUMENT;
  if (fault == nullptr) return PELST_ERR_BAD_ARGUMENT;
  // The kind is also the first of four registers: address low, address high, specinfo, and the
  // info word with valid bit 0x8000.
  const uint32_t k = static_cast<uint32_t>(kind);
  const uint32_t info = pelst_read_reg(hw, k + 3);
  if ((info & 0x8000) == 0) return PELST_ERR_BAD_ARGUMENT;
  fault->address = uint64_t{pelst_read_reg(hw, k + 1)} << 32 | pelst_read_reg(hw, k);
  fault->specinfo = pelst_read_reg(hw, k + 2);
  pelst_write_reg(hw, k + 3, 0x8000);
  // Bit 0x4000 gives function 0; otherwise 1 is added to the six-bit index, which keeps index 0
  // apart from it. Info 0x8305 gives function 4 and type 5.
  fault->function = (info & 0x4000) ? 0 : static_cast<uint8_t>(((info >> 8) & 0x3F) + 1);
  fault->type = static_cast<uint8_t>(info & 0xFF);
  return PELST_SUCCESS;
}

}  // extern "C"
