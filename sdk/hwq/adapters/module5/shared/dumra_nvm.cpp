// The NVM as the driver sees it: the shadow RAM (the word view of the NVM's first sectors), its
// firmware-granted ownership, word and run reads through the control register or the admin queue,
// writes through admin-queue updates, and the software checksum.
#include "dumra_api.h"

namespace {

// 2048 words are 4096 bytes, the most one admin-queue read or update may carry here. No command
// may cross a multiple of it either, so longer runs have to be split at these boundaries.
constexpr uint32_t kSectorWords = 2048;
constexpr uint32_t kOwnershipTimeoutMs = 18000;
// The same 18 seconds as kOwnershipTimeoutMs, in the microsecond units that dumra_acquire_nvm
// compares with the timer register.
constexpr uint32_t kOwnershipWindowUs = 18000000;
constexpr uint16_t kResourceNvm = 1;
constexpr uint32_t kSrctlDone = 0x80000000u, kSrctlStart = 0x40000000u;
constexpr uint32_t kSrctlAddressShift = 14;
constexpr uint32_t kDonePolls = 100000;
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kVpdPointerWord = 0x2F, kPcieAltPointerWord = 0x3E;
constexpr uint32_t kSkippedAreaWords = 512;
// The counted words plus the checksum word add up to this value modulo 0x10000.
constexpr uint16_t kChecksumBase = 0xBABA;

// A half-open range: start 0x1000 covers words 4096 to 4607. The end is computed in 32 bits, so a
// start near 0xFFFF gives an end above 0xFFFF instead of wrapping round to low words.
bool DumraInSkippedArea(uint32_t word, uint16_t start) {
  return word >= start && word < static_cast<uint32_t>(start) + kSkippedAreaWords;
}

}  // namespace

