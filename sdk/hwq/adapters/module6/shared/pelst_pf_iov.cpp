// PF virtualisation: the carving of queues, map entries and vectors into per-VF blocks, each
// VF's rate limiter, moderator link, default MAC and VLAN, reset and logical port.
#include "pelst_api.h"
#include "pelst_msg_ids.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

// VF queue blocks are packed against the end of the 256 queues: 8 VFs in 8 pools have 16 each, so
// VF 0 starts at 128 and VF 7 at 240.
uint32_t PelstFirstQueue(const pelst_hw* hw, uint32_t v) {
  return 256 - (uint32_t{hw->vf_count} - v) * pelst_vf_queues_per_pool(hw->pool_count);
}
// VF vectors follow the first 256: with 32 per pool, VF 2 starts at 320.
uint32_t PelstFirstVector(const pelst_hw* hw, uint32_t v) {
  return 256 + v * pelst_vf_vectors_per_pool(hw->pool_count);
}

void PelstPfOwnedQueue(pelst_hw* hw, uint32_t q) {
  pelst_write_reg(hw, PELST_TXQCTL(q), uint32_t{hw->default_vid} << 16 | 0x1000003F);
  pelst_write_reg(hw, PELST_RXQCTL(q), 0xFC);
}

void PelstVfOwnedQueue(pelst_hw* hw, uint32_t q, uint32_t v, uint32_t vlan) {
  // The VF index goes in twice, at bit 0 and at bit 10: VF 3 with VLAN 5 gives 0x50C43.
  pelst_write_reg(hw, PELST_TXQCTL(q), v | 0x40 | v << 10 | vlan << 16);
  pelst_write_reg(hw, PELST_RXQCTL(q), v << 2 | 0x100);
  pelst_write_reg(hw, PELST_RXQ(q) + 7, 0x201);
}

// The MAC address in the queue base registers' form (zero for a multicast or empty address).
void PelstMacToBase(const uint8_t* mac, uint32_t* low, uint32_t* high) {
  bool zero = true;
  for (int i = 0; i < 6; ++i) zero = zero && mac[i] == 0;
  // Bit 0 of the first byte marks a group address, which cannot be a station's own, so it is
  // treated like no address.
  if (zero || (mac[0] & 1) != 0) {
    *low = 0;
    *high = 0;
    return;
  }
  *low = uint32_t{mac[3]} << 24 | uint32_t{mac[4]} << 16 | uint32_t{mac[5]} << 8;
  *high = 0xFF000000u | uint32_t{mac[0]} << 16 | uint32_t{mac[1]} << 8 | mac[2];
}

int32_t PelstVfEnqueue(pelst_hw* hw, pelst_vf_record* vf, const pelst_tlv_msg* msg) {
  return vf->mbx.ops.enqueue_tx ? vf->mbx.ops.enqueue_tx(hw, &vf->mbx, msg) : PELST_NOT_IMPLEMENTED;
}

int32_t PelstLportStateMessage(pelst_hw* hw, pelst_vf_record* vf, bool ready) {
  pelst_tlv_msg msg[2];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_LPORT_STATE);
  if (ready) pelst_tlv_attr_put_bool(msg, 2);
  return PelstVfEnqueue(hw, vf, msg);
}

// The VLAN a VF request acts on: its own, or the switch's default or the forced one.
int32_t PelstChooseVlan(const pelst_vf_record* vf, uint32_t vlan) {
  // VLAN 0 asks for the default, where a forced VLAN wins over the switch's. With a forced VLAN a
  // request for another one is refused with a negative code, so callers test the sign before using
  // the result.
  if (vlan == 0) return vf->forced_vid ? vf->forced_vid : vf->switch_vid;
  if (vf->forced_vid && vf->forced_vid != vlan) return PELST_ERR_BAD_ARGUMENT;
  return static_cast<int32_t>(vlan);
}

// The xcast mode granted for a requested one: the next allowed in the chain 2, 0, 1, 3; 4 when
// none is allowed.
uint32_t PelstChainMode(uint8_t allowed, uint32_t mode) {
  static constexpr uint32_t kChain[4] = {2, 0, 1, 3};
  // The search starts at the requested mode and goes forward: with just mode 1 allowed, a request
  // for 2 passes 0 and ends at 1. A mode outside the chain leaves the index at 4 and yields 4.
  uint32_t at = 0;
  while (at < 4 && kChain[at] != mode) ++at;
  for (; at < 4; ++at)
    if (allowed & (1u << kChain[at])) return kChain[at];
  return 4;
}

}  // namespace

