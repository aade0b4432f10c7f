// The NVM through the adapter's own NIC driver, against a driver scripted here: flash reads split
// at 4 KB pages and repeated while the driver is busy, the flash size found by probing, module
// reads from the valid bank, module writes in driver phases with their completion waits, the
// driver's state polled; the shadow-RAM requests. The system's own driver services answer "not
// implemented", and the fill never installs this set.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kNvmUse = 0x60000000;

struct DriverCall {
  char kind;  // 'r' flash read, 'e' EEPROM read, 'w' EEPROM write, 'c' NVM command, 'x' erase
  uint32_t command;
  uint8_t pointer;
  uint32_t offset, count;
};

// The driver: a flash it reads, the module bytes it was asked to write, the state bytes it
// answers (idle once they run out), and how often it is busy before it serves a request.
struct ScriptedDriver {
  std::vector<uint8_t> flash = std::vector<uint8_t>(0x400000, 0xA5);
  std::vector<uint8_t> written = std::vector<uint8_t>(0x10000, 0xFF);
  std::vector<uint16_t> eeprom = std::vector<uint16_t>(0x10000, 0xFFFF);
  std::deque<uint8_t> states;
  int busy_reads = 0, busy_commands = 0;
  HWQ_STATUS command_answer = HWQ_SUCCESS;
  uint32_t command_answer_at = 0xFFFFFFFF;  // the offset whose command gets command_answer
  std::vector<DriverCall> calls;

  uint32_t Count(char kind) const {
    uint32_t n = 0;
    for (const DriverCall& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }
};
ScriptedDriver* g_driver = nullptr;

HWQ_STATUS ScriptedReadEeprom16(HWQ_ADAPTER_HANDLE, uint32_t offset, uint16_t* value) {
  g_driver->calls.push_back({'e', 0, 0, offset, 1});
  if (offset >= g_driver->eeprom.size()) return HWQ_EEPROM_READ_FAILED;
  *value = g_driver->eeprom[offset];
  return HWQ_SUCCESS;
}
HWQ_STATUS ScriptedWriteEeprom(HWQ_ADAPTER_HANDLE, uint32_t command, uint32_t offset,
                               uint16_t value) {
  g_driver->calls.push_back({'w', command, 0, offset, 1});
  g_driver->eeprom[offset] = value;
  return HWQ_SUCCESS;
}
HWQ_STATUS ScriptedReadFlash(HWQ_ADAPTER_HANDLE, uint8_t pointer, uint32_t offset, uint8_t* buffer,
                             uint32_t count) {
  g_driver->calls.push_back({'r', 0, pointer, offset, count});
  if (g_driver->busy_reads > 0) {
    --g_driver->busy_reads;
    return HWQ_FLASH_BUSY;
  }
  if (uint64_t{offset} + count > g_driver->flash.size()) return HWQ_FLASH_READ_FAILED;
  for (uint32_t i = 0; i < count; ++i) buffer[i] = g_driver->flash[offset + i];
  return HWQ_SUCCESS;
}
HWQ_STATUS ScriptedNvmCommand(HWQ_ADAPTER_HANDLE, uint32_t command, uint8_t pointer,
                              uint32_t offset, const uint8_t* buffer, uint32_t count) {
  g_driver->calls.push_back({'c', command, pointer, offset, count});
  if (g_driver->busy_commands > 0) {
    --g_driver->busy_commands;
    return HWQ_FLASH_BUSY;
  }
  if (offset == g_driver->command_answer_at) return g_driver->command_answer;
  if (command <= 2 && buffer != nullptr && uint64_t{offset} + count <= g_driver->written.size())
    for (uint32_t i = 0; i < count; ++i) g_driver->written[offset + i] = buffer[i];
  return HWQ_SUCCESS;
}
HWQ_STATUS ScriptedErase(HWQ_ADAPTER_HANDLE, uint8_t pointer, uint32_t sectors) {
  g_driver->calls.push_back({'x', 0, pointer, 0, sectors});
  return HWQ_SUCCESS;
}
HWQ_STATUS ScriptedQuery(HWQ_ADAPTER_HANDLE, uint32_t request, uint32_t sub, uint32_t argument,
                         uint8_t* state, uint32_t size) {
  g_driver->calls.push_back({'q', request, 0, sub, size});
  if (request != 6 || sub != 15 || argument != 0 || size != 1) return HWQ_INVALID_PARAMETER;
  *state = 0;
  if (!g_driver->states.empty()) {
    *state = g_driver->states.front();
    g_driver->states.pop_front();
  }
  return HWQ_SUCCESS;
}

const DUMRA_BASE_DRIVER_SERVICES kScripted = {ScriptedReadEeprom16, ScriptedWriteEeprom,
                                              ScriptedReadFlash,    ScriptedNvmCommand,
                                              ScriptedErase,        ScriptedQuery};

class CardDriverModeTest : public CardTest {
 protected:
  // An adapter opened for shadow RAM and flash, switched to driver access.
  HWQ_ADAPTER_HANDLE OpenInDriverMode(uint16_t device = 0x1572) {
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kNvmUse);
    g_driver = &driver_;
    driver_.eeprom[0] = 0x0040;  // the first bank is the valid one
    _HwqDumraSetBaseDriverServices(&kScripted);
    _HwqDumraInstallBaseDriverOperations(handle);
    return handle;
  }
  void TearDown() override {
    _HwqDumraSetBaseDriverServices(nullptr);
    g_driver = nullptr;
    CardTest::TearDown();
  }
  ScriptedDriver driver_;
};

