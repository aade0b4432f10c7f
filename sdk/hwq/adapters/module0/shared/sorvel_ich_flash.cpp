// The chipset LANs' flash cycle engine: prepare, start and poll a cycle through the flash window,
// and the byte, word and dword reads, writes and bank erases built on it.
#include "sorvel_api.h"
#include "sorvel_ich.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint16_t kStatusDone = 0x0001;
// The error and done flags are written back as ones to clear them, which is why the init step ORs
// them into the status it writes.
constexpr uint16_t kStatusError = 0x0002;
constexpr uint16_t kStatusAccessError = 0x0004;
constexpr uint16_t kStatusEraseSize = 0x0018;
constexpr uint16_t kStatusInProgress = 0x0020;
constexpr uint16_t kStatusDescriptorValid = 0x4000;
constexpr uint16_t kControlGo = 0x0001;
constexpr uint16_t kControlCycle = 0x0006;
// A two-bit field that holds the byte count minus one, so 1 to 4 bytes are stored as 0 to 3.
constexpr uint16_t kControlCount = 0x0300;
// The cycle codes are unshifted; they move left by one to land in the kControlCycle bits.
constexpr uint16_t kCycleRead = 0;
constexpr uint16_t kCycleWrite = 2;
constexpr uint16_t kCycleErase = 3;
constexpr uint32_t kMaxLinear = 0xFFFFFF;
constexpr uint32_t kIchFlashAttempts = 11;  // the first and ten repeats
// Counts failures over the whole bank erase, not per sector.
constexpr uint32_t kEraseFailures = 10;
constexpr uint32_t kRetryWrites = 100;

bool H125(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_h125;
}
// A 16-bit read serves H125 as well, because status is the lower half of the shared register.
uint16_t ReadStatus(sorvel_hw* hw) {
  return sorvel_read_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_STATUS);
}
// On H125 status and control share one 32-bit register; each half is written with the other 0.
void WriteStatus(sorvel_hw* hw, uint16_t value) {
  if (H125(hw)) {
    sorvel_write_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_STATUS, value);
  } else {
    sorvel_write_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_STATUS, value);
  }
}
// On H125 the control half is the upper 16 bits of the register at the status offset, hence the
// shift.
uint16_t ReadControl(sorvel_hw* hw) {
  if (H125(hw)) {
    return static_cast<uint16_t>(
        sorvel_read_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_STATUS) >> 16);
  }
  return sorvel_read_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_CONTROL);
}
void WriteControl(sorvel_hw* hw, uint16_t value) {
  if (H125(hw)) {
    sorvel_write_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_STATUS,
                           static_cast<uint32_t>(value) << 16);
  } else {
    sorvel_write_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_CONTROL, value);
  }
}
// Replaces the count and cycle fields and keeps the other control bits. A 4-byte write gives (4 -
// 1) << 8 = 0x300 and 2 << 1 = 0x4, so 0x304 is merged in; a 1-byte read merges in 0. The count
// must be 1 to 4, since the mask cuts off anything larger.
uint16_t WithCycle(uint16_t control, uint32_t bytes, uint16_t cycle) {
  control = static_cast<uint16_t>(control & ~(kControlCount | kControlCycle));
  return static_cast<uint16_t>(control | ((bytes - 1) << 8 & kControlCount) | cycle << 1);
}
// A failed cycle is repeated while the status shows that the controller answered.
bool Answered(sorvel_hw* hw) {
  // Done or error means the cycle ended and may be tried again. With neither flag the controller
  // never finished, and callers give up.
  return (ReadStatus(hw) & (kStatusError | kStatusDone)) != 0;
}

}  // namespace

extern "C" {

int32_t sorvel_flash_cycle_init_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t status = ReadStatus(hw);
  // Without a valid descriptor the cycles used here are not available, so nothing is written and
  // the caller gets an error.
  if (!(status & kStatusDescriptorValid)) {
    SORVEL_DEBUGOUT("Flash descriptor invalid.  SW Sequencing must be used.\n");
    return SORVEL_ERR_NVM;
  }
  // Stale error flags must go first, or sorvel_flash_cycle_h119lan would take an old error for a
  // failure of the new cycle.
  WriteStatus(hw, static_cast<uint16_t>(status | kStatusError | kStatusAccessError));
  if (!(status & kStatusInProgress)) {
    // Clearing done matters just as much: a leftover done flag would end the next poll loop before
    // its cycle had finished.
    WriteStatus(hw, static_cast<uint16_t>(status | kStatusDone));
    return SORVEL_SUCCESS;
  }
  // Another cycle is still running. The wait is bounded by 10,000,000 polls 1 us apart, about ten
  // seconds, and done is cleared only after the running cycle has ended.
  for (uint32_t i = 0; i < SORVEL_ICH_FLASH_POLLS; ++i) {
    status = ReadStatus(hw);
    if (!(status & kStatusInProgress)) {
      WriteStatus(hw, static_cast<uint16_t>(status | kStatusDone));
      return SORVEL_SUCCESS;
    }
    HwqDelayMicroseconds(1);
  }
  SORVEL_DEBUGOUT("Flash controller busy, cannot get access\n");
  return SORVEL_ERR_NVM;
}

