// Whole-image writes of the EEPROM: a new image keeps the adapter's own MAC addresses and, for an
// EEPROM held in the flash, its configuration words; the image goes in as one buffer, or word by
// word when that fails, and the checksums are brought up to date afterwards.
#include "tarvo_module.h"
#include "shared/tarvo_nvm_word.h"

namespace {

constexpr uint32_t kPortBlockPointer = 0x06, kLan0Pointer = 0x09, kLan1Pointer = 0x0A;
constexpr uint32_t kKeptBlockPointer = 0x28, kAltMacPointer = 0x37;
constexpr uint32_t kPortZeroMacCopy = 0x11;
constexpr uint32_t kKeptBlockWords = 6, kAltMacWords = 6, kMacWords = 3;

// A word of the image; 0 (no pointer) beyond it.
uint16_t ImageWord(const uint16_t* image, uint32_t words, uint32_t word) {
  return word < words ? image[word] : 0;
}

void SetImageWord(uint16_t* image, uint32_t words, uint32_t word, uint16_t value) {
  if (word < words) image[word] = value;
}

// The device's words at `from` .. `from + count - 1` into the image at `to`.
void CopyDeviceWords(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words, uint32_t from,
                     uint32_t to, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    SetImageWord(image, words, to + i, TarvoDeviceEepromWord(handle, from + i));
}

void KeepLanAddress(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words, uint32_t word) {
  const uint16_t device = TarvoDeviceEepromWord(handle, word);
  const uint16_t mine = ImageWord(image, words, word);
  if (tarvo_nvm_pointer_valid(device) && tarvo_nvm_pointer_valid(mine))
    CopyDeviceWords(handle, image, words, device + 1u, mine + 1u, 3);
}

// Writes every word of the image that differs from the reference (every word without one);
// the first failure ends the loop and is the result.
HWQ_STATUS WriteByWord(HWQ_ADAPTER_HANDLE handle, const uint16_t* image, uint32_t words,
                       const uint16_t* reference) {
  HwqDebugPrint(HWQ_TARVO_TRACE_EEPROM,
                "Writing EEPOM buffer did ont succeed, trying write by word");
  for (uint32_t i = 0; i < words; ++i) {
    if (reference != nullptr && reference[i] == image[i]) continue;
    const HWQ_STATUS status = HwqWriteEeprom16(handle, i, image[i]);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x840000, "Writing EEPOM word failed, terminating the loop.");
      return status;
    }
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

void _HwqTarvoKeepEepromMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords) {
  const HWQ_MAC_TYPE type = Handle->MacType;
  KeepLanAddress(Handle, Image, ImageWords, kLan0Pointer);
  KeepLanAddress(Handle, Image, ImageWords, kLan1Pointer);
  if (type >= HWQ_TARVO_T102) {
    const uint16_t alt = ImageWord(Image, ImageWords, kAltMacPointer);
    if (tarvo_nvm_pointer_valid(alt))
      for (uint32_t i = 0; i < kAltMacWords; ++i) SetImageWord(Image, ImageWords, alt + i, 0xFFFF);
  }
  if (type == HWQ_TARVO_T102) {
    const uint16_t lan0 = TarvoDeviceEepromWord(Handle, kLan0Pointer);
    const uint16_t port = ImageWord(Image, ImageWords, kPortBlockPointer);
    if (tarvo_nvm_pointer_valid(lan0) && tarvo_nvm_pointer_valid(port))
      CopyDeviceWords(Handle, Image, ImageWords, lan0 + 1u, port + kPortZeroMacCopy, kMacWords);
  }
  if (type >= HWQ_TARVO_T102) {
    const uint16_t device = TarvoDeviceEepromWord(Handle, kKeptBlockPointer);
    const uint16_t mine = ImageWord(Image, ImageWords, kKeptBlockPointer);
    if (tarvo_nvm_pointer_valid(device) && tarvo_nvm_pointer_valid(mine))
      CopyDeviceWords(Handle, Image, ImageWords, device, mine, kKeptBlockWords);
  }
}

void _HwqTarvoKeepEepromConfigWords(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                    uint32_t ImageWords) {
  if (Handle->EepromInfo.Kind != tarvo_eeprom_flash) return;
  const HWQ_MAC_TYPE type = Handle->MacType;
  auto keep = [&](uint32_t word) {
    const uint16_t device = TarvoDeviceEepromWord(Handle, word);
    if (tarvo_nvm_pointer_valid(device)) SetImageWord(Image, ImageWords, word, device);
  };
  if (type == HWQ_TARVO_T104) {
    keep(0x3E);
    keep(0x0F);
  } else {
    keep(0x40);
    keep(0x3A);
  }
  if (type < HWQ_TARVO_T106EM_X) keep(0x04);
  keep(0x05);
  if (ImageWords >= 1)
    Image[0] =
        static_cast<uint16_t>((Image[0] & ~0x0700u) | (TarvoDeviceEepromWord(Handle, 0) & 0x0700u));
}

// The result is the first write that failed; the checksums are brought up to date in any case
// (a failed write must not be reported as a written image).
HWQ_STATUS _HwqTarvoWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                           uint8_t DoNotKeepConfiguration, uint16_t* Reference) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  const uint32_t mode = HwqGetFlashMode(Handle);
  uint32_t size = 0;
  (void)HwqGetEepromSize(Handle, &size);
  if (DoNotKeepMacAddresses == 0) _HwqTarvoKeepEepromMacAddresses(Handle, Image, ImageWords);

  HWQ_STATUS written = HWQ_FEATURE_NOT_ENABLED_IN_HW;
  if (Handle->MacType <= HWQ_TARVO_T106 || mode != 0) {
    if (DoNotKeepConfiguration == 0) _HwqTarvoKeepEepromConfigWords(Handle, Image, ImageWords);
    const uint32_t count = ImageWords < size ? ImageWords : size;
    (void)HwqUpdateEepromSizeWord(Handle, Image, count, nullptr);
    written = HwqWriteEepromBuffer16(Handle, 0, count, Image);
  }
  if (written != HWQ_SUCCESS) written = WriteByWord(Handle, Image, ImageWords, Reference);
  const HWQ_STATUS checksums = HwqUpdateAllChecksums(Handle);
  return written != HWQ_SUCCESS ? written : checksums;
}

HWQ_STATUS _HwqTarvoWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                     uint16_t* Reference) {
  return _HwqTarvoWriteSharedEepromImage(Handle, Image, ImageWords, DoNotKeepMacAddresses, 0,
                                         Reference);
}

HWQ_STATUS _HwqTarvoWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                             uint16_t* Buffer, uint32_t BufferWords) {
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  if (DoNotKeepMacAddresses == 0) _HwqTarvoKeepEepromMacAddresses(Handle, Image, ImageWords);
  const uint32_t count = ImageWords < BufferWords ? ImageWords : BufferWords;
  (void)HwqUpdateEepromSizeWord(Handle, Image, ImageWords, nullptr);
  for (uint32_t i = 0; i < count; ++i) Buffer[i] = Image[i];
  return HWQ_SUCCESS;
}

}  // extern "C"
