// T106 EEPROM: every NVM word goes through a firmware host-interface command (read words, write a
// word, commit the shadow copy to flash); the checksum walks the image's pointer modules.
#include <algorithm>

#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t106.h"

namespace {

// Carries every EEPROM read, write, checksum and flash commit to the firmware as a host-interface
// command. The public reads and writes take the EEPROM semaphore bit, send their commands and
// release it on success and failure alike; the *_data_* functions and the commit do not take it,
// so their caller must hold it. Writes change the shadow copy, and the checksum update sends the
// commit last. The checksum walk depends on word_size from tarvo_init_eeprom_params_T106, because
// it drops pointers beyond that size.
constexpr uint8_t kT106CmdReadWords = 0x31;
constexpr uint8_t kT106CmdWriteWord = 0x33;
constexpr uint8_t kT106CmdCommit = 0x36;
constexpr uint8_t kT106CmdChecksumByte = 0xFF;
constexpr uint32_t kT106HostTimeoutMs = 500;
constexpr uint32_t kT106ReadData = 0x1580C;  // words of a read answer, two per register
constexpr uint16_t kT106MaxReadWords = 512;
constexpr uint16_t kT106HeaderWords = 0x42;
constexpr uint16_t kT106ChecksumWord = 0x3F;
constexpr uint16_t kT106ChecksumTarget = 0xBABA;
constexpr uint16_t kT106FirstPointer = 0x02;
constexpr uint16_t kT106LastPointer = 0x0E;
constexpr uint16_t kT106Window = 256;

// Byte 0-3 of a command: code, length (big-endian, bytes 1-2), checksum byte.
uint32_t T106Header(uint8_t code, uint16_t length) {
  // Code 0x31 with length 6 gives 0xFF060031: the high length byte is 0 in byte 1 and the 6 lies
  // in byte 2.
  return uint32_t{code} | uint32_t{static_cast<uint8_t>(length >> 8)} << 8 |
         uint32_t{static_cast<uint8_t>(length)} << 16 | uint32_t{kT106CmdChecksumByte} << 24;
}

// A 32-bit big-endian field as it lies in a little-endian dword of the command.
uint32_t T106BigEndian32(uint32_t value) {
  // Byte address 0x200 becomes 0x00020000, which lies in memory as 00 00 02 00, most significant
  // byte first.
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}
// Fills only the low half of the dword: 1024 bytes (0x0400) become 0x0004 and the upper two bytes
// stay zero.
uint32_t T106BigEndian16(uint16_t value) {
  return uint32_t{static_cast<uint8_t>(value >> 8)} | uint32_t{static_cast<uint8_t>(value)} << 8;
}

// Leaves the answer in the data registers, where the caller must fetch it while it still holds the
// EEPROM bit. One command can ask for at most kT106MaxReadWords words.
int32_t T106SendRead(tarvo_hw* hw, uint32_t word, uint16_t words) {
  // The command counts in bytes, so address and length are doubled. The address is 32 bits wide,
  // so word 0xFFFF becomes byte 0x1FFFE without wrapping.
  uint32_t command[4] = {T106Header(kT106CmdReadWords, 6), T106BigEndian32(word * 2),
                         T106BigEndian16(static_cast<uint16_t>(words * 2)), 0};
  return tarvo_host_interface_command(hw, command, sizeof(command), kT106HostTimeoutMs, false);
}

// Words of a read answer from the data registers.
void T106CopyAnswer(tarvo_hw* hw, uint16_t words, uint16_t* out) {
  // Two words share a four-byte register, so word 4 comes from kT106ReadData + 8. For an odd count
  // the upper half of the last register is dropped, which keeps the write inside out.
  for (uint16_t i = 0; i < words; i += 2) {
    const uint32_t value = tarvo_read_reg(hw, kT106ReadData + 2u * i);
    out[i] = static_cast<uint16_t>(value);
    if (i + 1 < words) out[i + 1] = static_cast<uint16_t>(value >> 16);
  }
}

bool T106AcquireEeprom(tarvo_hw* hw, int32_t* status) {
  *status = TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_EEPROM_SM);
  return *status == TARVO_SUCCESS;
}
void T106ReleaseEeprom(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_EEPROM_SM);
}

