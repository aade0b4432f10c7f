// The shared code's test-platform set-up on a card function standing in for one: the hardware
// registers written after the NVM loaded, the partitions numbered in alternate RAM with the core
// reset after which the admin queue works again; and the firmware's MAC-address commands.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "../shared/dumra_commands.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

class CardPlatformTest : public CardTest {
 protected:
  dumra_hw* OpenWithQueue() {
    UseCard(0x1572);
    return DumraHw(OpenOk(0x30000000));
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  std::vector<sim::FortygeCommand> Sent(uint16_t opcode) {
    std::vector<sim::FortygeCommand> sent;
    for (const auto& c : Function().Commands())
      if (c.opcode == opcode) sent.push_back(c);
    return sent;
  }
  static uint32_t Dword(const std::array<uint8_t, 16>& p, unsigned at) {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  }
};

TEST_F(CardPlatformTest, HardwareIsConfiguredOnceTheNvmLoaded) {
  dumra_hw* hw = OpenWithQueue();
  hw->pf_id = 1;
  Function().Registers().Poke(0x442F0, 0xABCD0);
  ASSERT_EQ(dumra_configure_hw(hw), 0);
  EXPECT_EQ(Peek(0xB8180), 8u);
  EXPECT_EQ(Peek(0xC0804), 0x10001u);
  EXPECT_EQ(Peek(0xC0C04), 1u);
  EXPECT_EQ(Peek(0xC0B04), 0x80000000u);
  EXPECT_EQ(Peek(0x442F0), 0xABCD1u);
  EXPECT_EQ(Peek(0xAE080) & 0xF, 1u);
  EXPECT_EQ(Peek(0x246280), 2u);

  // The NVM autoload not done (bit 25 of 0xB6100 clear): an error, the port left alone.
  Function().Registers().Poke(0x246280, 0);
  Function().Registers().Poke(0xB6100, Peek(0xB6100) & ~0x02000000u);
  EXPECT_EQ(dumra_configure_hw(hw), -1);
  EXPECT_TRUE(hwqtest::Printed("dumra_configure_hw: NVM Autoload failed : Error Configuring HW"));
  EXPECT_EQ(Peek(0x246280), 0u);
  // A Q104 needs no autoload check.
  hw->mac_type = dumra_mac_q104;
  EXPECT_EQ(dumra_configure_hw(hw), 0);
  EXPECT_EQ(Peek(0x246280), 0u);
  hw->mac_type = dumra_mac_q102;
}

// Three partitions: two alternate-RAM words each, the write-done command, a core reset; the admin
// queue serves again afterwards.
TEST_F(CardPlatformTest, PartitionsAreNumberedInAlternateRam) {
  dumra_hw* hw = OpenWithQueue();
  Function().ScriptAnswer(0x0900, {});
  Function().ScriptAnswer(0x0904, {});
  Function().ClearCommands();
  hw->pf_id = 1;
  EXPECT_EQ(dumra_init_mfp_altram(hw, 1), 0);
  hw->pf_id = 0;
  EXPECT_EQ(dumra_init_mfp_altram(hw, 0), -4);
  EXPECT_EQ(dumra_init_mfp_altram(hw, 1), 0);  // partitioned mode off
  EXPECT_TRUE(Function().Commands().empty());

  Function().Registers().Poke(0xBE4C0, 0x2);
  Function().Registers().Poke(0x1C0AB4, 0x23);  // 3 partitions in bits 4:0
  ASSERT_EQ(dumra_init_mfp_altram(hw, 1), 0);
  const auto words = Sent(0x0900);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(Dword(words[0].request, 0), 13u);
  EXPECT_EQ(Dword(words[0].request, 4), 0x80000001u);
  EXPECT_EQ(Dword(words[0].request, 8), 12u);
  EXPECT_EQ(Dword(words[0].request, 12), 0x80000000u);
  EXPECT_EQ(Dword(words[2].request, 0), 141u);
  EXPECT_EQ(Dword(words[2].request, 4), 0x80000003u);
  // Then the write-done command, with every parameter 0.
  const auto done = Sent(0x0904);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].request, (std::array<uint8_t, 16>{}));
  EXPECT_TRUE(Sent(0x0902).empty()) << "nothing is read back";
  EXPECT_TRUE(hwqtest::Printed("dumra_init_mfp_altram: wait for CoreR done #0"));
  uint16_t major = 0;
  EXPECT_EQ(dumra_aq_get_firmware_version(hw, &major, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(major, 6);

  // A refused write-done ends the set-up before the reset.
  sim::FortygeScriptedAnswer refused;
  refused.retval = 10;
  Function().ScriptAnswer(0x0904, refused);
  EXPECT_EQ(dumra_init_mfp_altram(hw, 1), DUMRA_ERR_AQ_ERROR);
}

TEST_F(CardPlatformTest, MacAddressCommands) {
  dumra_hw* hw = OpenWithQueue();
  sim::FortygeScriptedAnswer answer;
  answer.reply = std::array<uint8_t, 16>{0x10};
  answer.data = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  Function().ScriptAnswer(0x0107, answer);
  uint8_t mac[6] = {};
  ASSERT_EQ(dumra_get_mac_addr(hw, mac), 0);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
            (std::vector<uint8_t>{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
  answer.reply = std::array<uint8_t, 16>{};
  Function().ScriptAnswer(0x0107, answer);
  uint8_t untouched[6] = {};
  ASSERT_EQ(dumra_get_mac_addr(hw, untouched), 0);
  EXPECT_EQ(untouched[0], 0);

  Function().ScriptAnswer(0x0108, {});
  Function().ClearCommands();
  const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(dumra_aq_mac_address_write(hw, 0x4000, address, nullptr), 0);
  const auto sent = Sent(0x0108);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Dword(sent[0].request, 0), 0x02114000u);
  EXPECT_EQ(Dword(sent[0].request, 4), 0x22334455u);
  EXPECT_EQ(sent[0].flags & 0x1000, 0);
}

}  // namespace
