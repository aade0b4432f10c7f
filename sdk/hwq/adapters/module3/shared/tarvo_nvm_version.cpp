// The NVM version words: the image versions of the generation, the ETrack id, words 0x29 and
// 0x2A, the PHY firmware version and the boot firmware version of the boot configuration block.
#include <cstring>

#include "tarvo_api.h"
#include "tarvo_osdep.h"

namespace {

// Collects version data from several EEPROM words and the PHY into one structure. The structure is
// zeroed first, then the image versions are filled in by MAC type, followed by the ETrack id,
// words 0x29 and 0x2A, and the PHY firmware version. The boot version comes last because its
// absence ends the function early. Nothing is returned, so a failed word read shows up as all-ones
// fields.
constexpr uint16_t kVersionBootConfigPointer = 0x17;
constexpr uint16_t kImageVersion = 0x18;
constexpr uint16_t kSecondImageVersion = 0x19;
constexpr uint16_t kWord29 = 0x29;
constexpr uint16_t kWord2a = 0x2A;
constexpr uint16_t kVersionEtrackLow = 0x2D;
constexpr uint16_t kVersionEtrackHigh = 0x2E;
constexpr uint16_t kBootVersionFirst = 0x83;
constexpr uint16_t kBootVersionSecond = 0x84;

// A word that cannot be read counts as 0xFFFF.
uint16_t NvmVersionWord(tarvo_hw* hw, uint16_t offset) {
  uint16_t word = 0xFFFF;
  if (tarvo_read_eeprom(hw, offset, &word) != TARVO_SUCCESS) word = 0xFFFF;
  return word;
}

// Cuts a word into 4, 8 and 4 bits: 0x1234 gives major 1, minor 0x23 and id 4.
void Split(uint16_t word, uint8_t* major, uint16_t* minor, uint8_t* id) {
  *major = static_cast<uint8_t>(word >> 12);
  *minor = static_cast<uint16_t>((word >> 4) & 0xFF);
  *id = static_cast<uint8_t>(word & 0xF);
}

}  // namespace

extern "C" {

void tarvo_get_nvm_version(tarvo_hw* hw, tarvo_nvm_version* version) {
  TARVO_DEBUGFUNC();
  if (version == nullptr) return;
  // Zeroing first gives a meaning to fields that are skipped later: boot_version_valid stays 0 on
  // the early returns, and MAC types outside the switch keep zero image versions.
  std::memset(version, 0, sizeof(*version));

  switch (hw->mac.type) {
    case tarvo_mac_t101:
      Split(NvmVersionWord(hw, kWord2a), &version->image_major, &version->image_minor,
            &version->image_id);
      break;
    case tarvo_mac_t104:
    case tarvo_mac_t106:
    case tarvo_mac_t106em_x:
    case tarvo_mac_t106em_a:
      Split(NvmVersionWord(hw, kImageVersion), &version->image_major, &version->image_minor,
            &version->image_id);
      Split(NvmVersionWord(hw, kSecondImageVersion), &version->second_image_major,
            &version->second_image_minor, &version->second_image_id);
      break;
    default:
      break;
  }

  const uint16_t low = NvmVersionWord(hw, kVersionEtrackLow);
  const uint16_t high = NvmVersionWord(hw, kVersionEtrackHigh);
  // Bit 15 of the second word decides the word order. With low 0x1234, a high word of 0x8001 gives
  // 0x80011234, while 0x0001 gives 0x12340001.
  version->etrack_id = (high & 0x8000) != 0 ? static_cast<uint32_t>(high) << 16 | low
                                            : static_cast<uint32_t>(low) << 16 | high;

  const uint16_t word29 = NvmVersionWord(hw, kWord29);
  version->word29_high = static_cast<uint8_t>(word29 >> 12);
  version->word29_low = static_cast<uint8_t>(word29 & 0xF);
  version->word2a = NvmVersionWord(hw, kWord2a);

  uint16_t phy_version = 0;
  if (tarvo_get_phy_firmware_version(hw, &phy_version) != TARVO_SUCCESS) phy_version = 0xFFFF;
  version->phy_fw_high = static_cast<uint8_t>(phy_version >> 8);
  version->phy_fw_low = static_cast<uint8_t>(phy_version & 0xFF);

  uint16_t pointer = 0;
  (void)tarvo_read_eeprom(hw, kVersionBootConfigPointer, &pointer);
  if (pointer == 0 || pointer == 0xFFFF) return;
  const uint16_t second = NvmVersionWord(hw, static_cast<uint16_t>(pointer + kBootVersionSecond));
  const uint16_t first = NvmVersionWord(hw, static_cast<uint16_t>(pointer + kBootVersionFirst));
  if (first == 0 || second == 0) return;
  version->boot_version_valid = 1;
  version->boot_major = static_cast<uint8_t>(first >> 8);
  // The build number straddles both words, and the cast drops the major byte. First 0x0102 and
  // second 0x0304 give major 1, build 0x0203 and patch 4.
  version->boot_build = static_cast<uint16_t>(first << 8 | second >> 8);
  version->boot_patch = static_cast<uint8_t>(second & 0xFF);
}

}  // extern "C"
