// The T106 generation's EEPROM, reached only through firmware host-interface commands: word and
// buffer reads and writes, the module-walking checksum, validation, update and the flash commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_t104.h"
#include "../shared/tarvo_t106.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;

// A firmware that keeps the NVM: read words (0x31), write a word (0x33), commit (0x36).
class T106EepromTest : public TengeRig {
 protected:
  // One command as Answer decoded it. Address and count are in bytes although the driver calls
  // take word offsets, so a test that reads word 0x21 expects byte_address 0x42 and byte_count 2.
  struct NvmCommand {
    uint8_t code;
    uint32_t byte_address;
    uint16_t byte_count;
    uint16_t data;
  };
  // Grows by one for each command Answer handles and is cleared only by the tests. fail_after is
  // compared with its size, so clearing it also restarts that count.
  std::vector<NvmCommand> nvm_commands;
  unsigned commits = 0;
  // Counts from the last clear of nvm_commands, not from the moment it is set. With -1 the
  // firmware keeps answering; 0 would match nothing, because the size is at least 1 when it is
  // compared.
  int fail_after = -1;  // commands answered before the firmware stops answering

  // From the next command on the firmware never shows status valid (a transport failure).
  void FailFromNow() { regs().SetFault(reg::kHiControl, sim::RegisterFault::kNeverDone); }

