// The T106 class of the 10 GbE NIC model: its image and checksum rule, the 256K register set,
// and the firmware stand-in's NVM commands (read words into the data registers, write a word,
// commit) and receive disable. Offsets, codes and bits are the controller's, written out here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hw/models/tenge_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"
#include "tenge_model_rig.h"

namespace {

constexpr uint32_t kT106HiData = 0x15800, kT106HiControl = 0x15F00, kT106ReadData = 0x1580C;

class TengeT106Model : public TengeModelRig {
 protected:
  void SetUp() override { OpenMachine("tg106", TengeCardDescription(0x1563)); }
  // One command of four dwords; the answer's status byte.
  uint8_t Command(std::vector<uint32_t> dwords) {
    for (size_t i = 0; i < dwords.size(); ++i)
      Write(kT106HiData + 4 * static_cast<uint32_t>(i), dwords[i]);
    Write(kT106HiControl, 0x3);
    for (int n = 0; n < 10; ++n)
      if ((Read(kT106HiControl) & 0x2) == 0) break;
    EXPECT_EQ(Read(kT106HiControl) & 0x4, 0x4u) << "status valid";
    return static_cast<uint8_t>(Read(kT106HiData) >> 16);
  }
  static uint32_t Be32(uint32_t v) { return __builtin_bswap32(v); }
};

TEST_F(TengeT106Model, ImageSealedByTheT106RuleAndA256KRegisterSet) {
  sim::NvmImageFile& nvm = f0_->Card().Nvm();
  std::vector<uint16_t> image(nvm.Words());
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = nvm.Read(i);
  EXPECT_EQ(image.size(), 2048u);
  EXPECT_EQ(sim::TengeNvmChecksum(image, sim::TengeGeneration::kT106), image[0x3F]);
  // Word 6 names a fixed module of 36 words whatever its first word says.
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x42; ++i)
    if (i != 0x3F) sum = static_cast<uint16_t>(sum + image[i]);
  for (uint32_t i = 0; i < 36; ++i) sum = static_cast<uint16_t>(sum + image[image[6] + i]);
  for (uint32_t w : {0x09u, 0x0Au})
    for (uint32_t i = 1; i <= image[image[w]]; ++i)
      sum = static_cast<uint16_t>(sum + image[image[w] + i]);
  for (uint32_t w = 2; w <= 0x0E; ++w) {
    if (w == 4 || w == 5 || w == 6 || w == 9 || w == 0x0A) continue;
    const uint16_t p = image[w];
    if (p == 0 || p == 0xFFFF || p >= image.size()) continue;
    for (uint32_t i = 1; i <= image[p] && image[p] != 0xFFFF; ++i)
      sum = static_cast<uint16_t>(sum + image[p + i]);
  }
  EXPECT_EQ(static_cast<uint16_t>(sum + image[0x3F]), 0xBABA);
  EXPECT_EQ(f0_->Registers().Size(), 0x40000u);
}

TEST_F(TengeT106Model, FirmwareReadsWritesAndCommitsNvmWords) {
  sim::NvmImageFile& nvm = f0_->Card().Nvm();
  // Read 3 words from word 0x2D: byte address 0x5A, byte count 6.
  EXPECT_EQ(Command({0xFF060031, Be32(0x5A), 0x0600, 0}), 1);
  EXPECT_EQ(Read(kT106ReadData), uint32_t{nvm.Read(0x2D)} | uint32_t{nvm.Read(0x2E)} << 16);
  EXPECT_EQ(Read(kT106ReadData + 4) & 0xFFFF, nvm.Read(0x2F));
  // Write word 0x30.
  EXPECT_EQ(Command({0xFF0A0033, Be32(0x60), 0x0200, 0xBEEF}), 1);
  EXPECT_EQ(nvm.Read(0x30), 0xBEEF);
  // Commit.
  EXPECT_EQ(f0_->NvmCommits(), 0u);
  EXPECT_EQ(Command({0xFF000036}), 1);
  EXPECT_EQ(f0_->NvmCommits(), 1u);
  // Refused: an odd byte address, more than 512 words, words past the NVM.
  EXPECT_EQ(Command({0xFF060031, Be32(0x5B), 0x0200, 0}), 2);
  EXPECT_EQ(Command({0xFF060031, Be32(0), 0x0204, 0}), 2);  // 0x402 bytes
  EXPECT_EQ(Command({0xFF060031, Be32(2 * 2047), 0x0400, 0}), 2);
  EXPECT_EQ(Command({0xFF0A0033, Be32(2 * 2048), 0x0200, 1}), 2);
  // Receive disable turns the receiver off.
  Write(0x3000, 1);
  EXPECT_EQ(Command({0xFF0001DE, 0}), 1);
  EXPECT_EQ(Read(0x3000) & 1, 0u);
}

}  // namespace