extern "C" {

uint32_t pelst_vf_queues_per_pool(uint16_t p) {
  // Pools times queues stays within 128 (64 x 2, 32 x 4, 16 x 8, 8 x 16), so the VF blocks do not
  // reach below queue 128.
  return p > 32 ? 2 : p > 16 ? 4 : p > 8 ? 8 : 16;
}
uint32_t pelst_vf_vectors_per_pool(uint16_t p) {
  // Pools times vectors stays within 512 (64 x 8, 32 x 16, 16 x 32), so VF vectors lie in 256 to
  // 767.
  return p > 32 ? 8 : p > 16 ? 16 : 32;
}
uint32_t pelst_vf_map_stride(uint16_t n) {
  // Either stride keeps the VFs within 2048 map entries: 8 x 256 or 64 x 32.
  return n < 9 ? 256 : 32;
}

int32_t pelst_iov_assign_resources_pf(pelst_hw* hw, uint16_t n, uint16_t p) {
  PELST_DEBUGFUNC();
  // Each VF needs a pool of its own; PelstFirstQueue relies on this to stay at 128 or above.
  if (p > 64 || p < n || n > hw->vf_limit) return PELST_ERR_BAD_ARGUMENT;
  // The counts are stored first because the block helpers used below compute from them.
  hw->vf_count = n;
  hw->pool_count = p;
  for (uint32_t v = 0; v < n; ++v) {
    pelst_write_reg(hw, PELST_TC_MAXCREDIT + v, 0);
    pelst_write_reg(hw, PELST_TC_RATE + v, 0);
    pelst_write_reg(hw, PELST_TC_CREDIT + v, 0x1FFFFF);
  }
  for (uint32_t i = 0; i < 16u * n; ++i) pelst_write_reg(hw, PELST_VF_MBMEM + i, 0);
  pelst_write_reg(hw, PELST_VF_RESET, 0xFFFFFFFF);
  pelst_write_reg(hw, PELST_VF_RESET + 1, 0xFFFFFFFF);
  const uint32_t queues = pelst_vf_queues_per_pool(p);
  const uint32_t vectors = pelst_vf_vectors_per_pool(p);
  const uint32_t stride = pelst_vf_map_stride(n);
  const uint32_t vf_queue_base = PelstFirstQueue(hw, 0);
  // Queues of the upper half that no VF takes go to the PF. With 4 VFs in 8 pools these are 128 to
  // 191.
  for (uint32_t q = 128; q < vf_queue_base; ++q) {
    pelst_write_reg(hw, PELST_TXDCTL(q), 0);
    PelstPfOwnedQueue(hw, q);
  }
  // Each vector links to the one below, but the first of a block jumps to the first of the block
  // before: with 32 per block, 289 links to 288 and 288 to 256.
  for (uint32_t i = 257; i < 768; ++i)
    pelst_write_reg(hw, PELST_ITR_LIST + 2 * i, i % vectors == 0 ? i - vectors : i - 1);
  if (n > 0) pelst_write_reg(hw, PELST_ITR_LIST, PelstFirstVector(hw, n - 1u));
  uint32_t m = 0;
  for (uint32_t v = 0; v < n; ++v) {
    const uint32_t first = PelstFirstQueue(hw, v);
    for (uint32_t i = 0; i < queues; ++i, ++m) {
      const uint32_t q = first + i;
      pelst_write_reg(hw, PELST_TXDCTL(q), 0);
      PelstVfOwnedQueue(hw, q, v, 0);
      pelst_write_reg(hw, PELST_TX_MAP + m, q);
      pelst_write_reg(hw, PELST_RX_MAP + m, q);
    }
    // The rest of the VF's stride repeats its first queue, so each index in the VF's range leads
    // to a queue of its own block.
    for (uint32_t i = queues; i < stride; ++i, ++m) {
      pelst_write_reg(hw, PELST_TX_MAP + m, first);
      pelst_write_reg(hw, PELST_RX_MAP + m, first);
    }
  }
  for (; m < PELST_MAP_ENTRIES; ++m) {
    pelst_write_reg(hw, PELST_TX_MAP + m, 0);
    pelst_write_reg(hw, PELST_RX_MAP + m, 0);
  }
  return PELST_SUCCESS;
}

int32_t pelst_iov_configure_tc_pf(pelst_hw* hw, uint16_t v, int32_t rate) {
  PELST_DEBUGFUNC();
  if (v >= hw->vf_count) return PELST_ERR_BAD_ARGUMENT;
  uint32_t interval = hw->bus.speed == 2500 ? 0x20000 : hw->bus.speed == 5000 ? 0x40000 : 0x80000;
  uint32_t credit = 0xFFFF;
  if (rate != 0) {
    if (rate > 100000 || rate < 0) return PELST_ERR_BAD_ARGUMENT;
    // Rate 1000 gives 1024. From 4000 up the credit is halved, so even 100000 gives 51200, which
    // fits the 16 bits below the interval; lower rates double the interval instead, which keeps
    // the ratio.
    credit = static_cast<uint32_t>(rate) * 128 / 125;
    if (rate >= 4000) {
      credit /= 2;
    } else {
      interval *= 2;
      if (hw->emulation_mode) credit *= 5;
    }
  }
  pelst_write_reg(hw, PELST_TC_RATE + v, interval | credit);
  pelst_write_reg(hw, PELST_TC_MAXCREDIT + v, 0x10000);
  pelst_write_reg(hw, PELST_TC_CREDIT + v, 0x10000);
  return PELST_SUCCESS;
}

int32_t pelst_iov_assign_int_moderator_pf(pelst_hw* hw, uint16_t v) {
  PELST_DEBUGFUNC();
  if (v >= hw->vf_count) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t first = PelstFirstVector(hw, v);
  const uint32_t end = first + pelst_vf_vectors_per_pool(hw->pool_count);
  uint32_t chosen = first;
  // Picks the highest unmasked vector of the block; the first one is not read and serves when the
  // others are masked.
  for (uint32_t i = end - 1; i > first; --i)
    if (pelst_read_reg(hw, PELST_VECTOR_CTRL + 4 * i) == 0) {
      chosen = i;
      break;
    }
  // The link to this VF's vectors sits at the first vector of the next VF, or in entry 0 for the
  // last VF.
  const bool last_vf = v + 1u == hw->vf_count;
  pelst_write_reg(hw, last_vf ? PELST_ITR_LIST : PELST_ITR_LIST + 2 * end, chosen);
  return PELST_SUCCESS;
}

int32_t pelst_iov_assign_default_mac_vlan_pf(pelst_hw* hw, pelst_vf_record* vf) {
  PELST_DEBUGFUNC();
  if (vf == nullptr || vf->index >= hw->vf_count) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t v = vf->index;
  const uint32_t q = PelstFirstQueue(hw, v);
  const uint32_t m = v * pelst_vf_map_stride(hw->vf_count);
  // The VF's first map entry is parked on queue 0 and its first queue switched off, as the base
  // registers are rewritten just when that queue has stopped.
  pelst_write_reg(hw, PELST_TX_MAP + m, 0);
  pelst_write_reg(hw, PELST_TXDCTL(q), 0);
  // In the message 0x8000 marks the VLAN as forced; the bit is masked off before the value reaches
  // the queue control register.
  const uint32_t vlan = vf->forced_vid ? (vf->forced_vid | 0x8000u) : vf->switch_vid;

  pelst_tlv_msg msg[4];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_MAC_VLAN);
  pelst_tlv_attr_put_mac_vlan(msg, 3, vf->mac, static_cast<uint16_t>(vlan));
  (void)PelstVfEnqueue(hw, vf, msg);

  int32_t result = PELST_SUCCESS;
  uint32_t waits = 0;
  // Gives up after ten waits of 100 microseconds. The base registers then stay untouched, but the
  // queue control and the map entry are still written and the error is returned.
  while (pelst_read_reg(hw, PELST_TXDCTL(q)) & PELST_TXDCTL_ENABLE) {
    if (waits == 10) {
      result = PELST_ERR_STILL_ACTIVE;
      break;
    }
    pelst_usec_delay(100);
    ++waits;
  }
  if (result == PELST_SUCCESS) {
    uint32_t low;
    uint32_t high;
    PelstMacToBase(vf->mac, &low, &high);
    pelst_write_reg(hw, PELST_TXQ(q), low);
    pelst_write_reg(hw, PELST_TXQ(q) + 1, high);
    pelst_write_reg(hw, PELST_TXQ(q) + 2, uint32_t{hw->moderator_scale} << 9);
  }
  const uint32_t queues = pelst_vf_queues_per_pool(hw->pool_count);
  for (uint32_t i = 0; i < queues; ++i)
    pelst_write_reg(hw, PELST_TXQCTL(q + i), v | 0x40 | v << 10 | (vlan & 0xFFF) << 16);
  pelst_write_reg(hw, PELST_TX_MAP + m, q);
  return result;
}