  // The firmware hook is in place before the shared code is initialised, and the access log is
  // cleared last, so the register writes a test inspects are its own and not those of the setup.
  void SetUp() override {
    TengeRig::SetUp();
    register_semaphore = true;
    firmware = [this](const std::vector<uint8_t>&) { return Answer(); };
    NewRecord(0x1563);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
  // A NVM of 2^(code + 6) words filled with a pattern, checksum sealed the generation's way.
  void Size(unsigned code) {
    SetEepromFields(true, code, true);
    // The same formula as the driver's word size: code 2 gives 256 words, code 4 gives 1024.
    image.assign(1u << (code + 6), 0);
    // Because 7 is odd, no two patterned words in an image are equal, so a read shifted by even
    // one word is caught. Words below 0x42 stay 0 apart from the pointers set next.
    for (size_t i = 0x42; i < image.size(); ++i) image[i] = static_cast<uint16_t>(i * 7 + 3);
    // 0xFFFF stands for "no module", so the walk finds none until a test sets a pointer. These 13
    // words still count in the header: each adds -1 modulo 65536, so the header sums to 0xFFF3 and
    // the checksum of such an image is 0xBABA - 0xFFF3 = 0xBAC7. Word 0x3F stays 0 until a test
    // fills it.
    for (unsigned i = 2; i <= 0x0E; ++i) image[i] = 0xFFFF;
    // The word size is taken from the register only while the type is uninitialized. Without this
    // line a second Size in a test would leave the driver with the old limit.
    hw()->eeprom.type = tarvo_eeprom_uninitialized;
  }

  // Plays the firmware's side of one command: decodes the buffer, records it, applies it to image
  // and returns the bytes of the answer.
  std::vector<uint8_t> Answer() {
    const std::vector<uint8_t> area = HostData(16);
    // The command mixes byte orders: address (bytes 4-7) and count (8-9) have the high byte first,
    // the data word (12-13) the low byte first. Bytes 0 0 0 0x42 and 0 2 therefore mean two bytes
    // at address 0x42.
    NvmCommand command{area[0],
                       uint32_t{area[4]} << 24 | uint32_t{area[5]} << 16 | uint32_t{area[6]} << 8 |
                           area[7],
                       static_cast<uint16_t>(area[8] << 8 | area[9]),
                       static_cast<uint16_t>(area[12] | area[13] << 8)};
    nvm_commands.push_back(command);
    // The check follows the push, so fail_after = 1 means the first command. The fault is set only
    // after the current access, which lets this command still be answered and stops the next one.
    if (fail_after >= 0 && nvm_commands.size() == static_cast<size_t>(fail_after))
      regs().RunAfterAccess([this] { FailFromNow(); });
    // The answer repeats the command's first 12 bytes with bytes 1 and 2 rewritten, so read data
    // starts at byte 12, where a write command carries its data word.
    std::vector<uint8_t> reply(area.begin(), area.begin() + 12);
    reply[1] = 0;
    reply[2] = 1;
    if (command.code == 0x31) {
      for (uint32_t i = 0; i < command.byte_count / 2u; ++i) {
        const uint32_t word = command.byte_address / 2 + i;
        // Reading past the image gives 0xFFFF instead of an error, so an overrun does not show
        // here; a test that cares has to check the recorded addresses.
        const uint16_t value = word < image.size() ? image[word] : 0xFFFF;
        reply.push_back(static_cast<uint8_t>(value));
        reply.push_back(static_cast<uint8_t>(value >> 8));
      }
    } else if (command.code == 0x33) {
      // A write beyond the image is dropped but still answered as a success.
      if (command.byte_address / 2 < image.size()) image[command.byte_address / 2] = command.data;
    } else if (command.code == 0x36) {
      ++commits;
    }
    return reply;
  }
  // The expected header part of the checksum: words 0 to 0x41, modulo 65536. Call it after the
  // module pointers are set, since they lie in the header and change the sum.
  uint16_t HeaderSum() {
    uint16_t sum = 0;
    // Word 0x3F holds the checksum itself; counting it would make the result depend on the value
    // being computed.
    for (unsigned i = 0; i < 0x42; ++i)
      if (i != 0x3F) sum = static_cast<uint16_t>(sum + image[i]);
    return sum;
  }
};

TEST_F(T106EepromTest, InstallerPutsTheHostInterfaceOperationsOverTheT104Tables) {
  const tarvo_eeprom_operations& eeprom = hw()->eeprom.ops;
  EXPECT_EQ(eeprom.init_params, tarvo_init_eeprom_params_T106);
  EXPECT_EQ(eeprom.read, tarvo_read_ee_hostif_T106);
  EXPECT_EQ(eeprom.read_buffer, tarvo_read_ee_hostif_buffer_T106);
  EXPECT_EQ(eeprom.write, tarvo_write_ee_hostif_T106);
  EXPECT_EQ(eeprom.write_buffer, tarvo_write_ee_hostif_buffer_T106);
  EXPECT_EQ(eeprom.validate_checksum, tarvo_validate_eeprom_checksum_T106);
  EXPECT_EQ(eeprom.update_checksum, tarvo_update_eeprom_checksum_T106);
  EXPECT_EQ(eeprom.calc_checksum, tarvo_calc_eeprom_checksum_T106);
  EXPECT_EQ(eeprom.get_protected_blocks, tarvo_get_protected_blocks_T104);
  const tarvo_mac_operations& mac = hw()->mac.ops;
  EXPECT_EQ(mac.reset_hw, tarvo_reset_hw_T104);
  EXPECT_EQ(mac.acquire_swfw_sync, tarvo_acquire_swfw_sync_T104);
  EXPECT_EQ(mac.dmac_config, tarvo_dmac_config_T106);
  EXPECT_EQ(mac.setup_eee, tarvo_setup_eee_T106);
  EXPECT_EQ(mac.disable_rx, tarvo_disable_rx_t106);
  EXPECT_EQ(mac.mdd_event, tarvo_mdd_event_T106);
  EXPECT_EQ(mac.read_sideband_reg, nullptr);  // the T106EM installs the sideband pair
  EXPECT_FALSE(hw()->mac.reduced_device);
  NewRecord(0xF0C6);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(hw()->mac.reduced_device);
}

TEST_F(T106EepromTest, WordSizeComesFromTheControlRegisterOnce) {
  for (auto [code, words] : {std::pair{0u, 64u}, {2u, 256u}, {9u, 32768u}}) {
    SetEepromFields(true, code, true);
    // Makes each round read the register again; otherwise the second and third codes would still
    // report 64 words.
    hw()->eeprom.type = tarvo_eeprom_uninitialized;
    EXPECT_EQ(tarvo_init_eeprom_params_T106(hw()), TARVO_SUCCESS);
    EXPECT_EQ(hw()->eeprom.word_size, words);
    EXPECT_EQ(hw()->eeprom.type, 2u);
    EXPECT_EQ(hw()->eeprom.semaphore_delay_ms, 10u);
  }
  // Code 0 would mean 64 words, but the type is already set from the last round, so its 32768 must
  // stay.
  SetEepromFields(true, 0, true);
  EXPECT_EQ(tarvo_init_eeprom_params_T106(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->eeprom.word_size, 32768u) << "set once";
}

TEST_F(T106EepromTest, AWordReadIsOneSixteenByteCommandUnderTheEepromBit) {
  Size(2);
  image[0x21] = 0xBEEF;
  uint16_t word = 0;
  ASSERT_EQ(tarvo_read_ee_hostif_T106(hw(), 0x21, &word), TARVO_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_THAT(HostData(16), ElementsAre(0x31, 0, 1, 0xFF, 0, 0, 0, 0x42, 0, 2, 0, 0, 0xEF, 0xBE,
                                        0, 0))
      << "the answer's header, then the word at 0x1580C";
  ASSERT_EQ(nvm_commands.size(), 1u);
  EXPECT_EQ(nvm_commands[0].byte_address, 0x42u);
  EXPECT_EQ(nvm_commands[0].byte_count, 2u);
  // The buffer's low byte goes out first, so this is 0x31 0x00 0x06 0xFF. The answer later
  // replaces the third byte with 1, as the dump above shows.
  EXPECT_EQ(WritesTo(reg::kHiData), std::vector<uint32_t>{0xFF060031u});
  EXPECT_EQ(WritesTo(reg::kHiData + 12), std::vector<uint32_t>{0u}) << "16 bytes sent";
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x1, 0u) << "bit given back";

  // Without the bit: -16 and nothing sent; the write says so.
  FirmwareHoldsRegisterSemaphore(true);
  ClearAccesses();
  EXPECT_EQ(tarvo_read_ee_hostif_T106(hw(), 0x21, &word), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(tarvo_write_ee_hostif_T106(hw(), 0x21, 1), TARVO_ERR_SWFW_SYNC);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_write_ee_hostif_T106: write ee hostif failed to get semaphore"));
  // Still the one command from the successful read: neither refused call reached the firmware.
  EXPECT_EQ(nvm_commands.size(), 1u);
  uint16_t words[2];
  EXPECT_EQ(tarvo_read_ee_hostif_buffer_T106(hw(), 0, 2, words), TARVO_ERR_SWFW_SYNC)
      << "the buffer operations give the semaphore's own error";
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_read_ee_hostif_buffer_T106: EEPROM read buffer - semaphore failed\n"));
}

TEST_F(T106EepromTest, AThousandWordReadTakesTwoCommandsAndAnOddCountItsLastLowHalf) {
  Size(4);  // 1024 words
  std::vector<uint16_t> words(1000, 0);
  ASSERT_EQ(tarvo_read_ee_hostif_buffer_T106(hw(), 3, 1000, words.data()), TARVO_SUCCESS);
  // A command carries at most 512 words here: 1000 splits into 512 (1024 bytes) and 488 (976
  // bytes), the second starting at word 3 + 512 = 515, byte 1030.
  ASSERT_EQ(nvm_commands.size(), 2u);
  EXPECT_EQ(nvm_commands[0].byte_address, 6u);
  EXPECT_EQ(nvm_commands[0].byte_count, 1024u);
  EXPECT_EQ(nvm_commands[1].byte_address, (3u + 512) * 2);
  EXPECT_EQ(nvm_commands[1].byte_count, 976u);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), image.begin() + 3));

