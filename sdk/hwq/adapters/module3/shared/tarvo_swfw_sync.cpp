// The generic software/firmware synchronisation: resource bits of register 0x10160 and their
// firmware mirrors five bits up, changed only under the EEPROM semaphore.
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kSwFwTries = 200;
constexpr uint32_t kSwFwTryDelayMs = 5;
}  // namespace

extern "C" {

int32_t tarvo_acquire_swfw_sync(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  const uint32_t software = mask & 0xFFFF;
  const uint32_t both = software | software << TARVO_SWFW_FW_SHIFT;
  for (uint32_t i = 0; i < kSwFwTries; ++i) {
    if (tarvo_get_eeprom_semaphore(hw) != TARVO_SUCCESS) return TARVO_ERR_SWFW_SYNC;
    const uint32_t sync = tarvo_read_reg(hw, TARVO_SWFW_SYNC);
    if ((sync & both) == 0) {
      tarvo_write_reg(hw, TARVO_SWFW_SYNC, sync | software);
      tarvo_release_eeprom_semaphore(hw);
      return TARVO_SUCCESS;
    }
    tarvo_release_eeprom_semaphore(hw);
    tarvo_msec_delay(kSwFwTryDelayMs);
  }
  // A holder that never lets go: free exactly the bits it still holds, so a later call succeeds.
  const uint32_t stale = tarvo_read_reg(hw, TARVO_SWFW_SYNC) & both;
  if (stale != 0) tarvo_release_swfw_sync(hw, stale);
  tarvo_msec_delay(kSwFwTryDelayMs);
  return TARVO_ERR_SWFW_SYNC;
}

void tarvo_release_swfw_sync(tarvo_hw* hw, uint32_t mask) {
  TARVO_DEBUGFUNC();
  (void)tarvo_get_eeprom_semaphore(hw);
  tarvo_write_reg(hw, TARVO_SWFW_SYNC, tarvo_read_reg(hw, TARVO_SWFW_SYNC) & ~mask);
  tarvo_release_eeprom_semaphore(hw);
}

}  // extern "C"
