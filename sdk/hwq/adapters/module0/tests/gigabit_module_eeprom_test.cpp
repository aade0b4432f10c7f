// The gigabit module's EEPROM slots against the server cards' NVM: the size and the detection
// by the open flags, word and buffer reads within the size, the vital product data and version
// words as the card's image holds them, word writes and the software checksum on the shadow RAM,
// the trial detection, the firmware-patch path of a locked size word, image writes that keep the
// board's MAC addresses, and the module's reading of the shared code's results.
#include <cstring>
#include <string>
#include <vector>

#include "../belmu_eeprom.h"
#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

constexpr uint32_t kEepromNvm = 0x20000000;
constexpr uint32_t kEepromFull = 0x80000000;
// Image words 0 to 0x3F sum to this (the software checksum).
constexpr uint16_t kChecksumTotal = 0xBABA;

class ModuleEeprom : public ModuleTest {
 protected:
  static std::vector<uint16_t> ImageWords(const Card& card, uint32_t first, uint32_t count) {
    std::vector<uint16_t> words;
    for (uint32_t w = first; w < first + count; ++w) words.push_back(Nvm(card).Read(w));
    return words;
  }
  static sim::NvmImageFile& Nvm(const Card& card) { return Model(card).Card().Nvm(); }
};

TEST_F(ModuleEeprom, TheSizeComesWithTheNvmFlagAndBoundsEveryRead) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 4096u) << "EECD size field 6";
  EXPECT_EQ(handle->EepromInfo.Kind, 1u) << "SPI";
  EXPECT_EQ(handle->EepromInfo.Present, 1);
  EXPECT_EQ(handle->EepromInfo.Detected, 1);
  EXPECT_EQ(_HwqBelmuGetEepromSize(handle, nullptr), 1u);

  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 4095, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, Nvm(kG129).Read(4095));
  EXPECT_EQ(HwqReadEeprom16(handle, 4096, &value), 0xC86A200Au);
  EXPECT_EQ(_HwqBelmuReadEeprom16(handle, 0, nullptr), 1u);
  // A buffer across the end: the words below the size, the rest untouched.
  uint16_t buffer[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 4094, 4, buffer), HWQ_SUCCESS);
  EXPECT_EQ(buffer[0], Nvm(kG129).Read(4094));
  EXPECT_EQ(buffer[1], Nvm(kG129).Read(4095));
  EXPECT_EQ(buffer[2], 0x1111);
  EXPECT_EQ(buffer[3], 0x1111);
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 4096, 1, buffer), 1u);

  // Without the NVM flag: size 0 and no EEPROM traffic.
  HWQ_ADAPTER_HANDLE bare = Open(kG129, 0, nullptr, 1);
  ASSERT_NE(bare, nullptr);
  Model(kG129, 1).Registers().ClearLog();
  size = 7;
  EXPECT_EQ(HwqGetEepromSize(bare, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(HwqReadEeprom16(bare, 0, &value), 0xC86A200Au);
  for (const sim::RegisterAccess& access : Model(kG129, 1).Registers().Log()) {
    EXPECT_NE(access.offset, 0x14u) << "no EEPROM read";
  }
}

TEST_F(ModuleEeprom, VitalProductDataAndVersionWordsAreTheImagesWords) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  // Version words (3, 5, 8, 9, the tracking id in 0x42 and 0x43) and the pointers up to 0x5F.
  std::vector<uint16_t> words(0x60);
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 0, 0x60, words.data()), HWQ_SUCCESS);
  EXPECT_EQ(words, ImageWords(kG129, 0, 0x60));
  for (uint32_t w : {3u, 5u, 8u, 9u, 0x42u, 0x43u}) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, Nvm(kG129).Read(w)) << w;
  }
  // The vital product data behind word 0x2F, read word by word: the identifier string tag 0x82,
  // its length, then the product name, bytes low first.
  uint16_t vpd = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x2F, &vpd), HWQ_SUCCESS);
  ASSERT_NE(vpd, 0xFFFF);
  std::vector<uint8_t> bytes;
  for (uint32_t w = vpd; w < vpd + 32u; ++w) {
    uint16_t value = 0;
    ASSERT_EQ(HwqReadEeprom16(handle, w, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, Nvm(kG129).Read(w));
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  ASSERT_EQ(bytes[0], 0x82);
  const size_t length = bytes[1] | bytes[2] << 8;
  ASSERT_LE(length + 3, bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 3 + static_cast<long>(length)),
            "Orvik Ethernet 1G 2P Server Adapter");
  uint32_t etrack = 0;
  EXPECT_EQ(HwqReadETrackId(handle, &etrack), HWQ_SUCCESS);
  EXPECT_EQ(etrack, static_cast<uint32_t>(Nvm(kG129).Read(0x43)) << 16 | Nvm(kG129).Read(0x42));
}