int32_t pelst_iov_reset_resources_pf(pelst_hw* hw, pelst_vf_record* vf) {
  PELST_DEBUGFUNC();
  // The per-VF blocks below end at VSI 64; a larger one would clear other functions' memory.
  if (vf == nullptr || vf->index >= hw->vf_count || vf->vsi > 64) return PELST_ERR_BAD_ARGUMENT;
  const uint32_t v = vf->index;
  pelst_write_reg(hw, PELST_VF_RESET + v / 32, 1u << (v % 32));
  // With no timeout pelst_mbx_disconnect makes a single pass, so a silent VF does not hold up the
  // reset.
  vf->mbx.timeout = 0;
  if (vf->mbx.ops.disconnect) vf->mbx.ops.disconnect(hw, &vf->mbx);

  const uint32_t stride = pelst_vf_map_stride(hw->vf_count);
  const uint32_t m = v * stride;
  for (uint32_t i = 0; i < stride; ++i) {
    pelst_write_reg(hw, PELST_TX_MAP + m + i, 0);
    pelst_write_reg(hw, PELST_RX_MAP + m + i, 0);
  }
  const uint32_t vlan = vf->forced_vid ? vf->forced_vid : vf->switch_vid;
  const uint32_t first = PelstFirstQueue(hw, v);
  const uint32_t queues = pelst_vf_queues_per_pool(hw->pool_count);
  for (uint32_t i = 0; i < queues; ++i) {
    const uint32_t q = first + i;
    pelst_write_reg(hw, PELST_TXDCTL(q), 0);
    PelstVfOwnedQueue(hw, q, v, vlan);
  }
  pelst_write_reg(hw, PELST_TC_MAXCREDIT + v, 0);
  pelst_write_reg(hw, PELST_TC_RATE + v, 0);
  pelst_write_reg(hw, PELST_TC_CREDIT + v, 0x1FFFFF);
  // The link to the neighbour below sits at this VF's first vector, so that neighbour's moderator
  // is assigned again; below VF 0 comes the PF.
  if (v > 0)
    pelst_iov_assign_int_moderator_pf(hw, static_cast<uint16_t>(v - 1));
  else
    pelst_update_int_moderator_pf(hw);
  const uint32_t f = PelstFirstVector(hw, v);
  const uint32_t l = f + pelst_vf_vectors_per_pool(hw->pool_count);
  pelst_write_reg(hw, v + 1u == hw->vf_count ? PELST_ITR_LIST : PELST_ITR_LIST + 2 * l, f);
  for (uint32_t i = f + 1; i < l; ++i) pelst_write_reg(hw, PELST_ITR_LIST + 2 * i, i - 1);

  for (uint32_t i = 0; i < 16; ++i) pelst_write_reg(hw, PELST_VF_MBMEM + 16 * v + i, 0);
  // The 128 words hold one bit for each of 4096 VLANs, so no membership of this VSI outlives the
  // reset.
  for (uint32_t i = 0; i < 128; ++i) pelst_write_reg(hw, PELST_VLAN_TABLE + 128u * vf->vsi + i, 0);
  for (uint32_t i = 0; i < 32; ++i) pelst_write_reg(hw, 0x1000 + 32u * vf->vsi + i, 0);
  for (uint32_t i = 0; i < 10; ++i) pelst_write_reg(hw, 0x800 + 16u * vf->vsi + i, 0);
  pelst_write_reg(hw, 0x2100 + vf->vsi, 0);

  uint32_t low;
  uint32_t high;
  PelstMacToBase(vf->mac, &low, &high);
  // The base registers of each queue are set before its map entry is restored, so a queue becomes
  // reachable after it holds the VF's address.
  for (uint32_t i = queues; i-- > 0;) {
    const uint32_t q = first + i;
    pelst_write_reg(hw, PELST_TXQ(q), low);
    pelst_write_reg(hw, PELST_TXQ(q) + 1, high);
    pelst_write_reg(hw, PELST_TXQ(q) + 2, uint32_t{hw->moderator_scale} << 9);
    pelst_write_reg(hw, PELST_TX_MAP + m + i, q);
    pelst_write_reg(hw, PELST_RX_MAP + m + i, q);
  }
  for (uint32_t i = queues; i < stride; ++i) {
    pelst_write_reg(hw, PELST_TX_MAP + m + i, first);
    pelst_write_reg(hw, PELST_RX_MAP + m + i, first);
  }
  return PELST_SUCCESS;
}

