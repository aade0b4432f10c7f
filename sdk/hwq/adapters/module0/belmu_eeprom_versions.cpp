// The NVM image's version text and, on parts with an integrated NVM, the iNVM version text. Both
// texts fit in 10 bytes with their terminating zero.
#include <cstdio>
#include <cstring>
#include <utility>

#include "belmu_eeprom.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_nvm.h"

namespace {

// Turns the version words of the NVM, or the iNVM version read by the shared code, into a short
// text in the caller's buffer. The part's id and the words themselves choose the layout, and one
// formatter writes at most 10 bytes, so the buffer must hold that many.
constexpr size_t kVersionTextBytes = 10;

HWQ_STATUS WriteVersionText(char* text, const char* format, unsigned a, unsigned b, unsigned c = 0,
                            unsigned d = 0) {
  (void)snprintf(text, kVersionTextBytes, format, a, b, c, d);
  return HWQ_SUCCESS;
}

// "major.minor" with a three-bit major and an eight-bit decimal minor.
HWQ_STATUS DecimalVersion(char* text, uint16_t word5) {
  // An erased word carries no version. 0x1120 gives 1 from bits 12-14 and 0x12 = 18 from bits
  // 4-11, so "1.18"; the low four bits are dropped.
  if (word5 == 0xFFFF) return HWQ_NOT_IMPLEMENTED;
  return WriteVersionText(text, "%d.%d", (word5 >> 12) & 0x7, (word5 >> 4) & 0xFF);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  if (Handle == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t word3 = 0, word8 = 0, word9 = 0, word5 = 0;
  const std::pair<uint32_t, uint16_t*> reads[] = {
      {3, &word3}, {8, &word8}, {9, &word9}, {5, &word5}};
  for (auto [word, value] : reads) {
    // All four words are read before the id is looked at, so one failed read fails the call even
    // where the text would not use that word.
    const HWQ_STATUS status = HwqReadEeprom16(Handle, word, value);
    if (status != HWQ_SUCCESS) return status;
  }
  const uint32_t id = BelmuId(Handle);
  // Ids are tested from the highest bound down, so the order of these branches matters.
  if (id >= BELMU_ID_G129) {
    if (word5 == 0xFFFF) return HWQ_NOT_IMPLEMENTED;
    return WriteVersionText(Text, "%x.%x", (word5 >> 12) & 0xF, word5 & 0xFF);
  }
  if (id >= BELMU_ID_H119) return DecimalVersion(Text, word5);
  if (id >= BELMU_ID_G109) {
    if ((word3 & 0x0800) == 0) return WriteVersionText(Text, "%04x%04x", word8, word9);
    if (word8 == 0xFFFF && word9 == 0xFFFF) return DecimalVersion(Text, word5);
    // 0x1234 becomes "1.35.4". The longest result, "15.255.15", fills the buffer exactly with its
    // zero.
    return WriteVersionText(Text, "%d.%d.%d", (word8 >> 12) & 0xF, (word8 >> 4) & 0xFF,
                            word8 & 0xF);
  }
  return HWQ_NOT_IMPLEMENTED;
}

HWQ_STATUS _HwqBelmuGetInvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_fw_version version;
  memset(&version, 0, sizeof version);
  const int32_t result = sorvel_read_invm_version(hw, &version);
  if (result != SORVEL_SUCCESS) return static_cast<HWQ_STATUS>(result);
  // A major of 0x12, minor 3 and image type 5 give "12.3-5".
  return WriteVersionText(Text, "%d%d.%d-%d", (version.invm_major >> 4) & 0x3,
                          version.invm_major & 0xF, version.invm_minor & 0xF,
                          version.invm_img_type & 0x3F);
}

}  // extern "C"