// 0 and 0xFFFF stand for a pointer without a module. While word_size is 0 no pointer passes.
bool T106PointerUsable(const tarvo_hw* hw, uint16_t pointer) {
  return pointer != 0 && pointer != 0xFFFF && pointer < hw->eeprom.word_size;
}

}  // namespace

extern "C" {

int32_t tarvo_init_eeprom_params_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_eeprom_info& eeprom = hw->eeprom;
  // The type doubles as the done flag, so the repeated calls from the checksum code keep the
  // values of the first one.
  if (eeprom.type != tarvo_eeprom_uninitialized) return TARVO_SUCCESS;
  const uint32_t eec = tarvo_read_reg(hw, tarvo_registers(hw)->eeprom_control_reg);
  eeprom.semaphore_delay_ms = 10;
  eeprom.type = tarvo_eeprom_flash;
  eeprom.word_size = static_cast<uint16_t>(
      1u << (((eec & TARVO_EEC_SIZE) >> TARVO_EEC_SIZE_SHIFT) + TARVO_EEPROM_WORD_SIZE_SHIFT));
  TARVO_DEBUGOUT("Eeprom params: type = %d, size = %d\n", static_cast<int>(eeprom.type),
                 eeprom.word_size);
  return TARVO_SUCCESS;
}

// The caller must hold the EEPROM bit. With a null data pointer the command is still sent and its
// status returned.
int32_t tarvo_read_ee_hostif_data_T106(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  TARVO_DEBUGFUNC();
  const int32_t status = T106SendRead(hw, offset, 1);
  if (status == TARVO_SUCCESS && data != nullptr)
    *data = static_cast<uint16_t>(tarvo_read_reg(hw, kT106ReadData));
  return status;
}

int32_t tarvo_write_ee_hostif_data_T106(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  TARVO_DEBUGFUNC();
  // The address and length are big-endian, but the data word goes unswapped into the low half of
  // the last dword, just as a read answer has its first word in the low half.
  uint32_t command[4] = {T106Header(kT106CmdWriteWord, 0x0A), T106BigEndian32(uint32_t{offset} * 2),
                         T106BigEndian16(2), data};
  return tarvo_host_interface_command(hw, command, sizeof(command), kT106HostTimeoutMs, false);
}

int32_t tarvo_read_ee_hostif_T106(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  TARVO_DEBUGFUNC();
  int32_t status;
  if (!T106AcquireEeprom(hw, &status)) return TARVO_ERR_SWFW_SYNC;
  status = tarvo_read_ee_hostif_data_T106(hw, offset, data);
  T106ReleaseEeprom(hw);
  return status;
}

// Does not adjust the checksum word, so tarvo_update_eeprom_checksum_T106 has to follow the last
// write of a series.
int32_t tarvo_write_ee_hostif_T106(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  TARVO_DEBUGFUNC();
  int32_t status;
  if (!T106AcquireEeprom(hw, &status)) {
    TARVO_DEBUGOUT("write ee hostif failed to get semaphore");
    return TARVO_ERR_SWFW_SYNC;
  }
  status = tarvo_write_ee_hostif_data_T106(hw, offset, data);
  T106ReleaseEeprom(hw);
  return status;
}

// Splits the range into commands of at most 512 words: 1200 words go as 512, 512 and 176. The bit
// is held across all chunks, so no other holder can change the image between them. After a failure
// the chunks already copied stay in data. Zero words send no command and succeed.
int32_t tarvo_read_ee_hostif_buffer_T106(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                         uint16_t* data) {
  TARVO_DEBUGFUNC();
  int32_t status;
  if (!T106AcquireEeprom(hw, &status)) {
    TARVO_DEBUGOUT("EEPROM read buffer - semaphore failed\n");
    return status;
  }
  status = TARVO_SUCCESS;
  uint32_t done = 0;
  while (done < words) {
    const uint16_t chunk =
        static_cast<uint16_t>(std::min<uint32_t>(words - done, kT106MaxReadWords));
    status = T106SendRead(hw, offset + done, chunk);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Host interface command failed\n");
      break;
    }
    T106CopyAnswer(hw, chunk, data + done);
    done += chunk;
  }
  T106ReleaseEeprom(hw);
  return status;
}

