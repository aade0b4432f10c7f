// The iNVM of flash-less G131 and G132: 64 one-time-programmable double words holding a
// sequence of records. Word records give single NVM words; the words a part needs but the OTP
// does not hold have fixed defaults, and the identity words come from the PCI ids. The version
// of the OTP image is kept in fields near its end.
#include "hwq_library.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

// Record types (bits 0-2 of a record's first double word) and their sizes.
constexpr uint32_t kRecordTypeMask = 0x7;
constexpr uint32_t kRecordEmpty = 0;
constexpr uint32_t kRecordWord = 1;
constexpr uint32_t kRecordAutoload = 2;
constexpr uint32_t kRecordAutoloadDwords = 2;
constexpr uint32_t kRecordKey = 4;
constexpr uint32_t kRecordKeyDwords = 9;
constexpr uint32_t kWordAddressShift = 9;
constexpr uint32_t kWordAddressMask = 0x7F;
constexpr uint32_t kWordValueShift = 16;

// Version fields of a double word.
constexpr uint32_t kInUseMask = 0x3;
constexpr uint32_t kVersionOneMask = 0x00001FF8;
constexpr uint32_t kVersionOneShift = 3;
constexpr uint32_t kVersionTwoMask = 0x007FE000;
constexpr uint32_t kVersionTwoShift = 13;
constexpr uint32_t kImageTypeMask = 0x1F800000;
constexpr uint32_t kImageTypeShift = 23;
constexpr uint32_t kVersionScanLast = 61;

// NVM words of the read operation.
constexpr uint16_t kMacAddressWords = 3;
constexpr uint16_t kSubsystemDeviceWord = 0x000B;
constexpr uint16_t kSubsystemVendorWord = 0x000C;
constexpr uint16_t kDeviceWord = 0x000D;
constexpr uint16_t kVendorWord = 0x000E;
constexpr uint16_t kUnmapped = 0xFFFF;

struct DefaultWord {
  uint16_t word;
  uint16_t value;
};
constexpr DefaultWord kDefaults[] = {
    {0x0004, 0xFFFF}, {0x000F, 0x7243}, {0x0013, 0x00C1}, {0x001C, 0x0184}, {0x001F, 0x200C},
};

uint32_t ReadDword(sorvel_hw* hw, uint32_t index) {
  return sorvel_read_reg(hw, SORVEL_INVM_DATA0 + 4 * index);
}

// One produced word of the read operation; 0 or the missing-word result of a MAC address word.
int32_t ReadMappedWord(sorvel_hw* hw, uint32_t word, uint16_t* data) {
  if (word < kMacAddressWords) {
    return sorvel_read_invm_word_g131(hw, static_cast<uint8_t>(word), data);
  }
  for (const DefaultWord& entry : kDefaults) {
    if (entry.word != word) continue;
    if (sorvel_read_invm_word_g131(hw, static_cast<uint8_t>(word), data) != SORVEL_SUCCESS) {
      *data = entry.value;
    }
    return SORVEL_SUCCESS;
  }
  switch (word) {
    case kSubsystemDeviceWord:
      *data = hw->subsystem_device_id;
      break;
    case kSubsystemVendorWord:
      *data = hw->subsystem_vendor_id;
      break;
    case kDeviceWord:
      *data = hw->device_id;
      break;
    case kVendorWord:
      *data = hw->vendor_id;
      break;
    default:
      HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: NVM word 0x%02x is not mapped.\n",
                    "sorvel_read_invm_g131", word);
      *data = kUnmapped;
      break;
  }
  return SORVEL_SUCCESS;
}

