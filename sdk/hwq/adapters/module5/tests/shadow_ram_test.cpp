// The shadow RAM as the adapter's EEPROM: its size from the size exponent, the two read paths
// (control register on Q102, admin-queue reads on Q104, split at 2048-word sectors), ownership
// refused by the firmware, the checksum on every size, and the tracking id and version text.
#include <gtest/gtest.h>

#include <string>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// Each test builds a simulated card with UseCard, opens it with OpenOk and calls the HWQ functions
// on the handle, then compares the answers with the card's registers, its command log and its
// shadow RAM image. Card options and poked registers are set before the open, since the open
// already reads the card. The command and register logs are cleared or switched on after it, so
// that they hold only the traffic of the call being checked. NvmReads, OffsetOf and LengthOf take
// the logged admin-queue reads apart.
constexpr uint32_t kSrctl = 0xB6110;

// Copies the commands out of the log, in the order sent, so that the result survives a later
// ClearCommands.
std::vector<sim::FortygeCommand> NvmReads(sim::FortygeFunction& function) {
  std::vector<sim::FortygeCommand> reads;
  for (const auto& c : function.Commands())
    if (c.opcode == 0x0701) reads.push_back(c);
  return reads;
}
// The length is in bytes, low byte first: a read of 2047 words carries FE 0F, which is 0x0FFE or
// 4094.
uint16_t LengthOf(const sim::FortygeCommand& c) {
  return static_cast<uint16_t>(c.params[2] | c.params[3] << 8);
}
// The offset is in bytes too, so word 2048 appears as 4096. The top byte is widened to unsigned
// before the shift, because 0x80 or more shifted by 24 would not fit a signed int.
uint32_t OffsetOf(const sim::FortygeCommand& c) {
  return c.params[4] | c.params[5] << 8 | c.params[6] << 16 |
         static_cast<uint32_t>(c.params[7]) << 24;
}

// Sizes 512 x 2^n; every size's checksum validates (the last sector read takes only the words
// the shadow RAM has), the last word reads and the word at the size is refused.
TEST_F(CardTest, EverySizeReadsToItsLastWordAndValidates) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    // As 512 x 2^n these are exponents 0, 1, 2 and 6: below one 2048-word sector, exactly one, and
    // sixteen of them.
    for (uint32_t words : {512u, 1024u, 2048u, 32768u}) {
      CardOptions options;
      options.sr_words = std::to_string(words);
      UseCard(device, options);
      HWQ_ADAPTER_HANDLE handle = OpenOk();
      uint32_t size = 0;
      ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
      EXPECT_EQ(size, words);
      uint16_t value = 0;
      ASSERT_EQ(HwqReadEeprom16(handle, words - 1, &value), HWQ_SUCCESS) << words;
      // Logged only around the refused read, so an empty log means that the offset was rejected
      // without touching a register.
      Function().Registers().EnableLog(true);
      EXPECT_EQ(HwqReadEeprom16(handle, words, &value), HWQ_INVALID_PARAMETER);
      EXPECT_TRUE(Function().Registers().Log().empty()) << "an offset beyond the size is sent";
      Function().Registers().EnableLog(false);
      EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS) << device << " " << words;
      uint16_t checksum = 0;
      ASSERT_EQ(HwqCalculateEepromSwChecksum(handle, &checksum), HWQ_SUCCESS);
      // The calculated sum must equal the word stored at 0x3F, which ties the calculation to the
      // image and not just to the verify call.
      EXPECT_EQ(checksum, ShadowRam()[0x3F]);
      Release(handle);
    }
  }
}

// Size exponent 7 is 65,536 words, not 0.
TEST_F(CardTest, SizeExponentSevenIsSixtyFourKWords) {
  UseCard(0x1572);
  // The exponent sits in bits 7:5, and 512 << 7 is 65536, which a 16-bit size would cut to 0. Bit
  // 25 reports the NVM autoload as done. Poked before the open, so that the open sees it.
  Function().Registers().Poke(0xB6100, 7u << 5 | 1u | 1u << 25);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 65536u);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
}

TEST_F(CardTest, Q102ReadsThroughTheControlRegister) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Function().ClearCommands();
  Function().Registers().EnableLog(true);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2D, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x2B6C);
  // Without this flag the loop would pass when the register was never written.
  bool started = false;
  for (const auto& access : Function().Registers().Log())
    if (access.write && access.offset == kSrctl) {
      // The word offset goes in from bit 14 and bit 30 is set with it: 0x2D << 14 is 0xB4000, so
      // the value is 0x400B4000.
      EXPECT_EQ(access.value, (0x2Du << 14) | 0x40000000u);
      started = true;
    }
  EXPECT_TRUE(started);
  EXPECT_TRUE(NvmReads(Function()).empty());
}

TEST_F(CardTest, Q104ReadsThroughTheAdminQueueSplitAtSectors) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> image = ShadowRam();
  Function().ClearCommands();
  std::vector<uint16_t> words(4096);
  // Starting at word 1 puts the range off the sector grid: words 1 to 2047, 2048 to 4095, then
  // 4096 alone, which makes three commands of 2047, 2048 and 1 words.
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 1, 4096, words.data()), HWQ_SUCCESS);
  EXPECT_EQ(words, std::vector<uint16_t>(image.begin() + 1, image.begin() + 4097));
  const auto reads = NvmReads(Function());
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(OffsetOf(reads[0]), 2u);
  EXPECT_EQ(LengthOf(reads[0]), 2047 * 2);
  EXPECT_EQ(reads[0].params[0] & 1, 0);
  EXPECT_EQ(OffsetOf(reads[1]), 2048u * 2);
  EXPECT_EQ(LengthOf(reads[1]), 2048 * 2);
  EXPECT_EQ(OffsetOf(reads[2]), 4096u * 2);
  EXPECT_EQ(LengthOf(reads[2]), 2);
  EXPECT_EQ(reads[2].params[0] & 1, 1) << "last command on the last chunk";
}