// The write command carries a single word, so each word is its own command. A failure stops the
// loop but leaves the earlier words written.
int32_t tarvo_write_ee_hostif_buffer_T106(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data) {
  TARVO_DEBUGFUNC();
  int32_t status;
  if (!T106AcquireEeprom(hw, &status)) {
    TARVO_DEBUGOUT("EEPROM write buffer - semaphore failed\n");
    return status;
  }
  for (uint16_t i = 0; i < words; ++i) {
    status = tarvo_write_ee_hostif_data_T106(hw, static_cast<uint16_t>(offset + i), data[i]);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Eeprom buffered write failed\n");
      T106ReleaseEeprom(hw);
      return status;
    }
  }
  T106ReleaseEeprom(hw);
  return TARVO_SUCCESS;
}

int32_t tarvo_update_flash_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint32_t command[1] = {T106Header(kT106CmdCommit, 0)};
  return tarvo_host_interface_command(hw, command, sizeof(command), kT106HostTimeoutMs, false);
}

// Adds one module to *checksum modulo 0x10000. With fixed_size 0 the module's first word is its
// length and is not summed itself; otherwise fixed_size words are summed from the pointer on. An
// unused or oversized module adds nothing and still succeeds, so it does not fail the whole
// checksum. After a read error *checksum may hold a partial sum and must be discarded.
int32_t tarvo_checksum_ptr_t106(tarvo_hw* hw, uint16_t pointer, uint16_t fixed_size,
                                uint16_t* checksum, uint16_t* buffer, uint32_t buffer_words) {
  TARVO_DEBUGFUNC();
  const uint32_t word_size = hw->eeprom.word_size;
  uint16_t window[kT106Window];
  const uint16_t* words;
  // Words of the first window: from the buffer, or read from the device without running past
  // the NVM's end (a module that ends there is still whole).
  uint32_t window_words;
  if (buffer != nullptr) {
    // The caller compared the pointer only with the device's word_size, and the image may be
    // smaller. This test must come before words[0] is read.
    if (pointer >= buffer_words) return TARVO_ERR_PARAM;
    words = buffer + pointer;
    window_words = buffer_words - pointer;
  } else {
    window_words = std::min<uint32_t>(kT106Window, word_size > pointer ? word_size - pointer : 0);
    if (window_words == 0) return TARVO_SUCCESS;
    const int32_t status =
        tarvo_read_ee_hostif_buffer_T106(hw, pointer, static_cast<uint16_t>(window_words), window);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Failed to read EEPROM image\n");
      return status;
    }
    words = window;
  }

  uint32_t start = 0;
  uint32_t length = fixed_size;
  if (fixed_size == 0) {
    length = words[0];
    start = 1;
    // The last word is at pointer + length and must lie below word_size: with 0x8000 words and
    // pointer 0x7F00, length 0xFF is summed and 0x100 is skipped.
    if (length == 0 || length == 0xFFFF || pointer + length >= word_size) return TARVO_SUCCESS;
  } else if (buffer == nullptr && pointer + start + length > word_size) {
    return TARVO_SUCCESS;  // a fixed module that would run past the NVM adds nothing
  }
  if (buffer != nullptr) {
    if (pointer + start + length > buffer_words) return TARVO_ERR_PARAM;
    for (uint32_t i = start; i < start + length; ++i)
      *checksum = static_cast<uint16_t>(*checksum + words[i]);
    return TARVO_SUCCESS;
  }

  uint32_t base = 0;  // module word of window[0]
  for (uint32_t i = start; i < start + length; ++i) {
    // Refills the window when i leaves it. A module at 0x100 with length 300 covers words 1 to
    // 300: the first window serves up to 255, then base becomes 256 and the remaining 45 words are
    // read from 0x200.
    if (i - base >= kT106Window) {
      base += kT106Window;
      const uint32_t needed = std::min<uint32_t>(start + length - base, kT106Window);
      const int32_t status = tarvo_read_ee_hostif_buffer_T106(
          hw, static_cast<uint16_t>(pointer + base), static_cast<uint16_t>(needed), window);
      if (status != TARVO_SUCCESS) {
        TARVO_DEBUGOUT("Failed to read EEPROM image\n");
        return status;
      }
    }
    *checksum = static_cast<uint16_t>(*checksum + window[i - base]);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_calc_checksum_T106(tarvo_hw* hw, uint16_t* buffer, uint32_t buffer_words) {
  TARVO_DEBUGFUNC();
  // word_size must be known before the pointer tests below, even when the image comes from a
  // buffer.
  TARVO_CALL(hw, eeprom, init_params, TARVO_SUCCESS);
  uint16_t header[kT106HeaderWords];
  const uint16_t* words = header;
  if (buffer == nullptr) {
    const int32_t status = tarvo_read_ee_hostif_buffer_T106(hw, 0, kT106HeaderWords, header);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Failed to read EEPROM image\n");
      return status;
    }
  } else {
    if (buffer_words < kT106HeaderWords) return TARVO_ERR_PARAM;
    words = buffer;
  }

  uint16_t sum = 0;
  for (uint16_t i = 0; i < kT106HeaderWords; ++i)
    if (i != kT106ChecksumWord) sum = static_cast<uint16_t>(sum + words[i]);

  for (uint16_t i = kT106FirstPointer; i <= kT106LastPointer; ++i) {
    // Words 4 and 5 count as header words above, but what they point to is left out of the sum.
    if (i == 4 || i == 5) continue;
    const uint16_t pointer = words[i];
    if (!T106PointerUsable(hw, pointer)) continue;
    // The modules behind words 6, 7 and 8 are summed with these fixed sizes; 0 makes
    // tarvo_checksum_ptr_t106 take the length from the module.
    const uint16_t size = i == 6 ? 36 : (i == 7 || i == 8) ? 8 : 0;
    const int32_t status = tarvo_checksum_ptr_t106(hw, pointer, size, &sum, buffer, buffer_words);
    if (status != TARVO_SUCCESS) return status;
  }
  // The cast keeps the result in 0 to 0xFFFF, so callers can tell it from a negative error: a sum
  // of 0x1234 gives 0xA886, and 0xC000 wraps to 0xFABA.
  return static_cast<uint16_t>(kT106ChecksumTarget - sum);
}