// Without a driver that offers them, every request ends "not implemented" (or, for the status
// poll, as an I/O failure); the normal fill keeps the register and admin-queue functions.
TEST_F(CardDriverModeTest, SystemServicesAnswerNotImplemented) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kNvmUse);
  EXPECT_EQ(handle->Operations.ReadFlash8, &_HwqDumraReadFlash8);
  EXPECT_EQ(handle->Operations.ReadEeprom16, &_HwqDumraReadShadowRam16);
  _HwqDumraInstallBaseDriverOperations(handle);
  uint8_t byte = 0;
  uint16_t word = 0;
  EXPECT_EQ(HwqReadFlash8(handle, 0, &byte), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqReadEeprom16(handle, 0, &word), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqWriteEeprom16(handle, 0x33, 1), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqUpdateEepromChecksum(handle), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwqDumraBaseDriverGetStatus(handle), HWQ_IO_FAILURE);
  uint8_t module[0x2000] = {};
  EXPECT_EQ(HwqUpdateFlashModule(handle, 3, module, sizeof module), HWQ_IO_FAILURE);
  EXPECT_EQ(HwqAcquireFlashOwnership(handle, 1), HWQ_SUCCESS);
}

// A word across a page goes as two bytes; within one as one request; reads past the flash never
// reach the driver; a busy driver is asked again every second.
TEST_F(CardDriverModeTest, FlashReadsFollowPagesAndWaitForABusyDriver) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  driver_.flash[0x0FFE] = 0x11;
  driver_.flash[0x0FFF] = 0x22;
  driver_.flash[0x1000] = 0x33;
  uint16_t word = 0;
  ASSERT_EQ(HwqReadFlash16(handle, 0x0FFF, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x3322);
  ASSERT_EQ(driver_.calls.size(), 2u);
  EXPECT_EQ(driver_.calls[0].count, 1u);
  EXPECT_EQ(driver_.calls[1].offset, 0x1000u);
  driver_.calls.clear();
  ASSERT_EQ(HwqReadFlash16(handle, 0x0FFE, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x2211);
  ASSERT_EQ(driver_.calls.size(), 1u);
  EXPECT_EQ(driver_.calls[0].count, 2u);
  uint32_t dword = 0;
  ASSERT_EQ(HwqReadFlash32(handle, 0x0FFE, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0xA5332211u);

  uint32_t size = 0;
  ASSERT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  driver_.calls.clear();
  uint8_t byte = 0;
  EXPECT_EQ(HwqReadFlash8(handle, size, &byte), HWQ_FLASH_BAD_INDEX);
  EXPECT_EQ(HwqReadFlash32(handle, size - 3, &dword), HWQ_FLASH_BAD_INDEX);
  EXPECT_TRUE(driver_.calls.empty());

  hwqtest::Driver().ClearRequests();
  driver_.busy_reads = 10;
  ASSERT_EQ(HwqReadFlash8(handle, 0x1000, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0x33);
  EXPECT_EQ(driver_.Count('r'), 11u);
  EXPECT_EQ(hwqtest::DelaysMs(), std::vector<uint32_t>(10, 1000));
}

// The size: the recorded one, else the largest of 8M, 4M, 2M whose last byte answers.
TEST_F(CardDriverModeTest, FlashSizeIsProbedOnce) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  handle->FlashInfo.UsableSize = 0;
  uint32_t size = 0;
  ASSERT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  ASSERT_EQ(driver_.calls.size(), 2u);
  EXPECT_EQ(driver_.calls[0].offset, 0x7FFFFFu);
  EXPECT_EQ(driver_.calls[1].offset, 0x3FFFFFu);
  ASSERT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(driver_.calls.size(), 2u);

  handle->FlashInfo.UsableSize = 0;
  driver_.flash.resize(0x100000);
  EXPECT_EQ(HwqGetFlashSize(handle, &size), HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_EQ(size, 0u);
}

TEST_F(CardDriverModeTest, WholeImageGoesIn4KPages) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  handle->FlashInfo.UsableSize = 0x200000;
  driver_.flash[0x1FFFFF] = 0x5A;
  std::vector<uint8_t> image(0x200000);
  uint32_t length = 0x1FFFFF;
  EXPECT_EQ(HwqReadFlashImage(handle, image.data(), &length, nullptr), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, 0x200000u);
  EXPECT_TRUE(driver_.calls.empty());
  length = 0x300000;
  ASSERT_EQ(HwqReadFlashImage(handle, image.data(), &length, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(length, 0x200000u);
  EXPECT_EQ(driver_.Count('r'), 512u);
  EXPECT_EQ(image[0x1FFFFF], 0x5A);
  EXPECT_EQ(image[0], 0xA5);
}

// Module 0 is read from the valid bank, in pieces that end at 4 KB pages; a request beyond the
// module is refused.
TEST_F(CardDriverModeTest, ShadowRamModuleIsReadFromTheValidBank) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  for (uint32_t i = 0; i < 0x20; ++i) driver_.flash[0x10FF0 + i] = static_cast<uint8_t>(i);
  driver_.eeprom[0] = 0x0000;
  driver_.eeprom[0x8000] = 0x0040;  // the second bank is valid
  std::vector<uint8_t> bytes(0x20);
  ASSERT_EQ(HwqReadFlashModule(handle, 0, 0xFF0, bytes.data(), 0x20), HWQ_SUCCESS);
  for (uint32_t i = 0; i < 0x20; ++i) EXPECT_EQ(bytes[i], i);
  std::vector<DriverCall> reads;
  for (const DriverCall& c : driver_.calls)
    if (c.kind == 'r') reads.push_back(c);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].offset, 0x10FF0u);
  EXPECT_EQ(reads[0].count, 0x10u);
  EXPECT_EQ(reads[1].offset, 0x11000u);
  EXPECT_EQ(reads[1].count, 0x10u);
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 0xFFF0, bytes.data(), 0x20), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 0x10000, bytes.data(), 1), HWQ_INVALID_PARAMETER);
  driver_.eeprom[0x8000] = 0xFFFF;
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 0, bytes.data(), 2), HWQ_EEPROM_DOES_NOT_EXIST);
}