// The admin read's limits refuse before anything is sent.
TEST_F(CardTest, AdminReadLimits) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  dumra_hw* hw = DumraHw(handle);
  std::vector<uint16_t> words(2049);
  // These calls go below the public read, so the test takes the admin queue and then the NVM
  // itself, and gives them back in reverse order.
  ASSERT_EQ(_HwqDumraAcquireToolsAdminQ(handle), HWQ_SUCCESS);
  ASSERT_EQ(dumra_acquire_nvm(hw, 1), 0);
  Function().ClearCommands();
  EXPECT_EQ(dumra_read_nvm_aq(hw, 0, 2048, 2048, words.data(), true), 0) << "one whole sector";
  // Words 2049 to 4096 are no more than a sector's worth, but the last one lies beyond the
  // boundary at 4096.
  EXPECT_EQ(dumra_read_nvm_aq(hw, 0, 2049, 2048, words.data(), true), -1) << "two sectors";
  EXPECT_EQ(dumra_read_nvm_aq(hw, 0, 0, 2049, words.data(), true), -1) << "above 2048";
  EXPECT_EQ(dumra_read_nvm_aq(hw, 0, 32767, 2, words.data(), true), -1) << "past the size";
  // The first offset that needs more than 24 bits; the lower-level call refuses it with its own
  // code.
  EXPECT_EQ(dumra_aq_read_nvm(hw, 0, 0x1000000, 2, words.data(), true, nullptr), -5);
  // Of the five calls only the whole-sector read reached the queue.
  EXPECT_EQ(NvmReads(Function()).size(), 1u);
  dumra_release_nvm(hw);
  EXPECT_EQ(_HwqDumraReleaseToolsAdminQ(handle), HWQ_SUCCESS);
}

// The firmware answers busy with a time left: the request is repeated for 18 seconds, then the
// read fails and the deadline is cleared.
TEST_F(CardTest, RefusedOwnershipIsRetriedForEighteenSeconds) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Function().Card().SetOwnershipRefused(true, 500);
  Function().ClearCommands();
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_AQ_COMMAND_FAILED);
  size_t requests = 0;
  for (const auto& c : Function().Commands()) requests += c.opcode == 0x0008;
  // Bounds rather than an exact count: over 18 seconds they allow a pause of roughly 9.5 to 180 ms
  // between requests.
  EXPECT_GT(requests, 100u);
  EXPECT_LT(requests, 1900u);
  EXPECT_EQ(DumraHw(handle)->nvm.semaphore_deadline, 0u);
  EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u);
  Function().Card().SetOwnershipRefused(false);
  // The same handle reads again once the refusal is lifted, so the failed attempt must leave
  // nothing held.
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
}

TEST_F(CardTest, StuckControlRegisterFailsTheRead) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  Function().SetSrctlStuck(true);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_EEPROM_READ_FAILED);
  // The checksum call reports a failed read with the same status as a mismatch, not with the
  // read's own status.
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
  Function().SetSrctlStuck(false);
}

TEST_F(CardTest, ChecksumMismatchIsReported) {
  UseCard(0x1572);
  const uint8_t bytes[2] = {0x00, 0x00};
  // Word 0x3F is at byte 0x7E. Zeroing it gives a mismatch only as long as the image's real
  // checksum is not 0.
  Function().Card().WriteFlashBytes(0x3F * 2, bytes, 2);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_MNG_CHECKSUM_CALCULATION_FAILED);
}

TEST_F(CardTest, TrackingIdVersionTextAndModuleWords) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t id = 0;
  ASSERT_EQ(HwqReadETrackId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x80002B6Cu);
  char text[32] = {};
  ASSERT_EQ(HwqGetNvmVersionString(handle, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "6.01 MAP1.10");
  EXPECT_TRUE(HwqIsNvmModuleValid(handle, 0x4E));
  EXPECT_TRUE(HwqIsNvmModuleValid(handle, 0x03));
  EXPECT_FALSE(HwqIsNvmModuleValid(handle, 0x41));
  EXPECT_FALSE(HwqIsNvmModuleValid(handle, 0x02));
  // What the open read for the firmware.
  EXPECT_EQ(DumraHw(handle)->nvm_version, 0x6001);
  // The open keeps its own copy of the tracking id, which must agree with the one HwqReadETrackId
  // returned above.
  EXPECT_EQ(DumraHw(handle)->eetrack, 0x80002B6Cu);
  EXPECT_EQ(DumraHw(handle)->oem_version, 0x01000203u);
}

TEST_F(CardTest, WithoutTheEepromFlagTheShadowRamSlotsStayEmpty) {
  UseCard(0x1572);
  // With no open flags the read slot is missing and the public call answers for it, while
  // GetFlashMode is still filled in and can be called directly.
  HWQ_ADAPTER_HANDLE handle = OpenOk(0);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(handle->Operations.InitializeAdminQ, nullptr);
  EXPECT_EQ(handle->Operations.GetFlashMode(handle), 0u);
}

}  // namespace