int32_t sorvel_flash_cycle_h119lan(sorvel_hw* hw, uint32_t timeout) {
  SORVEL_DEBUGFUNC();
  // Read-modify-write, so that the count and cycle type set by the caller survive when the go bit
  // is added.
  WriteControl(hw, static_cast<uint16_t>(ReadControl(hw) | kControlGo));
  uint16_t status = ReadStatus(hw);
  // Only done ends the wait early; an error flag alone does not. A timeout of 0 still checks the
  // status once.
  for (uint32_t i = 0; !(status & kStatusDone) && i < timeout; ++i) {
    HwqDelayMicroseconds(1);
    status = ReadStatus(hw);
  }
  // Done together with error counts as a failure, and so does running out of polls.
  return (status & kStatusDone) && !(status & kStatusError) ? SORVEL_SUCCESS : SORVEL_ERR_NVM;
}

namespace {

// One read or write cycle of `bytes` bytes with the retry rule of every data cycle. `control32`
// chooses the shared 32-bit access of H125 for the control half.
int32_t DataCycle(sorvel_hw* hw, uint32_t offset, uint32_t bytes, uint16_t cycle, bool control32,
                  const uint32_t* value, uint32_t* data) {
  // The offset is cut to 24 bits before the base is added, so the base itself is not masked.
  const uint32_t linear = (offset & kMaxLinear) + hw->nvm.flash_base_addr;
  int32_t ret_val = SORVEL_ERR_NVM;
  for (uint32_t attempt = 0; attempt < kIchFlashAttempts; ++attempt) {
    HwqDelayMicroseconds(1);
    ret_val = sorvel_flash_cycle_init_h119lan(hw);
    // A failed init is not retried: it means an invalid descriptor or a controller that stayed
    // busy for the full wait.
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    if (control32) {
      WriteControl(hw, WithCycle(ReadControl(hw), bytes, cycle));
    } else {
      const uint16_t control =
          sorvel_read_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_CONTROL);
      sorvel_write_flash_reg16(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_CONTROL,
                               WithCycle(control, bytes, cycle));
    }
    // Address and data have to be in place before sorvel_flash_cycle_h119lan sets the go bit. They
    // are reloaded on each attempt, together with the control fields.
    sorvel_write_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_ADDRESS, linear);
    if (value != nullptr) {
      sorvel_write_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_DATA, *value);
    }
    ret_val = sorvel_flash_cycle_h119lan(hw, SORVEL_ICH_FLASH_POLLS);
    if (ret_val == SORVEL_SUCCESS) {
      if (data != nullptr) {
        *data = sorvel_read_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_DATA);
      }
      return SORVEL_SUCCESS;
    }
    // No answer after the full poll time. Repeating could cost another ten seconds per attempt, so
    // only answered failures go round again, up to eleven attempts in total.
    if (!Answered(hw)) {
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Timeout error - flash cycle did not complete.\n",
                    cycle == kCycleRead ? "sorvel_read_flash_data_h119lan"
                                        : "sorvel_write_flash_data_h119lan");
      return ret_val;
    }
  }
  return ret_val;
}

}  // namespace

int32_t sorvel_read_flash_data_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t size,
                                       uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // Checked before any register access. The largest accepted offset is 0xFFFFFF.
  if (size < 1 || size > 2 || offset > kMaxLinear) return SORVEL_ERR_NVM;
  uint32_t value = 0;
  const int32_t ret_val = DataCycle(hw, offset, size, kCycleRead, false, nullptr, &value);
  // The data register is 32 bits wide, so the bytes beyond the requested size are masked off.
  if (ret_val == SORVEL_SUCCESS) {
    *data = static_cast<uint16_t>(size == 1 ? (value & 0xFF) : (value & 0xFFFF));
  }
  return ret_val;
}

int32_t sorvel_read_flash_data32_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t* data) {
  SORVEL_DEBUGFUNC();
  if (!H125(hw) || offset > kMaxLinear) return SORVEL_ERR_NVM;
  return DataCycle(hw, offset, 4, kCycleRead, true, nullptr, data);
}

int32_t sorvel_write_flash_data_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t size,
                                        uint16_t data) {
  SORVEL_DEBUGFUNC();
  // H125 accepts only size 4 here, so the byte and word writers return SORVEL_ERR_NVM on that
  // type.
  const bool size_ok = H125(hw) ? size == 4 : (size == 1 || size == 2);
  if (!size_ok || offset > kMaxLinear) return SORVEL_ERR_NVM;
  const uint32_t value = size == 1 ? (data & 0xFFu) : data;
  return DataCycle(hw, offset, size, kCycleWrite, H125(hw), &value, nullptr);
}

int32_t sorvel_write_flash_data32_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t data) {
  SORVEL_DEBUGFUNC();
  if (H125(hw) && offset > kMaxLinear) return SORVEL_ERR_NVM;
  return DataCycle(hw, offset, 4, kCycleWrite, H125(hw), &data, nullptr);
}

