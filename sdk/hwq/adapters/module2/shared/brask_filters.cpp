// The Brask receive filters and flow control: the three receive address entries, the multicast
// table with its hash, the VLAN filter table and the flow-control registers.
#include "brask_api.h"

namespace {

// Zeroing the high dword also clears its address-valid bit, which takes the entry out of matching.
void BraskClearRar(brask_hw* hw, uint32_t index) {
  brask_write_reg(hw, BRASK_RAL0 + 8 * index, 0);
  brask_write_reg(hw, BRASK_RAL0 + 8 * index + 4, 0);
}

void BraskClearMta(brask_hw* hw) {
  for (uint32_t i = 0; i < BRASK_MTA_DWORDS; ++i) brask_write_reg(hw, BRASK_MTA + 4 * i, 0);
}

}  // namespace

// Settles the station address. A valid address already in the record is written to entry 0;
// otherwise the EEPROM address is copied into the record and entry 0 is not written. If the EEPROM
// load fails the record keeps its invalid address, which is why brask_init_hw checks it again.
void brask_init_rx_addrs(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  const uint8_t* a = hw->mac_addr;
  if (mac_addr_valid(hw->mac_addr)) {
    BRASK_DEBUGOUT("Overriding MAC Address in RAR[0]\n");
    BRASK_DEBUGOUT(" New MAC Addr =%.2X %.2X %.2X ", a[0], a[1], a[2]);
    BRASK_DEBUGOUT("%.2X %.2X %.2X\n", a[3], a[4], a[5]);
    brask_rar_set(hw, hw->mac_addr, 0);
  } else {
    brask_get_ee_mac_addr(hw, hw->mac_addr);
    BRASK_DEBUGOUT(" Keeping Permanent MAC Addr =%.2X %.2X %.2X ", a[0], a[1], a[2]);
    BRASK_DEBUGOUT("%.2X %.2X %.2X\n", a[3], a[4], a[5]);
  }
  BRASK_DEBUGOUT("Clearing RAR[1-15]\n");
  // Clears entries 1 and 2, the ones the multicast update fills; entry 0 keeps the station
  // address.
  for (uint32_t i = 1; i < BRASK_RAR_ENTRIES; ++i) BraskClearRar(hw, i);
}

// Replaces the whole multicast filter: the old entries and table are cleared first, so the list
// must be complete, not a delta. The first two addresses get exact entries 1 and 2, and later ones
// go to the hash table. A null list leaves the filter empty, though the count is still recorded.
void brask_mc_addr_list_update(brask_hw* hw, const uint8_t* mc_addr_list, uint32_t mc_addr_count,
                               uint32_t pad) {
  BRASK_DEBUGFUNC();
  hw->num_mc_addrs = mc_addr_count;
  BRASK_DEBUGOUT(" Clearing RAR[1-15]\n");
  for (uint32_t i = 1; i < BRASK_RAR_ENTRIES; ++i) BraskClearRar(hw, i);
  BRASK_DEBUGOUT(" Clearing MTA\n");
  BraskClearMta(hw);
  uint32_t rar = 1;
  for (uint32_t j = 0; j < mc_addr_count && mc_addr_list != nullptr; ++j) {
    // Addresses lie 6 + pad bytes apart: with pad 2, address 3 starts at byte 24.
    const uint8_t* a = mc_addr_list + j * (6 + pad);
    BRASK_DEBUGOUT(" Adding the multicast addresses:\n");
    BRASK_DEBUGOUT(" MC Addr #%d =%.2X %.2X %.2X %.2X %.2X %.2X\n", j, a[0], a[1], a[2], a[3], a[4],
                   a[5]);
    if (rar < BRASK_RAR_ENTRIES) {
      brask_rar_set(hw, a, rar);
      BRASK_DEBUGOUT("Added a multicast address to RAR[%d]\n", rar);
      ++rar;
    } else {
      const uint32_t hash = brask_hash_mc_addr(hw, a);
      BRASK_DEBUGOUT(" Hash value = 0x%03X\n", hash);
      brask_set_mta_bit(hw, hash);
    }
  }
  BRASK_DEBUGOUT("MC Update Complete\n");
}