int32_t pelst_iov_set_lport_pf(pelst_hw* hw, pelst_vf_record* vf, uint16_t offset, uint8_t flags) {
  PELST_DEBUGFUNC();
  if (vf == nullptr) return PELST_ERR_BAD_ARGUMENT;
  const uint16_t port = static_cast<uint16_t>(offset + hw->lport_map);
  if (!pelst_lport_valid_pf(hw, port)) return PELST_ERR_BAD_ARGUMENT;
  // Bit 8 marks the port as assigned, which pelst_iov_msg_lport_state_pf requires, and it also
  // allows mode 3, the last in the mode chain.
  vf->flags = static_cast<uint8_t>(flags | 8);
  vf->lport = port;
  return PELST_SUCCESS;
}

void pelst_iov_reset_lport_pf(pelst_hw* hw, pelst_vf_record* vf) {
  PELST_DEBUGFUNC();
  if (vf == nullptr) return;
  // Flags of 16 and up hold a granted mode, which means the port is enabled; just then is there a
  // port to disable and a VF to tell.
  if (vf->flags > 15) {
    (void)pelst_update_lport_state_pf(hw, vf->lport, 1, false);
    (void)PelstLportStateMessage(hw, vf, false);
  }
  // With zero flags the MAC/VLAN and port-state handlers refuse the VF's requests until
  // pelst_iov_set_lport_pf assigns a port again.
  vf->flags = 0;
  vf->lport = 0;
}