// A 64 KB module 0: 2048 two-byte commands, 14 pages, 2048 two-byte commands; phase 0 first,
// then 1; a protected region counts as written; the driver then updates the checksum.
TEST_F(CardDriverModeTest, ShadowRamModuleIsWrittenInWordsAndPages) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  std::vector<uint8_t> module(0x10000);
  for (uint32_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7);
  driver_.command_answer = HWQ_FLASH_REGION_PROTECTED;
  driver_.command_answer_at = 0x0010;
  ASSERT_EQ(HwqUpdateFlashModule(handle, 0, module.data(), 0x10000), HWQ_SUCCESS);
  std::vector<DriverCall> commands;
  for (const DriverCall& c : driver_.calls)
    if (c.kind == 'c') commands.push_back(c);
  ASSERT_EQ(commands.size(), 2048u + 14u + 2048u + 1u);
  for (uint32_t i = 0; i < 2048 + 14 + 2048; ++i) {
    const uint32_t expected = i < 2048 ? 2 : i < 2048 + 14 ? 4096 : 2;
    ASSERT_EQ(commands[i].count, expected) << i;
    ASSERT_EQ(commands[i].command, i == 0 ? 0u : 1u) << i;
  }
  EXPECT_EQ(commands[2048].offset, 0x1000u);
  EXPECT_EQ(commands[2048 + 14].offset, 0xF000u);
  EXPECT_EQ(commands.back().command, 4u);  // the checksum update
  EXPECT_EQ(driver_.eeprom[0x3F], 0xBABA);
  for (uint32_t i = 0; i < module.size(); ++i)
    if (i != 0x10 && i != 0x11) {
      ASSERT_EQ(driver_.written[i], module[i]) << i;
    }
  EXPECT_EQ(HwqUpdateFlashModule(handle, 0, module.data(), 0x8000), HWQ_INVALID_PARAMETER);
}

