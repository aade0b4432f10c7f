// Receive address registers: programming one entry, reading the station address, clearing the
// table, and the alternate station address that the NVM may carry.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint32_t kRarLowEntries = 16;  // entries 0-15 at 0x5400, the rest at 0x54E0
constexpr uint16_t kAltMacWordsPerFunction = 3;

// Register index (in dwords from the array base) of an entry's low word.
void RarLocation(uint32_t index, uint32_t* base, uint32_t* dword) {
  if (index < kRarLowEntries) {
    *base = SORVEL_RA;
    *dword = 2 * index;
  } else {
    *base = SORVEL_RA_HIGH16;
    *dword = 2 * (index - kRarLowEntries);
  }
}

int32_t RarSet(sorvel_hw* hw, uint8_t* address, uint32_t index) {
  if (hw->mac.ops.rar_set == nullptr) return SORVEL_ERR_CONFIG;
  return hw->mac.ops.rar_set(hw, address, index);
}

int32_t ReadNvmWord(sorvel_hw* hw, uint16_t offset, uint16_t* word) {
  if (hw->nvm.ops.read == nullptr) return SORVEL_ERR_CONFIG;
  return hw->nvm.ops.read(hw, offset, 1, word);
}

// The MAC types whose NVM can carry an alternate station address.
bool HasAltMacAddress(sorvel_mac_type type) {
  return type >= sorvel_g113 && type != sorvel_g115 && type < sorvel_g128;
}

}  // namespace

extern "C" {

int32_t sorvel_rar_set_generic(sorvel_hw* hw, uint8_t* address, uint32_t index) {
  SORVEL_DEBUGFUNC();
  if (address == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  const uint32_t low = static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
                       static_cast<uint32_t>(address[2]) << 16 |
                       static_cast<uint32_t>(address[3]) << 24;
  uint32_t high = static_cast<uint32_t>(address[4]) | static_cast<uint32_t>(address[5]) << 8;
  // An all-zero address leaves the entry invalid, which is how entries are cleared.
  if (low != 0 || high != 0) high |= SORVEL_RAH_AV;

  uint32_t base = 0;
  uint32_t dword = 0;
  RarLocation(index, &base, &dword);
  sorvel_write_reg_array(hw, base, dword, low);
  sorvel_write_flush(hw);
  sorvel_write_reg_array(hw, base, dword + 1, high);
  sorvel_write_flush(hw);
  return SORVEL_SUCCESS;
}

void sorvel_get_mac_addr_generic(sorvel_hw* hw, uint8_t* address) {
  SORVEL_DEBUGFUNC();
  if (address == nullptr) return;
  const uint32_t high = sorvel_read_reg_array(hw, SORVEL_RA, 1);
  const uint32_t low = sorvel_read_reg_array(hw, SORVEL_RA, 0);
  for (int i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(low >> (8 * i));
  address[4] = static_cast<uint8_t>(high);
  address[5] = static_cast<uint8_t>(high >> 8);
}

void sorvel_init_rx_addrs_generic(sorvel_hw* hw, uint16_t count) {
  SORVEL_DEBUGFUNC();
  uint8_t zero[6] = {};
  SORVEL_DEBUGOUT("Programming MAC Address into RAR[0]\n");
  (void)RarSet(hw, hw->mac.addr, 0);
  SORVEL_DEBUGOUT("Clearing RAR[1-%u]\n", static_cast<uint32_t>(count) - 1);
  for (uint32_t i = 1; i < count; ++i) (void)RarSet(hw, zero, i);
}

int32_t sorvel_check_alt_mac_addr_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t word = 0;
  int32_t ret_val = ReadNvmWord(hw, SORVEL_NVM_COMPAT, &word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!HasAltMacAddress(hw->mac.type)) return SORVEL_SUCCESS;

  uint16_t pointer = 0;
  ret_val = ReadNvmWord(hw, SORVEL_NVM_ALT_MAC_ADDR_PTR, &pointer);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return ret_val;
  }
  if (pointer == 0x0000 || pointer == 0xFFFF) return SORVEL_SUCCESS;  // no alternate address

  // Each LAN function has its own three words; past the NVM's 16-bit word range there are none
  // (the offsets must not wrap round onto the start of the NVM).
  const uint32_t first = pointer + kAltMacWordsPerFunction * static_cast<uint32_t>(hw->bus.func);
  if (first + 2 > 0xFFFF) {
    SORVEL_DEBUGOUT("NVM Read Error\n");
    return SORVEL_ERR_NVM;
  }
  uint8_t address[6] = {};
  for (uint16_t i = 0; i < 3; ++i) {
    ret_val = ReadNvmWord(hw, static_cast<uint16_t>(first + i), &word);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("NVM Read Error\n");
      return ret_val;
    }
    address[2 * i] = static_cast<uint8_t>(word);
    address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  if (address[0] & 0x01) {
    SORVEL_DEBUGOUT("Ignoring Alternate Mac Address with MC bit set\n");
    return SORVEL_SUCCESS;
  }
  (void)RarSet(hw, address, 0);  // what the entry holds is not this check's concern
  return SORVEL_SUCCESS;
}

}  // extern "C"
