// The NVM image of a gigabit server card as the family code and the thermal service read it:
// per-LAN checksums, versions, the PBA in both forms, the firmware directory, the thermal sensor
// block and the vital product data; and the integrated NVM of a flash-less part.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/hw/blocks/nvm_image.h"

namespace {

// Word numbers as the family code reads them, typed here.
constexpr uint32_t kLanBlocks[4] = {0x000, 0x080, 0x0C0, 0x100};

sim::GigabitNvmContent Content() {
  sim::GigabitNvmContent c;
  for (unsigned port = 0; port < 4; ++port)
    c.mac[port] = {0x02, 0x00, 0x4F, 0xB4, 0x00, static_cast<uint8_t>(port)};
  c.product = "Test Gigabit Adapter";
  c.serial = "SN12345678";
  return c;
}

uint16_t Sum(const std::vector<uint16_t>& image, uint32_t first, uint32_t count) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + image[first + i]);
  return sum;
}

// The CRC-8 of a pointed block (polynomial 0x07) over the length word and the following words.
uint8_t BlockCrc(const std::vector<uint16_t>& image, uint32_t start) {
  auto crc8 = [](uint8_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 7 : crc << 1);
    return crc;
  };
  const uint32_t length = image[start] & 0xFF;
  uint8_t crc = crc8(crc8(0, static_cast<uint8_t>(length)), 0);
  for (uint32_t i = 1; i < length; ++i) {
    crc = crc8(crc8(crc, static_cast<uint8_t>(image[start + i])),
               static_cast<uint8_t>(image[start + i] >> 8));
  }
  return crc;
}

// Byte n of the VPD area behind word 0x2F: the low byte of its word n / 2 for even n.
std::vector<uint8_t> VpdBytes(const std::vector<uint16_t>& image) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < 512; ++i) {
    bytes.push_back(static_cast<uint8_t>(image[image[0x2F] + i]));
    bytes.push_back(static_cast<uint8_t>(image[image[0x2F] + i] >> 8));
  }
  return bytes;
}

TEST(GigabitNvmImage, EveryLanBlockSumsToTheChecksumAndHoldsItsPortsAddress) {
  auto image = sim::BuildGigabitNvmImage(Content());
  ASSERT_EQ(image.size(), 4096u);
  for (unsigned port = 0; port < 4; ++port) {
    const uint32_t b = kLanBlocks[port];
    EXPECT_EQ(Sum(image, b, 0x40), 0xBABA) << "block " << port;
    EXPECT_EQ(image[b], 0x0002u);
    EXPECT_EQ(image[b + 1], 0xB44Fu);
    EXPECT_EQ(image[b + 2], port << 8);
  }
  // A changed word breaks its block's sum only.
  image[0x85] ^= 1;
  EXPECT_NE(Sum(image, 0x80, 0x40), 0xBABA);
  EXPECT_EQ(Sum(image, 0x00, 0x40), 0xBABA);
}

TEST(GigabitNvmImage, HoldsTheVersionsAndTheWordsThePartsRead) {
  auto image = sim::BuildGigabitNvmImage(Content());
  EXPECT_EQ(image[0x05], 0x1063u) << "image version";
  EXPECT_EQ(image[0x42], 0x0A4Du);
  EXPECT_EQ(image[0x43], 0x8000u) << "eTrack id 0x80000A4D";
  EXPECT_EQ(image[0x37], 0xFFFFu) << "no alternate address";
  EXPECT_EQ(image[0x3E], 0xFFFFu) << "no external sensors";

  // Option-ROM version through word 0x3D: "%u.%u.%u" of A >> 8, (A & 0xFF) << 8 | B >> 8, B & 0xFF.
  const uint16_t p = image[0x3D];
  const uint16_t a = image[p + 0x83], b = image[p + 0x84];
  EXPECT_EQ(std::to_string(a >> 8) + "." + std::to_string((a & 0xFF) << 8 | b >> 8) + "." +
                std::to_string(b & 0xFF),
            "1.5.1");

  // Firmware directory behind word 0x51: entry 0 leads to the date and revision record, whose
  // words 5 to 7 read DATE:20-9-23 REV:1.63.
  const uint16_t d = image[0x51];
  const uint16_t record = image[d];
  EXPECT_EQ(image[record + 5], 0x1409u);
  EXPECT_EQ(image[record + 6], 0x0017u);
  EXPECT_EQ(image[record + 7], 0x013Fu);
}

TEST(GigabitNvmImage, TheFirmwareDirectoryNamesOneManageabilityBlockWithItsCrc) {
  auto image = sim::BuildGigabitNvmImage(Content());
  const uint16_t d = image[0x51];
  for (uint32_t entry : {5u, 6u, 7u, 8u, 11u, 13u, 14u, 15u})
    EXPECT_EQ(image[d + entry], 0u) << "entry " << entry << ": no block";
  EXPECT_EQ(image[d + 12], 0xFFFFu) << "no further table";
  const uint16_t block = image[d + 3];
  ASSERT_NE(block, 0u);
  EXPECT_EQ(image[block] & 0xFF, 4u) << "length in words";
  EXPECT_EQ(image[block] >> 8, BlockCrc(image, block)) << "CRC in the high byte";
  EXPECT_EQ(image[block + 1] & 0x0700, 0x0200) << "pass-through mode 010b";
}

