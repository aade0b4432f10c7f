// T104 software/firmware synchronisation: resource bits with their firmware (and hardware)
// mirrors in the synchronisation register, changed only under its register semaphore (SMBI of
// the software semaphore register, then REGSMP, bit 31 of the synchronisation register).
#include "tarvo_osdep.h"
#include "tarvo_t104.h"

namespace {

// Shares device resources between drivers and firmware through ownership bits in one register. An
// acquire takes the register semaphore, tests the wanted bits together with their firmware and
// hardware counterparts, sets the software bits if all are clear, and drops the semaphore again.
// The semaphore is thus held only for each register change, while the resource bits stay set until
// the matching release.
constexpr uint32_t kT104Tries = 200;
constexpr uint32_t kT104TryDelayMs = 5;
constexpr uint32_t kT104SemaphorePolls = 2000;
constexpr uint32_t kT104SemaphorePollUs = 50;
constexpr uint32_t kSoftwareBits = 0x1C0F;
constexpr uint32_t kHardwareEepromBit = 0x10;
constexpr uint32_t kMirroredHighBits = 0x1800;  // bits 11-12, mirrored two bits up

// One request split by owner: the software bits are the ones this code sets, and the other two are
// only tested.
struct SyncBits {
  uint32_t software;
  uint32_t firmware;
  uint32_t hardware;
};

// Mask 0x0800 gives software bit 0x0800 and firmware bit 0x2000, two places up. The low four bits
// are mirrored at the firmware shift instead, and the hardware bit is added only for an EEPROM
// request.
SyncBits BitsOf(uint32_t mask) {
  return {mask & kSoftwareBits,
          (mask & 0xF) << TARVO_SWFW_FW_SHIFT | (mask & kMirroredHighBits) << 2,
          (mask & TARVO_SWFW_EEPROM_SM) != 0 ? kHardwareEepromBit : 0};
}

}  // namespace

extern "C" {

int32_t tarvo_acquire_swfw_sync_T104(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = tarvo_registers(hw)->sw_fw_sync_reg;
  const SyncBits bits = BitsOf(mask);
  const uint32_t busy = bits.software | bits.firmware | bits.hardware;
  for (uint32_t i = 0; i < kT104Tries; ++i) {
    // Failure to get the semaphore ends the call at once, without using the remaining tries.
    if (tarvo_get_swfw_sync_semaphore(hw) != TARVO_SUCCESS) return TARVO_ERR_SWFW_SYNC;
    const uint32_t sync = tarvo_read_reg(hw, reg);
    if ((sync & busy) == 0) {
      tarvo_write_reg(hw, reg, sync | bits.software);
      tarvo_release_swfw_sync_semaphore(hw);
      return TARVO_SUCCESS;
    }
    // Dropped before the wait, because the current holder needs the same semaphore to clear its
    // bit. With 200 tries of 5 ms, the waits add up to one second.
    tarvo_release_swfw_sync_semaphore(hw);
    tarvo_msec_delay(kT104TryDelayMs);
  }

  // True only when the request holds this one software bit and no other; such a request never
  // takes over a busy resource.
  if (bits.software == TARVO_SWFW_SW_MNG_SM) {
    TARVO_DEBUGOUT("Failed to get SW only semaphore\n");
    return TARVO_ERR_SWFW_SYNC;
  }
  if (tarvo_get_swfw_sync_semaphore(hw) != TARVO_SUCCESS) return TARVO_ERR_SWFW_SYNC;
  uint32_t sync = tarvo_read_reg(hw, reg);
  if ((sync & (bits.firmware | bits.hardware)) != 0) {
    // The firmware (or hardware) side held it for the whole second: taken as stale.
    tarvo_write_reg(hw, reg, sync | bits.software);
    tarvo_release_swfw_sync_semaphore(hw);
    tarvo_msec_delay(kT104TryDelayMs);
    return TARVO_SUCCESS;
  }
  // A software bit still set after all tries is cleared for a later attempt, but this call still
  // fails and owns nothing. Bits 0 to 3 go together whatever the mask, and 11 and 12 join them if
  // either was requested: mask 0x0800 clears 0x180F.
  if ((sync & bits.software) != 0) {
    uint32_t clear = 0xF;
    if ((mask & kMirroredHighBits) != 0) clear |= kMirroredHighBits;
    tarvo_write_reg(hw, reg, sync & ~clear);
  }
  tarvo_release_swfw_sync_semaphore(hw);
  return TARVO_ERR_SWFW_SYNC;
}

void tarvo_release_swfw_sync_T104(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = tarvo_registers(hw)->sw_fw_sync_reg;
  (void)tarvo_get_swfw_sync_semaphore(hw);
  // Only the requested software bits are cleared; the firmware and hardware bits are left as read.
  tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) & ~(mask & kSoftwareBits));
  tarvo_release_swfw_sync_semaphore(hw);
}

int32_t tarvo_get_swfw_sync_semaphore(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const tarvo_register_table* regs = tarvo_registers(hw);
  if (!hw->mac.skip_semaphores) {
    bool smbi = false;
    for (uint32_t i = 0; i < kT104SemaphorePolls && !smbi; ++i) {
      // Nothing is written to claim SMBI: a read that finds it clear counts as the grant, and the
      // release function clears it again.
      smbi = (tarvo_read_reg(hw, regs->sw_semaphore_reg) & TARVO_SWSM_SMBI) == 0;
      // No delay follows the last poll, so the waits total 1999 * 50 us, just under 100 ms.
      if (!smbi && i + 1 < kT104SemaphorePolls) tarvo_usec_delay(kT104SemaphorePollUs);
    }
    if (!smbi) {
      TARVO_DEBUGOUT("Software semaphore SMBI between device drivers not granted.\n\n");
      return TARVO_ERR_EEPROM;
    }
  }
  for (uint32_t i = 0; i < kT104SemaphorePolls; ++i) {
    if ((tarvo_read_reg(hw, regs->sw_fw_sync_reg) & TARVO_SWFW_REGSMP) == 0) return TARVO_SUCCESS;
    if (i + 1 < kT104SemaphorePolls) tarvo_usec_delay(kT104SemaphorePollUs);
  }
  TARVO_DEBUGOUT("REGSMP Software NVM semaphore not granted.\n\n");
  // Gives back the SMBI obtained above, so a failed call leaves neither semaphore held.
  tarvo_release_swfw_sync_semaphore(hw);
  return TARVO_ERR_EEPROM;
}

void tarvo_release_swfw_sync_semaphore(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const tarvo_register_table* regs = tarvo_registers(hw);
  // Released in the reverse order of taking: REGSMP first, then SMBI.
  tarvo_write_reg(hw, regs->sw_fw_sync_reg,
                  tarvo_read_reg(hw, regs->sw_fw_sync_reg) & ~TARVO_SWFW_REGSMP);
  if (!hw->mac.skip_semaphores) {
    tarvo_write_reg(hw, regs->sw_semaphore_reg,
                    tarvo_read_reg(hw, regs->sw_semaphore_reg) & ~TARVO_SWSM_SMBI);
  }
  tarvo_write_flush(hw);
}

}  // extern "C"
