// The card's SPI flash and EEPROM writes through the family: the part description, dword, word
// and byte reads, whole-image read, erase and programming with progress, the controller's
// failures, and EEPROM word and image writes with the checksum and the MAC words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

// The file's tests run as a suite of their own.
class QpFlash : public QpCardTest {};

constexpr uint32_t kFlashBytes = 0x100000;

std::vector<uint64_t>& ProgressSeen() {
  static std::vector<uint64_t> seen;
  return seen;
}
void RecordProgress(uint64_t done, uint64_t) {
  ProgressSeen().push_back(done);
}

TEST_F(QpFlash, DescribesItsOnePart) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, kFlashBytes);
  uint16_t id = 0;
  ASSERT_EQ(HwqGetFlashId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x2020);
  char name[32] = {};
  uint32_t length = 4;
  EXPECT_EQ(HwqGetFlashName(handle, name, &length), 0xC86A0002u);
  EXPECT_EQ(length, 16u);
  length = sizeof(name);
  ASSERT_EQ(HwqGetFlashName(handle, name, &length), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Numonyx M25P080");
  const HWQ_FLASH_PART& part = handle->FlashInfo.PartInfo;
  EXPECT_EQ(part.LargeSectorSize, 0x10000u);
  EXPECT_EQ(part.ChipEraseOpcode, 0xC7);
  EXPECT_EQ(part.LargeSectorEraseOpcode, 0xD8);
  EXPECT_EQ(part.ReadOpcode, 0x0B);
  EXPECT_EQ(part.ProgramOpcode, 0x02);
  EXPECT_EQ(part.WriteEnableOpcode, 0x06);
}

// The model's flash begins 55 AA 10 00 01 02 03 04.
TEST_F(QpFlash, ReadsDwordsWordsAndBytes) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  ClearLogs();
  uint32_t dword = 0;
  ASSERT_EQ(HwqReadFlash32(handle, 4, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0x04030201u);
  EXPECT_EQ(Log().front().offset, 0x28u);  // idle first
  EXPECT_EQ(Log()[1], sim::LoggedWrite(0x28, 4, 0x0B000004));
  uint16_t word = 0;
  ASSERT_EQ(HwqReadFlash16(handle, 6, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x0201);  // the low half of the dword read at offset 6
  ASSERT_EQ(HwqReadFlash16(handle, 5, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x0403);  // the high half
  uint8_t byte = 0;
  for (uint32_t offset = 0; offset < 4; ++offset) {
    ASSERT_EQ(_HwqKroskReadFlash8(handle, offset, &byte), HWQ_SUCCESS);
    // Half by bit 1, then byte by bit 0.
    const uint16_t half = offset & 2 ? 0x0010 : 0xAA55;
    EXPECT_EQ(byte, offset & 1 ? half >> 8 : half & 0xFF) << offset;
  }
}

TEST_F(QpFlash, OnlyTheKnownOpcodesReachTheController) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  Card().ClearFlashCommands();
  for (uint8_t opcode : {0x9F, 0x20, 0x03, 0x04})
    EXPECT_EQ(_HwqKroskIssueFlashCommand(handle, opcode, 0), 0xFFFFFFE8u) << int(opcode);
  EXPECT_TRUE(Card().FlashCommands().empty());
}

// A whole 1 MiB image is programmed in the benchmark; here an eighth of it, still in 100 steps.
TEST_F(QpFlash, WritesAndVerifiesAnImageWithProgress) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  const uint32_t bytes = kFlashBytes / 8;
  std::vector<uint8_t> image(bytes);
  for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  ProgressSeen().clear();
  ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), bytes, RecordProgress), HWQ_SUCCESS);
  ASSERT_EQ(ProgressSeen().size(), 100u);
  for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(ProgressSeen()[i], i);
  const std::vector<uint8_t> flash = Card().Flash().Contents();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_EQ(flash[bytes], 0xFF) << "two sectors erased, nothing beyond the image programmed";
  uint32_t failing = 0;
  EXPECT_EQ(HwqVerifyFlash(handle, 0, image.data(), bytes, &failing, nullptr), HWQ_SUCCESS);
  image[1000] ^= 1;
  EXPECT_EQ(HwqVerifyFlash(handle, 0, image.data(), 2000, &failing, nullptr), 0xC86A2010u);
  EXPECT_EQ(failing, 1000u);
}

// The controller is prepared for programming once per progress step: a read of the command
// register (its FIFO bits) just before a step's first data word, where the dwords of a step
// otherwise follow the previous dword's status read.
TEST_F(QpFlash, PreparesTheControllerOncePerProgressStep) {
  struct Case {
    uint32_t bytes, prepares;
  };
  // 12 bytes: three steps of one dword; 0x20000 bytes: 100 steps of 327 dwords (and a last one
  // of what is left).
  for (const Case& c : {Case{12, 3}, Case{400, 100}, Case{0x20000, 100}}) {
    SCOPED_TRACE(c.bytes);
    UseCard();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
    std::vector<uint8_t> image(c.bytes, 0x3C);
    ClearLogs();
    ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), c.bytes, nullptr), HWQ_SUCCESS);
    const std::vector<sim::RegisterAccess> log = Log();
    uint32_t prepares = 0, data_words = 0;
    for (size_t i = 1; i < log.size(); ++i) {
      if (!log[i].write || log[i].offset != 0x2C) continue;
      ++data_words;
      prepares += !log[i - 1].write && log[i - 1].offset == 0x28;
    }
    EXPECT_EQ(data_words, c.bytes / 4);
    EXPECT_EQ(prepares, c.prepares);
  }
}