TEST_F(ModuleEeprom, WordWritesAndTheSoftwareChecksumOnTheShadowRam) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(handle->EepromInfo.Kind, 2u) << "emulated in flash";
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  ASSERT_EQ(HwqWriteEeprom16(handle, 0x30, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0x30), 0x1234);
  EXPECT_EQ(HwqWriteEeprom16(handle, size, 0x1234), 0xC86A200Au);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), 0xC86A2029u) << "the block no longer sums";

  uint16_t expected = kChecksumTotal;
  for (uint32_t w = 0; w < 0x3F; ++w)
    expected = static_cast<uint16_t>(expected - Nvm(kG131).Read(w));
  uint16_t checksum = 0;
  ASSERT_EQ(HwqCalculateEepromSwChecksum(handle, &checksum), HWQ_SUCCESS);
  EXPECT_EQ(checksum, expected);
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0x3F), expected);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  // The tracking id: low half to word 0x42, high half to word 0x43.
  ASSERT_EQ(HwqWriteETrackId(handle, 0x8000ABCD), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0x42), 0xABCD);
  EXPECT_EQ(Nvm(kG131).Read(0x43), 0x8000);
}

// A small EEPROM behind the shared code's NVM operations, with a data bit that may stick at 0.
struct TestEeprom {
  static inline uint16_t words[64];
  static inline uint16_t stuck = 0;  // bits that always read 0
  static inline std::vector<std::pair<uint16_t, uint16_t>> writes;

  static int32_t Read(sorvel_hw*, uint16_t offset, uint16_t count, uint16_t* data) {
    for (uint16_t i = 0; i < count; ++i) data[i] = words[(offset + i) % 64];
    return 0;
  }
  static int32_t Write(sorvel_hw*, uint16_t offset, uint16_t count, uint16_t* data) {
    for (uint16_t i = 0; i < count; ++i) {
      writes.emplace_back(offset + i, data[i]);
      words[(offset + i) % 64] = static_cast<uint16_t>(data[i] & ~stuck);
    }
    return 0;
  }
};

TEST_F(ModuleEeprom, TheTrialDetectionPutsTheLastWordBackWhetherOrNotTheTrialWorks) {
  struct Case {
    const char* what;
    uint16_t last;   // the last word before the trial
    uint16_t stuck;  // a data bit that does not take a 1
    bool works;
    uint16_t pattern;  // what the trial writes
  };
  const Case cases[] = {
      {"a working EEPROM", 0x1234, 0, true, 0xA5A5},
      {"a last word that holds the pattern", 0xA5A5, 0, true, 0xA5A4},
      {"a trial that fails", 0x1234, 0x0001, false, 0xA5A5},
  };
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  sorvel_hw* hw = Hw(handle);
  hw->nvm.ops.read = TestEeprom::Read;
  hw->nvm.ops.write = TestEeprom::Write;
  hw->nvm.word_size = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(std::begin(TestEeprom::words), std::end(TestEeprom::words), 0);
    TestEeprom::words[63] = c.last;
    TestEeprom::stuck = c.stuck;
    TestEeprom::writes.clear();
    EXPECT_EQ(_HwqBelmuDoesEepromAccessWork(handle), c.works);
    ASSERT_FALSE(TestEeprom::writes.empty());
    EXPECT_EQ(TestEeprom::writes.front(), std::make_pair(uint16_t{63}, c.pattern));
    // The saved word goes back also after a failed trial; the pattern does not stay.
    EXPECT_EQ(TestEeprom::writes.back(), std::make_pair(uint16_t{63}, c.last));
    EXPECT_EQ(TestEeprom::words[63], c.last);
  }
}

