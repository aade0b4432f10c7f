// Receive filter tables: the exact receive addresses (RAR entries) with their pools, the unicast
// and multicast lists, the multicast hash table and its shadow, the unicast hash table, the VLAN
// filter table and the VLAN pool filters, and MAC and VLAN anti-spoofing.
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_filters.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

constexpr uint32_t kRalLow = 0x05400;   // + 8i, entries below 16
constexpr uint32_t kRalHigh = 0x0A200;  // + 8i, entries from 16
// Bits 16-30 of the high word, which are neither address bytes (0-15) nor the valid bit (31),
// survive a rewrite of the entry.
constexpr uint32_t kRahKeptBits = 0x7FFF0000;
constexpr uint32_t kMpsarLo = 0x0A600;  // + 8i
constexpr uint32_t kMpsarHi = 0x0A604;
constexpr uint32_t kMta = 0x05200;
constexpr uint32_t kMcstctrl = 0x05090;
constexpr uint32_t kMcstctrlEnable = 0x4;
constexpr uint32_t kFctrl = 0x05080;
constexpr uint32_t kFctrlUnicastPromisc = 0x200;
constexpr uint32_t kUta = 0x0F400;
constexpr uint32_t kUtaEntries = 128;
constexpr uint32_t kVfta = 0x0A000;
constexpr uint32_t kVlvf = 0x0F100;
constexpr uint32_t kVlvfEntries = 64;
constexpr uint32_t kVlvfEnable = 0x80000000;
constexpr uint32_t kVlvfIdMask = 0x00000FFF;
constexpr uint32_t kVlvfbLo = 0x0F200;  // + 8n
constexpr uint32_t kVlvfbHi = 0x0F204;
constexpr uint32_t kVtCtl = 0x051B0;
constexpr uint32_t kVtCtlPoolFiltering = 0x1;
constexpr uint32_t kSpoof = 0x08200;  // + 4j
constexpr uint32_t kSpoofRegisters = 8;
constexpr uint32_t kVlanIdMax = 4095;
// Besides "every pool" for clear_vmdq, this value marks "no entry" in
// tarvo_insert_mac_addr_generic.
constexpr uint32_t kAllPools = 0xFFFFFFFF;

// The index is not reduced by 16 for the upper range: entry 15 sits at 0x05478 and entry 16 at
// 0x0A280.
uint32_t RalOf(uint32_t index) {
  return index < 16 ? kRalLow + 8 * index : kRalHigh + 8 * index;
}
uint32_t RahOf(uint32_t index) {
  return RalOf(index) + 4;
}

bool RarIndexBad(tarvo_hw* hw, uint32_t index, const char* caller) {
  if (index < hw->mac.num_rar) return false;
  TARVO_DEBUGOUT_AS(caller, "RAR index %d is out of range.\n\n", index);
  return true;
}

// Both ends are included, and num_rar caps the range. Unlike tarvo_clear_rar_generic this zeroes
// the high word entirely, kept bits included, and does not touch the entry's pool bits.
void ClearEntries(tarvo_hw* hw, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && i < hw->mac.num_rar; ++i) {
    tarvo_write_reg(hw, RalOf(i), 0);
    tarvo_write_reg(hw, RahOf(i), 0);
  }
}

// The register is written whole, without a read, so mc_filter_type must already hold the wanted
// type whenever the filter is switched on or off.
void WriteMcstctrl(tarvo_hw* hw, bool enable) {
  tarvo_write_reg(hw, kMcstctrl, hw->mac.mc_filter_type | (enable ? kMcstctrlEnable : 0));
}

}  // namespace