extern "C" {

// Has to run before the other NVM calls, because their bounds checks use sr_size and their
// ownership calls look at blank_nvm_mode.
int32_t dumra_init_nvm(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_init_nvm");
  // Bits 5-7 give the size as a power of two, counted in words: an exponent of 6 makes 512 << 6 =
  // 32768 words, and the largest, 7, makes 65536.
  const uint32_t exponent = (dumra_rd32(hw, DUMRA_GLNVM_GENS) >> 5) & 7;
  hw->nvm.sr_size = 512u << exponent;
  if ((dumra_rd32(hw, DUMRA_GLNVM_FLA) & 0x40) != 0) {
    hw->nvm.timeout = kOwnershipTimeoutMs;
    hw->nvm.blank_nvm_mode = false;
    return 0;
  }
  // Bit 0x40 clear means blank mode. The call then fails with sr_size already set but the timeout
  // left alone.
  hw->nvm.blank_nvm_mode = true;
  dumra_debug_print(hw, 0, "NVM init error: unsupported blank mode.\n");
  return DUMRA_ERR_NVM_BLANK_MODE;
}

// Asks the firmware for the NVM and, if another owner holds it, keeps asking until the request is
// granted, the reported time runs out or 18 seconds have passed. In blank mode it succeeds without
// asking, and dumra_release_nvm likewise skips the release.
int32_t dumra_acquire_nvm(dumra_hw* hw, uint32_t access) {
  DUMRA_DEBUGFUNC("dumra_acquire_nvm");
  if (hw->nvm.blank_nvm_mode) return 0;
  uint64_t time_left = 0;
  int32_t status = dumra_aq_request_resource(hw, kResourceNvm, static_cast<uint16_t>(access), 0,
                                             &time_left, nullptr);
  const uint32_t start = dumra_rd32(hw, DUMRA_GLVFGEN_TIMER);
  // time_left is scaled by 1000 to the timer's units, so the deadline can be compared directly
  // with later timer readings.
  hw->nvm.semaphore_deadline = time_left * 1000 + start;
  if (status == 0) return 0;
  dumra_debug_print(hw, 0, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n", access,
                    static_cast<unsigned long long>(time_left), status,
                    hw->aq.last_send_status);
  // A refusal with no time left names no period worth waiting for, so the first status goes
  // straight back.
  if (time_left == 0) return status;
  for (;;) {
    const uint32_t now = dumra_rd32(hw, DUMRA_GLVFGEN_TIMER);
    // The unsigned difference stays right when the 32-bit timer wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20. Each retry also refreshes time_left, so a later refusal reporting zero ends the loop
    // too.
    if (now - start >= kOwnershipWindowUs || time_left == 0) break;
    dumra_msec_delay(10);
    // Read before the request, so the time the request itself takes cannot push the stored
    // deadline later.
    const uint32_t timer = dumra_rd32(hw, DUMRA_GLVFGEN_TIMER);
    status = dumra_aq_request_resource(hw, kResourceNvm, static_cast<uint16_t>(access), 0,
                                       &time_left, nullptr);
    if (status == 0) {
      hw->nvm.semaphore_deadline = time_left * 1000 + timer;
      return 0;
    }
  }
  // Zero replaces the deadline computed from the first refusal, since nothing was granted.
  hw->nvm.semaphore_deadline = 0;
  dumra_debug_print(hw, 0,
                    "NVM acquire timed out, wait %llu ms before trying again. status=%d "
                    "aq_err=%d\n",
                    static_cast<unsigned long long>(time_left), status, hw->aq.last_send_status);
  return status;
}

// Only an admin-queue timeout is retried, a millisecond apart and at most send_timeout times. Any
// other result ends the release, and the caller is not told of a failure.
void dumra_release_nvm(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_release_nvm");
  if (hw->nvm.blank_nvm_mode) return;
  int32_t status = dumra_aq_release_resource(hw, kResourceNvm, 0, nullptr);
  for (uint32_t retry = 0; status == DUMRA_ERR_AQ_TIMEOUT && retry < hw->aq.send_timeout;
       ++retry) {
    dumra_msec_delay(1);
    status = dumra_aq_release_resource(hw, kResourceNvm, 0, nullptr);
  }
}

// Tests before it waits, so a ready register costs no delay. If the bit stays clear, the delays
// alone add up to 100000 x 5 microseconds, half a second, before the timeout.
int32_t dumra_poll_sr_srctl_done_bit(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_poll_sr_srctl_done_bit");
  for (uint32_t i = 0; i < kDonePolls; ++i) {
    if ((dumra_rd32(hw, DUMRA_GLNVM_SRCTL) & kSrctlDone) != 0) return 0;
    dumra_usec_delay(5);
  }
  dumra_debug_print(hw, 0, "Done bit in GLNVM_SRCTL not set");
  return DUMRA_ERR_TIMEOUT;
}

// Reads one word through the control register. Every failure after the range check is reported as
// DUMRA_ERR_TIMEOUT, and `data` is written only on success.
int32_t dumra_read_nvm_word_srctl(dumra_hw* hw, uint16_t offset, uint16_t* data) {
  DUMRA_DEBUGFUNC("dumra_read_nvm_word_srctl");
  if (offset >= hw->nvm.sr_size) {
    dumra_debug_print(hw, 0, "NVM read error: Offset %d beyond Shadow RAM limit %d\n", offset,
                      hw->nvm.sr_size);
    return DUMRA_ERR_PARAM;
  }
  // The done bit is awaited twice: first so that the new address does not disturb an access still
  // running, then so that the data register holds the requested word.
  int32_t status = dumra_poll_sr_srctl_done_bit(hw);
  if (status == 0) {
    // Offset 0x3F gives 0x3F << 14 | 0x40000000 = 0x400FC000. A 16-bit offset ends at bit 29, so
    // it cannot reach the start bit.
    dumra_wr32(hw, DUMRA_GLNVM_SRCTL,
               static_cast<uint32_t>(offset) << kSrctlAddressShift | kSrctlStart);
    status = dumra_poll_sr_srctl_done_bit(hw);
  }
  if (status != 0) {
    dumra_debug_print(hw, 0, "NVM read error: Couldn't access Shadow RAM address: 0x%x\n", offset);
    return DUMRA_ERR_TIMEOUT;
  }
  *data = static_cast<uint16_t>(dumra_rd32(hw, DUMRA_GLNVM_SRDATA) >> 16);
  return 0;
}

// A single word can never span two sectors, so only the size limit can refuse it. It is a complete
// sequence by itself, hence the last-command flag.
int32_t dumra_read_nvm_word_aq(dumra_hw* hw, uint16_t offset, uint16_t* data) {
  DUMRA_DEBUGFUNC("dumra_read_nvm_word_aq");
  return dumra_read_nvm_aq(hw, 0, offset, 1, data, true);
}

// The one place that chooses the route for single words: the admin queue for dumra_mac_q104, the
// control register for other types. dumra_read_sr_buffer makes the same choice for runs.
int32_t dumra_read_sr_word(dumra_hw* hw, uint16_t offset, uint16_t* data) {
  return hw->mac_type == dumra_mac_q104 ? dumra_read_nvm_word_aq(hw, offset, data)
                                        : dumra_read_nvm_word_srctl(hw, offset, data);
}

// `words` is both request and answer: on failure it holds how many words arrived before the one
// that failed, and those are valid in `data`.
int32_t dumra_read_nvm_buffer_srctl(dumra_hw* hw, uint16_t offset, uint16_t* words,
                                    uint16_t* data) {
  DUMRA_DEBUGFUNC("dumra_read_nvm_buffer_srctl");
  int32_t status = 0;
  uint16_t done = 0;
  for (; done < *words; ++done) {
    status = dumra_read_nvm_word_srctl(hw, static_cast<uint16_t>(offset + done), &data[done]);
    if (status != 0) break;
  }
  *words = done;
  return status;
}

// Splits the run so that each piece passes the sector check of dumra_read_nvm_aq. After a failure
// `words` counts the pieces that were read completely.
int32_t dumra_read_nvm_buffer_aq(dumra_hw* hw, uint16_t offset, uint16_t* words,
                                 uint16_t* data) {
  DUMRA_DEBUGFUNC("dumra_read_nvm_buffer_aq");
  const uint32_t wanted = *words;
  uint32_t read = 0, at = offset;
  int32_t status = 0;
  while (read < wanted) {
    // The first piece runs only to the next sector boundary and later ones start on it. From
    // offset 2000, 5000 words are read as 48, 2048, 2048 and 856.
    uint32_t chunk = at % kSectorWords != 0 ? kSectorWords - at % kSectorWords : kSectorWords;
    if (chunk > wanted - read) chunk = wanted - read;
    // Only the final piece carries the last-command flag, since the pieces form one sequence.
    const bool last = read + chunk >= wanted;
    status = dumra_read_nvm_aq(hw, 0, at, static_cast<uint16_t>(chunk), data + read, last);
    if (status != 0) break;
    read += chunk;
    at += chunk;
  }
  *words = static_cast<uint16_t>(read);
  return status;
}

int32_t dumra_read_sr_buffer(dumra_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data) {
  return hw->mac_type == dumra_mac_q104 ? dumra_read_nvm_buffer_aq(hw, offset, words, data)
                                        : dumra_read_nvm_buffer_srctl(hw, offset, words, data);
}

// Refuses a run the firmware command could not take in one piece and converts words to bytes. The
// shadow RAM limit applies whatever the module pointer is.
int32_t dumra_read_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                          void* data, bool last_command) {
  DUMRA_DEBUGFUNC("dumra_read_nvm_aq");
  if (offset + words > hw->nvm.sr_size) {
    dumra_debug_print(hw, 0, "NVM write error: offset %d beyond Shadow RAM limit %d\n",
                      offset + words, hw->nvm.sr_size);
    return DUMRA_ERR_GENERIC;
  }
  if (words > kSectorWords) {
    dumra_debug_print(hw, 0, "NVM write fail error: tried to write %d words, limit is %d.\n",
                      words, kSectorWords);
    return DUMRA_ERR_GENERIC;
  }
  // The first and last word must lie in the same sector: from offset 2040, 8 words end at 2047 and
  // pass, while 9 reach 2048 and are refused. The zero test keeps offset + words - 1 from going
  // below zero.
  if (words != 0 && (offset + words - 1) / kSectorWords != offset / kSectorWords) {
    dumra_debug_print(hw, 0,
                      "NVM write error: cannot spread over two sectors in a single write "
                      "offset=%d words=%d\n",
                      offset, words);
    return DUMRA_ERR_GENERIC;
  }
  // The command counts in bytes. The limit of 2048 words makes this at most 4096, which fits the
  // 16-bit length.
  return dumra_aq_read_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2), data,
                           last_command, nullptr);
}

