// The manageability checksums that the NIC's firmware expects in its areas of the EEPROM image,
// chosen by library MAC id: the ASF1 CRC, the ASF2 checksum, CRCs of blocks that a pointer word
// names, and the firmware directory of the newer server parts.
#include <initializer_list>

#include "belmu_eeprom.h"
#include "hwq_eeprom_image.h"

namespace {

// Updates or verifies the manageability checksums of an EEPROM image or of the EEPROM itself. The
// dispatcher binds the handle, image, size and update flag into one Checks object and picks a
// routine by the part's id. The routines decide only which words are checked and in which order;
// Checks passes the same four values to each helper. Apart from the firmware directory, a sequence
// stops at its first failure, so an update may already have changed the areas before it.
constexpr uint16_t kModeMask = 0x0700, kModePassThrough = 0x0200;

// One check of an image or the EEPROM, update or verify.
class Checks {
 public:
  // The image is borrowed, not copied, so it must outlive the object. The methods are const, yet
  // an update can still change the image: only the pointer is constant, not the words behind it.
  Checks(HWQ_ADAPTER_HANDLE handle, uint16_t* image, uint32_t words, uint8_t update)
      : handle_(handle), image_(image), words_(words), update_(update) {}

  HWQ_STATUS Read(uint32_t word, uint16_t* value) const {
    return _HwqReadImageOrEeprom16(handle_, word, image_, words_, value);
  }
  HWQ_STATUS Asf1(uint16_t crc_word, uint32_t first_byte) const {
    return _HwqUpdateAsf1Crc(handle_, image_, words_, crc_word, first_byte, update_);
  }
  HWQ_STATUS Asf2() const { return _HwqUpdateAsf2Checksum(handle_, image_, words_, 0, 0, update_); }
  HWQ_STATUS Pointed(uint32_t pointer_word) const {
    return _HwqUpdateManageabilityCrc(handle_, image_, words_, pointer_word, update_);
  }
  HWQ_STATUS Prefixed(uint32_t pointer_word) const {
    return _HwqUpdateManageabilityBlockCrc(handle_, image_, words_,
                                           static_cast<uint16_t>(pointer_word), update_);
  }
  // Pointed blocks in order; the first failure ends them.
  HWQ_STATUS PointedAll(std::initializer_list<uint32_t> words) const {
    for (uint32_t word : words) {
      const HWQ_STATUS status = Pointed(word);
      if (status != HWQ_SUCCESS) return status;
    }
    return HWQ_SUCCESS;
  }
  // Whether the configuration word selects the pass-through mode (bits 8-10 = 010b).
  HWQ_STATUS PassThrough(uint32_t word, bool* on) const {
    // A word of 0x1A34 masked with 0x0700 leaves 0x0200 and turns the mode on; 0x0134 leaves
    // 0x0100 and does not. The flag is set even after a failed read, so callers test the status
    // before they use it.
    uint16_t value = 0;
    const HWQ_STATUS status = Read(word, &value);
    *on = (value & kModeMask) == kModePassThrough;
    return status;
  }
  // The ASF1 area behind the pointer word: nothing when the pointer is 0.
  HWQ_STATUS Asf1Behind(uint32_t pointer_word) const {
    // The pointer counts words but the start is passed in bytes, hence the doubling: e = 0x100
    // gives CRC word 0x1B7 and first byte 0x200. The fixed pairs used elsewhere follow the same
    // layout: 0xF7 with 0x80 is an area at word 0x40, 0x137 with 0x100 one at word 0x80.
    uint16_t e = 0;
    const HWQ_STATUS status = Read(pointer_word, &e);
    if (status != HWQ_SUCCESS || e == 0) return status;
    return Asf1(static_cast<uint16_t>(e + 0xB7), 2u * e);
  }

