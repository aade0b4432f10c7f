// Identity and configuration data from the EEPROM and PCI configuration space: the SAN MAC
// address, the MSI-X vector count, the world-wide-name prefixes, the FCoE boot status and the
// device capabilities word.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_nvm_word.h"

namespace {

// Words 0x28, 0x27 and 0x17 hold pointers, that is, the word offset of a further block, while 0x2C
// and 0x33 hold their value directly. A pointer has to pass tarvo_nvm_word_absent before it is
// used as an offset.
constexpr uint16_t kInfoSanMacPointer = 0x28;
constexpr uint16_t kWwnPointer = 0x27;
constexpr uint16_t kInfoBootConfigPointer = 0x17;
constexpr uint16_t kDeviceCaps = 0x2C;
constexpr uint16_t kFcoeFlags = 0x33;
constexpr uint16_t kFcoeFlagsPresent = 0x0020;
// Both offsets count from the block that word 0x27 points to: a pointer of 0x100 puts the node
// prefix at word 0x107 and the port prefix at 0x108.
constexpr uint16_t kWwnNodeOffset = 7;
constexpr uint16_t kWwnPortOffset = 8;
// An address takes three words, so the second one follows the first directly: with a pointer of
// 0x200, function 0 uses words 0x200-0x202 and other functions use 0x203-0x205.
constexpr uint16_t kSanMacPort1Offset = 3;

// The word offset of this port's SAN MAC address, or false when it has none.
bool SanMacWords(tarvo_hw* hw, uint16_t pointer, uint16_t* first) {
  if (tarvo_nvm_word_absent(pointer)) return false;
  // Has to run before bus.func is read, because that field decides which of the two addresses is
  // used.
  TARVO_RUN(hw, mac, set_lan_id);
  *first = static_cast<uint16_t>(pointer + (hw->bus.func != 0 ? kSanMacPort1Offset : 0));
  return true;
}

}  // namespace

extern "C" {

// Hands back the pointer word as it was read. An absent pointer still counts as success here;
// SanMacWords sorts it out for both callers.
int32_t tarvo_get_san_mac_addr_offset(tarvo_hw* hw, uint16_t* offset) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_read_eeprom(hw, kInfoSanMacPointer, offset);
  if (status != TARVO_SUCCESS) TARVO_DEBUGOUT("eeprom at offset %d failed\n", kInfoSanMacPointer);
  return status;
}