// Another module: its free provisioning area erased, pages with the last in phase 2 and the
// completion waited for; a busy driver is waited for and the page sent again in phase 1; a
// refused page ends the driver's write sequence.
TEST_F(CardDriverModeTest, ModuleUpdateErasesItsAreaAndWritesInPhases) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  uint8_t pointer = 0, fpa_pointer = 0;
  ASSERT_EQ(HwqGetFlashModulePointer(handle, 3, &pointer), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetFlashModulePointer(handle, 15, &fpa_pointer), HWQ_SUCCESS);
  std::vector<uint8_t> module(0x2000, 0x3C);
  driver_.busy_commands = 1;
  driver_.states = {3, 3, 0};  // busy twice, then idle
  ASSERT_EQ(HwqUpdateFlashModule(handle, 3, module.data(), 0x2000), HWQ_SUCCESS);
  std::vector<DriverCall> work;
  for (const DriverCall& c : driver_.calls)
    if (c.kind == 'x' || c.kind == 'c') work.push_back(c);
  ASSERT_EQ(work.size(), 4u);
  EXPECT_EQ(work[0].kind, 'x');
  EXPECT_EQ(work[0].pointer, fpa_pointer);
  EXPECT_EQ(work[0].count, 2u);    // sectors
  EXPECT_EQ(work[1].command, 0u);  // busy
  EXPECT_EQ(work[2].command, 1u);  // the same page again
  EXPECT_EQ(work[2].offset, 0u);
  EXPECT_EQ(work[3].command, 2u);  // the last page
  EXPECT_EQ(work[3].offset, 0x1000u);
  EXPECT_EQ(work[3].pointer, pointer);

  driver_.calls.clear();
  driver_.command_answer = HWQ_FLASH_WRITE_FAILED;
  driver_.command_answer_at = 0x1000;
  EXPECT_EQ(HwqUpdateFlashModule(handle, 3, module.data(), 0x2000), HWQ_FLASH_WRITE_FAILED);
  const DriverCall& end = driver_.calls.back();
  EXPECT_EQ(end.kind, 'c');
  EXPECT_EQ(end.command, 2u);
  EXPECT_EQ(end.offset, 0u);
  EXPECT_EQ(end.count, 1u);
  EXPECT_EQ(HwqUpdateFlashModule(handle, 4, module.data(), 0x2000), HWQ_WRONG_MODULE_FOR_DEVICE);
}

