// What a full open (transmit/receive, the PF's admin queue) of a 40 GbE function leaves on the
// device and in the module: the firmware's switch elements learnt after the capability lists,
// the function's largest frame, the shared receive filters in the filter control register, the
// capability word and time-sync defaults, the default link settings and the MAC loopback bank
// they imply; a refused switch discovery fails the open and leaves nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint32_t kStepsFullOpen = 0xB0000000;
constexpr uint32_t kStepsFilterControl = 0x1C0AC0, kStepsFilterMemory = 0xC20D0;

class OpenStepsTest : public CardTest {
 protected:
  std::vector<uint16_t> Opcodes() {
    std::vector<uint16_t> sent;
    for (const auto& c : Function().Commands()) sent.push_back(c.opcode);
    return sent;
  }
  static size_t IndexOf(const std::vector<uint16_t>& opcodes, uint16_t opcode) {
    for (size_t i = 0; i < opcodes.size(); ++i)
      if (opcodes[i] == opcode) return i;
    return opcodes.size();
  }
  void Refuse(uint16_t opcode) {
    sim::FortygeScriptedAnswer refused;
    refused.retval = 10;
    Function().ScriptAnswer(opcode, refused);
  }
};

TEST_F(OpenStepsTest, FullOpenLearnsTheSwitchAndSetsFiltersAndDefaults) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kStepsFullOpen);
  HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
  ASSERT_NE(context, nullptr);

  // The switch configuration is asked for once, after both capability lists.
  const std::vector<uint16_t> opcodes = Opcodes();
  const size_t device_list = IndexOf(opcodes, 0x000B), function_list = IndexOf(opcodes, 0x000A);
  const size_t switch_config = IndexOf(opcodes, 0x0200);
  ASSERT_LT(switch_config, opcodes.size());
  EXPECT_LT(device_list, function_list);
  EXPECT_LT(function_list, switch_config);
  EXPECT_EQ(context->MacSeid, Function().MacSeid());
  EXPECT_EQ(context->PfSeid, Function().PfSeid());
  EXPECT_EQ(context->MainVsiSeid, Function().VsiSeid());
  EXPECT_NE(context->SwitchConfig, nullptr);

  // The MAC's largest frame (9728) fits the 12K receive buffers.
  EXPECT_EQ(handle->MaximumFrameSize, 9728u);
  // Size codes and mode 0; bits 18 and 19 on.
  EXPECT_EQ(Function().Registers().Peek(kStepsFilterControl), 0xC0000u);
  EXPECT_EQ(handle->Capabilities, 0x09E120DDu);
  EXPECT_EQ(handle->TimeSyncSettings.ClockPeriod.Value, 1600u);
  EXPECT_EQ(handle->TimeSyncSettings.ClockPeriod.Exponent, 1);
  // Default link settings: auto-negotiation of the card's 10 and 40 Gb/s, no flow control, no
  // loopback; 40 Gb/s puts MAC loopback into the second bank.
  const HWQ_LINK_SETTINGS& link = handle->LinkSettings;
  EXPECT_EQ(link.Size, 28u);
  EXPECT_EQ(link.AutoNegEnabled, 1);
  EXPECT_EQ(link.AutoNegAdvertisedSpeedDuplex, 0x80u | 0x200u);
  EXPECT_EQ(link.ForcedSpeedDuplex, 0x80u | 0x200u);
  EXPECT_EQ(link.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(link.LoopbackMode, 0u);
  EXPECT_EQ(link.PhyOption, 1);
  EXPECT_TRUE(context->MacLoopbackBankB);
}

// Bits already set in the filter control stay; only bits 0-16 are replaced.
TEST_F(OpenStepsTest, FilterControlKeepsOtherBitsAndARefusalIsNotFatal) {
  UseCard(0x1572);
  Function().Registers().Poke(kStepsFilterControl, 0x00100000u | 0x1FFFF);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kStepsFullOpen);
  EXPECT_EQ(Function().Registers().Peek(kStepsFilterControl), 0x001C0000u);
  Release(handle);

  // Filter memory below what size codes 0 and 0 need (1024 + 512): the register stays as it was.
  UseCard(0x1572);
  Function().Registers().Poke(kStepsFilterMemory, 1535);
  Function().Registers().Poke(kStepsFilterControl, 0x5);
  handle = OpenOk(kStepsFullOpen);
  EXPECT_EQ(Function().Registers().Peek(kStepsFilterControl), 0x5u);
  EXPECT_EQ(handle->Capabilities, 0x09E120DDu) << "the open goes on";
}

// The tools bank serves NVM access only: no switch discovery, no data path set-up.
TEST_F(OpenStepsTest, ShadowRamOpenNeitherLearnsTheSwitchNorSetsFilters) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  EXPECT_EQ(IndexOf(Opcodes(), 0x0200), Opcodes().size());
  EXPECT_EQ(Function().Registers().Peek(kStepsFilterControl), 0u);
  EXPECT_EQ(DumraContext(handle)->SwitchConfig, nullptr);
}

TEST_F(OpenStepsTest, RefusedSwitchConfigurationFailsTheOpenAndFreesEverything) {
  UseCard(0x1572);
  Refuse(0x0200);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kStepsFullOpen, &handle), HWQ_ADAPTER_INIT_FAILED);
  EXPECT_EQ(DumraContext(handle), nullptr);
  if (handle != nullptr) Release(handle);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  // The admin queue went down with the failed open.
  EXPECT_EQ(Function().Registers().Peek(0x80200) & 0x80000000u, 0u);
}

// Advertising 40 Gb/s (0x200) moves MAC loopback to its second register bank.
TEST_F(OpenStepsTest, DefaultLinkSettingsChooseTheMacLoopbackBank) {
  struct BankCase {
    uint8_t phy_speeds;  // the PHY capability record's speed codes
    uint32_t advertised;
    bool bank_b;
  };
  for (const BankCase& c :
       {BankCase{0x10, 0x200, true}, BankCase{0x04 | 0x08, 0x20 | 0x80, false}}) {
    UseCard(0x1572);
    sim::FortygeLink phy = Function().Link();
    phy.speeds = c.phy_speeds;
    Function().SetLink(phy);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kStepsFullOpen);
    EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, c.advertised);
    EXPECT_EQ(handle->LinkSettings.ForcedSpeedDuplex, c.advertised);
    EXPECT_EQ(DumraContext(handle)->MacLoopbackBankB, c.bank_b) << c.advertised;
    Release(handle);
  }
  // Without transmit/receive initialisation the defaults are not applied: the card's 10 and
  // 40 Gb/s are not what the record advertises, and MAC loopback stays in the first bank.
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
  EXPECT_NE(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x80u | 0x200u);
  EXPECT_FALSE(DumraContext(handle)->MacLoopbackBankB);
}

}  // namespace
