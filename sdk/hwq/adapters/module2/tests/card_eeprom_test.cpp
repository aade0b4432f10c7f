// The PCI-X card's Microwire EEPROM through the family and its shared code: word writes with the
// enable and disable commands around them, the checksum word, image writes, the 64-word cache
// with its signature, and the MAC address from the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "../vandu_module.h"
#include "pcix_card_rig.h"

namespace {

using namespace pcixcard;

// TouchedTheLines looks for this offset in the register log, so a logged access here is the tests'
// sign that the part itself was used and not the cache.
constexpr uint32_t kEecd = 0x18;

// The cast drops the carry after each addition, so the sum runs modulo 0x10000: 0xFFFF + 0x0002
// gives 0x0001. The tests pass it all 64 words, the checksum word included, and compare the result
// with 0xBABA.
uint16_t Sum(const std::vector<uint16_t>& words) {
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  return sum;
}

// Keeps the order of the commands and drops their addresses and data, so a comparison checks the
// whole sequence, extra commands included. Clear the command list right before the step under
// test.
std::vector<unsigned> Opcodes(sim::SerialEeprom& part) {
  std::vector<unsigned> opcodes;
  for (const sim::SerialEepromCommand& c : part.Commands()) opcodes.push_back(c.opcode);
  return opcodes;
}

// Compares offsets only, so a read counts as much as a write. It scans the whole log: without
// ClearLog before the step, an access from an earlier step gives a false hit.
bool TouchedTheLines(sim::RegisterFile& registers) {
  for (const sim::RegisterAccess& a : registers.Log())
    if (a.offset == kEecd) return true;
  return false;
}

TEST_F(PcixTest, AWordWriteEnablesWritesTheWordAndDisablesAgain) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // Commands issued during the open would otherwise stand ahead of the three expected below.
  Card().Eeprom().ClearCommands();
  ASSERT_EQ(HwqWriteEeprom16(handle, 20, 0xBEEF), HWQ_SUCCESS);
  EXPECT_EQ(Eeprom()[20], 0xBEEF);
  // Erase/write enable (0x13), write (0x5), erase/write disable (0x10).
  EXPECT_EQ(Opcodes(Card().Eeprom()), (std::vector<unsigned>{0x13, 0x5, 0x10}));
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 20, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
}

TEST_F(PcixTest, APartThatNeverSignalsReadyStillGetsItsWriteDisable) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // The part stays busy however often it is polled. The write still returns success, so that
  // status does not prove that the part reported ready.
  Card().Eeprom().SetBusyStatusReads(sim::SerialEeprom::kNeverReady);
  Card().Eeprom().ClearCommands();
  EXPECT_EQ(HwqWriteEeprom16(handle, 21, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Opcodes(Card().Eeprom()), (std::vector<unsigned>{0x13, 0x5, 0x10}));
}

// After a word write the part's ready line is read up to 200 times, with a 50 us wait after
// each busy read: a part ready on read 200 ends the wait one wait sooner than a part ready on
// read 201, and one ready later still costs no more waits: the wait gave up.
TEST_F(PcixTest, TheWriteCycleIsPolled200Times) {
  std::map<uint32_t, size_t> waits;  // by the read the part is ready on
  // A part ready on read n has been busy n - 1 times, which makes 198, 199 and 200 waits for the
  // first three values. 202 stays at 200 waits because the polling has ended.
  for (uint32_t ready_on : {199u, 200u, 201u, 202u}) {
    CardOptions options;
    options.complete_after = "eeprom " + std::to_string(ready_on);
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    hwqtest::Driver().ClearRequests();
    ASSERT_EQ(HwqWriteEeprom16(handle, 22, 0x5AA5), HWQ_SUCCESS);
    EXPECT_EQ(Eeprom()[22], 0x5AA5);
    const std::vector<uint32_t> delays = hwqtest::Driver().DelaysUs();
    // Only differences between the runs are compared, so other 50 us delays of the same write
    // cancel out as long as each run has the same number of them.
    waits[ready_on] = static_cast<size_t>(std::count(delays.begin(), delays.end(), 50u));
  }
  EXPECT_EQ(waits[200], waits[199] + 1);
  EXPECT_EQ(waits[201], waits[200] + 1) << "200 reads, each followed by a wait";
  EXPECT_EQ(waits[202], waits[201]) << "no read after the 200th";
}

