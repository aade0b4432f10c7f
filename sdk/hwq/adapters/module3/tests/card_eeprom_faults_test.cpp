// Faults of the EEPROM module, on cards of the NIC model: the trial write of the EEPROM detection
// leaves no trace, image writes report their first failed write while still bringing the
// checksums up to date, and texts are written within their documented sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

constexpr uint16_t kChecksumWord = 0x3F;

// A T102 whose checksum does not verify in either address width is detected by trial writes of
// 0xA5A5 to the last word; on the thermal road that happens at the first VPD read. Here the part
// takes 8 address bits, so the 16-bit trial fails (its frame lands where the part's own width
// puts it) and the 8-bit one works. The trial pattern stays nowhere.
TEST_F(CardTest, EepromDetectionLeavesNoTrialPatternBehind) {
  UseCard(0x10FB);
  Function().Card().Eeprom().SetAddressBits(8);
  sim::NvmImageFile& nvm = Function().Card().Nvm();
  nvm.Write(kChecksumWord, static_cast<uint16_t>(nvm.Read(kChecksumWord) ^ 0x0101));
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  hwqtest::ClearDebugLines();
  uint16_t value = 0;
  (void)HwqReadEeprom16(handle, 0x2F, &value);
  EXPECT_TRUE(hwqtest::Printed("Current settings do not work"));
  EXPECT_TRUE(hwqtest::Printed("Manually detected working 8 bit addressing mode."));
  const std::vector<uint16_t> after = Nvm();
  for (uint32_t word = 0; word < after.size(); ++word)
    EXPECT_NE(after[word], 0xA5A5) << "the trial pattern stayed in word " << word;
}

// Image writes whose word writes fail: the result is the first failure, not the checksum
// update's, and the checksum update still runs.
int g_bufferWrites = 0, g_wordWrites = 0;
HWQ_STATUS FailingBufferWrite(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t*) {
  ++g_bufferWrites;
  return HWQ_EEPROM_WRITE_FAILED;
}
HWQ_STATUS FailingWordWrite(HWQ_ADAPTER_HANDLE, uint32_t, uint16_t) {
  ++g_wordWrites;
  return HWQ_EEPROM_WRITE_FAILED;
}

TEST_F(CardTest, ImageWritesReportTheirFirstFailedWrite) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> before = Nvm();
  std::vector<uint16_t> image(before.begin(), before.begin() + 0x40);
  image[0x30] = 0x1234;
  handle->Operations.WriteEepromBuffer16 = FailingBufferWrite;
  handle->Operations.WriteEeprom16 = FailingWordWrite;
  g_bufferWrites = g_wordWrites = 0;
  hwqtest::ClearDebugLines();
  EXPECT_EQ(HwqWriteEepromImage(handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                before.data()),
            HWQ_EEPROM_WRITE_FAILED);
  EXPECT_EQ(g_bufferWrites, 1);
  EXPECT_EQ(hwqtest::TimesPrinted("Writing EEPOM word failed, terminating the loop."), 1);
  EXPECT_TRUE(hwqtest::Printed("Entering _HwqTarvoUpdateEepromChecksum"));
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

// Texts without a capacity argument are written within their documented minimum sizes.
TEST_F(CardTest, TextsStayWithinTheirDocumentedSizes) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  char text[64];
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(HwqGetNvmVersionString(handle, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "2.05.0");
  EXPECT_EQ(text[10], 'x');
  // The longest NVM version text fits ten characters with its terminator.
  Function().Card().Nvm().Write(0x18, 0xFFFF);
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(HwqGetNvmVersionString(handle, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "f.ff.f");
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE t102 = OpenOk();
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(HwqGetNvmVersionString(t102, text), HWQ_SUCCESS);
  EXPECT_EQ(std::strlen(text), 9u);  // "%04x.%04x"
  EXPECT_EQ(text[10], 'x');
}

}  // namespace
