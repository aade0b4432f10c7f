// The NVM of G131 and G132: with a flash part the MAC keeps the image in a shadow RAM, read
// through EERD and written through the shadow-RAM write register, and a checksum update copies
// the shadow RAM into the flash; without one the NVM is the read-only iNVM. Access is serialised
// with firmware by SW/FW resource 0x1, held for one burst of at most 512 words at a time.
#include "sorvel_api.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

constexpr uint16_t kBurstWords = 512;
// A word that never completes costs 100000 polls of 5 us, so at least 500 ms of delay, before the
// write gives up.
constexpr uint32_t kShadowWritePolls = 100000;
constexpr uint32_t kShadowWritePollUs = 5;
// 20000 polls of 5 us bound one wait at about 100 ms of delay. A flash update waits twice, so it
// can take about 200 ms in the worst case.
constexpr uint32_t kFlashUpdatePolls = 20000;
constexpr uint32_t kFlashUpdatePollUs = 5;
constexpr uint16_t kG131LedDefaultSerdes = 0x0118;
constexpr uint16_t kLedDefaultCopper = 0x0819;

using BurstAccess = int32_t (*)(sorvel_hw*, uint16_t, uint16_t, uint16_t*);

// The words in bursts, each under its own hold of the NVM semaphore; a semaphore that cannot
// be taken ends the access with 13.
int32_t InBursts(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                 BurstAccess access) {
  // A request for zero words skips the loop and returns success without taking the semaphore.
  int32_t status = SORVEL_SUCCESS;
  for (uint32_t done = 0; done < words && status == SORVEL_SUCCESS; done += kBurstWords) {
    const uint32_t left = words - done;
    // The last burst takes what is left: 1200 words go out as 512, 512 and 176.
    const uint16_t count = static_cast<uint16_t>(left > kBurstWords ? kBurstWords : left);
    // Nothing is held here, so nothing is released. Bursts already finished stay in effect, and
    // data past them is untouched.
    if (sorvel_nvm_slot_acquire(hw) != SORVEL_SUCCESS) return SORVEL_SWFW_SYNC_NOT_TAKEN;
    status = access(hw, static_cast<uint16_t>(offset + done), count, data + done);
    // The release comes before the loop tests the status, so a failed burst gives the semaphore
    // back too.
    sorvel_nvm_slot_release(hw);
  }
  return status;
}

}  // namespace

extern "C" {

void sorvel_init_function_pointers_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The G126 setup runs first so that the assignment below has the last word on the NVM hook.
  sorvel_init_function_pointers_g126(hw);
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g131;
}

int32_t sorvel_init_nvm_params_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // The G126 values go in first and are then replaced selectively. A failure is not acted on here:
  // the slots are still filled, and the status is returned at the end.
  const int32_t ret_val = sorvel_init_nvm_params_g126(hw);
  sorvel_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = sorvel_acquire_nvm_g131;
  ops.release = sorvel_release_nvm_g131;
  ops.valid_led_default = sorvel_valid_led_default_g131;
  // Flash presence is tested once, when the parameters are set up. Later accesses follow the slots
  // chosen here and do not look at the bit again.
  if (sorvel_get_flash_presence_g131(hw)) {
    hw->nvm.type = sorvel_nvm_flash_hw;
    ops.read = sorvel_read_nvm_srrd_g131;
    ops.write = sorvel_write_nvm_srwr_g131;
    ops.validate = sorvel_validate_nvm_checksum_g131;
    ops.update = sorvel_update_nvm_checksum_g131;
  } else {
    hw->nvm.type = sorvel_nvm_invm;
    // The iNVM read goes into the slot directly, without the burst wrapper, so it takes no
    // semaphore of its own.
    ops.read = sorvel_read_invm_g131;
    ops.write = sorvel_null_write_nvm;
    ops.validate = sorvel_null_ops_generic;
    ops.update = sorvel_null_ops_generic;
  }
  return ret_val;
}

bool sorvel_get_flash_presence_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return (sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_FLASH_PRESENT) != 0;
}

int32_t sorvel_acquire_nvm_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return sorvel_acquire_swfw_sync_g131(hw, SORVEL_SWFW_NVM);
}

void sorvel_release_nvm_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_release_swfw_sync_g131(hw, SORVEL_SWFW_NVM);
}

int32_t sorvel_read_nvm_srrd_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return InBursts(hw, offset, words, data, sorvel_read_nvm_eerd);
}

int32_t sorvel_write_nvm_srwr_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return InBursts(hw, offset, words, data, sorvel_write_nvm_srwr);
}