// The version held by the double words `r` (looked at) and `s` (its successor) at step i.
bool FindVersion(uint32_t i, uint32_t r, uint32_t s, uint32_t* version) {
  const bool in_use = (r & kInUseMask) != 0;
  const bool one_empty = (r & kVersionOneMask) == 0;
  const bool two_empty = (r & kVersionTwoMask) == 0;
  if (i == 1 && one_empty) {
    *version = 0;
  } else if (i == 1 && two_empty) {
    *version = (r & kVersionOneMask) >> kVersionOneShift;
  } else if ((one_empty && !in_use) || (in_use && i > 1)) {
    *version = (s & kVersionTwoMask) >> kVersionTwoShift;
  } else if (two_empty && !in_use) {
    *version = (r & kVersionOneMask) >> kVersionOneShift;
  } else {
    return false;
  }
  return true;
}

bool FindImageType(uint32_t i, uint32_t r, uint32_t s, uint32_t* image_type) {
  const bool in_use = (r & kInUseMask) != 0;
  const bool type_empty = (r & kImageTypeMask) == 0;
  if (i == 1 && type_empty) {
    *image_type = 0;
  } else if ((!in_use && type_empty) || (in_use && i > 1)) {
    *image_type = (s & kImageTypeMask) >> kImageTypeShift;
  } else {
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t sorvel_read_invm_word_g131(sorvel_hw* hw, uint8_t address, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  for (uint32_t i = 0; i < SORVEL_INVM_DWORDS; ++i) {
    const uint32_t dword = ReadDword(hw, i);
    const uint32_t type = dword & kRecordTypeMask;
    if (type == kRecordEmpty) break;
    if (type == kRecordAutoload) {
      i += kRecordAutoloadDwords - 1;
    } else if (type == kRecordKey) {
      i += kRecordKeyDwords - 1;
    } else if (type == kRecordWord &&
               ((dword >> kWordAddressShift) & kWordAddressMask) == address) {
      *data = static_cast<uint16_t>(dword >> kWordValueShift);
      SORVEL_DEBUGOUT("Read INVM Word 0x%02x = %x", static_cast<uint32_t>(address),
                      static_cast<uint32_t>(*data));
      return SORVEL_SUCCESS;
    }
  }
  SORVEL_DEBUGOUT("Requested word 0x%02x not found in OTP\n", static_cast<uint32_t>(address));
  return SORVEL_ERR_INVM_VALUE_NOT_FOUND;
}

// Every word asked for is produced (and no other): identity words, OTP words with their
// defaults, and 0xFFFF for words the OTP does not map.
int32_t sorvel_read_invm_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  int32_t ret_val = SORVEL_SUCCESS;
  for (uint32_t i = 0; i < words; ++i) {
    ret_val |= ReadMappedWord(hw, offset + i, &data[i]);
  }
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("MAC Addr not found in iNVM\n");
  return ret_val;
}

int32_t sorvel_read_invm_version(sorvel_hw* hw, sorvel_fw_version* fw_vers) {
  SORVEL_DEBUGFUNC();
  if (fw_vers == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  uint32_t dwords[SORVEL_INVM_DWORDS];
  for (uint32_t i = 0; i < SORVEL_INVM_DWORDS; ++i) dwords[i] = ReadDword(hw, i);

  // From the end backwards: r is double word 62 - i, s its successor.
  bool found = false;
  uint32_t value = 0;
  for (uint32_t i = 1; i <= kVersionScanLast; ++i) {
    if (FindVersion(i, dwords[62 - i], dwords[63 - i], &value)) {
      fw_vers->invm_major = static_cast<uint8_t>((value >> 4) & 0x3F);
      fw_vers->invm_minor = static_cast<uint8_t>(value & 0xF);
      found = true;
      break;
    }
  }
  for (uint32_t i = 1; i <= kVersionScanLast; ++i) {
    if (FindImageType(i, dwords[62 - i], dwords[63 - i], &value)) {
      fw_vers->invm_img_type = static_cast<uint8_t>(value);
      found = true;
      break;
    }
  }
  return found ? SORVEL_SUCCESS : SORVEL_ERR_INVM_VALUE_NOT_FOUND;
}

}  // extern "C"