  // Three words fill one and a half registers. The fourth element is a guard: storing the whole
  // last register would overwrite 0x5A5A.
  uint16_t three[4] = {0, 0, 0, 0x5A5A};
  ASSERT_EQ(tarvo_read_ee_hostif_buffer_T106(hw(), 0x100, 3, three), TARVO_SUCCESS);
  EXPECT_THAT(three, ElementsAre(image[0x100], image[0x101], image[0x102], 0x5A5A));
}

TEST_F(T106EepromTest, ABufferReadStopsAtTheFirstFailingChunk) {
  Size(4);
  // 600 words need two commands, 512 and 88 words; the first is answered and the second is not.
  fail_after = 1;
  std::vector<uint16_t> words(600, 0x1111);
  EXPECT_EQ(tarvo_read_ee_hostif_buffer_T106(hw(), 0, 600, words.data()), -33);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_read_ee_hostif_buffer_T106: Host interface command failed\n"));
  // What the first chunk delivered stays in the caller's buffer, while the words of the failed
  // chunk are left as they were. A caller must not take a changed buffer for success.
  EXPECT_EQ(words[511], image[511]);
  EXPECT_EQ(words[512], 0x1111);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x1, 0u);
}

TEST_F(T106EepromTest, WritesAreOneCommandPerWord) {
  Size(2);
  EXPECT_EQ(tarvo_write_ee_hostif_T106(hw(), 0x30, 0xA1B2), TARVO_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kHiData), ElementsAre(0xFF0A0033u));
  EXPECT_THAT(WritesTo(reg::kHiData + 8), ElementsAre(0x0200u));  // count 2, big-endian
  // The bytes are 0xB2 0xA1, which Answer joins back into 0xA1B2.
  EXPECT_THAT(WritesTo(reg::kHiData + 12), ElementsAre(0xA1B2u));  // data word, little-endian
  EXPECT_EQ(image[0x30], 0xA1B2);

  uint16_t data[3] = {1, 2, 3};
  // The count that fail_after uses starts again here: the next buffer accounts for commands 1 to
  // 3, so the one after it begins with command 4.
  nvm_commands.clear();
  EXPECT_EQ(tarvo_write_ee_hostif_buffer_T106(hw(), 0x50, 3, data), TARVO_SUCCESS);
  EXPECT_EQ(nvm_commands.size(), 3u);
  EXPECT_THAT(std::vector<uint16_t>(image.begin() + 0x50, image.begin() + 0x53),
              ElementsAre(1, 2, 3));

  fail_after = 5;  // the second word of the next buffer fails
  uint16_t more[3] = {7, 8, 9};
  EXPECT_EQ(tarvo_write_ee_hostif_buffer_T106(hw(), 0x60, 3, more), -33);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_write_ee_hostif_buffer_T106: Eeprom buffered write failed\n"));
  // There is no rollback: words written before the failure keep their new values.
  EXPECT_EQ(image[0x60], 7);
  EXPECT_NE(image[0x62], 9);
  EXPECT_EQ(nvm_commands.size(), 5u);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x1, 0u);
}

