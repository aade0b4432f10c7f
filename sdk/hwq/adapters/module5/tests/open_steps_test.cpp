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

// Protected-flash mode (0xBE484 bit 3 clear): the flash has no window and the open goes on,
// reading the NVM through the firmware; a window that cannot be mapped fails the open.
TEST_F(OpenStepsTest, ProtectedFlashOpensButAFailedFlashMapFailsTheOpen) {
  UseCard(0x1572);
  Function().Registers().Poke(0xBE484, 0x0);
  hwqtest::ClearDebugLines();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  EXPECT_EQ(handle->FlashInfo.MappedWindow, nullptr);
  EXPECT_TRUE(hwqtest::Printed("we are in Protected Flash mode"));
  EXPECT_FALSE(hwqtest::Printed("ERROR: Flash init/mapping failed."));
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, ShadowRam()[0x18]);
  Release(handle);

  // Bits 8:6 = 111b put the window 8 MB behind the register BAR, past the end of this card's
  // 8M BAR, where nothing lies: the map fails.
  simtest::MachineDescription lone = Description(0x1572);
  lone.Pci("07:00.0").Bar(0, "mem64 8M @ 0x3000000000 registers");
  UseCardMachine(lone);
  Function().Registers().Poke(0xBE484, 0x8 | 7u << 6);
  hwqtest::ClearDebugLines();
  handle = nullptr;
  const HWQ_STATUS status = Open(kEepromUse, &handle);
  EXPECT_NE(status, HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("ERROR: Flash init/mapping failed."));
  EXPECT_EQ(DumraContext(handle), nullptr);
  if (handle != nullptr) Release(handle);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

// A function whose queue range is not valid says so and leaves transmit/receive initialisation
// off, whether or not it was asked for.
TEST_F(OpenStepsTest, FunctionWithoutQueuesIsTracedWhateverItWasOpenedFor) {
  for (uint32_t flags : {kStepsFullOpen, 0x30000000u}) {
    UseCard(0x1572);
    Function().Registers().Poke(0x1C0400, 63u << 16);
    hwqtest::ClearDebugLines();
    HWQ_ADAPTER_HANDLE handle = OpenOk(flags);
    EXPECT_TRUE(
        hwqtest::Printed("ERROR: Queues were not allocated for this PF, disable Tx/Rx init"))
        << std::hex << flags;
    EXPECT_EQ(handle->InitFlags & 0x80000000u, 0u);
    EXPECT_EQ(DumraContext(handle)->TxQueues, nullptr);
    Release(handle);
  }
}

// Queue counts: the function capability's transmit (0x0042) and receive (0x0041) counts; with
// a transmit count of 0 both come from the queue range, last - first + 1.
TEST_F(OpenStepsTest, QueueCountsComeFromTheCapabilitiesOrTheQueueRange) {
  struct CountCase {
    uint32_t cap_tx, cap_rx;
    uint32_t range;  // 0x1C0400: valid, last in 26:16, first in 10:0
    uint32_t tx, rx;
  };
  const CountCase cases[] = {
      {16, 8, 0x80000000u | 63u << 16, 16, 8},
      {0, 8, 0x80000000u | 40u << 16 | 10u, 31, 31},
      {0, 0, 0x80000000u | 5u << 16 | 5u, 1, 1},
  };
  for (const CountCase& c : cases) {
    UseCard(0x1572);
    Function().SetQueueCapability(c.cap_tx, c.cap_rx);
    Function().Registers().Poke(0x1C0400, c.range);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kStepsFullOpen);
    HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
    EXPECT_EQ(context->TxQueueCount, c.tx) << c.cap_tx << " " << std::hex << c.range;
    EXPECT_EQ(context->RxQueueCount, c.rx) << c.cap_tx << " " << std::hex << c.range;
    EXPECT_EQ(context->BaseQueue, c.range & 0x7FF);
    Release(handle);
  }
}

// The interrupt index is 0xBE494 bits 12:2 less the function's port, and bit 13 of 0xBE480 is
// cleared (the rest of it kept); the filter control sent is kept in the context.
TEST_F(OpenStepsTest, InterruptIndexInterruptControlAndFilterControl) {
  struct IndexCase {
    uint32_t function;
    uint32_t vectors;  // 0xBE494
    int32_t index;
  };
  const IndexCase cases[] = {
      {0, 65u << 2 | 32u << 13, 65},  // the card's own value
      {1, 65u << 2 | 32u << 13, 64},
      {0, 0x7FFu << 2 | 0x3u, 0x7FF},  // bits 1:0 are not part of it
      {1, 0x7FFu << 13, -1},            // nothing in bits 12:2, port 1
  };
  for (const IndexCase& c : cases) {
    UseCard(0x1572);
    Function(c.function).Registers().Poke(0xBE494, c.vectors);
    Function(c.function).Registers().Poke(0xBE480, 0xFFFFFFFFu);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kStepsFullOpen, c.function == 0 ? kPort0 : kPort1);
    HWQ_DUMRA_CONTEXT* context = DumraContext(handle);
    EXPECT_EQ(context->InterruptIndex, c.index) << c.function << " " << std::hex << c.vectors;
    EXPECT_EQ(Function(c.function).Registers().Peek(0xBE480), 0xFFFFDFFFu);
    EXPECT_EQ(context->FilterControl.flag_e, 0);
    EXPECT_EQ(context->FilterControl.flag_f, 1);
    EXPECT_EQ(context->FilterControl.flag_g, 1);
    EXPECT_EQ(context->FilterControl.size_a | context->FilterControl.size_b |
                  context->FilterControl.size_c | context->FilterControl.size_d |
                  context->FilterControl.mode,
              0u);
    Release(handle);
  }
  // The card's own register before any open: bit 13 set.
  UseCard(0x1572);
  EXPECT_EQ(Function().Registers().Peek(0xBE480) & 0x2000u, 0x2000u);
}

// Starting the PF's queue: the receive ring's tail is its last entry (31 of 32), and the NVM
// resource is released once the queue is up.
TEST_F(OpenStepsTest, AdminQueueStartLeavesTheReceiveTailAtTheLastEntryAndReleasesTheNvm) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
  EXPECT_EQ(Function().Registers().Peek(0x80480), 31u);
  const std::vector<uint16_t> opcodes = Opcodes();
  const size_t version = IndexOf(opcodes, 0x0001);
  ASSERT_LT(version, opcodes.size());
  const size_t release = IndexOf(opcodes, 0x0009);
  ASSERT_LT(release, opcodes.size());
  EXPECT_LT(version, release);
  const auto commands = Function().Commands();
  EXPECT_EQ(commands[release].request[0] | commands[release].request[1] << 8, 1)
      << "resource 1, the NVM";
  (void)handle;
}

}  // namespace
