// The mailbox CRC: its table, the header check, and agreement with an independent CRC-16
// implementation (python3-crcmod, reflected polynomial 0x5935) over random word runs and seeds,
// recorded by crc_vectors.py at build time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../shared/pelst_api.h"

namespace {

TEST(SwitchCrcTest, TableEntriesOfTheReflectedPolynomial) {
  // A half whose low byte is 0 and high byte b, from a zero seed, comes out as table entry b.
  const uint32_t w1 = 1u << 8, w128 = 128u << 8, w255 = 255u << 8;
  EXPECT_EQ(pelst_crc16(&w1, 0, 1), 0x7956);
  EXPECT_EQ(pelst_crc16(&w128, 0, 1), 0xAC9A);
  EXPECT_EQ(pelst_crc16(&w255, 0, 1), 0x28CD);
}

TEST(SwitchCrcTest, HeaderWithItsCrcChecksToZero) {
  const uint16_t seed = 0x1234;
  uint32_t header = 0x0000053D;
  const uint16_t crc = pelst_crc16(&header, seed, 1);
  header |= uint32_t{crc} << 16;
  EXPECT_EQ(pelst_crc16(&header, seed, 1), 0);
  header ^= 0x00010000;
  EXPECT_NE(pelst_crc16(&header, seed, 1), 0);
}

TEST(SwitchCrcTest, AgreesWithCrcmod) {
  std::ifstream file(SWITCH_CRC_VECTORS);
  ASSERT_TRUE(file) << "vectors from crc_vectors.py at " << SWITCH_CRC_VECTORS;
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    uint32_t seed = 0, halves = 0, expected = 0, count = 0;
    in >> std::hex >> seed >> halves >> expected >> count;
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words) in >> std::hex >> w;
    ASSERT_TRUE(in) << line;
    EXPECT_EQ(pelst_crc16(words.data(), static_cast<uint16_t>(seed), halves), expected) << line;
    ++checked;
  }
  EXPECT_GE(checked, 100);
}

}  // namespace