// A controller that stays busy after each command is polled until it is done: each command is
// followed by reads of the command register up to the one that finds bit 0 clear. (The limit
// itself, 10,000,000 polls a microsecond apart, is beyond what a test can reach.)
TEST_F(QpFlash, CommandsWaitForTheControllerToFinish) {
  for (uint32_t polls : {2u, 1000u}) {
    SCOPED_TRACE(polls);
    CardOptions options;
    options.complete_after = "flash " + std::to_string(polls);
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
    Card().Flash().Load(0x40, {0x11, 0x22, 0x33, 0x44});
    ClearLogs();
    uint32_t value = 0;
    ASSERT_EQ(HwqReadFlash32(handle, 0x40, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, 0x44332211u);
    const std::vector<sim::RegisterAccess> log = Log();
    auto command = std::find_if(log.begin(), log.end(), [](const sim::RegisterAccess& a) {
      return a.write && a.offset == 0x28;
    });
    ASSERT_NE(command, log.end());
    EXPECT_EQ(command->value, 0x0B000040u);
    const auto polled = std::count_if(command + 1, log.end(), [](const sim::RegisterAccess& a) {
      return !a.write && a.offset == 0x28;
    });
    EXPECT_EQ(polled, static_cast<long>(polls));
    EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  }
}

TEST_F(QpFlash, SmallImagesAndTheirLastPartialDword) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  // 0x10001 bytes erase two sectors; the last byte is programmed with three erased bytes.
  std::vector<uint8_t> image(0x10001, 0x5A);
  Card().ClearFlashCommands();
  ASSERT_EQ(HwqWriteFlashImage(handle, image.data(), 0x10001, nullptr), HWQ_SUCCESS);
  int erases = 0;
  for (uint32_t command : Card().FlashCommands()) erases += (command >> 24) == 0xD8;
  EXPECT_EQ(erases, 2);
  const std::vector<uint8_t> flash = Card().Flash().Contents();
  EXPECT_EQ(flash[0x10000], 0x5A);
  EXPECT_EQ(flash[0x10001], 0xFF);
  EXPECT_EQ(flash[0x1FFFF], 0xFF);
  // Ten bytes, ten progress steps of fewer than 400 bytes: 2 steps of one dword, then the tail.
  std::vector<uint8_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ProgressSeen().clear();
  ASSERT_EQ(HwqWriteFlashImage(handle, ten.data(), 10, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(ProgressSeen(), (std::vector<uint64_t>{98, 99}));
  const std::vector<uint8_t> written = Card().Flash().Contents();
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 0xFF}));
  // A read of the whole part (and of the bytes after it, which wrap) fills the buffer's tail too.
  std::vector<uint8_t> back(kFlashBytes + 3, 0);
  uint32_t length = kFlashBytes + 3;
  ProgressSeen().clear();
  ASSERT_EQ(HwqReadFlashImage(handle, back.data(), &length, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(ProgressSeen().size(), 100u);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + kFlashBytes, written.begin()));
  EXPECT_EQ(back[kFlashBytes], 1) << "addresses wrap at the part's size";
  EXPECT_EQ(back[kFlashBytes + 2], 3);
}

TEST_F(QpFlash, RefusedImagesAndBuffers) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  std::vector<uint8_t> image(kFlashBytes + 1, 0);
  Card().ClearFlashCommands();
  EXPECT_EQ(HwqWriteFlashImage(handle, image.data(), kFlashBytes + 1, nullptr), 0xC86A2010u);
  EXPECT_EQ(_HwqKroskWriteFlashImage(handle, nullptr, 16, nullptr), 0xC86A2010u);
  EXPECT_TRUE(Card().FlashCommands().empty());
  EXPECT_EQ(HwqWriteFlashImage(handle, image.data(), 0, nullptr), 0xC86A0004u);
  std::vector<uint8_t> half(kFlashBytes / 2);
  uint32_t length = kFlashBytes / 2;
  EXPECT_EQ(HwqReadFlashImage(handle, half.data(), &length, nullptr), 0xC86A0002u);
  EXPECT_EQ(length, kFlashBytes);
  // Without the flash flag the part is not described: nothing is written.
  HWQ_ADAPTER_HANDLE plain = OpenOk(0, kPort1);
  Card().ClearFlashCommands();
  EXPECT_EQ(HwqWriteFlashImage(plain, image.data(), 16, nullptr), 0x086A200Eu);
  EXPECT_TRUE(Card().FlashCommands().empty());
  // Nor has it a name to give.
  char name[32] = {};
  length = sizeof(name);
  EXPECT_EQ(HwqGetFlashName(plain, name, &length), 0x086A200Eu);
}

