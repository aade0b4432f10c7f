// The vital product data parser over an EEPROM image: the pointer word, 512 words from where it
// points, the resource tags and keyword areas, every field read back, and the product name and
// serial number copied into an identity record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "optioncard_layout.h"
#include "vpd.h"

namespace {

struct VpdImage {
  const uint8_t* bytes;
  size_t size;
};

// Words past the image's end cannot be read, as words past an EEPROM's end.
bool ReadWord(void* context, uint32_t word, uint16_t* value, uint32_t* status) {
  const VpdImage* image = static_cast<const VpdImage*>(context);
  if (static_cast<size_t>(word) * 2 + 2 > image->size) {
    *status = 1;
    return false;
  }
  *value = static_cast<uint16_t>(image->bytes[2 * word] | image->bytes[2 * word + 1] << 8);
  *status = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static nictherm::VPD vpd;  // large: kept out of the stack
  VpdImage image{data, size};
  int result = nictherm::LoadVPDFrom(ReadWord, &image, nullptr, &vpd);
  if (result != nictherm::kVpdSuccess && result != nictherm::kVpdMalformed) return 0;
  static nictherm::VpdFieldRecord field;
  for (uint32_t i = 0; i <= vpd.FieldCount; ++i) (void)nictherm::GetVpdField(&vpd, i, &field);
  optioncard::BtcdRecord identity;
  std::memset(&identity, 0, sizeof(identity));
  (void)nictherm::FillOcbVpdData(&identity, &vpd);
  return 0;
}
