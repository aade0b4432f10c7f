// MAC family G131/G132: the NVM by flash presence, shadow-RAM reads in bursts and writes, the
// checksum update with its flash update, the iNVM records, words, defaults and version, the LED
// default, the internal-PHY configuration recovery of flash-less parts and MMD register access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_nvm.h"
#include "../shared/sorvel_phy.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class ServerG131 : public ServerRig {
 protected:
  void SetUp() override {
    ServerRig::SetUp();
    SetPhyId(1, 0x01410C00);
    hw()->subsystem_device_id = 0x0A01;
    hw()->subsystem_vendor_id = 0x0E11;
    hw()->vendor_id = 0x8086;
  }
  void WithFlash(uint32_t size_field = 3) {
    Poke(reg::kEecd,
         (Peek(reg::kEecd) & ~(0xFu << 11)) | size_field << 11 | bit::kEecdFlashPresent);
    nvm.assign(64u << size_field, 0);
    for (size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<uint16_t>(0x3000 + i);
  }
  std::vector<uint32_t> WordsWritten() {
    std::vector<uint32_t> words;
    for (uint32_t command : WritesTo(reg::kShadowWrite)) words.push_back((command >> 2) & 0x3FFF);
    return words;
  }
  // EERD commands between takes of the NVM resource, one count per hold.
  std::vector<int> EerdPerHold() {
    std::vector<int> holds;
    for (const sim::RegisterAccess& a : Log()) {
      if (!a.write) continue;
      if (a.offset == reg::kSwFwSync && (a.value & 0x1) != 0) holds.push_back(0);
      if (a.offset == reg::kEerd && !holds.empty()) ++holds.back();
    }
    return holds;
  }
};

TEST_F(ServerG131, NvmOperationsFollowTheFlashPart) {
  WithFlash();
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  const sorvel_nvm_info& info = hw()->nvm;
  EXPECT_EQ(info.type, sorvel_nvm_flash_hw);
  EXPECT_EQ(info.word_size, 512);
  EXPECT_EQ(info.ops.read, sorvel_read_nvm_srrd_g131);
  EXPECT_EQ(info.ops.write, sorvel_write_nvm_srwr_g131);
  EXPECT_EQ(info.ops.validate, sorvel_validate_nvm_checksum_g131);
  EXPECT_EQ(info.ops.update, sorvel_update_nvm_checksum_g131);
  EXPECT_EQ(info.ops.acquire, sorvel_acquire_nvm_g131);
  EXPECT_EQ(info.ops.release, sorvel_release_nvm_g131);
  EXPECT_EQ(info.ops.valid_led_default, sorvel_valid_led_default_g131);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_g131);
  EXPECT_EQ(hw()->phy.ops.read_reg, sorvel_read_phy_reg_p108);

  Poke(reg::kEecd, Peek(reg::kEecd) & ~bit::kEecdFlashPresent);
  ASSERT_EQ(SetUpDevice(0x1539), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, sorvel_g132);
  EXPECT_EQ(info.type, sorvel_nvm_invm);
  EXPECT_EQ(info.ops.read, sorvel_read_invm_g131);
  EXPECT_EQ(info.ops.write, sorvel_null_write_nvm);
  EXPECT_EQ(info.ops.validate, sorvel_null_ops_generic);
  EXPECT_EQ(info.ops.update, sorvel_null_ops_generic);
  EXPECT_EQ(info.ops.acquire, sorvel_acquire_nvm_g131);
}

