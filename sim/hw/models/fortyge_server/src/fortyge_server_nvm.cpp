// The 40 GbE server NIC's NVM: the shadow RAM a new card carries, its checksum rule and the
// flash it lives in.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Builds a card's NVM contents from its identity, first as shadow RAM words and then as flash
// bytes. BuildFortygeShadowRam starts with erased words, fills in the blocks and their pointers,
// lets LayOutFortygeSections and PlaceFortygeModules add theirs, and computes the checksum last
// because it covers what they wrote. BuildFortygeFlashImage copies those words to the start of the
// flash and then fills the modules.
constexpr uint16_t kErased = 0xFFFF;
constexpr uint32_t kSkippedWords = 512;
constexpr uint32_t kModule3Bytes = 0x2000;

bool FortygeSkipped(uint32_t word, uint16_t start) {
  // An erased pointer means there is no area to skip. The end is computed in 32 bits, so a start
  // of 0xFF00 gives 0x10100 instead of wrapping.
  return start != kErased && word >= start && word < static_cast<uint32_t>(start) + kSkippedWords;
}

std::string FortygeSerial(const FortygeCardIdentity& id) {
  // Without a configured serial, port 0's MAC address serves as twelve digits, for example
  // 020002030000.
  if (!id.serial.empty()) return id.serial;
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", id.mac[0][0], id.mac[0][1],
                id.mac[0][2], id.mac[0][3], id.mac[0][4], id.mac[0][5]);
  return text;
}

}  // namespace

bool FortygeGenerationOf(uint16_t device_id, FortygeGeneration* generation) {
  if (device_id == 0x1572 || device_id == 0x1574 || (device_id >= 0x157F && device_id <= 0x1589)) {
    *generation = FortygeGeneration::kQ102;
    return true;
  }
  if (device_id >= 0x37D0 && device_id <= 0x37D2) {
    *generation = FortygeGeneration::kQ104;
    return true;
  }
  // The output is left untouched for an unknown device.
  return false;
}

uint16_t FortygeShadowRamChecksum(const std::vector<uint16_t>& image) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  // An image too short to hold the pointer word is treated as having no such area.
  const uint16_t vpd = size > fgnvm::kVpdPointer ? image[fgnvm::kVpdPointer] : kErased;
  const uint16_t alt = size > fgnvm::kPcieAltPointer ? image[fgnvm::kPcieAltPointer] : kErased;
  uint16_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) {
    // The checksum word is left out so that its old value cannot affect the result; the two
    // 512-word areas can change without making the checksum wrong.
    if (i == fgnvm::kChecksum || FortygeSkipped(i, vpd) || FortygeSkipped(i, alt)) continue;
    // Wraps at 16 bits: 0xFFFF plus 2 gives 1. The covered words and the checksum together
    // therefore add up to kChecksumTotal modulo 65536.
    sum = static_cast<uint16_t>(sum + image[i]);
  }
  return static_cast<uint16_t>(fgnvm::kChecksumTotal - sum);
}

std::vector<uint16_t> BuildFortygeShadowRam(const FortygeCardIdentity& id) {
  const uint32_t words = id.sr_words;
  if (words < 512 || words > 65536 || (words & (words - 1)) != 0)
    throw std::invalid_argument("a shadow RAM of 512 x 2^n words, n from 0 to 7");
  std::vector<uint16_t> image(words, kErased);
  using namespace fgnvm;
  image[kControl] = 0x0040;  // bits 7:6 01b: the valid bank
  // Pointers count 4 KB units with bit 15 set: flash address 0x60000 would be stored as 0x8060.
  image[kModule3Pointer] = static_cast<uint16_t>(0x8000 | kModule3Flash / 0x1000);
  image[kFpaSmallPointer] = static_cast<uint16_t>(0x8000 | kFpaSmallFlash / 0x1000);
  image[kFpaSmallSize] = 2;
  image[kFpaImagePointer] = static_cast<uint16_t>(0x8000 | kFpaImageFlash / 0x1000);
  image[kFpaImageSize] = 4;
  // Part number block: its length in words (the length word included), then the text.
  image[kPbaFlag] = 0xFAFA;
  image[kPbaPointer] = kPbaBlock;
  // Rounds up to whole words: 11 characters take 6 words, and the length word then says 7.
  const uint16_t pba_words = static_cast<uint16_t>((id.part_number.size() + 1) / 2);
  image[kPbaBlock] = static_cast<uint16_t>(pba_words + 1);
  PutNvmText(image, kPbaBlock + 1, id.part_number);
  // OEM block: a type-0x80 protected block whose second word is twice its length.
  image[kOemPointer] = kOemBlock;
  image[kOemBlock] = 0x0080;
  image[kOemBlock + 1] = static_cast<uint16_t>(2 * kOemBlockWords);
  // Clears the erased words first; the two version words are written over the zeros.
  for (uint16_t i = 2; i < kOemBlockWords; ++i) image[kOemBlock + i] = 0;
  image[kOemBlock + kOemVersionA] = id.oem_version[0];
  image[kOemBlock + kOemVersionB] = id.oem_version[1];
  image[kNvmVersion] = id.nvm_version;
  image[kMapVersion] = id.map_version;
  image[kMapSecond] = 0;
  // Low half first: 0x80001234 is stored as 0x1234, then 0x8000.
  image[kEtrackLow] = static_cast<uint16_t>(id.etrack);
  image[kEtrackHigh] = static_cast<uint16_t>(id.etrack >> 16);
  // Vital product data and the PCIe alternate area where the size leaves room for them.
  if (words >= kVpdArea + kVpdWords) {
    image[kVpdPointer] = kVpdArea;
    std::fill(image.begin() + kVpdArea, image.begin() + kVpdArea + kVpdWords, 0);
    PutNvmBytes(image, kVpdArea,
                BuildVitalProductData(id.product, {{"PN", id.part_number},
                                                   {"EC", "A-0"},
                                                   {"SN", FortygeSerial(id)}}));
  }
  if (words >= kPcieAltArea + 512u) image[kPcieAltPointer] = kPcieAltArea;
  LayOutFortygeSections(id, image);
  // With no flash given, only pointer words are written; they must be in place before the
  // checksum.
  PlaceFortygeModules(id, image, nullptr);
  image[kChecksum] = FortygeShadowRamChecksum(image);
  return image;
}

std::vector<uint8_t> BuildFortygeFlashImage(const FortygeCardIdentity& id) {
  std::vector<uint8_t> flash(id.flash_bytes, 0xFF);
  if (id.blank) return flash;
  std::vector<uint16_t> sr = BuildFortygeShadowRam(id);
  // Stops at the end of the words or of the bank, whichever comes first, and stores the low byte
  // first.
  for (uint32_t w = 0; w < sr.size() && 2 * w + 1 < fgnvm::kBankBytes; ++w) {
    flash[2 * w] = static_cast<uint8_t>(sr[w]);
    flash[2 * w + 1] = static_cast<uint8_t>(sr[w] >> 8);
  }
  for (uint32_t i = 0; i < kModule3Bytes && fgnvm::kModule3Flash + i < flash.size(); ++i)
    flash[fgnvm::kModule3Flash + i] = static_cast<uint8_t>(i * 7 + 3 + id.content);
  // The pointers are already in the copied words; this second call is for the module bytes.
  PlaceFortygeModules(id, sr, &flash);
  return flash;
}

}  // namespace sim
