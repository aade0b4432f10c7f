// The Brask EEPROM: a 64-word Microwire part with 6-bit word addresses on the lines of the
// EEPROM/flash control register, read and written bit by bit (every line change waits 50 us),
// the checksum word, and the 64-word cache whose word 10 carries the signature.
#include "brask_api.h"

namespace {

constexpr uint32_t kEeLineWaitUs = 50;
// Bounds the wait after a write: 200 polls of 50 us, about 10 ms plus the register accesses.
constexpr uint32_t kEeReadyPolls = 200;
constexpr uint16_t kEeChecksumWord = 63;
constexpr uint16_t kEeSignatureWord = 10;
constexpr uint16_t kEeSignatureMask = 0xC000, kEeSignatureValid = 0x4000;
// All 64 words, checksum word included, must add up to this value modulo 65536.
constexpr uint16_t kEeChecksumTotal = 0xBABA;
constexpr uint32_t kEeAddressBits = 6;

// Lowers clock and data before raising chip select, so the part is selected without seeing a clock
// edge. Every command starts here or after a standby cycle.
void brask_ee_select(brask_hw* hw) {
  uint32_t eecd = brask_read_reg(hw, BRASK_EECD);
  eecd &= ~(BRASK_EECD_SK | BRASK_EECD_DI);
  brask_write_reg(hw, BRASK_EECD, eecd);
  eecd |= BRASK_EECD_CS;
  brask_write_reg(hw, BRASK_EECD, eecd);
}

// The caller's copy of the register is updated too, so chip select and data keep their levels
// across the clock edges that follow.
void brask_ee_clock_high(brask_hw* hw, uint32_t* eecd) {
  *eecd |= BRASK_EECD_SK;
  brask_write_reg(hw, BRASK_EECD, *eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
}

void brask_ee_clock_low(brask_hw* hw, uint32_t* eecd) {
  *eecd &= ~BRASK_EECD_SK;
  brask_write_reg(hw, BRASK_EECD, *eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
}

void brask_ee_pulse_clock(brask_hw* hw, uint32_t* eecd) {
  brask_ee_clock_high(hw, eecd);
  brask_ee_clock_low(hw, eecd);
}

// Ends the current command by dropping chip select, clocks once across the deselected state and
// selects again. It leaves chip select high and the clock low, ready for the next start bit.
void brask_ee_standby_cycle(brask_hw* hw) {
  uint32_t eecd = brask_read_reg(hw, BRASK_EECD);
  eecd &= ~(BRASK_EECD_CS | BRASK_EECD_SK);
  brask_write_reg(hw, BRASK_EECD, eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
  eecd |= BRASK_EECD_SK;
  brask_write_reg(hw, BRASK_EECD, eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
  eecd |= BRASK_EECD_CS;
  brask_write_reg(hw, BRASK_EECD, eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
  eecd &= ~BRASK_EECD_SK;
  brask_write_reg(hw, BRASK_EECD, eecd);
  HwqDelayMicroseconds(kEeLineWaitUs);
}

// Leaves the part deselected; the clock pulse comes after chip select has dropped, so it cannot be
// taken as part of a command.
void brask_ee_release(brask_hw* hw) {
  uint32_t eecd = brask_read_reg(hw, BRASK_EECD);
  eecd &= ~(BRASK_EECD_CS | BRASK_EECD_DI);
  brask_write_reg(hw, BRASK_EECD, eecd);
  brask_ee_pulse_clock(hw, &eecd);
}

// Shifts out the low count bits of data, highest first: data 0x5 with count 3 sends 1, 0, 1. The
// count must be 1 to 32, since the first mask is a shift by count - 1.
void brask_ee_send_bits(brask_hw* hw, uint32_t data, uint32_t count) {
  uint32_t eecd = brask_read_reg(hw, BRASK_EECD);
  eecd &= ~(BRASK_EECD_DI | BRASK_EECD_DO);
  for (uint32_t mask = 1u << (count - 1); mask != 0; mask >>= 1) {
    if (data & mask)
      eecd |= BRASK_EECD_DI;
    else
      eecd &= ~BRASK_EECD_DI;
    // The data line is set and given its wait while the clock is low, so it is stable at the
    // rising edge.
    brask_write_reg(hw, BRASK_EECD, eecd);
    HwqDelayMicroseconds(kEeLineWaitUs);
    brask_ee_clock_high(hw, &eecd);
    brask_ee_clock_low(hw, &eecd);
  }
  eecd &= ~BRASK_EECD_DI;
  brask_write_reg(hw, BRASK_EECD, eecd);
}

// Collects 16 bits, highest first, sampling the output line while the clock is high. The sample
// stays in its own variable, so the output bit is not carried into the next line writes.
uint16_t brask_ee_receive_bits(brask_hw* hw) {
  uint32_t eecd = brask_read_reg(hw, BRASK_EECD);
  eecd &= ~(BRASK_EECD_DI | BRASK_EECD_DO);
  uint16_t data = 0;
  for (int i = 0; i < 16; ++i) {
    brask_ee_clock_high(hw, &eecd);
    const uint32_t now = brask_read_reg(hw, BRASK_EECD);
    data = static_cast<uint16_t>(data << 1 | ((now & BRASK_EECD_DO) != 0 ? 1 : 0));
    eecd &= ~BRASK_EECD_DI;
    brask_ee_clock_low(hw, &eecd);
  }
  return data;
}

// True when the part showed ready within the polls; the write does not look at it.
bool brask_ee_wait_ready(brask_hw* hw) {
  // The standby cycle ends the write command and reselects the part, which then shows its ready
  // state on the output line.
  brask_ee_standby_cycle(hw);
  for (uint32_t i = 0; i < kEeReadyPolls; ++i) {
    if (brask_read_reg(hw, BRASK_EECD) & BRASK_EECD_DO) return true;
    HwqDelayMicroseconds(kEeLineWaitUs);
  }
  return false;
}

// Does no range check, so the index must be below 64. A stale cache is reloaded from the part
// first, which makes a simple getter slow at that moment.
uint16_t brask_cached_field(brask_hw* hw, uint32_t index) {
  return brask_eeprom_cache_valid(hw) ? hw->eeprom[index] : 0;
}

}  // namespace

uint16_t brask_eeprom_read_word(brask_hw* hw, uint16_t offset) {
  brask_ee_select(hw);
  // Start bit plus the read opcode 10; with the six address bits the command is nine bits long.
  brask_ee_send_bits(hw, 0x6, 3);
  brask_ee_send_bits(hw, offset, kEeAddressBits);
  const uint16_t data = brask_ee_receive_bits(hw);
  brask_ee_standby_cycle(hw);
  return data;
}

// Programs one word between a write-enable and a write-disable command. The checksum word is not
// adjusted, so after changing data words call brask_store_eeprom_checksum, or the next cache load
// fails.
void brask_eeprom_write_word(brask_hw* hw, uint16_t offset, uint16_t data) {
  brask_ee_select(hw);
  brask_ee_send_bits(hw, 0x13, 5);  // start bit, opcode 00, address field 11: write enable
  // Fills the rest of the six-bit address field, as nine clocks are needed even though only its
  // top two bits matter here.
  brask_ee_send_bits(hw, 0, 4);
  brask_ee_standby_cycle(hw);
  // Start bit plus the write opcode 01.
  brask_ee_send_bits(hw, 0x5, 3);
  brask_ee_send_bits(hw, offset, kEeAddressBits);
  brask_ee_send_bits(hw, data, 16);
  (void)brask_ee_wait_ready(hw);
  brask_ee_standby_cycle(hw);
  brask_ee_send_bits(hw, 0x10, 5);  // address field 00: write disable
  brask_ee_send_bits(hw, 0, 4);
  brask_ee_release(hw);
  // Clearing the cached signature makes the next cached read reload all words, so the old value of
  // the written word is not served.
  hw->eeprom[kEeSignatureWord] = 0;
}

// Reads the part itself, not the cache, and leaves the cache as it was.
bool brask_eeprom_checksum_ok(brask_hw* hw) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < BRASK_EEPROM_WORDS; ++i)
    sum = static_cast<uint16_t>(sum + brask_eeprom_read_word(hw, i));
  return sum == kEeChecksumTotal;
}

void brask_store_eeprom_checksum(brask_hw* hw) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < kEeChecksumWord; ++i)
    sum = static_cast<uint16_t>(sum + brask_eeprom_read_word(hw, i));
  // The subtraction wraps at 16 bits: if words 0 to 62 sum to 0xC000, the stored word is 0xFABA,
  // and 0xC000 + 0xFABA gives 0xBABA again.
  brask_eeprom_write_word(hw, kEeChecksumWord, static_cast<uint16_t>(kEeChecksumTotal - sum));
}

// Fills the cache and checks it in one pass. Success needs both the right sum and the value 01 in
// the top two bits of word 10.
bool brask_get_eeprom_data(brask_hw* hw) {
  BRASK_DEBUGFUNC();
  BRASK_DEBUGOUT("brask_ee: Reading eeprom data\n");
  uint16_t sum = 0;
  for (uint16_t i = 0; i < BRASK_EEPROM_WORDS; ++i) {
    hw->eeprom[i] = brask_eeprom_read_word(hw, i);
    sum = static_cast<uint16_t>(sum + hw->eeprom[i]);
  }
  if (sum != kEeChecksumTotal) {
    BRASK_DEBUGOUT("brask_ee: Checksum invalid.\n");
    // The words just read stay in the array, so the signature has to be cleared or the cache would
    // pass as valid later.
    hw->eeprom[kEeSignatureWord] = 0;
    return false;
  }
  if ((hw->eeprom[kEeSignatureWord] & kEeSignatureMask) != kEeSignatureValid) {
    BRASK_DEBUGOUT("brask_ee: Signature invalid.\n");
    return false;
  }
  return true;
}

// The signature alone decides whether the cache is used. While it is wrong, each call reads the
// whole part again.
bool brask_eeprom_cache_valid(brask_hw* hw) {
  if ((hw->eeprom[kEeSignatureWord] & kEeSignatureMask) == kEeSignatureValid) return true;
  return brask_get_eeprom_data(hw);
}

// An answer of 0 can mean an index of 64 or more, a failed load, or a word that really is 0.
uint16_t brask_cached_eeprom_word(brask_hw* hw, uint32_t index) {
  if (index >= BRASK_EEPROM_WORDS) return 0;
  return brask_cached_field(hw, index);
}

void brask_get_ee_mac_addr(brask_hw* hw, uint8_t* mac_addr) {
  BRASK_DEBUGFUNC();
  // On failure the caller's buffer is left unchanged, so it must hold something meaningful
  // beforehand.
  if (!brask_eeprom_cache_valid(hw)) return;
  for (int i = 0; i < 6; ++i) {
    const uint16_t word = hw->eeprom[i / 2];
    // The low byte of each word comes first: word 0 = 0x1B00 yields the bytes 00 and 1B.
    mac_addr[i] = static_cast<uint8_t>(i % 2 == 0 ? word : word >> 8);
    BRASK_DEBUGOUT("mac(%d) = %.2X\n", i, mac_addr[i]);
  }
}

uint16_t brask_get_cable_plant(brask_hw* hw) {
  return brask_cached_field(hw, 3);
}
uint32_t brask_get_pba_number(brask_hw* hw) {
  if (!brask_eeprom_cache_valid(hw)) return 0;
  // Words 8 = 0x5678 and 9 = 0x1234 combine to 0x12345678.
  return uint32_t{hw->eeprom[8]} | uint32_t{hw->eeprom[9]} << 16;
}
// This is also the signature word, so a valid value has bit 14 set and 0 can only mean failure.
uint16_t brask_get_init_control_1(brask_hw* hw) {
  return brask_cached_field(hw, 10);
}
uint16_t brask_get_subsystem_id(brask_hw* hw) {
  return brask_cached_field(hw, 11);
}
uint16_t brask_get_subvendor_id(brask_hw* hw) {
  return brask_cached_field(hw, 12);
}
uint16_t brask_get_device_id(brask_hw* hw) {
  return brask_cached_field(hw, 13);
}
uint16_t brask_get_vendor_word(brask_hw* hw) {
  return brask_cached_field(hw, 14);
}
uint16_t brask_get_init_control_3(brask_hw* hw) {
  return brask_cached_field(hw, 15);
}
uint16_t brask_get_init_control_2(brask_hw* hw) {
  return brask_cached_field(hw, 32);
}
uint8_t brask_get_management_low_byte(brask_hw* hw) {
  return static_cast<uint8_t>(brask_cached_field(hw, 34));
}
uint8_t brask_get_management_high_byte(brask_hw* hw) {
  return static_cast<uint8_t>(brask_cached_field(hw, 34) >> 8);
}
