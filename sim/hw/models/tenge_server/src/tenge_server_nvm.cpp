// The 10 GbE server NIC's NVM and flash: the images a new card carries, its checksum rule and the
// CRC of its manageability blocks.
#include <cstdio>
#include <stdexcept>

#include "sim/hw/models/tenge_server.h"

namespace sim {

namespace {

bool Absent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

uint32_t TengeLog2(uint32_t value) {
  uint32_t n = 0;
  while (value > 1) {
    value >>= 1;
    ++n;
  }
  return n;
}

uint16_t MacWord(const std::array<uint8_t, 6>& mac, unsigned i) {
  return static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
}

// A pointed block: length (the first word included) in the low byte of the first word, the
// CRC-8 of the block in its high byte.
void PutTengeManageabilityBlock(std::vector<uint16_t>& image, uint16_t at, uint16_t length,
                                uint16_t seed) {
  image[at] = length;
  for (uint16_t i = 1; i < length; ++i) image[at + i] = static_cast<uint16_t>(seed + 0x0101 * i);
  image[at] = static_cast<uint16_t>(TengeBlockCrc(image, at) << 8 | length);
}

}  // namespace

// T106 class: words 0x00-0x41 but the checksum word; the modules of pointer words 0x02-0x0E but 4
// and 5 (word 6: 36 words, words 7 and 8: 8 words, the others: a length word and that many words;
// a module that does not end below the NVM's end is left out).
uint16_t TengeT106Checksum(const std::vector<uint16_t>& image) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  auto at = [&](uint32_t word) { return word < size ? image[word] : uint16_t{0xFFFF}; };
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x42; ++i)
    if (i != tgnvm::kChecksum) sum = static_cast<uint16_t>(sum + at(i));
  for (uint32_t i = 0x02; i <= 0x0E; ++i) {
    if (i == 0x04 || i == 0x05) continue;
    const uint16_t pointer = at(i);
    if (Absent(pointer) || pointer >= size) continue;
    uint32_t first = pointer, length = i == 6 ? 36 : (i == 7 || i == 8) ? 8 : 0;
    if (length == 0) {
      length = at(pointer);
      first = pointer + 1u;
      if (Absent(static_cast<uint16_t>(length)) || pointer + length >= size) continue;
    } else if (pointer + length > size) {
      continue;
    }
    for (uint32_t j = first; j < first + length; ++j) sum = static_cast<uint16_t>(sum + at(j));
  }
  return static_cast<uint16_t>(tgnvm::kChecksumTotal - sum);
}

uint32_t TengeRegisterSetBytes(TengeGeneration generation) {
  return generation == TengeGeneration::kT106 ? 2 * tgreg::kRegisterSetBytes
                                              : tgreg::kRegisterSetBytes;
}

bool TengeGenerationOf(uint16_t device_id, TengeGeneration* generation) {
  switch (device_id) {
    case 0x10F8:
    case 0x10FB:
    case 0x155D:
    case 0x1558:
    case 0x10ED:  // a virtual function handed to a guest as a function of its own
      *generation = TengeGeneration::kT102;
      return true;
    case 0x1528:
    case 0x155C:
    case 0x1515:
      *generation = TengeGeneration::kT104;
      return true;
    case 0x1563:
      *generation = TengeGeneration::kT106;
      return true;
    case 0x10B6:
    case 0x10DB:
    case 0x10F1:
    case 0x10F4:
    case 0x1508:
    case 0x150B:
      *generation = TengeGeneration::kT101;
      return true;
    default:
      if (!TengeT106emDevice(device_id)) return false;
      *generation = TengeGeneration::kT106;
      return true;
  }
}

uint8_t TengeBlockCrc(const std::vector<uint16_t>& image, uint32_t block) {
  auto crc8 = [](uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    return crc;
  };
  if (block >= image.size()) return 0;
  const uint32_t length = image[block] & 0xFF;
  uint8_t crc = 0;
  for (uint32_t i = 0; i < length && block + i < image.size(); ++i) {
    const uint16_t word = i == 0 ? static_cast<uint16_t>(image[block] & 0xFF) : image[block + i];
    crc = crc8(crc, static_cast<uint8_t>(word));
    crc = crc8(crc, static_cast<uint8_t>(word >> 8));
  }
  return crc;
}

uint16_t TengeNvmChecksum(const std::vector<uint16_t>& image, TengeGeneration generation) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  auto at = [&](uint32_t word) { return word < size ? image[word] : uint16_t{0xFFFF}; };
  if (generation == TengeGeneration::kT106) return TengeT106Checksum(image);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < tgnvm::kChecksum; ++i) sum = static_cast<uint16_t>(sum + at(i));
  for (uint32_t i = 0x03; i <= 0x0E; ++i) {
    const bool t104 = generation == TengeGeneration::kT104;
    if (t104 && (i == 0x04 || i == 0x05)) continue;
    const uint16_t pointer = at(i);
    if (Absent(pointer) || (t104 && pointer >= size)) continue;
    const uint16_t length = at(pointer);
    if (Absent(length) || (t104 && uint32_t{pointer} + length >= size)) continue;
    for (uint32_t j = pointer + 1u; j <= uint32_t{pointer} + length; ++j)
      sum = static_cast<uint16_t>(sum + at(j));
  }
  return static_cast<uint16_t>(tgnvm::kChecksumTotal - sum);
}