TEST_F(ServerG131, ShadowRamIsReadInBurstsUnderTheirOwnHold) {
  WithFlash(5);  // 2048 words
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  ClearAccesses();
  std::vector<uint16_t> words(1024);
  ASSERT_EQ(sorvel_read_nvm(hw(), 0x100, 1024, words.data()), SORVEL_SUCCESS);
  EXPECT_EQ(words, std::vector<uint16_t>(nvm.begin() + 0x100, nvm.begin() + 0x500));
  EXPECT_THAT(EerdPerHold(), ElementsAre(512, 512));
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(1u, 0u, 1u, 0u));
  const std::vector<uint32_t> commands = WritesTo(reg::kEerd);
  EXPECT_EQ(commands[511] >> 2, 0x2FFu);
  EXPECT_EQ(commands[512] >> 2, 0x300u) << "the second burst goes on from offset + 512";

  // Past the end: the burst's own check refuses it.
  ClearAccesses();
  EXPECT_EQ(sorvel_read_nvm(hw(), 2000, 100, words.data()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_read_nvm_eerd: nvm parameter(s) out of bounds"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  // The firmware holds the NVM: 13, and nothing is read.
  Poke(reg::kSwFwSync, 0x00010000);
  ClearAccesses();
  EXPECT_EQ(sorvel_read_nvm(hw(), 0, 4, words.data()), 13);
  EXPECT_TRUE(WritesTo(reg::kEerd).empty());
}

TEST_F(ServerG131, ShadowRamWritesCheckTheirBoundsAndTheDoneBit) {
  WithFlash();
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  uint16_t data[3] = {0xA1B2, 0xC3D4, 0xE5F6};
  const std::pair<uint16_t, uint16_t> refused[] = {{5, 0}, {510, 3}, {512, 1}, {0xFFFF, 2}};
  for (const auto& [offset, count] : refused) {
    SCOPED_TRACE(offset);
    ClearAccesses();
    EXPECT_EQ(sorvel_write_nvm_srwr(hw(), offset, count, data), SORVEL_ERR_NVM);
    EXPECT_TRUE(Printed("sorvel_write_nvm_srwr: nvm parameter(s) out of bounds"));
    EXPECT_TRUE(WritesTo(reg::kShadowWrite).empty());
  }

  ClearAccesses();
  ASSERT_EQ(sorvel_write_nvm(hw(), 509, 3, data), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kShadowWrite), ElementsAre(0xA1B207F5u, 0xC3D407F9u, 0xE5F607FDu));
  EXPECT_THAT(std::vector<uint16_t>(nvm.end() - 3, nvm.end()), ElementsAreArray(data));
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(1u, 0u));

  // A word whose done bit never comes ends the write.
  regs().SetFault(reg::kShadowWrite, sim::RegisterFault::kNeverDone);
  ClearAccesses();
  RestartClock();
  EXPECT_EQ(sorvel_write_nvm(hw(), 0, 3, data), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_write_nvm_srwr: Shadow RAM write EEWR timed out"));
  EXPECT_EQ(WritesTo(reg::kShadowWrite).size(), 1u);
  EXPECT_EQ(Reads(reg::kShadowWrite), 100000);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u) << "the NVM is given back";
}