 private:
  HWQ_ADAPTER_HANDLE handle_;
  uint16_t* image_;
  uint32_t words_;
  uint8_t update_;
};

HWQ_STATUS G113(const Checks& c) {
  bool pass_through = false;
  HWQ_STATUS status = c.PassThrough(0x13, &pass_through);
  // The ASF1 CRC and the first two pointers are checked in either mode; pass-through only adds two
  // more.
  if (status == HWQ_SUCCESS) status = c.Asf1(0xF7, 0x80);
  if (status == HWQ_SUCCESS) status = c.PointedAll({0xFA, 0xFB});
  if (status == HWQ_SUCCESS && pass_through) status = c.PointedAll({0xFC, 0xFD});
  return status;
}

HWQ_STATUS G115(const Checks& c) {
  uint16_t word = 0;
  const HWQ_STATUS status = c.Read(0x10, &word);
  if (status != HWQ_SUCCESS) return status;
  // Bit 0 of word 0x10 picks one of two fixed places, word 0x80 when set and word 0x40 when clear.
  return (word & 0x1) ? c.Asf1(0x137, 0x100) : c.Asf1(0xF7, 0x80);
}

HWQ_STATUS G118(const Checks& c) {
  bool pass_through = false;
  HWQ_STATUS status = c.PassThrough(0x13, &pass_through);
  // Word 0x44 is used in two ways: without pass-through it points to an ASF1 area, with it to an
  // ordinary CRC block in the list below. The mode keeps the two from being applied to the same
  // data.
  if (status == HWQ_SUCCESS && !pass_through) status = c.Asf1Behind(0x44);
  if (status == HWQ_SUCCESS) status = c.Pointed(0x45);
  if (status == HWQ_SUCCESS && pass_through) status = c.PointedAll({0x48, 0x44, 0x40, 0x46, 0x47});
  return status;
}

HWQ_STATUS G126(const Checks& c) {
  bool pass_through = false;
  HWQ_STATUS status = c.PassThrough(0x54, &pass_through);
  // The G118 scheme again, with the mode in word 0x54 and word 0x56 as the pointer with two uses.
  if (status == HWQ_SUCCESS && !pass_through) status = c.Asf1Behind(0x56);
  if (status == HWQ_SUCCESS) status = c.PointedAll({0x50, 0x57});
  if (status == HWQ_SUCCESS && pass_through) status = c.PointedAll({0x56, 0x58, 0x59, 0x5B});
  return status;
}

HWQ_STATUS G128(const Checks& c) {
  bool pass_through = false;
  const HWQ_STATUS status = c.PassThrough(0x54, &pass_through);
  // Outside pass-through mode there is nothing to check and the answer is success; a failed read
  // leaves here with its own status.
  if (status != HWQ_SUCCESS || !pass_through) return status;
  for (uint32_t word : {0x57u, 0x11u, 0x91u, 0xD1u, 0x111u}) {
    const HWQ_STATUS block = c.Prefixed(word);
    if (block != HWQ_SUCCESS) return block;
  }
  return HWQ_SUCCESS;
}

// The firmware directory of the G129 class: every check runs, the last failure is the answer.
HWQ_STATUS FirmwareDirectory(const Checks& c) {
  uint16_t d = 0;
  // A pointer word that is erased or cannot be read ends the check as a success, not as a failure.
  if (c.Read(0x51, &d) != HWQ_SUCCESS || d == 0xFFFF) return HWQ_SUCCESS;
  HWQ_STATUS recorded = HWQ_SUCCESS;
  // Keeps the newest failure over an earlier one and returns true only on success. With
  // ignore_read_failure a read failure stays out of the result, but the return value is still
  // false.
  auto record = [&recorded](HWQ_STATUS status, bool ignore_read_failure = false) {
    if (status == HWQ_SUCCESS) return true;
    if (!(ignore_read_failure && status == HWQ_EEPROM_READ_FAILED)) recorded = status;
    return false;
  };
  record(c.Pointed(d + 3));
  record(c.Pointed(d + 7), true);
  record(c.Pointed(d + 11));
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t t = 0;
    // The pointers lie in consecutive words: t = 0x600 gives 0x600, 0x601 and 0x602. An erased t
    // or a failure ends this loop only; the checks after it still run.
    if (!record(c.Read(d + 12, &t)) || t == 0xFFFF) break;
    if (!record(c.Pointed(t + i))) break;
  }
  record(c.Prefixed(d + 15), true);
  uint16_t q = 0, w = 0;
  // The mode bits are two steps away: word d + 3 gives q, and word q + 1 holds them. With d =
  // 0x400 and 0x900 stored at 0x403, the mode comes from word 0x901. Leaving early still returns
  // any failure recorded so far.
  if (!record(c.Read(d + 3, &q)) || !record(c.Read(q + 1u, &w))) return recorded;
  if ((w & kModeMask) != kModePassThrough) return recorded;
  for (uint32_t offset : {6u, 5u, 8u, 13u, 14u}) record(c.Pointed(d + offset));
  return recorded;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, uint8_t Update) {
  if (!HwqIsHandleValid(Handle, "belmu_eeprom", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const Checks c(Handle, Image, ImageWords, Update);
  switch (BelmuId(Handle)) {
    case BELMU_ID_G104:
    case BELMU_ID_G105:
      return c.Asf1(0xF7, 0x80);
    case BELMU_ID_G109:
    case BELMU_ID_G111: {
      const HWQ_STATUS status = c.Asf1(0xF7, 0x80);
      return status == HWQ_SUCCESS ? c.Asf2() : status;
    }
    case BELMU_ID_G113:
      return G113(c);
    case BELMU_ID_G115:
      return G115(c);
    case BELMU_ID_G118:
      return G118(c);
    case BELMU_ID_G126:
    case BELMU_ID_G127:
    case BELMU_ID_G127_VF:
    case 61:
      return G126(c);
    case BELMU_ID_G128:
      return G128(c);
    case BELMU_ID_G129:
    case BELMU_ID_G130:
    case BELMU_ID_G131:
      return FirmwareDirectory(c);
    default:
      return HWQ_SUCCESS;
  }
}

// The answer rests on the id alone. The ids are listed separately from the dispatcher above, so a
// new part has to be considered in both; without an entry here it gets 0, the same as a null
// handle.
uint32_t _HwqBelmuGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                               uint32_t ImageWords) {
  (void)Image;
  (void)ImageWords;
  if (Handle == nullptr) return 0;
  switch (BelmuId(Handle)) {
    case BELMU_ID_G104:
    case BELMU_ID_G105:
    case BELMU_ID_G115:
    case BELMU_ID_G116:
      return 1;
    case BELMU_ID_G109:
    case BELMU_ID_G111:
    case BELMU_ID_G113:
    case BELMU_ID_G118:
    case BELMU_ID_G126:
    case BELMU_ID_G127:
      return 2;
    default:
      return 0;
  }
}

}  // extern "C"