// Takes no semaphore itself. Both callers, the burst wrapper and the checksum update, hold it
// around this call.
int32_t sorvel_write_nvm_srwr(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // The whole range is checked before the first register write, so a rejected request changes no
  // word.
  if (!sorvel_nvm_range_valid(hw, offset, words, __func__)) return SORVEL_ERR_NVM;
  for (uint32_t i = 0; i < words; ++i) {
    // Address, data and start bit travel in a single register write, so one write both describes
    // and starts the transfer.
    const uint32_t shadow_write = ((offset + i) << SORVEL_NVM_RW_ADDR_SHIFT) |
                                  (static_cast<uint32_t>(data[i]) << SORVEL_NVM_DATA_SHIFT) |
                                  SORVEL_NVM_RW_START;
    sorvel_write_reg(hw, SORVEL_SHADOW_RAM_WRITE, shadow_write);
    bool done = false;
    for (uint32_t polls = 0; polls < kShadowWritePolls && !done; ++polls) {
      done = (sorvel_read_reg(hw, SORVEL_SHADOW_RAM_WRITE) & SORVEL_NVM_RW_DONE) != 0;
      // The delay follows a failed poll, so a word that is done at the first look costs no
      // waiting.
      if (!done) HwqDelayMicroseconds(kShadowWritePollUs);
    }
    if (!done) {
      SORVEL_DEBUGOUT("Shadow RAM write EEWR timed out\n");
      // The remaining words are abandoned, while those written before this one stay in the shadow
      // RAM.
      return SORVEL_ERR_NVM;
    }
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_validate_nvm_checksum_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (sorvel_nvm_slot_acquire(hw) != SORVEL_SUCCESS) return SORVEL_SWFW_SYNC_NOT_TAKEN;
  // The generic validation reads through the slot; the semaphore is held already.
  auto* const read = hw->nvm.ops.read;
  hw->nvm.ops.read = sorvel_read_nvm_eerd;
  const int32_t ret_val = sorvel_validate_nvm_checksum_generic(hw);
  // The slot is restored before the semaphore is released and before the status is looked at, so a
  // failed validation leaves the table as it was.
  hw->nvm.ops.read = read;
  sorvel_nvm_slot_release(hw);
  return ret_val;
}

int32_t sorvel_update_nvm_checksum_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint16_t word = 0;
  // This read serves as a trial: its status matters, while the value is overwritten by the summing
  // loop. A failure ends the update before anything is written.
  int32_t ret_val = sorvel_read_nvm_eerd(hw, 0, 1, &word);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("EEPROM read failed\n");
    return ret_val;
  }
  if (sorvel_nvm_slot_acquire(hw) != SORVEL_SUCCESS) return SORVEL_SWFW_SYNC_NOT_TAKEN;

  uint16_t sum = 0;
  // The checksum word itself stays out of the sum, because it is the value being derived.
  for (uint16_t i = 0; i < SORVEL_NVM_CHECKSUM_REG; ++i) {
    ret_val = sorvel_read_nvm_eerd(hw, i, 1, &word);
    if (ret_val != SORVEL_SUCCESS) {
      sorvel_nvm_slot_release(hw);
      SORVEL_DEBUGOUT("NVM Read Error while updating checksum.\n");
      return ret_val;
    }
    sum = static_cast<uint16_t>(sum + word);
  }
  // Makes the words up to and including the checksum add up to SORVEL_NVM_SUM modulo 0x10000. The
  // cast wraps a negative difference: a sum one above SORVEL_NVM_SUM gives 0xFFFF.
  uint16_t checksum = static_cast<uint16_t>(SORVEL_NVM_SUM - sum);
  // The unwrapped write is used because the semaphore is already held; the g131 write would try to
  // take it again.
  ret_val = sorvel_write_nvm_srwr(hw, SORVEL_NVM_CHECKSUM_REG, 1, &checksum);
  sorvel_nvm_slot_release(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM Write Error while updating checksum.\n");
    return ret_val;
  }
  // Up to here the new checksum is in the shadow RAM alone; this step starts the copy to flash.
  return sorvel_update_flash_g131(hw);
}

int32_t sorvel_pool_flash_update_done_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t polls = 0; polls < kFlashUpdatePolls; ++polls) {
    if (sorvel_read_reg(hw, SORVEL_EECD) & SORVEL_EECD_FLASH_UPDATE_DONE) return SORVEL_SUCCESS;
    HwqDelayMicroseconds(kFlashUpdatePollUs);
  }
  return SORVEL_ERR_NVM;
}

int32_t sorvel_update_flash_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // An earlier update must have finished before a new one is requested; on a timeout the request
  // bit is not written.
  if (sorvel_pool_flash_update_done_g131(hw) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Flash update time out\n");
    return SORVEL_ERR_NVM;
  }
  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  // The value just read is written back with the request bit added, which carries the other EECD
  // bits over.
  sorvel_write_reg(hw, SORVEL_EECD, eecd | SORVEL_EECD_FLASH_UPDATE);
  const int32_t ret_val = sorvel_pool_flash_update_done_g131(hw);
  if (ret_val == SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Flash update complete\n");
  } else {
    SORVEL_DEBUGOUT("Flash update time out\n");
  }
  return ret_val;
}

int32_t sorvel_valid_led_default_g131(sorvel_hw* hw, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  // A failed read is turned into 0xFFFF, which the next test replaces with a default, so the
  // caller sees success and a usable value.
  if (sorvel_read_nvm(hw, SORVEL_NVM_ID_LED_SETTINGS, 1, data) != SORVEL_SUCCESS) *data = 0xFFFF;
  // All zeros and all ones both count as unset. Internal serdes then gets 0x0118 and other media
  // 0x0819; a different value is kept as read.
  if (*data == 0x0000 || *data == 0xFFFF) {
    *data = hw->phy.media_type == sorvel_media_type_internal_serdes ? kG131LedDefaultSerdes
                                                                    : kLedDefaultCopper;
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
