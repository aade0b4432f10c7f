// What the NVM code uses of the G131 family until that family is built: the flash-presence bit
// of EEPROM control, and an iNVM without a version record. The family's own code replaces this
// file.
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {
constexpr uint32_t kEecdFlashPresent = 0x80000;
}  // namespace

extern "C" {

bool sorvel_get_flash_presence_g131(sorvel_hw* hw) {
  return (sorvel_read_reg(hw, SORVEL_EECD) & kEecdFlashPresent) != 0;
}

int32_t sorvel_read_invm_version(sorvel_hw*, sorvel_fw_version*) {
  return SORVEL_ERR_INVM_VALUE_NOT_FOUND;
}

}  // extern "C"