TEST_F(T106EepromTest, ChecksumOfHeaderAndModules) {
  Size(4);
  // No modules: 0xBABA minus the header (word 0x3F left out).
  image[0x3F] = 0x7777;
  // 0x7777 must have no influence; with no module pointer set the result is 0xBAC7.
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T106(hw()), uint16_t(0xBABA - HeaderSum()));

  // Word 6: 36 words whatever the module says; word 7: 8 words; word 9: a sized module;
  // word 0x0A: a module of length 0xFFFF adds nothing; words 4 and 5 are never walked.
  image[6] = 0x100;
  // Not taken as a length, because word 6's module has a fixed size; it is simply the first of the
  // 36 words summed.
  image[0x100] = 500;
  image[7] = 0x140;
  image[9] = 0x200;
  // The data are the 300 words after this one, 0x201 to 0x32C.
  image[0x200] = 300;  // crosses a 256-word window
  image[0x0A] = 0x380;
  image[0x380] = 0xFFFF;
  image[4] = 0x150;
  image[5] = 0x160;
  uint16_t expected = HeaderSum();
  for (unsigned i = 0; i < 36; ++i) expected = uint16_t(expected + image[0x100 + i]);
  for (unsigned i = 0; i < 8; ++i) expected = uint16_t(expected + image[0x140 + i]);
  // Starts at 1 because a sized module's length word is not summed, unlike the first word of the
  // two fixed-size modules above.
  for (unsigned i = 1; i <= 300; ++i) expected = uint16_t(expected + image[0x200 + i]);
  nvm_commands.clear();
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T106(hw()), uint16_t(0xBABA - expected));
  // Header (66 words), then per module a window of 256; the long one a second of 45.
  ASSERT_GE(nvm_commands.size(), 6u);
  EXPECT_EQ(nvm_commands[0].byte_count, 0x84u);
  // Command 0 is the header, 1 and 2 are the modules of words 6 and 7, so 3 opens the module at
  // 0x200 (byte 0x400).
  EXPECT_EQ(nvm_commands[3].byte_address, 0x400u);
  EXPECT_EQ(nvm_commands[4].byte_address, (0x200u + 256) * 2);
  // Length word plus 300 data words make 301; less the first window of 256, 45 remain.
  EXPECT_EQ(nvm_commands[4].byte_count, 45u * 2);

  // The same image from a buffer gives the same sum; too small buffers are refused.
  std::vector<uint16_t> copy = image;
  EXPECT_EQ(tarvo_calc_checksum_T106(hw(), copy.data(), static_cast<uint32_t>(copy.size())),
            uint16_t(0xBABA - expected));
  // One word short of the 66-word header.
  EXPECT_EQ(tarvo_calc_checksum_T106(hw(), copy.data(), 65), TARVO_ERR_PARAM);
  // 812 words end at index 0x32B, one short of the sized module's last word 0x32C.
  EXPECT_EQ(tarvo_calc_checksum_T106(hw(), copy.data(), 0x200 + 300), TARVO_ERR_PARAM);
  // Word 6's module needs words up to 0x123, beyond the 0x120 given.
  EXPECT_EQ(tarvo_calc_checksum_T106(hw(), copy.data(), 0x120), TARVO_ERR_PARAM);
}

