// The EEPROM checksum: 0xBABA minus the 16-bit sum of words 0x00-0x3E and of the sections that
// pointer words 0x03-0x0E designate, kept in word 0x3F.
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_nvm_word.h"

namespace {

// The word that stores the checksum is left out of the sum, so storing a new value does not change
// what has to be stored.
constexpr uint16_t kGenericChecksumWord = 0x3F;
constexpr uint16_t kFirstPointer = 0x03;
constexpr uint16_t kLastPointer = 0x0E;
constexpr uint16_t kGenericChecksumTarget = 0xBABA;

int32_t Read(tarvo_hw* hw, uint32_t offset, uint16_t* word) {
  // Offsets past 0xFFFF lie outside every EEPROM; they must not wrap onto low words.
  if (offset > 0xFFFF) return TARVO_ERR_EEPROM;
  // Goes through the device's read slot, so the sum works with whichever access method is
  // installed there.
  return TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, static_cast<uint16_t>(offset), word);
}

}  // namespace

extern "C" {

// Returns either the checksum, 0 to 0xFFFF, or a negative error, which is why the type is wider
// than 16 bits. The arithmetic wraps: a sum of 0x1234 gives 0xA886, and a sum of 0xC000 gives
// 0xFABA.
int32_t tarvo_calc_eeprom_checksum_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t sum = 0;
  uint16_t word = 0;
  for (uint16_t i = 0; i < kGenericChecksumWord; ++i) {
    if (Read(hw, i, &word) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    sum = static_cast<uint16_t>(sum + word);
  }
  // The pointer words themselves were already added by the loop above; this pass only follows
  // them.
  for (uint16_t i = kFirstPointer; i <= kLastPointer; ++i) {
    uint16_t pointer = 0;
    uint16_t length = 0;
    if (Read(hw, i, &pointer) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    if (tarvo_nvm_word_absent(pointer)) continue;
    // A section starts with its length, which is used for the loop bound and is not added to the
    // sum.
    if (Read(hw, pointer, &length) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    if (tarvo_nvm_word_absent(length)) continue;
    // A pointer of 0x100 with length 4 adds words 0x101-0x104. The 32-bit index lets a section
    // that runs beyond 0xFFFF reach the check in Read and fail there.
    for (uint32_t j = pointer + 1u; j <= static_cast<uint32_t>(pointer) + length; ++j) {
      if (Read(hw, j, &word) != TARVO_SUCCESS) {
        TARVO_DEBUGOUT("EEPROM read failed\n");
        return TARVO_ERR_EEPROM;
      }
      sum = static_cast<uint16_t>(sum + word);
    }
  }
  return static_cast<uint16_t>(kGenericChecksumTarget - sum);
}

// The optional output receives the computed checksum, not the stored one, and is filled in on a
// mismatch too. It stays untouched when a read or the calculation fails.
int32_t tarvo_validate_eeprom_checksum_generic(tarvo_hw* hw, uint16_t* checksum) {
  TARVO_DEBUGFUNC();
  uint16_t word = 0;
  // Reading one word first makes an unreachable EEPROM fail with its own status before the long
  // calculation starts.
  int32_t status = Read(hw, 0, &word);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("EEPROM read failed\n");
    return status;
  }
  const int32_t computed = TARVO_CALL(hw, eeprom, calc_checksum, TARVO_NOT_IMPLEMENTED);
  // A value that does not fit 16 bits is a status rather than a checksum, so it goes to the caller
  // unchanged.
  if (computed < 0 || computed > 0xFFFF) return computed;
  uint16_t stored = 0;
  status = Read(hw, kGenericChecksumWord, &stored);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("EEPROM read failed\n");
    return status;
  }
  if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
  return stored == computed ? TARVO_SUCCESS : TARVO_ERR_EEPROM_CHECKSUM;
}

// Call this after the other words have been written: it sums what the EEPROM holds now and writes
// only word 0x3F.
int32_t tarvo_update_eeprom_checksum_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t word = 0;
  const int32_t status = Read(hw, 0, &word);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("EEPROM read failed\n");
    return status;
  }
  const int32_t computed = TARVO_CALL(hw, eeprom, calc_checksum, TARVO_NOT_IMPLEMENTED);
  if (computed < 0 || computed > 0xFFFF) return computed;
  return TARVO_CALL(hw, eeprom, write, TARVO_NOT_IMPLEMENTED, kGenericChecksumWord,
                    static_cast<uint16_t>(computed));
}

int32_t tarvo_validate_mac_addr(const uint8_t* address) {
  TARVO_DEBUGFUNC();
  if (address == nullptr) return TARVO_ERR_INVALID_MAC_ADDR;
  // The lowest bit of the first byte marks a group address, so this also rejects broadcast, whose
  // first byte is 0xFF.
  if ((address[0] & 0x01) != 0) {
    TARVO_DEBUGOUT("MAC address is multicast\n");
    return TARVO_ERR_INVALID_MAC_ADDR;
  }
  bool zero = true;
  for (int i = 0; i < 6; ++i) zero &= address[i] == 0;
  if (zero) {
    TARVO_DEBUGOUT("MAC address is all zeros\n");
    return TARVO_ERR_INVALID_MAC_ADDR;
  }
  return TARVO_SUCCESS;
}

}  // extern "C"
