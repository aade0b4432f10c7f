// The gigabit module's readers of NVM words and images on a G131 opened once through the library:
// the NVM and iNVM version words into their texts, the G131 module map (pointers, offsets and
// sizes from the NVM and from a caller's combined image), a caller's EEPROM image put into a
// buffer with the adapter's own words kept, the flash identification register, and an OTP image.
// Each input replaces the words the adapter's EEPROM answers; the harness answers the flash id
// and shadow-RAM write registers, the card's model the others.
//
// Input: a selector byte (bit 0 keep the adapter's words, bits 1-7 the module; bit 7 also writes
// the image as the OTP image), the flash id
// register (4 bytes), an image length in bytes (2), the image's bytes (that many), then the
// EEPROM's words (little-endian; words past the input read 0xFFFF, as an erased part does).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "belmu_otp.h"
#include "gigabit_card.h"
#include "hwq_test_hooks.h"

namespace {

constexpr uint32_t kGigabitFlashIdRegister = 0x12068;
// The shadow-RAM word write register: the harness takes each write and answers it done (bit 1).
constexpr uint32_t kGigabitShadowRamWrite = 0x12018, kGigabitWordWriteDone = 0x2;
std::vector<uint16_t> g_gigabit_words(0x800, 0xFFFF);
HWQ_ADAPTER_HANDLE g_gigabit = nullptr;
HWQ_DEVICE g_gigabit_device{};
uint32_t g_gigabit_flash_id = 0;
AdapterOperationTable g_gigabit_model{};  // the slots as the open set them: the card's model

HWQ_STATUS GigabitFuzzRead(HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t* value) {
  if (word >= g_gigabit_words.size()) return 0xC86A200A;
  *value = g_gigabit_words[word];
  return HWQ_SUCCESS;
}

// The flash id and the shadow-RAM writes come from the harness; other registers from the model.
HWQ_STATUS GigabitRegisterRead(HWQ_ADAPTER_HANDLE adapter, uint32_t offset, uint32_t* value) {
  if (offset == kGigabitFlashIdRegister) {
    *value = g_gigabit_flash_id;
    return HWQ_SUCCESS;
  }
  if (offset == kGigabitShadowRamWrite) {
    *value = kGigabitWordWriteDone;
    return HWQ_SUCCESS;
  }
  if (g_gigabit_model.ReadMacRegister32 == nullptr) return HWQ_INVALID_PARAMETER;
  return g_gigabit_model.ReadMacRegister32(adapter, offset, value);
}

HWQ_STATUS GigabitRegisterWrite(HWQ_ADAPTER_HANDLE adapter, uint32_t offset, uint32_t value) {
  if (offset == kGigabitShadowRamWrite) return HWQ_SUCCESS;
  if (g_gigabit_model.WriteMacRegister32 == nullptr) return HWQ_INVALID_PARAMETER;
  return g_gigabit_model.WriteMacRegister32(adapter, offset, value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_gigabit = fuzzsupport::OpenGigabitCard(&g_gigabit_device);
  if (g_gigabit == nullptr) return 0;
  g_gigabit_model = g_gigabit->Operations;
  g_gigabit->Operations.ReadEeprom16 = GigabitFuzzRead;
  g_gigabit->Operations.ReadMacRegister32 = GigabitRegisterRead;
  g_gigabit->Operations.WriteMacRegister32 = GigabitRegisterWrite;
  // What the readers poll is answered here: no wait needs the machine's time to pass.
  _HwqSkipDelays(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_gigabit == nullptr) return 0;
  fuzzsupport::Input in(data, size);
  const uint8_t selector = in.U8();
  const uint32_t flash_id = in.U32();
  const uint32_t length = in.U16();
  std::vector<uint8_t> image(length + 8, 0xA5);
  in.Bytes(image.data(), length);
  for (uint16_t& word : g_gigabit_words) word = in.Remaining() >= 2 ? in.U16() : 0xFFFF;

  // Version texts: the longest form fits the caller's 32 characters.
  char text[64];
  std::memset(text, 0x7E, sizeof(text));
  if (_HwqBelmuGetNvmVersionString(g_gigabit, text) == HWQ_SUCCESS)
    fuzzsupport::Check(std::memchr(text, 0, 32) != nullptr);
  std::memset(text, 0x7E, sizeof(text));
  if (_HwqBelmuGetInvmVersionString(g_gigabit, text) == HWQ_SUCCESS)
    fuzzsupport::Check(std::memchr(text, 0, 32) != nullptr);

  // The module map, from the NVM and from the image; a module taken from the image lies inside it.
  const uint32_t module = selector >> 1;
  uint8_t pointer = 0;
  uint32_t offset = 0, module_size = 0;
  (void)_HwqG131GetFlashModulePointer(g_gigabit, module, &pointer);
  (void)_HwqG131GetFlashModuleOffset(g_gigabit, module, &offset);
  (void)_HwqG131GetFlashModuleSize(g_gigabit, module, &module_size);
  (void)_HwqG131GetFlashModuleOffsetFromImage(g_gigabit, module, image.data(), length, &offset);
  (void)_HwqG131GetFlashModuleSizeFromImage(g_gigabit, module, image.data(), length, &module_size);
  uint8_t* found = nullptr;
  if (_HwqG131GetModuleFromComboImage(g_gigabit, module, image.data(), length, &found,
                                      &module_size) == HWQ_SUCCESS) {
    fuzzsupport::Check(found >= image.data() &&
                       uint64_t(found - image.data()) + module_size <= length);
  }

  // The caller's EEPROM image into a buffer: nothing past either end is touched.
  const uint32_t words = length / 2;
  std::vector<uint16_t> eeprom(words + 4, 0x5A5A);
  std::memcpy(eeprom.data(), image.data(), words * 2);
  std::vector<uint16_t> buffer(words + 4, 0x3C3C);
  (void)_HwqBelmuWriteEepromImageToBuffer(g_gigabit, eeprom.data(), words, selector & 1,
                                          buffer.data(), words);
  _HwqBelmuKeepMacAddresses(g_gigabit, eeprom.data(), words);
  for (uint32_t i = words; i < words + 4; ++i)
    fuzzsupport::Check(eeprom[i] == 0x5A5A && buffer[i] == 0x3C3C);

  // The flash id register as the open reads it.
  g_gigabit_flash_id = flash_id;
  (void)_HwqBelmuSetFlashAddress(g_gigabit, &g_gigabit_device);
  (void)_HwqG131GetFlashIdAndSize(g_gigabit);

  // An OTP image of the caller's bytes; it rewrites all 2048 shadow-RAM words, so only inputs
  // with the selector's top bit ask for it.
  if ((selector & 0x80) != 0) (void)_HwqBelmuUpdateOtpImage(g_gigabit, image.data(), length);
  for (uint32_t i = length; i < image.size(); ++i) fuzzsupport::Check(image[i] == 0xA5);
  return 0;
}
