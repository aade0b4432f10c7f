// The board part number (PBA) from EEPROM words 0x15 and 0x16: either a 32-bit number or, when
// word 0x15 holds the string marker, a pointer to a section of characters.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {

// Reads the board part number either as text or as a 32-bit number. Both readers start with word
// 0x15, whose value selects the format. The string reader handles both formats, turning a numeric
// one into hex digits with a dash, while the number reader refuses the string format. Output is
// meaningful only on success, since a read error partway leaves it partly written.
constexpr uint16_t kPbaWord0 = 0x15;
constexpr uint16_t kPbaWord1 = 0x16;
constexpr uint16_t kPbaStringMarker = 0xFAFA;
// "XXXXXX-0XX" and its terminator.
constexpr uint32_t kNumericPbaLength = 11;

uint8_t HexDigit(uint8_t value) {
  // 55 is 'A' minus 10, so 10 becomes 'A' and 15 becomes 'F'.
  return static_cast<uint8_t>(value < 10 ? value + '0' : value + 55);
}

}  // namespace

extern "C" {

int32_t tarvo_read_pba_string_generic(tarvo_hw* hw, uint8_t* buffer, uint32_t length) {
  TARVO_DEBUGFUNC();
  if (buffer == nullptr) {
    TARVO_DEBUGOUT("PBA string buffer was null\n");
    return TARVO_ERR_INVALID_ARGUMENT;
  }
  uint16_t data = 0;
  uint16_t pointer = 0;
  int32_t status = tarvo_read_eeprom(hw, kPbaWord0, &data);
  if (status == TARVO_SUCCESS) status = tarvo_read_eeprom(hw, kPbaWord1, &pointer);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("NVM Read Error\n");
    return status;
  }

  if (data != kPbaStringMarker) {
    TARVO_DEBUGOUT("NVM PBA number is not stored as string\n");
    if (length < kNumericPbaLength) {
      TARVO_DEBUGOUT("PBA string buffer too small\n");
      return TARVO_ERR_NO_SPACE;
    }
    // Nibbles are laid out first and made printable below. Words 0x1234 and 0x5678 end up as
    // "123456-078", with the fixed 0 after the dash.
    const uint8_t digits[kNumericPbaLength] = {uint8_t(data >> 12 & 0xF),
                                               uint8_t(data >> 8 & 0xF),
                                               uint8_t(data >> 4 & 0xF),
                                               uint8_t(data & 0xF),
                                               uint8_t(pointer >> 12 & 0xF),
                                               uint8_t(pointer >> 8 & 0xF),
                                               '-',
                                               0,
                                               uint8_t(pointer >> 4 & 0xF),
                                               uint8_t(pointer & 0xF),
                                               0};
    for (uint32_t i = 0; i < kNumericPbaLength; ++i) buffer[i] = digits[i];
    for (uint32_t i = 0; i < kNumericPbaLength - 1; ++i) {
      // The dash is 0x2D, above any nibble value, so it is left alone. The loop bound keeps the
      // terminator from turning into a '0' character.
      if (buffer[i] < 0x10) buffer[i] = HexDigit(buffer[i]);
    }
    return TARVO_SUCCESS;
  }

  uint16_t section_length = 0;
  status = tarvo_read_eeprom(hw, pointer, &section_length);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("NVM Read Error\n");
    return status;
  }
  if (section_length == 0 || section_length == 0xFFFF) {
    TARVO_DEBUGOUT("NVM PBA number section invalid length\n");
    return TARVO_ERR_PBA_SECTION;
  }
  // The length word counts itself, so n words hold 2(n - 1) characters, plus one byte for the
  // terminator. A length of 6 needs 11 bytes.
  if (length < 2u * section_length - 1) {
    TARVO_DEBUGOUT("PBA string buffer too small\n");
    return TARVO_ERR_NO_SPACE;
  }
  // Writing the bound as i + 1 skips the loop for a length of 1, which gives an empty string.
  for (uint32_t i = 0; i + 1 < section_length; ++i) {
    uint16_t word = 0;
    status = tarvo_read_eeprom(hw, static_cast<uint16_t>(pointer + 1 + i), &word);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("NVM Read Error\n");
      return status;
    }
    // The high byte is the earlier character: 0x4142 is stored as "AB".
    buffer[2 * i] = static_cast<uint8_t>(word >> 8);
    buffer[2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
  }
  buffer[2 * (section_length - 1)] = 0;
  return TARVO_SUCCESS;
}

int32_t tarvo_read_pba_num_generic(tarvo_hw* hw, uint32_t* number) {
  TARVO_DEBUGFUNC();
  if (number == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  uint16_t data = 0;
  int32_t status = tarvo_read_eeprom(hw, kPbaWord0, &data);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("NVM Read Error\n");
    return status;
  }
  // Returned before the output is touched, so the caller's number keeps its old value.
  if (data == kPbaStringMarker) {
    TARVO_DEBUGOUT("NVM Not supported\n");
    return TARVO_NOT_IMPLEMENTED;
  }
  *number = static_cast<uint32_t>(data) << 16;
  // This word supplies the lower half: 0x1234 followed by 0x5678 gives 0x12345678.
  status = tarvo_read_eeprom(hw, kPbaWord1, &data);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("NVM Read Error\n");
    return status;
  }
  *number |= data;
  return TARVO_SUCCESS;
}

}  // extern "C"