// Holds writes to the same three limits as dumra_read_nvm_aq, but does not split a longer run: the
// caller has to cut it at sector boundaries.
int32_t dumra_write_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                           void* data, bool last_command) {
  DUMRA_DEBUGFUNC("dumra_write_nvm_aq");
  const char* name = "dumra_write_nvm_aq";
  if (offset + words > hw->nvm.sr_size) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "%s: NVM write error: offset beyond Shadow RAM limit.\n",
                  name);
    return DUMRA_ERR_GENERIC;
  }
  if (words > kSectorWords) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE,
                  "%s: NVM write fail error: cannot write more than 4KB in a single write.\n",
                  name);
    return DUMRA_ERR_GENERIC;
  }
  if (words != 0 && (offset + words - 1) / kSectorWords != offset / kSectorWords) {
    HwqDebugPrint(DUMRA_DEBUG_MESSAGE,
                  "%s: NVM write error: cannot spread over two sectors in a single write.\n",
                  name);
    return DUMRA_ERR_GENERIC;
  }
  return dumra_aq_update_nvm(hw, module_pointer, offset * 2, static_cast<uint16_t>(words * 2),
                             data, last_command, nullptr);
}

// Sent without the last-command flag, as is dumra_write_nvm_buffer. In this file only
// dumra_update_nvm_checksum sets that flag on a write.
int32_t dumra_write_nvm_word(dumra_hw* hw, uint32_t offset, void* data) {
  DUMRA_DEBUGFUNC("dumra_write_nvm_word");
  return dumra_write_nvm_aq(hw, 0, offset, 1, data, false);
}