TEST_F(PcixTest, UpdatingTheChecksumMakesTheWordsSumToBaba) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // With false the checksum word is left as it was, so the sum is off by the change to word 40 and
  // the update has something to correct.
  PokeEeprom(40, 0x4321, false);
  EXPECT_NE(Sum(Eeprom()), 0xBABA);
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Sum(Eeprom()), 0xBABA);
  EXPECT_TRUE(brask_eeprom_checksum_ok(VanduHw(handle)));
}

TEST_F(PcixTest, AnImageWriteWithoutMacWordsKeepsTheAddress) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> before = Eeprom();
  std::vector<uint16_t> image(64, 0x1111);
  // 0x1111 has 00 in bits 14-15 and would be an invalid cache signature; 0x4000 puts 01 there.
  image[10] = 0x4000;
  // The 0 leaves the MAC words out of the write, and the null pointer means there is no previous
  // image to compare with.
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 64, 0, nullptr), HWQ_SUCCESS);
  const std::vector<uint16_t> after = Eeprom();
  for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(after[w], before[w]) << w;
  // Stops before word 63: the image's 0x1111 there is replaced by a computed checksum, which the
  // sum below checks instead.
  for (uint32_t w = 3; w < 63; ++w) EXPECT_EQ(after[w], image[w]) << w;
  EXPECT_EQ(Sum(after), 0xBABA);
  // Goes straight to the slot, so the answer to a null image is the family's own.
  EXPECT_EQ(handle->Operations.WriteEepromImage(handle, nullptr, 64, 0, nullptr),
            HWQ_EEPROM_BAD_IMAGE);
}

TEST_F(PcixTest, AnImageEqualToThePreviousWritesNoWordButTheChecksum) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image = Eeprom();
  image[63] = 0;  // the checksum word is the family's to set
  std::vector<uint16_t> previous = image;
  // Zeroes the checksum word in the part behind the adapter's back, so the sum at the end depends
  // on the image write storing word 63 again.
  Card().Nvm().Write(63, 0);
  Card().Eeprom().ClearCommands();
  // The 1 includes the MAC words this time; they equal the previous image too, so they are skipped
  // like the rest.
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 64, 1, previous.data()), HWQ_SUCCESS);
  std::vector<unsigned> writes;
  for (const sim::SerialEepromCommand& c : Card().Eeprom().Commands())
    if (c.opcode == 0x5) writes.push_back(c.address);
  EXPECT_EQ(writes, std::vector<unsigned>{63}) << "only the checksum word is written";
  EXPECT_EQ(Sum(Eeprom()), 0xBABA);
}

// The cache counts as valid by bits 14-15 of its word 10 alone.
TEST_F(PcixTest, TheCacheSignatureDecidesWhetherThePartIsRead) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  brask_hw* hw = VanduHw(handle);
  struct Case {
    uint16_t word10;
    bool reads;
  };
  // Bits 14-15 are 1 for 0x4000 and 0x7FFF, 0 for 0x0000, 2 for 0x8000 and 3 for 0xC000. Only 1 is
  // valid; 0x7FFF shows that the lower 14 bits do not matter.
  for (const Case c : {Case{0x4000, false}, Case{0x7FFF, false}, Case{0x0000, true},
                       Case{0x8000, true}, Case{0xC000, true}}) {
    // A marker that exists only in the cache: getting 0x7777 back means the word came from there.
    // It is planted again on each pass because a refill overwrites it.
    hw->eeprom[3] = 0x7777;
    hw->eeprom[10] = c.word10;
    Card().Registers().ClearLog();
    Card().Registers().EnableLog(true);
    const uint16_t word3 = brask_get_cable_plant(hw);
    Card().Registers().EnableLog(false);
    EXPECT_EQ(TouchedTheLines(Card().Registers()), c.reads) << std::hex << c.word10;
    EXPECT_EQ(word3, c.reads ? Eeprom()[3] : 0x7777) << std::hex << c.word10;
  }
  // The last case read the part, so its accesses must leave the log before the next check. Index
  // 64 is one past the end and must give 0 without starting a fill.
  Card().Registers().ClearLog();
  Card().Registers().EnableLog(true);
  EXPECT_EQ(brask_cached_eeprom_word(hw, 64), 0);
  EXPECT_FALSE(TouchedTheLines(Card().Registers()));
  Card().Registers().EnableLog(false);
}