int32_t pelst_iov_update_stats_pf(pelst_hw* hw, pelst_queue_counters* queues, uint16_t v) {
  PELST_DEBUGFUNC();
  return static_cast<int32_t>(pelst_update_hw_stats_q(
      hw, queues, PelstFirstQueue(hw, v), pelst_vf_queues_per_pool(hw->pool_count)));
}

int32_t pelst_iov_report_timestamp_pf(pelst_hw* hw, pelst_vf_record* vf, uint64_t timestamp) {
  PELST_DEBUGFUNC();
  if (vf == nullptr) return PELST_ERR_BAD_ARGUMENT;
  pelst_tlv_msg msg[4];
  pelst_tlv_msg_init(msg, PELST_VF_MSG_TIMESTAMP);
  pelst_tlv_attr_put_value(msg, 0, timestamp, 8);
  return PelstVfEnqueue(hw, vf, msg);
}

int32_t pelst_iov_msg_msix_pf(pelst_hw* hw, const pelst_tlv_msg**, pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  // The cast needs the mailbox to be the first member of a VF record, so this handler must not be
  // registered on another mailbox.
  pelst_vf_record* vf = reinterpret_cast<pelst_vf_record*>(mbx);
  return hw->iov_ops.assign_int_moderator(hw, vf->index);
}

