// The gigabit server NIC's NVM: the image a new card carries.
#include <cstdio>
#include <stdexcept>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

using namespace gbnvm;

std::vector<uint16_t> BuildGigabitNvmImage(const GigabitCardIdentity& id) {
  std::vector<uint16_t> image(kWords, 0xFFFF);
  for (unsigned port = 0; port < 4; ++port) {
    uint32_t b = kLanBlocks[port];
    for (uint32_t i = 0; i < kBlockWords; ++i) image[b + i] = 0;
    for (uint32_t i = 0; i < 3; ++i)
      image[b + i] = static_cast<uint16_t>(id.mac[port][2 * i] | id.mac[port][2 * i + 1] << 8);
  }
  image[kLedWord] = 0x8911;
  image[kImageVersion] = 0x1063;  // major 1, minor 63 (two decimal digits)
  image[kPbaFlag] = 0xFAFA;
  image[kPbaPointer] = kPbaBlock;
  image[kVpdPointer] = kVpdArea;
  image[kAltMacPointer] = 0xFFFF;
  image[kOptionRomPointer] = kOptionRom;
  image[kThermalPointer] = 0xFFFF;  // the internal sensor only
  image[kEtrackLow] = 0x0A4D;
  image[kEtrackHigh] = 0x8000;

  // PBA string block: its length in words (itself included), then the text.
  image[kPbaBlock] = static_cast<uint16_t>(1 + (id.part_number.size() + 1) / 2);
  PutNvmText(image, kPbaBlock + 1, id.part_number);

  // Firmware date and revision: word 0x51 points to a word that points to the record, whose words
  // 5 to 7 are the date (year, month; day) and the revision (major, minor).
  image[kFirmwareDatePointer] = kFirmwareDateBlock;
  image[kFirmwareDateBlock] = kFirmwareDateBlock + 8;
  image[kFirmwareDateBlock + 8 + 5] = 0x1409;  // 20-9
  image[kFirmwareDateBlock + 8 + 6] = 0x0017;  // -23
  image[kFirmwareDateBlock + 8 + 7] = 0x013F;  // REV 1.63

  // Option-ROM version 1.5.1 at pointer + 0x83 and + 0x84.
  image[kOptionRom + 0x83] = 0x0100;
  image[kOptionRom + 0x84] = 0x0501;

  std::string serial = id.serial;
  if (serial.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", id.mac[0][1], id.mac[0][2],
                  id.mac[0][3], id.mac[0][4], id.mac[0][5]);
    serial = text;
  }
  std::vector<uint8_t> vpd =
      BuildVitalProductData(id.product, {{"PN", id.part_number}, {"EC", "A-01"}, {"SN", serial}});
  if (vpd.size() > kVpdWords * 2u)
    throw std::runtime_error("gigabit NIC: the vital product data do not fit in 1 KB");
  PutNvmBytes(image, kVpdArea, vpd);

  for (uint16_t b : kLanBlocks)
    SetNvmBlockChecksum(image, b, kBlockWords, kChecksum, kChecksumTotal);
  return image;
}

}  // namespace sim