int32_t tarvo_calc_eeprom_checksum_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  return tarvo_calc_checksum_T106(hw, nullptr, 0);
}

int32_t tarvo_validate_eeprom_checksum_T106(tarvo_hw* hw, uint16_t* checksum) {
  TARVO_DEBUGFUNC();
  uint16_t word = 0;
  // The value of word 0 is not used; a failed read ends the check before the longer walk.
  int32_t status = TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, 0, &word);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("EEPROM read failed\n");
    return status;
  }
  const int32_t computed = TARVO_CALL(hw, eeprom, calc_checksum, TARVO_NOT_IMPLEMENTED);
  if (computed < 0) return computed;
  if (computed == TARVO_NOT_IMPLEMENTED) return computed;
  uint16_t stored = 0;
  status = tarvo_read_ee_hostif_T106(hw, kT106ChecksumWord, &stored);
  if (status != TARVO_SUCCESS) return status;
  // Set before the comparison, so the caller gets the computed value on a mismatch too.
  if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
  if (stored != static_cast<uint16_t>(computed)) {
    TARVO_DEBUGOUT("Invalid EEPROM checksum\n");
    return TARVO_ERR_EEPROM_CHECKSUM;
  }
  return TARVO_SUCCESS;
}

// The order matters: the checksum is computed from the current words, stored, and only then
// committed, or the flash would receive the old checksum. The EEPROM bit is free between these
// steps, so the caller must keep other writers out until the function returns.
int32_t tarvo_update_eeprom_checksum_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t word = 0;
  int32_t status = tarvo_read_ee_hostif_T106(hw, 0, &word);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("EEPROM read failed\n");
    return status;
  }
  const int32_t computed = tarvo_calc_eeprom_checksum_T106(hw);
  if (computed < 0) return computed;
  status = tarvo_write_ee_hostif_T106(hw, kT106ChecksumWord, static_cast<uint16_t>(computed));
  if (status != TARVO_SUCCESS) return status;
  // The commit is one more command on the NVM: it goes under the EEPROM bit like the others.
  if (!T106AcquireEeprom(hw, &status)) return TARVO_ERR_SWFW_SYNC;
  status = tarvo_update_flash_T106(hw);
  T106ReleaseEeprom(hw);
  return status;
}

}  // extern "C"
