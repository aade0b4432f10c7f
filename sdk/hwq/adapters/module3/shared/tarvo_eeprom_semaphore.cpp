// The EEPROM semaphores of the software semaphore register: SMBI between drivers (taken by a read
// that finds it clear), then the software EEPROM semaphore SWESMBI (set and read back).
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kEepromSemaphorePolls = 2000;
constexpr uint32_t kEepromSemaphorePollUs = 50;
}  // namespace

extern "C" {

int32_t tarvo_get_eeprom_semaphore(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->mac.skip_semaphores) return TARVO_SUCCESS;
  const uint32_t reg = tarvo_registers(hw)->sw_semaphore_reg;

  bool smbi = false;
  for (uint32_t i = 0; i < kEepromSemaphorePolls && !smbi; ++i) {
    smbi = (tarvo_read_reg(hw, reg) & TARVO_SWSM_SMBI) == 0;
    if (!smbi && i + 1 < kEepromSemaphorePolls) tarvo_usec_delay(kEepromSemaphorePollUs);
  }
  if (!smbi) {
    // A driver that died holding it: free it once and try again.
    TARVO_DEBUGOUT("Driver can't access the Eeprom - SMBI Semaphore not granted.\n");
    tarvo_release_eeprom_semaphore(hw);
    tarvo_usec_delay(kEepromSemaphorePollUs);
    if ((tarvo_read_reg(hw, reg) & TARVO_SWSM_SMBI) != 0) {
      TARVO_DEBUGOUT("Software semaphore SMBI between device drivers not granted.\n\n");
      return TARVO_ERR_EEPROM;
    }
  }

  for (uint32_t i = 0; i < kEepromSemaphorePolls; ++i) {
    tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) | TARVO_SWSM_SWESMBI);
    if ((tarvo_read_reg(hw, reg) & TARVO_SWSM_SWESMBI) != 0) return TARVO_SUCCESS;
    if (i + 1 < kEepromSemaphorePolls) tarvo_usec_delay(kEepromSemaphorePollUs);
  }
  TARVO_DEBUGOUT("SWESMBI Software EEPROM semaphore not granted.\n\n");
  tarvo_release_eeprom_semaphore(hw);
  return TARVO_ERR_EEPROM;
}

void tarvo_release_eeprom_semaphore(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->mac.skip_semaphores) return;
  const uint32_t reg = tarvo_registers(hw)->sw_semaphore_reg;
  tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) & ~(TARVO_SWSM_SMBI | TARVO_SWSM_SWESMBI));
  tarvo_write_flush(hw);
}

}  // extern "C"