extern "C" {

// Writes one exact-match entry, adding the pool to those the entry already has. Address
// 02:11:22:33:44:55 gives the low word 0x33221102 and, with enable set, 0x80005544 plus the kept
// bits in the high word.
int32_t tarvo_set_rar_generic(tarvo_hw* hw, uint32_t index, uint8_t* address, uint32_t pool,
                              uint32_t enable) {
  TARVO_DEBUGFUNC();
  if (RarIndexBad(hw, index, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  (void)TARVO_CALL(hw, mac, set_vmdq, TARVO_NOT_IMPLEMENTED, index, pool);
  const uint32_t low = static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
                       static_cast<uint32_t>(address[2]) << 16 |
                       static_cast<uint32_t>(address[3]) << 24;
  // The mask also drops the old valid bit, so a call with enable 0 leaves the entry invalid even
  // if it was valid before.
  uint32_t high = tarvo_read_reg(hw, RahOf(index)) & kRahKeptBits;
  high |= static_cast<uint32_t>(address[4]) | static_cast<uint32_t>(address[5]) << 8;
  if (enable != 0) high |= TARVO_RAH_AV;
  // The high word carries the valid bit and goes last, so a previously invalid entry becomes valid
  // only once its low word is in place.
  tarvo_write_reg(hw, RalOf(index), low);
  tarvo_write_reg(hw, RahOf(index), high);
  return TARVO_SUCCESS;
}

int32_t tarvo_clear_rar_generic(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  if (RarIndexBad(hw, index, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  const uint32_t high = tarvo_read_reg(hw, RahOf(index)) & kRahKeptBits;
  tarvo_write_reg(hw, RalOf(index), 0);
  tarvo_write_reg(hw, RahOf(index), high);
  (void)TARVO_CALL(hw, mac, clear_vmdq, TARVO_NOT_IMPLEMENTED, index, kAllPools);
  return TARVO_SUCCESS;
}

int32_t tarvo_init_rx_addrs_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint8_t* a = hw->mac.addr;
  // With no valid address in hw->mac.addr, the buffer is filled through get_mac_addr and entry 0
  // is left alone; a valid address is written over entry 0 instead.
  if (tarvo_validate_mac_addr(a) == TARVO_ERR_INVALID_MAC_ADDR) {
    (void)TARVO_CALL(hw, mac, get_mac_addr, TARVO_NOT_IMPLEMENTED, a);
    TARVO_DEBUGOUT(" Keeping Current RAR0 Addr =%.2X %.2X %.2X ", a[0], a[1], a[2]);
    TARVO_DEBUGOUT("%.2X %.2X %.2X\n", a[3], a[4], a[5]);
  } else {
    // The set_rar call passes pool 0, so the clear_vmdq call after it takes the pool bits off
    // again. With the generic slot, entry 0 itself survives that, since it is never freed for lack
    // of pools.
    TARVO_DEBUGOUT("Overriding MAC Address in RAR[0]\n");
    TARVO_DEBUGOUT(" New MAC Addr =%.2X %.2X %.2X ", a[0], a[1], a[2]);
    TARVO_DEBUGOUT("%.2X %.2X %.2X\n", a[3], a[4], a[5]);
    (void)TARVO_CALL(hw, mac, set_rar, TARVO_NOT_IMPLEMENTED, 0, a, 0, TARVO_RAH_AV);
    (void)TARVO_CALL(hw, mac, clear_vmdq, TARVO_NOT_IMPLEMENTED, 0, kAllPools);
  }
  hw->mac.overflow_promisc = 0;
  // Entry 0 counts as used, which makes this counter the index of the next free entry for
  // tarvo_add_uc_addr.
  hw->mac.rar_used_count = 1;

  TARVO_DEBUGOUT("Clearing RAR[1-%d]\n", hw->mac.num_rar - 1);
  ClearEntries(hw, 1, hw->mac.num_rar - 1);

  hw->mac.mta_in_use = 0;
  // The multicast filter goes off before its table is zeroed; tarvo_update_mc_addr_list_generic
  // switches it on again once there are addresses.
  WriteMcstctrl(hw, false);
  TARVO_DEBUGOUT(" Clearing MTA\n");
  for (uint32_t i = 0; i < hw->mac.mta_size; ++i) tarvo_write_reg(hw, kMta + 4 * i, 0);
  (void)TARVO_CALL(hw, mac, init_uta_tables, TARVO_NOT_IMPLEMENTED);
  return TARVO_SUCCESS;
}

// Takes the next entry in order. When the table is full the address is not stored anywhere, only
// counted in overflow_promisc, which tarvo_update_uc_addr_list_generic then turns into unicast
// promiscuous mode.
void tarvo_add_uc_addr(tarvo_hw* hw, uint8_t* a, uint32_t pool) {
  TARVO_DEBUGFUNC();
  TARVO_DEBUGOUT(" UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", a[0], a[1], a[2], a[3], a[4], a[5]);
  if (hw->mac.rar_used_count < hw->mac.num_rar) {
    const uint32_t index = hw->mac.rar_used_count;
    (void)TARVO_CALL(hw, mac, set_rar, TARVO_NOT_IMPLEMENTED, index, a, pool, TARVO_RAH_AV);
    TARVO_DEBUGOUT("Added a secondary address to RAR[%d]\n", index);
    ++hw->mac.rar_used_count;
  } else {
    ++hw->mac.overflow_promisc;
  }
  TARVO_DEBUGOUT("tarvo_add_uc_addr Complete\n");
}

// Replaces all secondary addresses with the new list. The old counters are saved first, because
// tarvo_add_uc_addr counts up from the reset ones and the old overflow is needed at the end. With
// rar_used_count at 5, entries 1-4 are cleared. The count must be at least 1, as
// tarvo_init_rx_addrs_generic leaves it.
int32_t tarvo_update_uc_addr_list_generic(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                          tarvo_mc_addr_itr next) {
  TARVO_DEBUGFUNC();
  const uint32_t old_overflow = hw->mac.overflow_promisc;
  const uint32_t used = hw->mac.rar_used_count - 1;
  hw->mac.rar_used_count = 1;
  hw->mac.overflow_promisc = 0;

  TARVO_DEBUGOUT("Clearing RAR[1-%d]\n", used + 1);
  if (used != 0) ClearEntries(hw, 1, used);

  for (uint32_t i = 0; i < count && next != nullptr; ++i) {
    TARVO_DEBUGOUT(" Adding the secondary addresses:\n");
    uint32_t pool = 0;
    // The iterator receives the address of list, so it can move the cursor itself; a null result
    // ends the list before count is reached.
    uint8_t* address = next(hw, &list, &pool);
    if (address == nullptr) break;
    tarvo_add_uc_addr(hw, address, pool);
  }

  // The register changes only when overflow begins or ends. With 128 entries, 130 secondary
  // addresses fill entries 1-127 and leave an overflow of 3, which turns the mode on. If the user
  // chose promiscuous mode, the bit is not touched here.
  if (!hw->mac.user_set_promisc) {
    if (hw->mac.overflow_promisc != 0 && old_overflow == 0) {
      TARVO_DEBUGOUT(" Entering address overflow promisc mode\n");
      tarvo_write_reg(hw, kFctrl, tarvo_read_reg(hw, kFctrl) | kFctrlUnicastPromisc);
    } else if (hw->mac.overflow_promisc == 0 && old_overflow != 0) {
      TARVO_DEBUGOUT(" Leaving address overflow promisc mode\n");
      tarvo_write_reg(hw, kFctrl, tarvo_read_reg(hw, kFctrl) & ~kFctrlUnicastPromisc);
    }
  }
  TARVO_DEBUGOUT("tarvo_update_uc_addr_list_generic Complete\n");
  return TARVO_SUCCESS;
}

// Picks 12 bits out of the 16-bit value formed by byte 5 above byte 4; the filter type sets the
// lowest bit taken: 4, 3, 2 or 0. For bytes 0x44 and 0x55, type 0 gives 0x554 and type 3 gives
// 0x544. The hardware must run with the same type, which WriteMcstctrl puts into the control
// register.
int32_t tarvo_mta_vector(tarvo_hw* hw, uint8_t* address) {
  const uint32_t b4 = address[4], b5 = address[5];
  uint32_t vector = 0;
  switch (hw->mac.mc_filter_type) {
    case 0:
      vector = b4 >> 4 | b5 << 4;
      break;
    case 1:
      vector = b4 >> 3 | b5 << 5;
      break;
    case 2:
      vector = b4 >> 2 | b5 << 6;
      break;
    case 3:
      vector = b4 | b5 << 8;
      break;
    default:
      TARVO_DEBUGOUT("MC filter type param set incorrectly\n");
      return 0;
  }
  return static_cast<int32_t>(vector & 0xFFF);
}

// Changes only the shadow; the hardware sees the bit when tarvo_update_mc_addr_list_generic writes
// the table. mta_in_use counts addresses, not distinct bits, since two addresses may share a
// vector.
void tarvo_set_mta(tarvo_hw* hw, uint8_t* address) {
  TARVO_DEBUGFUNC();
  ++hw->mac.mta_in_use;
  const uint32_t vector = static_cast<uint32_t>(tarvo_mta_vector(hw, address));
  TARVO_DEBUGOUT(" bit-vector = 0x%03X\n", vector);
  // The upper 7 bits select the word and the lower 5 the bit: vector 0x554 is bit 20 of word 42.
  hw->mac.mta_shadow[(vector >> 5) & 0x7F] |= 1u << (vector & 31);
}

int32_t tarvo_update_mc_addr_list_generic(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                          tarvo_mc_addr_itr next, bool clear) {
  TARVO_DEBUGFUNC();
  hw->mac.mc_addr_count = count;
  hw->mac.mta_in_use = 0;
  // Without clear, the new addresses are added to the bits left in the shadow by earlier calls.
  if (clear) {
    TARVO_DEBUGOUT(" Clearing MTA\n");
    for (uint32_t& word : hw->mac.mta_shadow) word = 0;
  }
  for (uint32_t i = 0; i < count && next != nullptr; ++i) {
    TARVO_DEBUGOUT(" Adding the multicast addresses:\n");
    uint32_t pool = 0;
    uint8_t* address = next(hw, &list, &pool);
    if (address == nullptr) break;
    tarvo_set_mta(hw, address);
  }
  // The whole table is rewritten from the shadow, so bits dropped there also vanish from the
  // hardware. The cap of 128 matches the 7-bit word index in tarvo_set_mta.
  for (uint32_t i = 0; i < hw->mac.mta_size && i < 128; ++i)
    tarvo_write_reg(hw, kMta + 4 * i, hw->mac.mta_shadow[i]);
  if (hw->mac.mta_in_use > 0) WriteMcstctrl(hw, true);
  TARVO_DEBUGOUT("tarvo_update_mc_addr_list_generic Complete\n");
  return TARVO_SUCCESS;
}

int32_t tarvo_enable_mc_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->mac.mta_in_use > 0) WriteMcstctrl(hw, true);
  return TARVO_SUCCESS;
}

int32_t tarvo_disable_mc_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->mac.mta_in_use > 0) WriteMcstctrl(hw, false);
  return TARVO_SUCCESS;
}