// The controller's own failures (FIFO never ready, busy for ever) end after 10,000,000 polls of
// 1 us each, too many for a test; the chip erase is the bulk-erase opcode after write enable.
TEST_F(QpFlash, ErasesTheWholePart) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFlash);
  Card().ClearFlashCommands();
  EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  const std::vector<uint32_t> commands = Card().FlashCommands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], 0x06000000u);
  EXPECT_EQ(commands[1], 0xC7000000u);
  EXPECT_EQ(commands[2] >> 24, 0x05u);
  const std::vector<uint8_t> flash = Card().Flash().Contents();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(QpFlash, EepromWordWritesAndTheChecksum) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  ASSERT_EQ(HwqWriteEeprom16(handle, kSection2 + 20, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Eeprom()[kSection2 + 20], 0x1234);
  Card().Eeprom().Write(kSection2 + 2, 0);  // the signature is rewritten with the checksum
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  const std::vector<uint16_t> image = Eeprom();
  EXPECT_EQ(image[kSection2 + 2], 0x5753);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + image[kSection2 + i]);
  EXPECT_EQ(image[kSection2 + 63], sum);
}

TEST_F(QpFlash, EepromImageWritesKeepTheAdaptersMacWords) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  const std::vector<uint16_t> before = Eeprom();
  std::vector<uint16_t> image = before;
  image[kSection2 + 5] = 0x0AAA;  // another card's address
  image[kSection2 + 30] = 0x4321;
  ASSERT_EQ(HwqWriteEepromImage(handle, image.data(), 1024, 0, nullptr), HWQ_SUCCESS);
  std::vector<uint16_t> after = Eeprom();
  EXPECT_EQ(after[kSection2 + 5], before[kSection2 + 5]);
  EXPECT_EQ(image[kSection2 + 5], before[kSection2 + 5]) << "the image carries the adapter's";
  EXPECT_EQ(after[kSection2 + 30], 0x4321);
  // With a reference image only the differing words are written.
  std::vector<uint16_t> reference = after;
  std::vector<uint16_t> changed = after;
  changed[700] = 0x7777;
  Function().Registers().ClearLog();
  ASSERT_EQ(HwqWriteEepromImage(handle, changed.data(), 1024, 1, reference.data()), HWQ_SUCCESS);
  int word_writes = 0;
  for (const auto& a : Log())
    if (a.write && a.offset == 0x20 && (a.value & 0x20000) != 0) ++word_writes;
  EXPECT_EQ(word_writes, 1 + 2) << "word 700, then the signature and the checksum";
  EXPECT_EQ(Eeprom()[700], 0x7777);
}

// The MAC words go into a caller's image only where it has them.
TEST_F(QpFlash, MacWordsStayInsideAShortImage) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> storage(kSection2 + 10, 0xEEEE);
  const uint32_t words = kSection2 + 6;  // ends after the first MAC word
  std::vector<uint16_t> buffer(64, 0);
  ASSERT_EQ(HwqWriteEepromImageToBuffer(handle, storage.data(), words, 0, buffer.data(), 64),
            HWQ_SUCCESS);
  EXPECT_EQ(storage[kSection2 + 5], Eeprom()[kSection2 + 5]);
  EXPECT_EQ(storage[kSection2 + 6], 0xEEEE);
  EXPECT_EQ(storage[kSection2 + 7], 0xEEEE);
  EXPECT_EQ(_HwqKroskWriteEepromImageToBuffer(handle, nullptr, words, 0, buffer.data(), 64),
            0xC86A200Bu);
}

// Every word is tried, the checksum brought up to date, and the first failure answered.
TEST_F(QpFlash, AnEepromImageWriteAnswersItsFirstFailure) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  std::vector<uint16_t> image = Eeprom();
  image[3] = 0x3333;
  EXPECT_EQ(HwqWriteEepromImage(handle, image.data(), 2048, 1, nullptr), HWQ_SUCCESS)
      << "the count is bounded by the EEPROM's size";
  EXPECT_EQ(_HwqKroskWriteEepromImage(handle, nullptr, 10, 1, nullptr), 0xC86A200Bu);
  Function().SetEepromStuck(true);
  EXPECT_EQ(HwqWriteEepromImage(handle, image.data(), 1, 1, nullptr), 0xC86A0004u);
  Function().SetEepromStuck(false);
}

TEST_F(QpFlash, MacAddressWritesGoToSection2) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(HwqWriteMacAddressToEeprom(handle, 1, mac), 0xC86A2026u);
  ASSERT_EQ(HwqWriteMacAddressToEeprom(handle, 0, mac), HWQ_SUCCESS);
  EXPECT_EQ(Eeprom()[kSection2 + 5], 0x0211);
  EXPECT_EQ(Eeprom()[kSection2 + 6], 0x2233);
  EXPECT_EQ(Eeprom()[kSection2 + 7], 0x4455);
}

}  // namespace