int32_t dumra_write_nvm_buffer(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                               uint16_t words, void* data) {
  DUMRA_DEBUGFUNC("dumra_write_nvm_buffer");
  return dumra_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

// Every word but the checksum word and the two 512-word areas the pointer words 0x2F and 0x3E
// lead to, read a sector at a time; the last read takes only the words the shadow RAM still has,
// so shadow RAMs smaller than a sector are summed too.
int32_t dumra_calc_nvm_checksum(dumra_hw* hw, uint16_t* checksum) {
  DUMRA_DEBUGFUNC("dumra_calc_nvm_checksum");
  dumra_virt_mem buffer = {nullptr, 0};
  int32_t status = dumra_alloc_memory(hw, &buffer, kSectorWords * 2);
  if (status != 0) return status;
  uint16_t* words = static_cast<uint16_t*>(buffer.va);
  uint16_t vpd = 0, pcie_alt = 0, sum = 0;
  // Both pointers are needed before the first word is summed. If either read fails, the loop below
  // does not start, but the buffer is still freed at the end.
  if (dumra_read_sr_word(hw, kVpdPointerWord, &vpd) != 0 ||
      dumra_read_sr_word(hw, kPcieAltPointerWord, &pcie_alt) != 0) {
    status = DUMRA_ERR_NVM_CHECKSUM;
  }
  const uint32_t size = hw->nvm.sr_size;
  for (uint32_t i = 0; status == 0 && i < size; ++i) {
    // The buffer holds one sector and is refilled whenever i reaches a boundary. With 512 words in
    // all, the single read asks for 512.
    if (i % kSectorWords == 0) {
      const uint32_t left = size - i;
      uint16_t count = static_cast<uint16_t>(left < kSectorWords ? left : kSectorWords);
      const uint16_t wanted = count;
      // The read rewrites count with what it delivered, so a short run is an error too. Otherwise
      // words left from the previous sector would be summed.
      if (dumra_read_sr_buffer(hw, static_cast<uint16_t>(i), &count, words) != 0 ||
          count != wanted) {
        status = DUMRA_ERR_NVM_CHECKSUM;
        break;
      }
    }
    // This test has to follow the refill: if it came first, an area covering a sector's first word
    // would skip the read, and the rest of that sector would be summed from old data.
    if (i == kChecksumWord || DumraInSkippedArea(i, vpd) || DumraInSkippedArea(i, pcie_alt))
      continue;
    sum = static_cast<uint16_t>(sum + words[i % kSectorWords]);
  }
  // A sum of 0x1234 gives 0xBABA - 0x1234 = 0xA886. A larger sum wraps: 0xC000 gives 0xFABA. On
  // failure the caller's value is untouched.
  if (status == 0) *checksum = static_cast<uint16_t>(kChecksumBase - sum);
  dumra_free_memory(hw, &buffer);
  return status;
}

// The checksum word is left out of the sum, so storing it does not alter the result. This does not
// call dumra_acquire_nvm itself.
int32_t dumra_update_nvm_checksum(dumra_hw* hw) {
  DUMRA_DEBUGFUNC("dumra_update_nvm_checksum");
  uint16_t checksum = 0;
  int32_t status = dumra_calc_nvm_checksum(hw, &checksum);
  if (status == 0) status = dumra_write_nvm_aq(hw, 0, kChecksumWord, 1, &checksum, true);
  return status;
}

// A failed read of the stored word and a mismatch give the same error. In both cases `checksum`
// still receives the computed value; it stays unwritten only when the calculation fails.
int32_t dumra_validate_nvm_checksum(dumra_hw* hw, uint16_t* checksum) {
  DUMRA_DEBUGFUNC("dumra_validate_nvm_checksum");
  uint16_t computed = 0, stored = 0;
  int32_t status = dumra_calc_nvm_checksum(hw, &computed);
  if (status != 0) return status;
  if (dumra_read_sr_word(hw, kChecksumWord, &stored) != 0 || stored != computed)
    status = DUMRA_ERR_NVM_CHECKSUM;
  if (checksum != nullptr) *checksum = computed;
  return status;
}

}  // extern "C"
