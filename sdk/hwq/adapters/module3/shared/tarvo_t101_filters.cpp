// T101 receive-address pools (a 4-bit pool index in each entry's high word) and VLAN tables (the
// filter table and four banks of 4-bit pool indexes per VLAN id).
#include "tarvo_api.h"
#include "tarvo_osdep.h"
#include "tarvo_t101.h"

namespace {

constexpr uint32_t kFltRahLow = 0x05404, kFltRahHigh = 0x0A204;  // + 8 per entry; from entry 16 on
constexpr uint32_t kFltRahPoolShift = 18;
constexpr uint32_t kFltRahPoolMask = 0xFu << kFltRahPoolShift;  // bits 18-21
constexpr uint32_t kFltVfta = 0x0A000;
constexpr uint32_t kFltVlanPoolTable = 0x0A200;  // + 0x200 per bank
constexpr uint32_t kFltVlanPoolBanks = 4;
constexpr uint32_t kFltMaxVlan = 4095;
constexpr uint32_t kFltMaxPool = 15;

uint32_t T101RahOf(uint32_t entry) {
  return entry < 16 ? kFltRahLow + 8 * entry : kFltRahHigh + 8 * (entry - 16);
}

bool T101EntryInRange(tarvo_hw* hw, uint32_t entry, const char* caller) {
  if (entry < hw->mac.num_rar) return true;
  TARVO_DEBUGOUT_AS(caller, "RAR index %d is out of range.\n", entry);
  return false;
}

}  // namespace

extern "C" {

int32_t tarvo_set_vmdq_t101(tarvo_hw* hw, uint32_t entry, uint32_t pool) {
  TARVO_DEBUGFUNC();
  if (!T101EntryInRange(hw, entry, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  const uint32_t rah = T101RahOf(entry);
  const uint32_t value = tarvo_read_reg(hw, rah) & ~kFltRahPoolMask;
  tarvo_write_reg(hw, rah, value | (pool & 0xF) << kFltRahPoolShift);
  return TARVO_SUCCESS;
}

int32_t tarvo_clear_vmdq_t101(tarvo_hw* hw, uint32_t entry, uint32_t) {
  if (!T101EntryInRange(hw, entry, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  const uint32_t rah = T101RahOf(entry);
  const uint32_t value = tarvo_read_reg(hw, rah);
  if ((value & kFltRahPoolMask) != 0) tarvo_write_reg(hw, rah, value & ~kFltRahPoolMask);
  return TARVO_SUCCESS;
}

int32_t tarvo_set_vfta_t101(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on) {
  TARVO_DEBUGFUNC();
  // The pool index fills a 4-bit field: a wider one would spill into the neighbouring VLAN ids.
  if (vlan > kFltMaxVlan || pool > kFltMaxPool) return TARVO_ERR_PARAM;
  const uint32_t word = (vlan >> 5) & 0x7F;

  const uint32_t pool_reg = kFltVlanPoolTable + 0x200 * ((vlan >> 3) & 3) + 4 * word;
  const uint32_t shift = (vlan & 7) * 4;
  uint32_t pools = tarvo_read_reg(hw, pool_reg);
  pools = (pools & ~(0xFu << shift)) | pool << shift;
  tarvo_write_reg(hw, pool_reg, pools);

  const uint32_t filter_reg = kFltVfta + 4 * word;
  const uint32_t bit = 1u << (vlan & 31);
  const uint32_t filter = tarvo_read_reg(hw, filter_reg);
  tarvo_write_reg(hw, filter_reg, on ? filter | bit : filter & ~bit);
  return TARVO_SUCCESS;
}

int32_t tarvo_clear_vfta_t101(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  for (uint32_t i = 0; i < hw->mac.vlan_table_size; ++i) {
    tarvo_write_reg(hw, kFltVfta + 4 * i, 0);
    for (uint32_t bank = 0; bank < kFltVlanPoolBanks; ++bank)
      tarvo_write_reg(hw, kFltVlanPoolTable + 0x200 * bank + 4 * i, 0);
  }
  return TARVO_SUCCESS;
}

}  // extern "C"