// Returns the index of the entry that now holds the address for this pool. An existing entry just
// gains the pool; otherwise the first gap below rar_highwater is used, and only without a gap does
// the high-water mark grow.
int32_t tarvo_insert_mac_addr_generic(tarvo_hw* hw, uint8_t* address, uint32_t pool) {
  TARVO_DEBUGFUNC();
  const uint32_t low = static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
                       static_cast<uint32_t>(address[2]) << 16 |
                       static_cast<uint32_t>(address[3]) << 24;
  const uint32_t top = static_cast<uint32_t>(address[4]) | static_cast<uint32_t>(address[5]) << 8;
  uint32_t found = kAllPools, free_entry = kAllPools;
  for (uint32_t i = 0; i < hw->mac.rar_highwater && i < hw->mac.num_rar; ++i) {
    const uint32_t high = tarvo_read_reg(hw, RahOf(i));
    if ((high & TARVO_RAH_AV) == 0) {
      // The search goes on past a gap, because the address may still sit in a later entry and
      // taking the gap at once would store it twice.
      if (free_entry == kAllPools) free_entry = i;
    } else if ((high & 0xFFFF) == top && tarvo_read_reg(hw, RalOf(i)) == low) {
      found = i;
      break;
    }
  }
  uint32_t index;
  if (found != kAllPools) {
    index = found;
    (void)TARVO_CALL(hw, mac, set_vmdq, TARVO_NOT_IMPLEMENTED, index, pool);
  } else if (free_entry != kAllPools) {
    index = free_entry;
    (void)TARVO_CALL(hw, mac, set_rar, TARVO_NOT_IMPLEMENTED, index, address, pool, TARVO_RAH_AV);
  } else if (hw->mac.rar_highwater < hw->mac.num_rar) {
    index = hw->mac.rar_highwater++;
    (void)TARVO_CALL(hw, mac, set_rar, TARVO_NOT_IMPLEMENTED, index, address, pool, TARVO_RAH_AV);
  } else {
    return TARVO_ERR_INVALID_MAC_ADDR;  // the table is full
  }
  // Entry 0 gives up pool 0 here, even when that is the pool just added.
  if (index == 0) (void)TARVO_CALL(hw, mac, clear_vmdq, TARVO_NOT_IMPLEMENTED, 0, 0);
  return static_cast<int32_t>(index);
}

