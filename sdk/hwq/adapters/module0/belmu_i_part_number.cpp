// The board's part number as text, from the NVM's PBA words.
#include <cstring>

#include "belmu_i.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_nvm.h"

namespace {

// The legacy numeric form's text: ten characters and the terminating zero.
constexpr uint32_t kLegacyPbaLength = 11;

// Whether NVM word 8 holds the numeric form (anything but the pointer guard).
bool HoldsLegacyPba(sorvel_hw* hw) {
  uint16_t word = SORVEL_NVM_PBA_PTR_GUARD;
  return sorvel_read_nvm(hw, SORVEL_NVM_PBA_OFFSET_0, 1, &word) == SORVEL_SUCCESS &&
         word != SORVEL_NVM_PBA_PTR_GUARD;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Length == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  if (id == BELMU_ID_G132 || (id == BELMU_ID_G131 && HwqGetFlashMode(Handle) == 2)) {
    if (*Length < 4) return HWQ_NOT_ENOUGH_SPACE;
    memcpy(Text, "N/A", 4);
    return HWQ_SUCCESS;
  }
  sorvel_hw* hw = BelmuHw(Handle);
  const int32_t result = sorvel_read_pba_string(hw, reinterpret_cast<uint8_t*>(Text), *Length);
  if (result == SORVEL_SUCCESS) return HWQ_SUCCESS;
  if (result == SORVEL_NOT_IMPLEMENTED || result == -SORVEL_NOT_IMPLEMENTED) {
    return HWQ_NOT_IMPLEMENTED;
  }
  // The numeric form's "buffer too small" tells the caller the length it needs.
  if ((result == SORVEL_ERR_NO_SPACE || result == -SORVEL_ERR_NO_SPACE) && HoldsLegacyPba(hw)) {
    *Length = kLegacyPbaLength;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  return HWQ_EEPROM_READ_FAILED;
}

}  // extern "C"