TEST_F(ServerG131, ChecksumUpdateCommitsTheShadowRamToFlash) {
  WithFlash();
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  ClearAccesses();
  ASSERT_EQ(sorvel_update_nvm_checksum(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(BlockSum(0), 0xBABA);
  EXPECT_THAT(WordsWritten(), ElementsAre(0x3F));
  EXPECT_EQ(nvm_access.FlashUpdates(), 1);
  EXPECT_TRUE(Printed("sorvel_update_flash_g131: Flash update complete"));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  EXPECT_EQ(sorvel_validate_nvm_checksum(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->nvm.ops.read, sorvel_read_nvm_srrd_g131) << "the read slot is put back";
  nvm[0x20] ^= 0x10;
  EXPECT_EQ(sorvel_validate_nvm_checksum(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  // A flash update that never reports done: the second wait times out.
  nvm_access.SetFlashUpdateHangs(true);
  ClearAccesses();
  EXPECT_EQ(sorvel_update_nvm_checksum(hw()), SORVEL_ERR_NVM);
  EXPECT_TRUE(Printed("sorvel_update_flash_g131: Flash update time out"));
  EXPECT_EQ(nvm_access.FlashUpdates(), 2);
  EXPECT_EQ(BlockSum(0), 0xBABA) << "the shadow RAM holds the new checksum";
  // Then no update starts while the previous one has not finished.
  ClearAccesses();
  EXPECT_EQ(sorvel_update_flash_g131(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(nvm_access.FlashUpdates(), 2);
  EXPECT_TRUE(WritesTo(reg::kEecd).empty());

  // The NVM held by firmware: 13 before any write.
  Poke(reg::kSwFwSync, 0x00010000);
  ClearAccesses();
  EXPECT_EQ(sorvel_update_nvm_checksum(hw()), 13);
  EXPECT_EQ(sorvel_validate_nvm_checksum(hw()), 13);
  EXPECT_TRUE(WritesTo(reg::kShadowWrite).empty());
}

// ---- iNVM ------------------------------------------------------------------------------------

TEST_F(ServerG131, InvmWalkSkipsMultiWordRecordsAndEndsAtAnEmptyOne) {
  SetInvm(0, 0x4);                            // a 9-dword record
  SetInvm(1, InvmWordRecord(0x0A, 0xDEAD));   // inside it: not a record
  SetInvm(9, 0x2);                            // a 2-dword record
  SetInvm(10, InvmWordRecord(0x0A, 0xBEEF));  // inside it
  SetInvm(11, 0x5);                           // another 1-dword kind
  SetInvm(12, InvmWordRecord(0x0A, 0x1234));
  SetInvm(13, 0x0);                           // the end
  SetInvm(14, InvmWordRecord(0x0B, 0x5678));  // beyond it
  uint16_t word = 0;
  ASSERT_EQ(sorvel_read_invm_word_g131(hw(), 0x0A, &word), SORVEL_SUCCESS);
  EXPECT_EQ(word, 0x1234);
  EXPECT_TRUE(Printed("sorvel_read_invm_word_g131: Read INVM Word 0x0a = 1234"));
  word = 0x7777;
  EXPECT_EQ(sorvel_read_invm_word_g131(hw(), 0x0B, &word), SORVEL_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_EQ(word, 0x7777);
  EXPECT_TRUE(Printed("sorvel_read_invm_word_g131: Requested word 0x0b not found in OTP"));
  EXPECT_EQ(Reads(reg::kInvm + 4 * 14), 0);

  // A full OTP of word records: the walk stops at its end.
  for (uint32_t i = 0; i < 64; ++i) SetInvm(i, InvmWordRecord(0x20, 0));
  ClearAccesses();
  EXPECT_EQ(sorvel_read_invm_word_g131(hw(), 0x21, &word), SORVEL_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_EQ(Log().size(), 64u);
}

// A read of several words used to fill only the first of them (three for word 0, past the end
// of a one-word buffer); every word asked for is now produced, and no other.
TEST_F(ServerG131, InvmReadProducesEveryWordAskedFor) {
  hw()->device_id = 0x1533;
  SetInvm(0, InvmWordRecord(0, 0x1B00));
  SetInvm(1, InvmWordRecord(1, 0x5E21));
  SetInvm(2, InvmWordRecord(2, 0x0403));
  uint16_t control = 0;
  ASSERT_EQ(sorvel_read_invm_g131(hw(), 0x0F, 1, &control), SORVEL_SUCCESS);
  EXPECT_EQ(control, 0x7243) << "not in the OTP: the default";
  SetInvm(3, InvmWordRecord(0x0F, 0x1111));

  uint16_t mac[3] = {};
  ASSERT_EQ(sorvel_read_invm_g131(hw(), 0, 3, mac), SORVEL_SUCCESS);
  EXPECT_THAT(mac, ElementsAre(0x1B00, 0x5E21, 0x0403));
  uint16_t one[2] = {0, 0xAAAA};
  ASSERT_EQ(sorvel_read_invm_g131(hw(), 0, 1, one), SORVEL_SUCCESS);
  EXPECT_THAT(one, ElementsAre(0x1B00, 0xAAAA)) << "one word asked, one word given";

  uint16_t ids[4] = {};
  ASSERT_EQ(sorvel_read_invm_g131(hw(), 0x0B, 4, ids), SORVEL_SUCCESS);
  EXPECT_THAT(ids, ElementsAre(0x0A01, 0x0E11, 0x1533, 0x8086));

  // OTP words with defaults, and words the OTP does not map.
  struct Case {
    uint16_t word;
    uint16_t value;
  };
  for (const Case& c :
       {Case{0x04, 0xFFFF}, Case{0x0F, 0x1111}, Case{0x13, 0x00C1}, Case{0x1C, 0x0184},
        Case{0x1F, 0x200C}, Case{0x10, 0xFFFF}, Case{0x05, 0xFFFF}}) {
    SCOPED_TRACE(c.word);
    uint16_t value = 0;
    EXPECT_EQ(sorvel_read_invm_g131(hw(), c.word, 1, &value), SORVEL_SUCCESS);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_TRUE(Printed("sorvel_read_invm_g131: NVM word 0x10 is not mapped."));
  uint16_t span[3] = {};
  ASSERT_EQ(sorvel_read_invm_g131(hw(), 0x1B, 3, span), SORVEL_SUCCESS);
  EXPECT_THAT(span, ElementsAre(0xFFFF, 0x0184, 0xFFFF));

  // A missing station address word: the others are still given and the read fails.
  SetInvm(1, InvmWordRecord(0x30, 0));
  uint16_t partial[3] = {0, 0x9999, 0};
  EXPECT_EQ(sorvel_read_invm_g131(hw(), 0, 3, partial), SORVEL_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_THAT(partial, ElementsAre(0x1B00, 0x9999, 0x0403));
  EXPECT_TRUE(Printed("sorvel_read_invm_g131: MAC Addr not found in iNVM"));
  EXPECT_EQ(sorvel_read_invm_g131(hw(), 0, 1, nullptr), SORVEL_ERR_INVALID_ARGUMENT);
}

TEST_F(ServerG131, InvmVersionIsSearchedFromTheEnd) {
  sorvel_fw_version version = {};
  // All empty: the last record answers version 0 and image type 0.
  memset(&version, 0xA5, sizeof(version));
  ASSERT_EQ(sorvel_read_invm_version(hw(), &version), SORVEL_SUCCESS);
  EXPECT_EQ(version.invm_major, 0);
  EXPECT_EQ(version.invm_minor, 0);
  EXPECT_EQ(version.invm_img_type, 0);

  // Double word 61 with both slots and an image type, 60 in use: slot two and the image type
  // of 61 count.
  SetInvm(61, 0x123u << 3 | 0x045u << 13 | 0x0Au << 23);
  SetInvm(60, 0x1);
  ASSERT_EQ(sorvel_read_invm_version(hw(), &version), SORVEL_SUCCESS);
  EXPECT_EQ(version.invm_major, 4);
  EXPECT_EQ(version.invm_minor, 5);
  EXPECT_EQ(version.invm_img_type, 10);

  // Only slot one in double word 61.
  SetInvm(61, 0x2Au << 3);
  ASSERT_EQ(sorvel_read_invm_version(hw(), &version), SORVEL_SUCCESS);
  EXPECT_EQ(version.invm_major, 2);
  EXPECT_EQ(version.invm_minor, 10);
  EXPECT_EQ(version.invm_img_type, 0);

  // Nothing that ends a search: -20 and the record as it was.
  for (uint32_t i = 0; i < 64; ++i) SetInvm(i, 0x1FFFFFF8);
  memset(&version, 0xA5, sizeof(version));
  ClearAccesses();
  EXPECT_EQ(sorvel_read_invm_version(hw(), &version), SORVEL_ERR_INVM_VALUE_NOT_FOUND);
  EXPECT_EQ(version.invm_major, 0xA5);
  EXPECT_EQ(version.invm_img_type, 0xA5);
  EXPECT_EQ(Reads(reg::kInvm + 4 * 63), 1) << "every double word is read once";

  // The firmware version of a flash-less part is the iNVM's.
  SetInvm(61, 0x2Au << 3);
  hw()->mac.type = sorvel_g131;
  sorvel_get_fw_version(hw(), &version);
  EXPECT_EQ(version.invm_major, 2);
  EXPECT_EQ(version.invm_minor, 10);
}

TEST_F(ServerG131, LedDefaultOfTheFlashLessPart) {
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  uint16_t led = 0;
  EXPECT_EQ(sorvel_valid_led_default_g131(hw(), &led), SORVEL_SUCCESS);
  EXPECT_EQ(led, 0x0819) << "word 4 is not in the OTP";
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  EXPECT_EQ(sorvel_valid_led_default_g131(hw(), &led), SORVEL_SUCCESS);
  EXPECT_EQ(led, 0x0118);
  SetInvm(0, InvmWordRecord(0x04, 0x0000));
  EXPECT_EQ(sorvel_valid_led_default_g131(hw(), &led), SORVEL_SUCCESS);
  EXPECT_EQ(led, 0x0118);
  SetInvm(0, InvmWordRecord(0x04, 0x4321));
  EXPECT_EQ(sorvel_valid_led_default_g131(hw(), &led), SORVEL_SUCCESS);
  EXPECT_EQ(led, 0x4321);
}

// ---- Internal-PHY recovery and MMD access ------------------------------------------------------

// Values the function's power-management register was written with (configuration dword 0x44).
std::vector<uint32_t> PowerStateWrites() {
  std::vector<uint32_t> values;
  bool selected = false;
  for (const hwqtest::PortWrite& write : hwqtest::Driver().PortWrites()) {
    if (write.port == 0xCF8) selected = (write.value & 0xFC) == 0x44;
    if (write.port == 0xCFC && selected) values.push_back(write.value & 0x3);
  }
  return values;
}

TEST_F(ServerG131, FlashLessPartsRecoverAnUnconfiguredPhy) {
  ASSERT_EQ(SetUpDevice(0x1533), SORVEL_SUCCESS);
  SetInvm(0, InvmWordRecord(0x0A, 0x2021));
  Phy(1, 0x0E, 0xFC) = 0x00FF;  // PLL not locked on its configuration
  Poke(reg::kRecoveryCtrl, 0x55);
  Poke(reg::kMdicnfg, 0x80000000 | 1u << 21);
  ClearAccesses();
  RestartClock();
  EXPECT_EQ(sorvel_init_hw(hw()), SORVEL_ERR_PHY);
  // Five resets with the patched word autoloaded, the word itself put back after each.
  std::vector<uint32_t> autoload;
  for (int i = 0; i < 5; ++i) {
    autoload.push_back(0x2031u << 16 | 0xA0);
    autoload.push_back(0x2021u << 16 | 0xA0);
  }
  EXPECT_EQ(WritesTo(reg::kAutoload), autoload);
  EXPECT_EQ(WritesTo(reg::kRecoveryCtrl),
            std::vector<uint32_t>({0, 0x55, 0, 0x55, 0, 0x55, 0, 0x55, 0, 0x55}));
  EXPECT_THAT(WritesTo(reg::kMdicnfg), ElementsAre(1u << 21, 0x80000000 | 1u << 21));
  EXPECT_EQ(WritesTo(reg::kCtrl).size(), 5u);
  for (uint32_t ctrl : WritesTo(reg::kCtrl)) EXPECT_NE(ctrl & 0x80000000, 0u);
  EXPECT_THAT(PowerStateWrites(), ElementsAre(3u, 0u, 3u, 0u, 3u, 0u, 3u, 0u, 3u, 0u))
      << "D3, then D0";
  EXPECT_TRUE(WritesTo(0x05200).empty()) << "initialisation stops before the tables";

  // A configured PHY: nothing to recover, initialisation goes on.
  Phy(1, 0x0E, 0xFC) = 0x0012;
  SetInvm(0, 0);  // the word is missing: 0x202F would be used
  ClearAccesses();
  EXPECT_EQ(sorvel_phy_config_recover_g131(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kAutoload).empty());
  Phy(1, 0x0E, 0xFC) = 0x00FF;
  ClearAccesses();
  EXPECT_EQ(sorvel_phy_config_recover_g131(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(WritesTo(reg::kAutoload)[0], 0x203Fu << 16 | 0xA0);

  // With a flash part the recovery is skipped.
  Poke(reg::kEecd, Peek(reg::kEecd) | bit::kEecdFlashPresent);
  ClearAccesses();
  (void)sorvel_init_hw_g131(hw());
  EXPECT_TRUE(WritesTo(reg::kAutoload).empty());
  for (const Mii& m : Frames()) EXPECT_FALSE(m.write && m.reg == 22 && m.data == 0xFC);
}

TEST_F(ServerG131, MmdRegistersAreReachedThroughRegistersThirteenAndFourteen) {
  hw()->phy.ops.read_reg = sorvel_read_phy_reg_mdic;
  hw()->phy.ops.write_reg = sorvel_write_phy_reg_mdic;
  hw()->phy.addr = 1;
  mmd[{7, 0x3C}] = 0x0006;
  uint16_t value = 0;
  ASSERT_EQ(sorvel_read_xmdio_reg(hw(), 0x3C, 7, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0x0006);
  EXPECT_THAT(Frames(),
              ElementsAre(MiiW(13, 7), MiiW(14, 0x3C), MiiW(13, 0x4007), MiiR(14), MiiW(13, 0)));
  ClearAccesses();
  ASSERT_EQ(sorvel_write_xmdio_reg(hw(), 0x3C, 7, 0x0004), SORVEL_SUCCESS);
  EXPECT_THAT(Frames(),
              ElementsAre(MiiW(13, 7), MiiW(14, 0x3C), MiiW(13, 0x4007), MiiW(14, 4), MiiW(13, 0)));
  EXPECT_EQ((mmd[{7, 0x3C}]), 0x0004);

  // The first failure ends the sequence.
  regs().SetFault(reg::kMdic, sim::RegisterFault::kStuckBusy);
  ClearAccesses();
  EXPECT_EQ(sorvel_read_xmdio_reg(hw(), 0x3C, 7, &value), SORVEL_ERR_PHY);
  EXPECT_EQ(WritesTo(reg::kMdic).size(), 1u);
  EXPECT_TRUE(Printed("MDI Write did not complete"));
}

}  // namespace

}  // namespace gbserver