// Picks 12 bits from the last two address bytes. For bytes 0x34 and 0x56, types 0 to 3 give 0x563,
// 0xAC6, 0x58D and 0x634. An unknown type gives 0, which the list update then sets as bit 0 of the
// table.
uint32_t brask_hash_mc_addr(brask_hw* hw, const uint8_t* mc_addr) {
  BRASK_DEBUGFUNC();
  const uint32_t b4 = mc_addr[4], b5 = mc_addr[5];
  uint32_t hash;
  switch (hw->mc_filter_type) {
    case 0:
      hash = (b4 >> 4) | (b5 << 4);
      break;
    case 1:
      hash = (b4 >> 3) | (b5 << 5);
      break;
    case 2:
      hash = (b4 >> 2) | (b5 << 6);
      break;
    case 3:
      hash = b4 | (b5 << 8);
      break;
    default:
      BRASK_DEBUGOUT("MC filter type param set incorrectly\n");
      return 0;
  }
  return hash & 0xFFF;
}

void brask_set_mta_bit(brask_hw* hw, uint32_t hash_value) {
  // The upper seven hash bits choose the dword and the lower five the bit: 0x563 goes to dword 43,
  // register 0x2AC, bit 3.
  const uint32_t reg = BRASK_MTA + 4 * ((hash_value >> 5) & 0x7F);
  // Read and OR, so that addresses sharing a dword keep each other's bits.
  brask_write_reg(hw, reg, brask_read_reg(hw, reg) | 1u << (hash_value & 0x1F));
}

void brask_rar_set(brask_hw* hw, const uint8_t* addr, uint32_t index) {
  BRASK_DEBUGFUNC();
  // The first address byte goes into the lowest byte: 00 1B 21 AA BB CC becomes low 0xAA211B00 and
  // high 0x8000CCBB, with bit 31 marking the entry valid.
  const uint32_t low = uint32_t{addr[0]} | uint32_t{addr[1]} << 8 | uint32_t{addr[2]} << 16 |
                       uint32_t{addr[3]} << 24;
  const uint32_t high = uint32_t{addr[4]} | uint32_t{addr[5]} << 8 | BRASK_RAH_AV;
  brask_write_reg(hw, BRASK_RAL0 + 8 * index, low);
  brask_write_reg(hw, BRASK_RAL0 + 8 * index + 4, high);
}

void brask_write_vlan_filter(brask_hw* hw, uint32_t index, uint32_t value) {
  // The index wraps at 128, so index 130 writes dword 2 and no register outside the table.
  brask_write_reg(hw, BRASK_VFTA + 4 * (index % BRASK_VFTA_DWORDS), value);
}

void brask_clear_vlan_filter(brask_hw* hw) {
  for (uint32_t i = 0; i < BRASK_VFTA_DWORDS; ++i) brask_write_reg(hw, BRASK_VFTA + 4 * i, 0);
}

bool brask_setup_fc(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  // Both pause enables are dropped first, so the mode chosen below does not inherit them from an
  // earlier setup.
  uint32_t ctrl = brask_read_reg(hw, BRASK_CTRL) & ~(BRASK_CTRL_RFCE | BRASK_CTRL_TFCE);
  uint16_t pause_time = 0;
  switch (hw->fc) {
    case brask_fc_none:
      ctrl |= BRASK_CTRL_NO_FLOW_CONTROL;
      break;
    case brask_fc_rx_pause:
      ctrl |= BRASK_CTRL_RFCE;
      break;
    case brask_fc_tx_pause:
      ctrl |= BRASK_CTRL_TFCE;
      pause_time = hw->fc_pause_time;
      break;
    case brask_fc_full:
      ctrl |= BRASK_CTRL_RFCE | BRASK_CTRL_TFCE;
      pause_time = hw->fc_pause_time;
      break;
    default:
      BRASK_DEBUGOUT("Flow control param set incorrectly\n");
      break;
  }
  brask_write_reg(hw, BRASK_CTRL, ctrl);
  // A zero pause time leaves the register at its previous value.
  if (pause_time != 0) brask_write_reg(hw, BRASK_PAP, pause_time);
  if (hw->fc == brask_fc_tx_pause || hw->fc == brask_fc_full) {
    // The water marks are written only for modes that send pause frames. The low mark shares its
    // register with the XON enable in bit 31: 0x8000 with XON gives 0x80008000.
    brask_write_reg(hw, BRASK_FCRTL, hw->fc_low_water | (hw->fc_send_xon ? BRASK_FCRTL_XONE : 0));
    brask_write_reg(hw, BRASK_FCRTH, hw->fc_high_water);
  } else {
    brask_write_reg(hw, BRASK_FCRTL, 0);
    brask_write_reg(hw, BRASK_FCRTH, 0);
  }
  return true;
}