int32_t sorvel_read_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t* data) {
  if (H125(hw) || data == nullptr) return SORVEL_ERR_NVM;
  uint16_t word = 0;
  const int32_t ret_val = sorvel_read_flash_data_h119lan(hw, offset, 1, &word);
  // The caller's byte stays unchanged when the read fails.
  if (ret_val == SORVEL_SUCCESS) *data = static_cast<uint8_t>(word);
  return ret_val;
}

int32_t sorvel_read_flash_word_h119lan(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_NVM;
  // Converts words to bytes. The range check in the callee sees the doubled value, so the last
  // word offset that passes is 0x7FFFFF.
  return sorvel_read_flash_data_h119lan(hw, offset * 2, 2, data);
}

int32_t sorvel_read_flash_dword_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_NVM;
  return sorvel_read_flash_data32_h119lan(hw, offset * 2, data);
}

int32_t sorvel_write_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t data) {
  SORVEL_DEBUGFUNC();
  // The offset is already in bytes and is passed on undoubled, unlike in the word writer.
  return sorvel_write_flash_data_h119lan(hw, offset, 1, data);
}

int32_t sorvel_write_flash_word_h119lan(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return sorvel_write_flash_data_h119lan(hw, offset * 2, 2, data);
}

int32_t sorvel_retry_write_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t byte) {
  SORVEL_DEBUGFUNC();
  if (sorvel_write_flash_byte_h119lan(hw, offset, byte) == SORVEL_SUCCESS) return SORVEL_SUCCESS;
  // These repeats come on top of the eleven attempts inside each data cycle: 101 calls can mean
  // 1111 flash cycles if the controller keeps answering with an error.
  for (uint32_t i = 0; i < kRetryWrites; ++i) {
    SORVEL_DEBUGOUT("Retrying Byte %2.2X at offset %u\n", byte, offset);
    HwqDelayMicroseconds(100);
    if (sorvel_write_flash_byte_h119lan(hw, offset, byte) == SORVEL_SUCCESS) {
      return SORVEL_SUCCESS;
    }
  }
  return SORVEL_ERR_NVM;
}

int32_t sorvel_retry_write_flash_dword_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t dword) {
  SORVEL_DEBUGFUNC();
  // Doubled once, before the loop, because the 32-bit writer takes bytes. The debug line therefore
  // prints the byte address, not the caller's word offset.
  const uint32_t address = offset * 2;
  if (sorvel_write_flash_data32_h119lan(hw, address, dword) == SORVEL_SUCCESS) {
    return SORVEL_SUCCESS;
  }
  for (uint32_t i = 0; i < kRetryWrites; ++i) {
    SORVEL_DEBUGOUT("Retrying Byte %8.8X at offset %u\n", dword, address);
    HwqDelayMicroseconds(100);
    if (sorvel_write_flash_data32_h119lan(hw, address, dword) == SORVEL_SUCCESS) {
      return SORVEL_SUCCESS;
    }
  }
  return SORVEL_ERR_NVM;
}

int32_t sorvel_erase_flash_bank_h119lan(sorvel_hw* hw, uint32_t bank) {
  SORVEL_DEBUGFUNC();
  // flash_bank_size is in 16-bit words, so doubling gives bytes.
  const uint32_t bank_bytes = hw->nvm.flash_bank_size * 2;
  uint32_t sector = 0;
  uint32_t sectors = 1;
  // Bits 3 and 4 of the status select the erase size; a status of 0x0008 gives 1, a 4096-byte
  // sector.
  switch ((ReadStatus(hw) & kStatusEraseSize) >> 3) {
    case 0:
      sector = 256;
      // Only the 256-byte size needs a loop over the bank: a 4096-byte bank takes 16 erases. The
      // other sizes keep sectors at 1 and erase a single sector at the bank start.
      sectors = bank_bytes / 256;
      break;
    case 1:
      sector = 4096;
      break;
    case 2:
      sector = 8192;
      break;
    default:
      sector = 65536;
      break;
  }
  const uint32_t start = hw->nvm.flash_base_addr + (bank == 1 ? bank_bytes : 0);
  uint32_t failures = 0;
  // j moves on only after a success, so a failed sector is erased again at the same address.
  for (uint32_t j = 0; j < sectors;) {
    int32_t ret_val = sorvel_flash_cycle_init_h119lan(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Code 3 shifted by one fills both cycle bits. The byte count is left alone, since an erase
    // covers a whole sector.
    WriteControl(hw, static_cast<uint16_t>((ReadControl(hw) & ~kControlCycle) | kCycleErase << 1));
    sorvel_write_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_ADDRESS,
                           start + j * sector);
    ret_val = sorvel_flash_cycle_h119lan(hw, SORVEL_ICH_FLASH_POLLS);
    if (ret_val == SORVEL_SUCCESS) {
      ++j;
      continue;
    }
    if (!Answered(hw)) return ret_val;
    // The tenth answered failure ends the erase, even if the failures were spread over different
    // sectors.
    if (++failures >= kEraseFailures) return SORVEL_ERR_NVM;
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