TEST_F(PcixTest, AWordWriteInvalidatesTheCache) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  brask_hw* hw = VanduHw(handle);
  ASSERT_TRUE(brask_eeprom_cache_valid(hw));
  ASSERT_EQ(HwqWriteEeprom16(handle, 14, 0x0ABC), HWQ_SUCCESS);
  // Zero puts 00 in the signature bits, which is how the write marks the cache invalid; the other
  // words need no clearing.
  EXPECT_EQ(hw->eeprom[10], 0);
  Card().Eeprom().ClearCommands();
  (void)brask_get_vendor_word(hw);
  EXPECT_EQ(Card().Eeprom().Commands().size(), 64u) << "the next reader reads all 64 words";
  EXPECT_EQ(hw->eeprom[14], 0x0ABC);
}

TEST_F(PcixTest, ASignatureOtherThan01FailsTheFillButKeepsTheWordsAsRead) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // The checksum stays good here, so the fill fails on the signature alone: 0x8000 has 10 in bits
  // 14-15. Poking after the open leaves the bad word for the explicit fill below to find.
  PokeEeprom(10, 0x8000);
  brask_hw* hw = VanduHw(handle);
  EXPECT_FALSE(brask_get_eeprom_data(hw));
  EXPECT_TRUE(hwqtest::Printed("brask_get_eeprom_data: brask_ee: Signature invalid."));
  EXPECT_EQ(hw->eeprom[10], 0x8000);
  uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
  // The status is success although no address was delivered, so a caller can tell only by
  // presetting the buffer, as the nines do here.
  ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
  EXPECT_EQ(mac[0], 9) << "an invalid cache leaves the output untouched";
  EXPECT_EQ(brask_get_pba_number(hw), 0u);
}

TEST_F(PcixTest, ABadChecksumClearsTheSignatureWordOfTheCache) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  PokeEeprom(30, 0x0101, false);
  brask_hw* hw = VanduHw(handle);
  EXPECT_FALSE(brask_get_eeprom_data(hw));
  EXPECT_TRUE(hwqtest::Printed("brask_get_eeprom_data: brask_ee: Checksum invalid."));
  // Unlike a bad signature, which stays in the cache as read, a bad checksum has word 10 zeroed:
  // the signature read from the part was good and would otherwise make the cache count as valid.
  EXPECT_EQ(hw->eeprom[10], 0);
}

TEST_F(PcixTest, TheMacAddressAndTheFieldReadersComeFromTheCache) {
  UseCard();
  // The words are poked before the open so that the cache filled afterwards holds them.
  PokeEeprom(8, 0x5678);
  PokeEeprom(9, 0x1234);
  PokeEeprom(34, 0xA55A);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(handle, mac), HWQ_SUCCESS);
  const uint8_t expected[6] = {0x02, 0x00, 0x4F, 0xB0, 0x00, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(expected, expected + 6));
  brask_hw* hw = VanduHw(handle);
  // Word 9 is the upper half and word 8 the lower: 0x1234 << 16 | 0x5678.
  EXPECT_EQ(brask_get_pba_number(hw), 0x12345678u);
  // Both management bytes come from word 34, 0xA55A: 0x5A is its low byte and 0xA5 its high byte.
  EXPECT_EQ(brask_get_management_low_byte(hw), 0x5A);
  EXPECT_EQ(brask_get_management_high_byte(hw), 0xA5);
  EXPECT_EQ(brask_get_device_id(hw), 0x1A48);
  EXPECT_EQ(HwqReadAdapterMacAddress(handle, nullptr), HWQ_INVALID_PARAMETER);
}

}  // namespace