std::vector<uint16_t> BuildTengeNvmImage(const TengeCardIdentity& id) {
  const bool t104 = TengeT104Like(id.generation);
  if (id.words < 1024 || id.words > 32768 || (id.words & (id.words - 1)) != 0)
    throw std::runtime_error("10 GbE NIC: the NVM must be a power of two of 1024 to 32768 words");
  std::vector<uint16_t> image(id.words, 0xFFFF);
  for (uint32_t i = 0; i <= tgnvm::kChecksum; ++i) image[i] = 0;

  // Control words: the T102's EEPROM size code (bits 8-11); the T104's valid shadow-RAM bank
  // (bits 6-7 = 01b) and the flash size code 3 (512K, bits 8-10).
  image[tgnvm::kControl0] = t104 ? 0x0340 : static_cast<uint16_t>((TengeLog2(id.words) - 6) << 8);
  for (uint16_t w : {0x03, 0x07, 0x08, 0x0B, 0x0C, 0x0D, 0x0E, 0x26, 0x3A, 0x3E}) image[w] = 0xFFFF;
  image[0x04] = t104 ? 0x00A1 : 0xFFFF;
  image[0x05] = t104 ? 0x00B2 : 0xFFFF;

  // The port block: its length, the port-swap flags word (+5, none swapped), the flash size word
  // (+7, code 3) and the second copy of port 0's address (+0x11).
  image[tgnvm::kPortBlockPointer] = tgnvm::kPortBlock;
  for (uint16_t i = 0; i <= tgnvm::kPortBlockWords; ++i) image[tgnvm::kPortBlock + i] = 0;
  image[tgnvm::kPortBlock] = tgnvm::kPortBlockWords;
  image[tgnvm::kPortBlock + 7] = 0x0300;
  for (unsigned i = 0; i < 3; ++i) image[tgnvm::kPortBlock + 0x11 + i] = MacWord(id.mac[0], i);

  // LAN blocks with the station addresses.
  for (unsigned port = 0; port < 2; ++port) {
    const uint16_t b = tgnvm::kLanBlocks[port];
    image[port == 0 ? tgnvm::kLan0Pointer : tgnvm::kLan1Pointer] = b;
    for (uint16_t i = 0; i <= tgnvm::kLanBlockWords; ++i) image[b + i] = 0;
    image[b] = tgnvm::kLanBlockWords;
    for (unsigned i = 0; i < 3; ++i) image[b + 1 + i] = MacWord(id.mac[port], i);
  }

  // SAN MAC block (port 0 at +1, port 1 at +4), the block kept on image writes, alternate slots.
  image[tgnvm::kSanMacPointer] = tgnvm::kSanMacBlock;
  image[tgnvm::kSanMacBlock] = 6;
  for (unsigned i = 0; i < 3; ++i) {
    image[tgnvm::kSanMacBlock + 1 + i] = MacWord(id.san_mac[0], i);
    image[tgnvm::kSanMacBlock + 4 + i] = MacWord(id.san_mac[1], i);
  }
  // Word 0x28 leads to the same two addresses without the block's length word (port 0's three
  // words, then port 1's): the shared code reads the SAN address there, and image writes carry
  // those six words over from the card.
  image[tgnvm::kKeptBlockPointer] = tgnvm::kSanMacBlock + 1;
  image[tgnvm::kAltMacPointer] = tgnvm::kAltMacBlock;

  // Part number as a string section: its length in words (itself included), then the text.
  image[tgnvm::kPbaFlag] = 0xFAFA;
  image[tgnvm::kPbaPointer] = tgnvm::kPbaBlock;
  image[tgnvm::kPbaBlock] = static_cast<uint16_t>(1 + (id.part_number.size() + 1) / 2);
  PutNvmText(image, tgnvm::kPbaBlock + 1, id.part_number);

  // Option-ROM version 2.10.3 at pointer + 0x83 and + 0x84.
  image[tgnvm::kOptionRomPointer] = tgnvm::kOptionRom;
  for (uint16_t i = 0; i < tgnvm::kOptionRomWords; ++i) image[tgnvm::kOptionRom + i] = 0;
  image[tgnvm::kOptionRom] = tgnvm::kOptionRomWords;
  image[tgnvm::kOptionRom + 0x83] = 0x0200;
  image[tgnvm::kOptionRom + 0x84] = 0x0A03;

  // Versions and eTrack id.
  image[tgnvm::kNvmVersion] = t104 ? 0x2050 : 0x0000;
  image[tgnvm::kVersionA] = 0x0004;
  image[tgnvm::kVersionB] = 0x0028;
  image[tgnvm::kEtrackLow] = 0x03A5;
  image[tgnvm::kEtrackHigh] = 0x8000;

  // Manageability: the T102 keeps its blocks in the EEPROM, the T104 its firmware module in the
  // flash sector that word 0x0F names.
  if (t104) {
    image[tgnvm::kFirmwarePointer] = static_cast<uint16_t>(0x8000 | tgnvm::kT104FirmwareSector);
  } else {
    image[tgnvm::kFirmwarePointer] = tgnvm::kManageabilityArea;
    for (uint16_t i = 0; i < 0x10; ++i) image[tgnvm::kManageabilityArea + i] = 0;
    image[tgnvm::kManageabilityArea + 0] = tgnvm::kManageabilityBlocks[0];
    image[tgnvm::kManageabilityArea + 6] = tgnvm::kManageabilityBlocks[1];
    PutTengeManageabilityBlock(image, tgnvm::kManageabilityBlocks[0], 6, 0x1020);
    PutTengeManageabilityBlock(image, tgnvm::kManageabilityBlocks[1], 4, 0x3040);
    // Firmware parameters (area word 2): word 1 bit 15 says the firmware shares the link mode.
    image[tgnvm::kManageabilityArea + 2] = tgnvm::kFirmwareParameters;
    image[tgnvm::kFirmwareParameters] = 2;
    image[tgnvm::kFirmwareParameters + 1] = id.firmware_shares_link_mode ? 0x8000 : 0x0000;

    // Thermal sensors: three on chip 0xF8 (indexes 0-2, locations 1-3), delta 10.
    image[tgnvm::kSensorBlockPointer] = tgnvm::kSensorBlock;
    image[tgnvm::kSensorBlock] = 3 | 10 << 6;
    for (uint16_t i = 0; i < 3; ++i)
      image[tgnvm::kSensorBlock + 1 + i] =
          static_cast<uint16_t>((95 + 5 * i) | i << 8 | (i + 1) << 10);

    // Module initialisation sequences: classes 3-6 share one sequence of analog writes.
    image[tgnvm::kSequenceListPointer] = tgnvm::kSequenceList;
    image[tgnvm::kSequenceList] = 0;
    uint16_t at = tgnvm::kSequenceList + 1;
    for (uint16_t module_class : {3, 4, 5, 6}) {
      image[at++] = module_class;
      image[at++] = tgnvm::kSequenceData;
    }
    // T101: the NL PHY's classes 0-2 (cable, short and long reach) share one register sequence.
    if (id.generation == TengeGeneration::kT101) {
      for (uint16_t module_class : {0, 1, 2}) {
        image[at++] = module_class;
        image[at++] = tgnvm::kSequenceDataNl;
      }
      const uint16_t nl[] = {0, 0xF000, 0x1001, 0xC00E, 0x0003, 0xFFFF};
      for (uint16_t i = 0; i < 6; ++i) image[tgnvm::kSequenceDataNl + i] = nl[i];
    }
    image[at] = 0xFFFF;
    image[tgnvm::kSequenceData] = 0;
    image[tgnvm::kSequenceData + 1] = 0x0D04;
    image[tgnvm::kSequenceData + 2] = 0x1240;
    image[tgnvm::kSequenceData + 3] = 0xFFFF;
  }

  std::string serial = id.serial;
  if (serial.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", id.mac[0][1], id.mac[0][2],
                  id.mac[0][3], id.mac[0][4], id.mac[0][5]);
    serial = text;
  }
  image[tgnvm::kVpdPointer] = tgnvm::kVpdArea;
  std::vector<uint8_t> vpd =
      BuildVitalProductData(id.product, {{"PN", id.part_number}, {"EC", "B-02"}, {"SN", serial}});
  if (vpd.size() > tgnvm::kVpdWords * 2u)
    throw std::runtime_error("10 GbE NIC: the vital product data do not fit in 1 KB");
  PutNvmBytes(image, tgnvm::kVpdArea, vpd);

  image[tgnvm::kChecksum] = TengeNvmChecksum(image, id.generation);
  return image;
}

std::vector<uint8_t> BuildTengeFlashImage(uint32_t bytes) {
  std::vector<uint8_t> flash(bytes, 0xFF);
  auto put16 = [&](uint32_t at, uint16_t value) {
    if (at + 1 >= flash.size()) return;
    flash[at] = static_cast<uint8_t>(value);
    flash[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // The firmware module: its version block follows n words after the header (n at byte 8);
  // the date bytes 15, 6 and 30 and revision 4.2 at 2n + 10, + 12 and + 14.
  const uint32_t start = uint32_t{tgnvm::kT104FirmwareSector} * 4096;
  const uint16_t n = 0x20;
  for (uint32_t i = 0; i < 2u * n + 16; i += 2) put16(start + i, 0);
  put16(start + 8, n);
  put16(start + 2 * n + 10, 0x0F06);
  put16(start + 2 * n + 12, 0x001E);
  put16(start + 2 * n + 14, 0x0402);
  return flash;
}

}  // namespace sim