TEST_F(T106EepromTest, AModuleThatEndsJustBeforeTheEndOfTheNvmIsSummedWithoutReadingPastIt) {
  Size(4);  // 1024 words
  // The module starts at word 1004, so a full 256-word window would run to word 1259, well past
  // the 1024 of the NVM; the last read has to be cut short.
  image[9] = 1024 - 20;
  image[1024 - 20] = 18;  // words 1005-1022
  uint16_t expected = HeaderSum();
  for (unsigned i = 1; i <= 18; ++i) expected = uint16_t(expected + image[1024 - 20 + i]);
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T106(hw()), uint16_t(0xBABA - expected));
  for (const NvmCommand& command : nvm_commands)
    EXPECT_LE(command.byte_address + command.byte_count, 2048u);
  // A module whose end reaches the word size adds nothing.
  image[1024 - 20] = 20;
  // 1004 + 20 = 1024 equals the word size, so the module is skipped. The header sum is unchanged
  // because the length word lies outside the header.
  EXPECT_EQ(tarvo_calc_eeprom_checksum_T106(hw()), uint16_t(0xBABA - HeaderSum()));
}

TEST_F(T106EepromTest, ValidateAndUpdate) {
  Size(2);
  image[0x3F] = static_cast<uint16_t>(0xBABA - HeaderSum());
  uint16_t checksum = 0;
  EXPECT_EQ(tarvo_validate_eeprom_checksum_T106(hw(), &checksum), TARVO_SUCCESS);
  EXPECT_EQ(checksum, image[0x3F]);
  // Flips one bit, 0xBAC7 to 0xBAC6, so the stored and computed sums differ.
  image[0x3F] ^= 1;
  checksum = 0;
  EXPECT_EQ(tarvo_validate_eeprom_checksum_T106(hw(), &checksum), TARVO_ERR_EEPROM_CHECKSUM);
  // On a mismatch the caller still gets the computed sum, not the stored one.
  EXPECT_EQ(checksum, uint16_t(image[0x3F] ^ 1));
  EXPECT_TRUE(hwqtest::Printed("tarvo_validate_eeprom_checksum_T106: Invalid EEPROM checksum\n"));

  nvm_commands.clear();
  EXPECT_EQ(tarvo_update_eeprom_checksum_T106(hw()), TARVO_SUCCESS);
  EXPECT_EQ(image[0x3F], uint16_t(0xBABA - HeaderSum()));
  EXPECT_EQ(commits, 1u);
  // The commit comes last, so it also covers the checksum word written just before it.
  EXPECT_EQ(nvm_commands.back().code, 0x36);
  EXPECT_EQ(WritesTo(reg::kHiData).back(), 0xFF000036u);

  // A failing first read ends both before any sum.
  FailFromNow();
  nvm_commands.clear();
  EXPECT_EQ(tarvo_update_eeprom_checksum_T106(hw()), -33);
  EXPECT_TRUE(hwqtest::Printed("tarvo_update_eeprom_checksum_T106: EEPROM read failed\n"));
  EXPECT_EQ(tarvo_validate_eeprom_checksum_T106(hw(), nullptr), -33);
  // A command that meets the fault does not get as far as Answer, so it leaves no record.
  EXPECT_TRUE(nvm_commands.empty());
}

}  // namespace
}  // namespace tenge