// A missing or unreadable address is not an error: the caller gets success and six 0xFF bytes, and
// must look at the bytes to tell. Only a null buffer returns an error.
int32_t tarvo_get_san_mac_addr_generic(tarvo_hw* hw, uint8_t* address) {
  TARVO_DEBUGFUNC();
  if (address == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint16_t pointer = 0;
  uint16_t first = 0;
  // The && order matters: the pointer is examined only after its read succeeded.
  bool complete = tarvo_get_san_mac_addr_offset(hw, &pointer) == TARVO_SUCCESS &&
                  SanMacWords(hw, pointer, &first);
  for (uint16_t i = 0; complete && i < 3; ++i) {
    uint16_t word = 0;
    const uint16_t offset = static_cast<uint16_t>(first + i);
    if (tarvo_read_eeprom(hw, offset, &word) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
      complete = false;
      break;
    }
    // The low byte of each word comes first: a first word of 0x2211 gives address[0] = 0x11 and
    // address[1] = 0x22.
    address[2 * i] = static_cast<uint8_t>(word & 0xFF);
    address[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  if (!complete) {
    // Also overwrites bytes stored before a later word failed, so a partly read address is not
    // handed out.
    for (int i = 0; i < 6; ++i) address[i] = 0xFF;
  }
  return TARVO_SUCCESS;
}

// Unlike the getter, this reports an unreadable or absent pointer as an error, since there is then
// no place to store the address.
int32_t tarvo_set_san_mac_addr_generic(tarvo_hw* hw, uint8_t* address) {
  TARVO_DEBUGFUNC();
  if (address == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint16_t pointer = 0;
  uint16_t first = 0;
  if (tarvo_get_san_mac_addr_offset(hw, &pointer) != TARVO_SUCCESS ||
      !SanMacWords(hw, pointer, &first))
    return TARVO_ERR_NO_SAN_ADDR_PTR;
  for (uint16_t i = 0; i < 3; ++i) {
    // Packs bytes in the order the getter unpacks them: 0x11 and 0x22 become the word 0x2211.
    const uint16_t word = static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8);
    (void)tarvo_write_eeprom(hw, static_cast<uint16_t>(first + i), word);
  }
  return TARVO_SUCCESS;
}

// The result is between 1 and the limit of the MAC type, whatever the configuration space holds.
uint16_t tarvo_get_pcie_msix_count_generic(tarvo_hw* hw) {
  uint32_t offset = 0;
  uint16_t limit = 0;
  switch (hw->mac.type) {
    case tarvo_mac_t101:
      offset = TARVO_PCI_MSIX_COUNT_T101;
      limit = 19;
      break;
    case tarvo_mac_t102:
    case tarvo_mac_t104:
    case tarvo_mac_t106:
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_a:
      offset = TARVO_PCI_MSIX_COUNT;
      limit = 64;
      break;
    default:
      // Unlisted MAC types report a single vector without touching the configuration space.
      return 1;
  }
  TARVO_DEBUGFUNC();
  // The low 11 bits hold the count minus one: a field of 0x3F means 64 vectors. The mask keeps the
  // higher bits of the word out of the count.
  const uint16_t count = static_cast<uint16_t>((tarvo_read_pci_cfg_word(hw, offset) & 0x7FF) + 1);
  return count > limit ? limit : count;
}

// Both outputs are set to 0xFFFF before the first read, so each early success return below means
// that no prefix was found. Callers must test the values, because the status is an error only for
// null arguments.
int32_t tarvo_get_wwn_prefix_generic(tarvo_hw* hw, uint16_t* node, uint16_t* port) {
  TARVO_DEBUGFUNC();
  if (node == nullptr || port == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  *node = 0xFFFF;
  *port = 0xFFFF;
  uint16_t pointer = 0;
  if (tarvo_read_eeprom(hw, kWwnPointer, &pointer) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", kWwnPointer);
    return TARVO_SUCCESS;
  }
  if (tarvo_nvm_word_absent(pointer)) return TARVO_SUCCESS;
  uint16_t caps = 0;
  if (tarvo_read_eeprom(hw, pointer, &caps) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", pointer);
    return TARVO_SUCCESS;
  }
  // Bit 0 of the block's first word tells whether the prefixes are there; without it the words at
  // offsets 7 and 8 are not read.
  if ((caps & 0x1) == 0) return TARVO_SUCCESS;
  uint16_t offset = static_cast<uint16_t>(pointer + kWwnNodeOffset);
  // The two reads are independent: if the node prefix fails, that is logged and the port prefix is
  // still tried.
  if (tarvo_read_eeprom(hw, offset, node) != TARVO_SUCCESS)
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
  offset = static_cast<uint16_t>(pointer + kWwnPortOffset);
  if (tarvo_read_eeprom(hw, offset, port) != TARVO_SUCCESS)
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
  return TARVO_SUCCESS;
}

// Success has three outcomes: 0xFFFF when the flag word or the pointer says there is no boot
// configuration, otherwise 0 or 1. In contrast to the prefix lookup, a failed read is returned to
// the caller, with *status left at 0xFFFF.
int32_t tarvo_get_fcoe_boot_status_generic(tarvo_hw* hw, uint16_t* status) {
  TARVO_DEBUGFUNC();
  if (status == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  *status = 0xFFFF;
  uint16_t word = 0;
  int32_t result = tarvo_read_eeprom(hw, kFcoeFlags, &word);
  if (result != TARVO_SUCCESS) return result;
  if ((word & kFcoeFlagsPresent) == 0) return TARVO_SUCCESS;
  uint16_t pointer = 0;
  result = tarvo_read_eeprom(hw, kInfoBootConfigPointer, &pointer);
  if (result != TARVO_SUCCESS) return result;
  if (tarvo_nvm_word_absent(pointer)) return TARVO_SUCCESS;
  // Reuses word, which now holds the first word of the boot block instead of the flags; its bit 0
  // becomes the status.
  result = tarvo_read_eeprom(hw, pointer, &word);
  if (result != TARVO_SUCCESS) return result;
  *status = (word & 0x1) != 0 ? 1 : 0;
  return TARVO_SUCCESS;
}

int32_t tarvo_get_device_caps_generic(tarvo_hw* hw, uint16_t* caps) {
  TARVO_DEBUGFUNC();
  if (caps == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  (void)tarvo_read_eeprom(hw, kDeviceCaps, caps);
  return TARVO_SUCCESS;
}

}  // extern "C"