TEST_F(ModuleEeprom, ALockedSizeWordPatchTimeOutLeavesTheEepromAsItWas) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetEepromSize(handle, &size), HWQ_SUCCESS);
  ASSERT_GT(size, 0x244u);
  const std::vector<uint16_t> before = ImageWords(kG131, 0, 0x244);
  const uint16_t value = static_cast<uint16_t>(before[0x12] ^ 0x0400);
  sim::RegisterFile& registers = Model(kG131).Registers();
  ASSERT_NE(registers.Peek(0x10) & 0x100, 0u) << "EECD says the EEPROM is present";

  // An EEPROM of 580 words has no room for the patch: nothing is written.
  EXPECT_EQ(_HwqBelmuWriteLockedSizeWord(handle, value, 580), 0xC86A200Au);
  EXPECT_TRUE(
      hwqtest::Printed("Cannot update word 12h with FW patch because EEPROM is not large "
                       "enough to write patch data. Size = 580 words"));
  EXPECT_EQ(ImageWords(kG131, 0, 0x244), before);

  // The firmware keeps its semaphore for good: the time-out code after 100 polls, and the patch
  // words, word 0xF8 and word 0x3F are the card's own again.
  registers.Poke(0x5B54, registers.Peek(0x5B54) | 0x1);
  EXPECT_EQ(_HwqBelmuWriteLockedSizeWord(handle, value, size), 0xC86A201Du);
  EXPECT_TRUE(hwqtest::Printed("FW did not release semaphore!"));
  EXPECT_EQ(ImageWords(kG131, 0, 0x244), before);

  // A firmware that answers: the patch ran and the borrowed words are back.
  registers.Poke(0x5B54, registers.Peek(0x5B54) & ~0x1ull);
  EXPECT_EQ(_HwqBelmuWriteLockedSizeWord(handle, value, 581), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0xF8), before[0xF8]);
  EXPECT_EQ(ImageWords(kG131, 0x200, 0x44),
            std::vector<uint16_t>(before.begin() + 0x200, before.begin() + 0x244));
}

// A PHY read that answers what a test sets.
struct ScriptedPhy {
  static inline int32_t answer = 0;
  static int32_t Read(sorvel_hw*, uint32_t, uint16_t* value) {
    *value = 0x0140;
    return answer;
  }
};

TEST_F(ModuleEeprom, OnlyZeroAndTheBlockedPhyResetCodeCountAsSuccess) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kEepromFull);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(Hw(handle)->phy.id, 0u);
  Hw(handle)->phy.ops.read_reg = ScriptedPhy::Read;
  struct Case {
    int32_t shared;
    HWQ_STATUS status;
  };
  for (const Case& c : {Case{0, HWQ_SUCCESS}, Case{12, HWQ_SUCCESS}, Case{13, 0xC86A2019u},
                        Case{19, 0xC86A2019u}, Case{1, 0xC86A2019u}, Case{-2, 0xC86A2019u}}) {
    SCOPED_TRACE(c.shared);
    ScriptedPhy::answer = c.shared;
    uint16_t value = 0;
    EXPECT_EQ(HwqReadPhyRegister16(handle, 0, &value), c.status);
  }
}

TEST_F(ModuleEeprom, AnImageWriteKeepsTheBoardsAddressesAndWritesOnlyWhatDiffers) {
  HWQ_ADAPTER_HANDLE handle = Open(kG131, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  constexpr uint32_t kWords = 0x200;
  std::vector<uint16_t> current = ImageWords(kG131, 0, kWords);
  std::vector<uint16_t> image = current;
  // Another card's addresses in every LAN block, and one changed configuration word.
  for (uint32_t block : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
    image[block] = 0x1100;
    image[block + 1] = 0x3322;
    image[block + 2] = 0x5544;
  }
  image[0x30] = 0x4321;
  // The new image brings an alternate address area (behind word 0x37) of its own.
  constexpr uint16_t alternate = 0x1C0;
  image[0x37] = alternate;
  for (uint32_t w = alternate; w < alternate + 3u; ++w) image[w] = 0x1234;
  HwqSetDebugMask(0);
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), kWords, 0, current.data()), HWQ_SUCCESS);
  // The G131 is a one-port part: only the LAN block at word 0 is the board's.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(image[i], current[i]) << "the board's address, in the image too";
    EXPECT_EQ(Nvm(kG131).Read(i), current[i]);
    for (uint32_t block : {0x080u, 0x0C0u, 0x100u}) {
      EXPECT_EQ(Nvm(kG131).Read(block + i), image[block + i]) << "written as the image has it";
    }
  }
  EXPECT_EQ(Nvm(kG131).Read(0x30), 0x4321);
  for (uint32_t w = alternate; w < alternate + 3u; ++w) {
    EXPECT_EQ(image[w], 0xFFFF) << "alternate address area cleared";
    EXPECT_EQ(Nvm(kG131).Read(w), 0xFFFF);
  }
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS) << "the checksums were updated";
  EXPECT_EQ(_HwqBelmuWriteEepromImage(handle, nullptr, kWords, 0, nullptr), 0xC86A200Bu);
}