struct WaitCase {
  const char* name;
  uint32_t limit_ms, step_us;
  std::deque<uint8_t> states;
  HWQ_STATUS status;
  uint32_t polls;
};

TEST_F(CardDriverModeTest, CompletionWaitPollsTheDriversState) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  const std::deque<uint8_t> busy(5000, 4);
  const WaitCase cases[] = {
      {"no limit", 0, 100, {3}, HWQ_SUCCESS, 0},
      {"no step", 200, 0, {3}, HWQ_SUCCESS, 0},
      {"step above the limit", 1, 1001, {3}, HWQ_SUCCESS, 0},
      {"idle", 200, 100, {0}, HWQ_SUCCESS, 1},
      {"reading", 200, 100, {1}, HWQ_SUCCESS, 1},
      {"writing", 200, 100, {2}, HWQ_SUCCESS, 1},
      {"busy, then idle", 200, 100, {3, 4, 0}, HWQ_SUCCESS, 3},
      {"busy throughout", 200, 100, busy, HWQ_TIMEOUT_ERROR, 2000},
      {"unexpected state", 1, 100, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, HWQ_TIMEOUT_ERROR, 10},
  };
  for (const WaitCase& c : cases) {
    driver_.calls.clear();
    driver_.states = c.states;
    EXPECT_EQ(_HwqDumraBaseDriverWaitForCompletion(handle, c.limit_ms, c.step_us), c.status)
        << c.name;
    EXPECT_EQ(driver_.Count('q'), c.polls) << c.name;
  }
  driver_.states = {7};
  EXPECT_EQ(_HwqDumraBaseDriverGetStatus(handle), HWQ_FLASH_WRITE_FAILED);
}

// The shadow-RAM requests: bounds (the word read may reach twice the size), the word write as
// command 3 and the checksum as command 1 of word 0x3F with 0xBABA, then NVM command 4.
TEST_F(CardDriverModeTest, ShadowRamRequestsGoToTheDriver) {
  HWQ_ADAPTER_HANDLE handle = OpenInDriverMode();
  driver_.eeprom[0xFFFF] = 0x1234;
  uint16_t word = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0xFFFF, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(HwqReadEeprom16(handle, 0x10000, &word), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqDumraBaseDriverReadEeprom16(handle, 0, nullptr), HWQ_INVALID_PARAMETER);
  driver_.flash[0x40] = 0x34;
  driver_.flash[0x41] = 0x12;
  uint16_t words[2] = {};
  ASSERT_EQ(HwqReadEepromBuffer16(handle, 0x20, 2, words), HWQ_SUCCESS);
  EXPECT_EQ(words[0], 0x1234);
  EXPECT_EQ(HwqReadEepromBuffer16(handle, 0x7FFF, 2, words), HWQ_INVALID_PARAMETER);

  driver_.calls.clear();
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x33, 0xA5C3), HWQ_SUCCESS);
  EXPECT_EQ(driver_.eeprom[0x33], 0xA5C3);
  EXPECT_EQ(driver_.calls[0].kind, 'w');
  EXPECT_EQ(driver_.calls[0].command, 3u);
  EXPECT_EQ(driver_.Count('q'), 1u);
  EXPECT_EQ(HwqWriteEeprom16(handle, 0x8000, 1), HWQ_INVALID_PARAMETER);

  driver_.calls.clear();
  ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
  ASSERT_EQ(driver_.calls.size(), 4u);
  EXPECT_EQ(driver_.calls[0].kind, 'w');
  EXPECT_EQ(driver_.calls[0].command, 1u);
  EXPECT_EQ(driver_.calls[0].offset, 0x3Fu);
  EXPECT_EQ(driver_.eeprom[0x3F], 0xBABA);
  EXPECT_EQ(driver_.calls[2].kind, 'c');
  EXPECT_EQ(driver_.calls[2].command, 4u);
}

}  // namespace
