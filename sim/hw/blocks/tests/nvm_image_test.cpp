// NVM images: the pieces an image is built from and the image file that every process maps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/hw/blocks/nvm_image.h"

namespace {

TEST(NvmImage, TextBytesAndChecksummedBlocks) {
  // All ones to start with, so that the 0xFF padding and the untouched words can be told from
  // written zeros.
  std::vector<uint16_t> image(16, 0xFFFF);
  sim::PutNvmText(image, 0, "ABC");
  EXPECT_EQ(image[0], 0x4142u) << "first character in the high byte";
  EXPECT_EQ(image[1], 0x4300u) << "an odd last character is paired with 0";
  sim::PutNvmBytes(image, 4, {0x11, 0x22, 0x33});
  EXPECT_EQ(image[4], 0x2211u) << "bytes in little-endian words";
  EXPECT_EQ(image[5], 0xFF33u) << "an odd last byte is paired with 0xFF";
  // The block is words 8 to 15 and the checksum goes into its word 7, counted from the start of
  // the block. The seven other words are 0xFFFF and sum to -7 modulo 65536, so word 15 becomes
  // 0xBAC1.
  sim::SetNvmBlockChecksum(image, 8, 8, 7, 0xBABA);
  EXPECT_EQ(sim::NvmBlockSum(image, 8, 8), 0xBABAu);
  // Only words 2 and 3 of the four exist, each 1, so the sum over the eight asked for is 2.
  EXPECT_EQ(sim::NvmBlockSum(std::vector<uint16_t>(4, 1), 2, 8), 2u)
      << "words past the end count 0";
}

TEST(NvmImage, VitalProductDataHaveTheirTagsAndAZeroSum) {
  std::vector<uint8_t> v = sim::BuildVitalProductData("Card", {{"PN", "12"}, {"SN", "X"}});
  // Lengths are stored low byte first. The 13 counts the keyword fields, each with a three-byte
  // header: PN 3 + 2, SN 3 + 1, and RV 3 + 1 with its checksum byte.
  const std::vector<uint8_t> head = {0x82, 4, 0,   'C', 'a', 'r', 'd', 0x90, 13,  0,   'P',
                                     'N',  2, '1', '2', 'S', 'N', 1,   'X',  'R', 'V', 1};
  // The two further bytes are the checksum and the end tag, which the sum below leaves out.
  ASSERT_EQ(v.size(), head.size() + 2);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), v.begin()));
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) sum = static_cast<uint8_t>(sum + v[i]);
  EXPECT_EQ(sum, 0) << "bytes up to the checksum byte sum to zero";
  EXPECT_EQ(v.back(), 0x78) << "end tag";
}

TEST(NvmImageFile, AnImageOfAnotherSizeIsReportedAndLeftAlone) {
  // The process id keeps test runs at the same time out of each other's directory.
  std::string dir =
      (std::filesystem::temp_directory_path() / ("nvm-size-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = dir + "/card.nvm";
  {
    // The inner scope closes the stream, so the five bytes are in the file before the image is
    // opened.
    std::ofstream out(path, std::ios::binary);
    out << "short";
  }
  try {
    // 64 words need 128 bytes, so five cannot match.
    sim::NvmImageFile image(path, std::vector<uint16_t>(64, 0xFFFF), "test card");
    ADD_FAILURE() << "a short image was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("test card: the NVM image"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("has 5 bytes"), std::string::npos) << e.what();
  }
  EXPECT_EQ(std::filesystem::file_size(path), 5u);
  std::filesystem::remove_all(dir);
}

TEST(NvmImageFile, TwoMappingsOfOneFileShareTheirWords) {
  std::string dir =
      (std::filesystem::temp_directory_path() / ("nvm-share-" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove_all(dir);
  // The state directory is not created here; opening the image has to do that.
  std::string path = dir + "/state/card.nvm";
  std::vector<uint16_t> initial(32, 0x1234);
  sim::NvmImageFile first(path, initial, "test card");
  initial[0] = 0x9999;  // a second opening keeps the file's words, not its own initial ones
  sim::NvmImageFile second(path, initial, "test card");
  EXPECT_EQ(second.Read(0), 0x1234u);
  // Neither object is reopened or flushed in between: the write must be visible through the second
  // mapping at once.
  first.Write(3, 0xBEEF);
  EXPECT_EQ(second.Read(3), 0xBEEFu);
  EXPECT_EQ(second.Read(32), 0xFFFFu) << "beyond the image";
  second.Write(40, 0);  // ignored
  EXPECT_EQ(first.Words(), 32u);
  std::filesystem::remove_all(dir);
}

}  // namespace