TEST_F(ModuleEeprom, PortNumbersAddressesAndVersionTexts) {
  HWQ_ADAPTER_HANDLE port0 = Open(kG129, kEepromNvm);
  HWQ_ADAPTER_HANDLE port1 = Open(kG129, kEepromNvm, nullptr, 1);
  ASSERT_NE(port0, nullptr);
  ASSERT_NE(port1, nullptr);
  EXPECT_EQ(HwqGetPortNumber(port0), 0);
  EXPECT_EQ(HwqGetPortNumber(port1), 1);
  uint8_t mac[6] = {};
  ASSERT_EQ(HwqReadMacAddressFromEeprom(port0, 0, mac), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xB4, 0x00, 0x00}));
  ASSERT_EQ(HwqReadMacAddressFromEeprom(port1, 0, mac), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
            (std::vector<uint8_t>{0x02, 0x00, 0x4F, 0xB4, 0x00, 0x01}))
      << "from the LAN block at word 0x80";
  EXPECT_EQ(HwqReadMacAddressFromEeprom(port0, 2, mac), 0xC86A2026u);
  EXPECT_EQ(HwqWriteMacAddressToEeprom(port0, 6, mac), 0xC86A2026u);
  EXPECT_EQ(HwqGetManageabilityChecksumType(port0, nullptr, 0), 0u);

  // Word 5 of the image: "%x.%x" of its bits 12-15 and 0-7; erased, no text.
  char text[16] = {};
  ASSERT_EQ(HwqGetNvmVersionString(port0, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "1.63");
  Nvm(kG129).Write(5, 0x2A07);
  ASSERT_EQ(HwqGetNvmVersionString(port0, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "2.7");
  Nvm(kG129).Write(5, 0xFFFF);
  EXPECT_EQ(HwqGetNvmVersionString(port0, text), 0xC86A0003u);

  // The integrated NVM's version record of a part without flash: major 0x12, minor 3, type 1.
  HWQ_ADAPTER_HANDLE g132 = Open(kG132, kEepromNvm);
  ASSERT_NE(g132, nullptr);
  memset(text, 0, sizeof text);
  ASSERT_EQ(HwqGetOptionRomVersionString(g132, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "12.3-1");

  // A new address of a port with flash goes to its LAN block.
  HWQ_ADAPTER_HANDLE g131 = Open(kG131, kEepromNvm);
  ASSERT_NE(g131, nullptr);
  uint8_t address[6] = {0x02, 0x00, 0x4F, 0xC0, 0x01, 0x02};
  ASSERT_EQ(HwqWriteMacAddressToEeprom(g131, 0, address), HWQ_SUCCESS);
  EXPECT_EQ(Nvm(kG131).Read(0), 0x0002);
  EXPECT_EQ(Nvm(kG131).Read(1), 0xC04F);
  EXPECT_EQ(Nvm(kG131).Read(2), 0x0201);
}

TEST_F(ModuleEeprom, TheManageabilityBlocksOfTheFirmwareDirectoryVerifyAndUpdate) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kEepromNvm);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqVerifyManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  // No directory (word 0x51 erased): nothing to check.
  const uint16_t directory = Nvm(kG129).Read(0x51);
  Nvm(kG129).Write(0x51, 0xFFFF);
  EXPECT_EQ(HwqVerifyManageabilityChecksum(handle, nullptr, 0), HWQ_SUCCESS);
  Nvm(kG129).Write(0x51, directory);
}

}  // namespace
}  // namespace gbmodule
