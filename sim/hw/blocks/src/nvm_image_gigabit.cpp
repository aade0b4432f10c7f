// The NVM image and the integrated NVM of a gigabit server card.
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "sim/hw/blocks/nvm_image.h"

namespace sim {

namespace {

// The firmware's CRC-8 (polynomial 0x07, initial 0, no reflection) over words, low byte first.
uint8_t Crc8(uint8_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit)
    crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  return crc;
}
uint8_t Crc8Word(uint8_t crc, uint16_t word) {
  return Crc8(Crc8(crc, static_cast<uint8_t>(word)), static_cast<uint8_t>(word >> 8));
}

// A block that a pointer word names: its length in words in the low byte of the first word and
// the CRC of the length and the following words in the high byte.
void PutGigabitManageabilityBlock(std::vector<uint16_t>& image, uint32_t at,
                                  const std::vector<uint16_t>& words) {
  const uint16_t length = static_cast<uint16_t>(words.size() + 1);
  uint8_t crc = Crc8Word(0, length);
  for (size_t i = 0; i < words.size(); ++i) {
    image[at + 1 + i] = words[i];
    crc = Crc8Word(crc, words[i]);
  }
  image[at] = static_cast<uint16_t>(crc << 8 | length);
}

uint16_t HexDigit(const std::string& text, size_t at) {
  const char c = text[at];
  if (!std::isxdigit(static_cast<unsigned char>(c)))
    throw std::invalid_argument("numeric part number '" + text + "' is not of the form hhhhhh-0hh");
  return static_cast<uint16_t>(std::isdigit(static_cast<unsigned char>(c))
                                   ? c - '0'
                                   : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

void PutPartNumber(std::vector<uint16_t>& image, const GigabitNvmContent& c) {
  if (!c.numeric_part_number) {
    image[gbnvm::kPbaFlag] = gbnvm::kPbaPointerForm;
    image[gbnvm::kPbaPointer] = gbnvm::kPbaBlock;
    // The block: its length in words (itself included), then the text.
    image[gbnvm::kPbaBlock] = static_cast<uint16_t>(1 + (c.part_number.size() + 1) / 2);
    PutNvmText(image, gbnvm::kPbaBlock + 1, c.part_number);
    return;
  }
  const std::string& t = c.part_number;
  if (t.size() != 10 || t[6] != '-' || t[7] != '0')
    throw std::invalid_argument("numeric part number '" + t + "' is not of the form hhhhhh-0hh");
  image[gbnvm::kPbaFlag] = static_cast<uint16_t>(HexDigit(t, 0) << 12 | HexDigit(t, 1) << 8 |
                                                 HexDigit(t, 2) << 4 | HexDigit(t, 3));
  image[gbnvm::kPbaPointer] = static_cast<uint16_t>(HexDigit(t, 4) << 12 | HexDigit(t, 5) << 8 |
                                                    HexDigit(t, 8) << 4 | HexDigit(t, 9));
}

void PutFirmwareDirectory(std::vector<uint16_t>& image) {
  image[gbnvm::kFirmwareDirectoryPointer] = gbnvm::kFirmwareDirectory;
  for (uint16_t i = 0; i < 16; ++i) image[gbnvm::kFirmwareDirectory + i] = 0;  // no block
  // Entry 0: the firmware date and revision, words 5 to 7 of the record: date (year, month;
  // day) and revision (major, minor).
  image[gbnvm::kFirmwareDirectory] = gbnvm::kFirmwareDateRecord;
  for (uint16_t i = 0; i < 8; ++i) image[gbnvm::kFirmwareDateRecord + i] = 0;
  image[gbnvm::kFirmwareDateRecord + 5] = 0x1409;  // 20-9
  image[gbnvm::kFirmwareDateRecord + 6] = 0x0017;  // -23
  image[gbnvm::kFirmwareDateRecord + 7] = 0x013F;  // REV 1.63
  // Entry 3: the manageability block (its second word: pass-through mode 010b in bits 8-10).
  image[gbnvm::kFirmwareDirectory + 3] = gbnvm::kManageabilityBlock;
  PutGigabitManageabilityBlock(image, gbnvm::kManageabilityBlock, {0x0200, 0x1234, 0x5678});
  // Entry 12: the table of further blocks, none.
  image[gbnvm::kFirmwareDirectory + 12] = 0xFFFF;
}

void PutThermalBlock(std::vector<uint16_t>& image, const GigabitNvmContent& c) {
  if (c.sensors.empty()) {
    image[gbnvm::kThermalPointer] = 0xFFFF;  // the internal sensor only
    return;
  }
  if (c.sensors.size() > 7) throw std::invalid_argument("at most 7 thermal sensor words");
  image[gbnvm::kThermalPointer] = gbnvm::kThermalBlock;
  image[gbnvm::kThermalBlock] =
      static_cast<uint16_t>(c.sensors.size() | (c.sensor_delta & 0x1F) << 6);
  for (size_t i = 0; i < c.sensors.size(); ++i) {
    const GigabitNvmContent::Sensor& s = c.sensors[i];
    if (s.index > 3) throw std::invalid_argument("thermal sensor index above 3");
    image[gbnvm::kThermalBlock + 1 + i] =
        static_cast<uint16_t>(s.limit | (s.index & 3) << 8 | (s.location & 0xF) << 10);
  }
}

}  // namespace

std::vector<uint16_t> BuildGigabitNvmImage(const GigabitNvmContent& c) {
  std::vector<uint16_t> image(gbnvm::kWords, 0xFFFF);
  for (unsigned port = 0; port < 4; ++port) {
    const uint32_t b = gbnvm::kLanBlocks[port];
    for (uint32_t i = 0; i < gbnvm::kBlockWords; ++i) image[b + i] = 0;
    for (uint32_t i = 0; i < 3; ++i)
      image[b + i] = static_cast<uint16_t>(c.mac[port][2 * i] | c.mac[port][2 * i + 1] << 8);
  }
  image[gbnvm::kLedWord] = 0x8911;
  image[gbnvm::kImageVersion] = c.image_version;
  PutPartNumber(image, c);
  image[gbnvm::kVpdPointer] = gbnvm::kVpdArea;
  image[gbnvm::kAltMacPointer] = 0xFFFF;
  image[gbnvm::kOptionRomPointer] = gbnvm::kOptionRom;
  image[gbnvm::kEtrackLow] = static_cast<uint16_t>(c.etrack);
  image[gbnvm::kEtrackHigh] = static_cast<uint16_t>(c.etrack >> 16);
  PutFirmwareDirectory(image);
  PutThermalBlock(image, c);

  // Option-ROM version 1.5.1 at pointer + 0x83 and + 0x84.
  image[gbnvm::kOptionRom + 0x83] = 0x0100;
  image[gbnvm::kOptionRom + 0x84] = 0x0501;

  std::string serial = c.serial;
  if (serial.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", c.mac[0][1], c.mac[0][2], c.mac[0][3],
                  c.mac[0][4], c.mac[0][5]);
    serial = text;
  }
  std::vector<uint8_t> vpd =
      BuildVitalProductData(c.product, {{"PN", c.part_number}, {"EC", "A-01"}, {"SN", serial}});
  if (vpd.size() > gbnvm::kVpdWords * 2u)
    throw std::invalid_argument("gigabit NIC: the vital product data do not fit in 1 KB");
  PutNvmBytes(image, gbnvm::kVpdArea, vpd);

  for (uint16_t b : gbnvm::kLanBlocks)
    SetNvmBlockChecksum(image, b, gbnvm::kBlockWords, gbnvm::kChecksum, gbnvm::kChecksumTotal);
  return image;
}

std::vector<uint32_t> BuildGigabitInvm(const GigabitInvmContent& c) {
  std::vector<uint32_t> invm(64, 0);
  size_t at = 0;
  auto word_record = [&](uint8_t word, uint16_t value) {
    if (at >= 60) throw std::invalid_argument("the integrated NVM holds at most 60 word records");
    invm[at++] = static_cast<uint32_t>(value) << 16 | static_cast<uint32_t>(word & 0x7F) << 9 | 1;
  };
  for (uint8_t i = 0; i < 3; ++i)
    word_record(i, static_cast<uint16_t>(c.mac[2 * i] | c.mac[2 * i + 1] << 8));
  for (const auto& [word, value] : c.words) word_record(word, value);
  const uint32_t version = static_cast<uint32_t>((c.major & 0x3F) << 4 | (c.minor & 0xF));
  invm[61] = version << 3 | static_cast<uint32_t>(c.image_type & 0x3F) << 23;
  return invm;
}

}  // namespace sim