TEST(GigabitNvmImage, ThePartNumberInBothForms) {
  auto text = sim::BuildGigabitNvmImage(Content());
  ASSERT_EQ(text[0x08], 0xFAFAu) << "word 9 points to the block";
  const uint16_t pba = text[0x09];
  std::string read;
  for (uint16_t i = 1; i < text[pba]; ++i) {
    read += static_cast<char>(text[pba + i] >> 8);
    read += static_cast<char>(text[pba + i] & 0xFF);
  }
  EXPECT_EQ(read, "G61347-001");

  sim::GigabitNvmContent numeric = Content();
  numeric.numeric_part_number = true;
  numeric.part_number = "12A456-07F";
  auto image = sim::BuildGigabitNvmImage(numeric);
  EXPECT_EQ(image[0x08], 0x12A4u);
  EXPECT_EQ(image[0x09], 0x567Fu);
  EXPECT_EQ(Sum(image, 0, 0x40), 0xBABA);

  numeric.part_number = "G61347-001";
  EXPECT_THROW(sim::BuildGigabitNvmImage(numeric), std::invalid_argument);
}

TEST(GigabitNvmImage, TheThermalBlockListsTheExternalSensors) {
  sim::GigabitNvmContent c = Content();
  c.sensors = {{0, 2, 95}, {1, 3, 90}, {2, 0, 0}};
  c.sensor_delta = 7;
  auto image = sim::BuildGigabitNvmImage(c);
  const uint16_t p = image[0x3E];
  ASSERT_NE(p, 0xFFFFu);
  EXPECT_EQ(image[p] & 0x7, 3u) << "sensor count";
  EXPECT_EQ((image[p] >> 3) & 0x7, 0u) << "chip type";
  EXPECT_EQ((image[p] >> 6) & 0x1F, 7u) << "delta";
  EXPECT_EQ(image[p + 1], 95 | 0 << 8 | 2 << 10);
  EXPECT_EQ(image[p + 2], 90 | 1 << 8 | 3 << 10);
  EXPECT_EQ(image[p + 3], 2 << 8) << "a word of a sensor that is not fitted";
  c.sensors = {{4, 1, 90}};
  EXPECT_THROW(sim::BuildGigabitNvmImage(c), std::invalid_argument);
}

TEST(GigabitNvmImage, VitalProductDataParseWithNameSerialAndValidChecksum) {
  auto v = VpdBytes(sim::BuildGigabitNvmImage(Content()));
  ASSERT_EQ(v[0], 0x82);
  const size_t name_length = v[1] | v[2] << 8;
  EXPECT_EQ(std::string(v.begin() + 3, v.begin() + 3 + name_length), "Test Gigabit Adapter");
  const size_t o = 3 + name_length;
  ASSERT_EQ(v[o], 0x90);
  const size_t end = o + 3 + (v[o + 1] | v[o + 2] << 8);
  std::map<std::string, std::string> keys;
  size_t rv = 0;
  for (size_t k = o + 3; k < end;) {
    const std::string key(v.begin() + k, v.begin() + k + 2);
    const size_t n = v[k + 2];
    keys[key] = std::string(v.begin() + k + 3, v.begin() + k + 3 + n);
    if (key == "RV") rv = k + 3;
    k += 3 + n;
  }
  EXPECT_EQ(keys["SN"], "SN12345678");
  EXPECT_EQ(keys["PN"], "G61347-001");
  ASSERT_NE(rv, 0u);
  uint8_t sum = 0;
  for (size_t i = 0; i <= rv; ++i) sum = static_cast<uint8_t>(sum + v[i]);
  EXPECT_EQ(sum, 0) << "bytes up to the checksum byte sum to zero";
  EXPECT_EQ(v[end], 0x78) << "end tag";
}

TEST(GigabitNvmImage, SerialDefaultsToThePortAddress) {
  sim::GigabitNvmContent c = Content();
  c.serial.clear();
  auto v = VpdBytes(sim::BuildGigabitNvmImage(c));
  const std::string all(v.begin(), v.end());
  EXPECT_NE(all.find("SN\x0A"
                     "004FB40000"),
            std::string::npos);
}

TEST(GigabitInvm, WordRecordsForTheAddressAndTheVersionInDoubleWord61) {
  sim::GigabitInvmContent c;
  c.mac = {0x02, 0x00, 0x4F, 0xB4, 0x00, 0x07};
  c.words = {{0x0A, 0x202F}};
  c.major = 0x12;
  c.minor = 3;
  c.image_type = 5;
  auto invm = sim::BuildGigabitInvm(c);
  ASSERT_EQ(invm.size(), 64u);
  // Type 1 records: bits 9-15 the word, bits 16-31 the value.
  EXPECT_EQ(invm[0], 0x0002u << 16 | 0 << 9 | 1);
  EXPECT_EQ(invm[1], 0xB44Fu << 16 | 1 << 9 | 1);
  EXPECT_EQ(invm[2], 0x0700u << 16 | 2 << 9 | 1);
  EXPECT_EQ(invm[3], 0x202Fu << 16 | 0x0A << 9 | 1);
  EXPECT_EQ(invm[4], 0u) << "an empty record ends the list";
  // Version slot one (bits 3-12: major in bits 4-9, minor in 0-3), image type in bits 23-28.
  EXPECT_EQ((invm[61] >> 3) & 0x3FF, (0x12u << 4) | 3);
  EXPECT_EQ((invm[61] >> 13) & 0x3FF, 0u) << "slot two empty";
  EXPECT_EQ((invm[61] >> 23) & 0x3F, 5u);
  EXPECT_EQ(invm[61] & 0x3, 0u) << "not in use by a record";
}

}  // namespace
