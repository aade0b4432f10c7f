// The firmware version record: NVM image version, eTrack id and option-ROM version from the
// NVM words, or the iNVM version on flash-less parts.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint16_t kEtrackHighForm = 0x8;       // word 0x43 bits 15-12: word 0x43 is the high half
constexpr uint16_t kOptionRomMajorWord = 0x83;  // after the option-ROM pointer
constexpr uint16_t kOptionRomPatchWord = 0x84;

// One word through the NVM read slot; a failure leaves the word as it was.
uint16_t ReadVersionWord(sorvel_hw* hw, uint32_t offset, uint16_t previous = 0) {
  uint16_t word = previous;
  (void)sorvel_nvm_read_words(hw, offset, 1, &word, "sorvel_get_fw_version");
  return word;
}

bool UsablePointer(uint16_t word) {
  return word != 0 && word != 0xFFFF;
}

void ReadOptionRomVersion(sorvel_hw* hw, sorvel_fw_version* fw_vers) {
  const uint16_t pointer = ReadVersionWord(hw, SORVEL_NVM_COMB_VER_PTR);
  if (!UsablePointer(pointer)) return;
  const uint16_t a = ReadVersionWord(hw, pointer + uint32_t{kOptionRomPatchWord});
  const uint16_t b = ReadVersionWord(hw, pointer + uint32_t{kOptionRomMajorWord});
  if (!UsablePointer(a) || !UsablePointer(b)) return;
  fw_vers->or_valid = true;
  fw_vers->or_major = static_cast<uint16_t>(b >> 8);
  fw_vers->or_build = static_cast<uint16_t>((b << 8) | (a >> 8));
  fw_vers->or_patch = static_cast<uint16_t>(a & 0xFF);
}

// Word 5 with a two-digit BCD minor: bits 7-0 when bits 11-8 are 0, else bits 11-4.
void ReadBcdImageVersion(sorvel_hw* hw, sorvel_fw_version* fw_vers) {
  const uint16_t version = ReadVersionWord(hw, SORVEL_NVM_VERSION);
  fw_vers->eep_major = static_cast<uint16_t>(version >> 12);
  const uint16_t minor = (version & 0x0F00) == 0 ? (version & 0xFF) : ((version >> 4) & 0xFF);
  fw_vers->eep_minor = static_cast<uint16_t>((minor >> 4) * 10 + (minor & 0xF));
  fw_vers->eep_build = 0;
}

// The eTrack id; the form is told by word 0x43 as read before.
void ReadEtrack(sorvel_hw* hw, uint16_t etrack_test, sorvel_fw_version* fw_vers) {
  if ((etrack_test >> 12) == kEtrackHighForm) {
    const uint16_t low = ReadVersionWord(hw, SORVEL_NVM_ETRACK_WORD);
    const uint16_t high = ReadVersionWord(hw, SORVEL_NVM_ETRACK_HIWORD);
    fw_vers->etrack_id = (static_cast<uint32_t>(high) << 16) | low;
  } else if ((etrack_test & 0x8000) == 0) {
    const uint16_t high = ReadVersionWord(hw, SORVEL_NVM_ETRACK_WORD);
    const uint16_t low = ReadVersionWord(hw, SORVEL_NVM_ETRACK_HIWORD);
    fw_vers->etrack_id = (static_cast<uint32_t>(high) << 16) | low;
  }
}

}  // namespace

extern "C" {

void sorvel_get_fw_version(sorvel_hw* hw, sorvel_fw_version* fw_vers) {
  if (fw_vers == nullptr) return;
  *fw_vers = {};
  const sorvel_mac_type type = hw->mac.type;
  const bool flash_less_g131 = type == sorvel_g131 && !sorvel_get_flash_presence_g131(hw);
  if (type == sorvel_g132 || flash_less_g131) {
    (void)sorvel_read_invm_version(hw, fw_vers);
    return;
  }
  if (type < sorvel_g126 || type == sorvel_g130 || type >= sorvel_g127_vf) {
    (void)ReadVersionWord(hw, SORVEL_NVM_ETRACK_HIWORD);
    return;
  }

  const uint16_t etrack_test = ReadVersionWord(hw, SORVEL_NVM_ETRACK_HIWORD);
  if (type == sorvel_g129 || type == sorvel_g131) {
    ReadOptionRomVersion(hw, fw_vers);
    ReadBcdImageVersion(hw, fw_vers);
  } else if ((etrack_test >> 12) != kEtrackHighForm) {
    // Types 26-28 with the older image version layout: minor in bits 11-4, build in 3-0.
    const uint16_t version = ReadVersionWord(hw, SORVEL_NVM_VERSION);
    fw_vers->eep_major = static_cast<uint16_t>(version >> 12);
    fw_vers->eep_minor = static_cast<uint16_t>((version >> 4) & 0xFF);
    fw_vers->eep_build = static_cast<uint16_t>(version & 0xF);
  } else {
    ReadBcdImageVersion(hw, fw_vers);
  }
  ReadEtrack(hw, etrack_test, fw_vers);
}

}  // extern "C"