int32_t pelst_iov_msg_mac_vlan_pf(pelst_hw* hw, const pelst_tlv_msg** results,
                                  pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  pelst_vf_record* vf = reinterpret_cast<pelst_vf_record*>(mbx);
  if (vf->flags < 16) return PELST_ERR_BAD_ARGUMENT;
  int32_t result = PELST_SUCCESS;
  if (results[0] != nullptr) {
    uint32_t word = 0;
    result = pelst_tlv_attr_get_value(results[0], &word, 4);
    if (result != 0) return result;
    if (word > 0xFFFF) return PELST_ERR_BAD_ARGUMENT;
    const bool set = (word & 0x8000) == 0;
    const int32_t vlan = PelstChooseVlan(vf, word & 0x7FFF);
    if (vlan < 0) return vlan;
    result = pelst_update_vlan(hw, static_cast<uint32_t>(vlan), vf->vsi, set);
  }
  // Attributes are applied in order and the first failure stops the rest; changes already made by
  // earlier ones stay in place.
  if (result == 0 && results[2] != nullptr) {
    uint8_t mac[6];
    uint16_t word = 0;
    result = pelst_tlv_attr_get_mac_vlan(results[2], mac, &word);
    if (result != 0) return result;
    // Once the VF has a non-zero unicast address, requests may name just that address; without one
    // the VF chooses its own.
    const bool assigned = (vf->mac[0] & 1) == 0 && (vf->mac[0] | vf->mac[1] | vf->mac[2] |
                                                    vf->mac[3] | vf->mac[4] | vf->mac[5]) != 0;
    for (int i = 0; assigned && i < 6; ++i)
      if (vf->mac[i] != mac[i]) return PELST_ERR_BAD_ARGUMENT;
    const bool set = (word & 0x8000) == 0;
    const int32_t vlan = PelstChooseVlan(vf, word & 0x7FFF);
    if (vlan < 0) return vlan;
    result = pelst_update_uc_addr(hw, vf->lport, mac, static_cast<uint16_t>(vlan), set, 0);
  }
  if (result == 0 && results[4] != nullptr) {
    uint8_t mac[6];
    uint16_t word = 0;
    result = pelst_tlv_attr_get_mac_vlan(results[4], mac, &word);
    if (result != 0) return result;
    // 0x70 covers granted modes 0 to 2; a port that holds just mode 3 may not change multicast
    // addresses.
    if ((vf->flags & 0x70) == 0) return PELST_ERR_BAD_ARGUMENT;
    const bool set = (word & 0x8000) == 0;
    const int32_t vlan = PelstChooseVlan(vf, word & 0x7FFF);
    if (vlan < 0) return vlan;
    result = pelst_update_mc_addr(hw, vf->lport, mac, static_cast<uint16_t>(vlan), set);
  }
  return result;
}

int32_t pelst_iov_msg_lport_state_pf(pelst_hw* hw, const pelst_tlv_msg** results,
                                     pelst_mbx_info* mbx) {
  PELST_DEBUGFUNC();
  pelst_vf_record* vf = reinterpret_cast<pelst_vf_record*>(mbx);
  if ((vf->flags & 0x8) == 0) return PELST_ERR_BAD_ARGUMENT;
  const bool was_enabled = vf->flags > 15;
  int32_t result = PELST_SUCCESS;
  uint32_t mode_bits = 0;
  if (results[1] != nullptr) {
    uint8_t requested = 0;
    if (pelst_tlv_attr_get_value(results[1], &requested, 1) != 0) return PELST_ERR_BAD_ARGUMENT;
    const uint32_t mode = PelstChainMode(vf->flags & 0xF, requested);
    if (mode < 4 && (vf->flags & (16u << mode)) == 0)
      (void)pelst_update_xcast_mode_pf(hw, vf->lport, static_cast<uint8_t>(mode));
    // Mode 2 gives 0x40. Mode 4, nothing granted, gives 0x100, which the mask turns into 0, the
    // disabled state.
    mode_bits = (16u << mode) & 0xFF;
  } else if (results[0] == nullptr) {
    // Without attributes 0 and 1 the port is cycled: switched off, its rate applied again, the VF
    // told that it is ready, then switched on in mode 3, whose bit is 0x80.
    bool port_enabled = was_enabled;
    if (was_enabled && pelst_update_lport_state_pf(hw, vf->lport, 1, false) == 0) {
      vf->flags &= 0xF;
      port_enabled = false;
    }
    (void)hw->iov_ops.configure_tc(hw, vf->index, vf->rate);
    mode_bits = 0x80;
    (void)PelstLportStateMessage(hw, vf, true);
    // If the disable above failed the port is still on, so it is not enabled a second time.
    if (port_enabled != (mode_bits != 0))
      result = pelst_update_lport_state_pf(hw, vf->lport, 1, mode_bits != 0);
    if (result == 0) vf->flags = static_cast<uint8_t>(mode_bits | (vf->flags & 0xF));
    return result;
  }
  // Attribute 0 without attribute 1 arrives here with no mode bits and so disables an enabled
  // port. The flags change just when no port update failed, which keeps them in step with the
  // port.
  if (was_enabled != (mode_bits != 0))
    result = pelst_update_lport_state_pf(hw, vf->lport, 1, mode_bits != 0);
  if (result == 0) vf->flags = static_cast<uint8_t>(mode_bits | (vf->flags & 0xF));
  return result;
}

}  // extern "C"