// Adds a pool to those the entry already has. Pools 0-31 live in the low word and 32-63 in the
// high one, so pool 40 is bit 8 of the high word. A pool of 64 or more changes nothing and still
// returns success.
int32_t tarvo_set_vmdq_generic(tarvo_hw* hw, uint32_t index, uint32_t pool) {
  TARVO_DEBUGFUNC();
  if (RarIndexBad(hw, index, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  if (pool < 32) {
    tarvo_write_reg(hw, kMpsarLo + 8 * index,
                    tarvo_read_reg(hw, kMpsarLo + 8 * index) | 1u << pool);
  } else if (pool < 64) {
    tarvo_write_reg(hw, kMpsarHi + 8 * index,
                    tarvo_read_reg(hw, kMpsarHi + 8 * index) | 1u << (pool - 32));
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_clear_vmdq_generic(tarvo_hw* hw, uint32_t index, uint32_t pool) {
  TARVO_DEBUGFUNC();
  if (RarIndexBad(hw, index, __func__)) return TARVO_ERR_INVALID_ARGUMENT;
  uint32_t lo = tarvo_read_reg(hw, kMpsarLo + 8 * index);
  uint32_t hi = tarvo_read_reg(hw, kMpsarHi + 8 * index);
  // This return also ends the mutual recursion when the slots hold the generic pair: clearing the
  // last pool calls clear_rar, which calls back here with kAllPools and finds both words zero.
  if (lo == 0 && hi == 0) return TARVO_SUCCESS;
  if (pool == kAllPools) {
    if (lo != 0) tarvo_write_reg(hw, kMpsarLo + 8 * index, 0);
    if (hi != 0) tarvo_write_reg(hw, kMpsarHi + 8 * index, 0);
    lo = hi = 0;
  } else if (pool < 32) {
    lo &= ~(1u << pool);
    tarvo_write_reg(hw, kMpsarLo + 8 * index, lo);
  } else if (pool < 64) {
    hi &= ~(1u << (pool - 32));
    tarvo_write_reg(hw, kMpsarHi + 8 * index, hi);
  }
  // An entry without pools is freed; entry 0 keeps the station address.
  if (lo == 0 && hi == 0 && index != 0)
    (void)TARVO_CALL(hw, mac, clear_rar, TARVO_NOT_IMPLEMENTED, index);
  return TARVO_SUCCESS;
}

// Unlike tarvo_set_vmdq_generic this overwrites both words, leaving the entry with exactly one
// pool, or with none when pool is 64 or more.
int32_t tarvo_set_vmdq_san_mac_generic(tarvo_hw* hw, uint32_t pool) {
  TARVO_DEBUGFUNC();
  const uint32_t index = hw->mac.san_mac_rar_index;
  if (pool < 32) {
    tarvo_write_reg(hw, kMpsarLo + 8 * index, 1u << pool);
    tarvo_write_reg(hw, kMpsarHi + 8 * index, 0);
  } else {
    tarvo_write_reg(hw, kMpsarLo + 8 * index, 0);
    tarvo_write_reg(hw, kMpsarHi + 8 * index, pool < 64 ? 1u << (pool - 32) : 0);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_init_uta_tables_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  TARVO_DEBUGOUT(" Clearing UTA\n");
  for (uint32_t i = 0; i < kUtaEntries; ++i) tarvo_write_reg(hw, kUta + 4 * i, 0);
  return TARVO_SUCCESS;
}

// Returns the slot that holds the VLAN, or else the first empty one, so the caller cannot tell a
// match from a new slot. Slot 0 is set aside for VLAN 0, hence the search from 1. A negative
// result means that there was neither.
int32_t tarvo_find_vlvf_slot(tarvo_hw* hw, uint32_t vlan) {
  if (vlan == 0) return 0;
  int32_t free_slot = -1;
  for (uint32_t i = 1; i < kVlvfEntries; ++i) {
    const uint32_t entry = tarvo_read_reg(hw, kVlvf + 4 * i);
    if (entry == 0) {
      if (free_slot < 0) free_slot = static_cast<int32_t>(i);
    } else if ((entry & kVlvfIdMask) == vlan) {
      return static_cast<int32_t>(i);
    }
  }
  if (free_slot >= 0) return free_slot;
  TARVO_DEBUGOUT("No space in VLVF.\n\n");
  return TARVO_ERR_NO_SPACE;
}

// Updates the VLAN's filter bit together with its pool filter. VLAN 100 is bit 4 of word 3, at
// 0x0A00C.
int32_t tarvo_set_vfta_generic(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on) {
  TARVO_DEBUGFUNC();
  if (vlan > kVlanIdMax) return TARVO_ERR_PARAM;
  const uint32_t reg = kVfta + 4 * ((vlan >> 5) & 0x7F);
  const uint32_t bit = 1u << (vlan & 31);
  uint32_t vfta = tarvo_read_reg(hw, reg);
  // The new filter word is held back until the pool filter is updated: tarvo_set_vlvf_generic may
  // reset this flag to keep the bit, and an error there leaves the filter table as it was.
  bool changed = false;
  if (on && (vfta & bit) == 0) {
    vfta |= bit;
    changed = true;
  } else if (!on && (vfta & bit) != 0) {
    vfta &= ~bit;
    changed = true;
  }
  const int32_t status = tarvo_set_vlvf_generic(hw, vlan, pool, on, &changed);
  if (status != TARVO_SUCCESS) return status;
  if (changed) tarvo_write_reg(hw, reg, vfta);
  return TARVO_SUCCESS;
}

int32_t tarvo_set_vlvf_generic(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool* changed) {
  TARVO_DEBUGFUNC();
  if (vlan > kVlanIdMax) return TARVO_ERR_PARAM;
  // With pool filtering off there are no pools to track; changed stays as the caller set it, so
  // the filter bit follows the request directly.
  if ((tarvo_read_reg(hw, kVtCtl) & kVtCtlPoolFiltering) == 0) return TARVO_SUCCESS;
  const int32_t slot = tarvo_find_vlvf_slot(hw, vlan);
  if (slot < 0) return slot;
  const uint32_t lo_reg = kVlvfbLo + 8 * static_cast<uint32_t>(slot);
  const uint32_t hi_reg = kVlvfbHi + 8 * static_cast<uint32_t>(slot);
  const uint32_t reg = pool < 32 ? lo_reg : hi_reg;
  const uint32_t other = pool < 32 ? hi_reg : lo_reg;
  const uint32_t bit = 1u << (pool & 31);
  uint32_t bits = tarvo_read_reg(hw, reg);
  if (on) {
    bits |= bit;
    tarvo_write_reg(hw, reg, bits);
  } else {
    bits &= ~bit;
    tarvo_write_reg(hw, reg, bits);
    // The other 32 pools are merged in so that zero means no pool is left, and only then is the
    // slot freed below. Turning a pool on needs no such read, as its own bit already makes the
    // value nonzero.
    bits |= tarvo_read_reg(hw, other);
  }
  if (bits != 0) {
    tarvo_write_reg(hw, kVlvf + 4 * static_cast<uint32_t>(slot), vlan | kVlvfEnable);
    // Other pools still use the VLAN: its filter-table bit stays.
    if (!on && changed != nullptr) *changed = false;
  } else {
    tarvo_write_reg(hw, kVlvf + 4 * static_cast<uint32_t>(slot), 0);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_clear_vfta_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  for (uint32_t i = 0; i < hw->mac.vlan_table_size; ++i) tarvo_write_reg(hw, kVfta + 4 * i, 0);
  for (uint32_t i = 0; i < kVlvfEntries; ++i) {
    tarvo_write_reg(hw, kVlvf + 4 * i, 0);
    tarvo_write_reg(hw, kVlvfbLo + 8 * i, 0);
    tarvo_write_reg(hw, kVlvfbHi + 8 * i, 0);
  }
  return TARVO_SUCCESS;
}

// Each register covers eight pools, with their MAC check bits in bits 0-7. Enabling sets the bits
// of all pools below pf: for 20, registers 0 and 1 get 0xFF, register 2 gets 0x0F and the rest 0.
// The registers are written whole, which also clears the bits set by tarvo_set_vlan_anti_spoofing,
// so that function has to be called afterwards.
void tarvo_set_mac_anti_spoofing(tarvo_hw* hw, bool enable, int32_t pf) {
  if (hw->mac.type == tarvo_mac_t101 || pf < 0) return;
  const uint32_t last = static_cast<uint32_t>(pf) / 8;
  for (uint32_t j = 0; j < last && j < kSpoofRegisters; ++j)
    tarvo_write_reg(hw, kSpoof + 4 * j, enable ? 0xFF : 0);
  if (last < kSpoofRegisters) {
    const uint32_t below = (1u << (static_cast<uint32_t>(pf) % 8)) - 1;
    tarvo_write_reg(hw, kSpoof + 4 * last, enable ? below : 0);
  }
  for (uint32_t j = last + 1; j < kSpoofRegisters; ++j) tarvo_write_reg(hw, kSpoof + 4 * j, 0);
}

// The VLAN check bits sit eight above the MAC ones in the same registers, so 20 is bit 12 of
// register 2. Reading first keeps the MAC bits and the other pools' bits.
void tarvo_set_vlan_anti_spoofing(tarvo_hw* hw, bool enable, int32_t vf) {
  if (hw->mac.type == tarvo_mac_t101 || vf < 0 || vf >= 64) return;
  const uint32_t reg = kSpoof + 4 * (static_cast<uint32_t>(vf) / 8);
  const uint32_t bit = 1u << (static_cast<uint32_t>(vf) % 8 + 8);
  uint32_t value = tarvo_read_reg(hw, reg);
  value = enable ? value | bit : value & ~bit;
  tarvo_write_reg(hw, reg, value);
}

}  // extern "C"
