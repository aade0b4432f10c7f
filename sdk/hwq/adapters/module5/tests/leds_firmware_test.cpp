// LEDs, firmware information, NVM configuration and UDP tunnels: the port's LED pins, the blink
// that gives the pins back, the outside PHY's LED registers, the version text with and without
// the debug mark, the firmware status, and the firmware's configuration and tunnel tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// A suite of its own, so that the card suites run side by side.
class CardLedTest : public CardTest {};

constexpr uint32_t kPin = 0x88100;
// A pin register: function (bits 9:7), port (bits 1:0), LED mode (bits 16:12).
constexpr uint32_t PinValue(uint32_t function, uint32_t port, uint32_t mode) {
  return function << 7 | port | mode << 12;
}

TEST_F(CardLedTest, LedStateAndBlinkTouchOnlyThePortsLedPins) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  auto& regs = Function().Registers();
  regs.Poke(kPin + 4 * 3, PinValue(1, 0, 0x05));   // our LED
  regs.Poke(kPin + 4 * 4, PinValue(1, 1, 0x05));   // the other port's LED
  regs.Poke(kPin + 4 * 5, PinValue(2, 0, 0x05));   // not an LED
  ASSERT_EQ(HwqSetLedState(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(regs.Peek(kPin + 4 * 3), PinValue(1, 0, 0x1F));
  EXPECT_EQ(regs.Peek(kPin + 4 * 4), PinValue(1, 1, 0x05));
  EXPECT_EQ(regs.Peek(kPin + 4 * 5), PinValue(2, 0, 0x05));
  ASSERT_EQ(HwqSetLedState(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(regs.Peek(kPin + 4 * 3), PinValue(1, 0, 0));
  // A blink gives the pins their values back; with S = 0 it does not blink.
  regs.Poke(kPin + 4 * 3, PinValue(1, 0, 0x07));
  hwqtest::Driver().ClearRequests();
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 0, 100), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::DelaysMs().empty());
  EXPECT_EQ(regs.Peek(kPin + 4 * 3), PinValue(1, 0, 0x07));
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 250), HWQ_SUCCESS);
  EXPECT_EQ(regs.Peek(kPin + 4 * 3), PinValue(1, 0, 0x07));
}

// The outside PHY's LED registers (MMD 30, 0xC430-0xC432), served by the test.
std::map<uint32_t, uint16_t> g_phy_leds;
std::vector<std::pair<uint32_t, uint16_t>> g_phy_writes;
HWQ_STATUS FakePhyRead(HWQ_ADAPTER_HANDLE, uint32_t page, uint32_t reg, uint16_t* value) {
  if (page != 30) return HWQ_INVALID_PARAMETER;
  *value = g_phy_leds[reg];
  return HWQ_SUCCESS;
}
HWQ_STATUS FakePhyWrite(HWQ_ADAPTER_HANDLE, uint32_t page, uint32_t reg, uint16_t value) {
  if (page != 30) return HWQ_INVALID_PARAMETER;
  g_phy_leds[reg] = value;
  g_phy_writes.emplace_back(reg, value);
  return HWQ_SUCCESS;
}

TEST_F(CardLedTest, OutsidePhyBlinkUsesTheFirstLedRegisterOrNone) {
  UseCard(0x1589);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(handle->Operations.BlinkAdapterLeds, _HwqDumraBlinkPhyLeds);
  handle->Operations.ReadPhyRegister16Ex = FakePhyRead;
  handle->Operations.WritePhyRegister16Ex = FakePhyWrite;
  g_phy_leds = {{0xC430, 0x0003}, {0xC431, 0x0020}, {0xC432, 0x0040}};
  g_phy_writes.clear();
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 500), HWQ_SUCCESS);
  ASSERT_FALSE(g_phy_writes.empty());
  for (const auto& w : g_phy_writes) EXPECT_EQ(w.first, 0xC431u);
  EXPECT_EQ(g_phy_leds[0xC431], 0x0020);  // given back
  // No register qualifies: nothing is written.
  g_phy_leds = {{0xC430, 0x0003}, {0xC431, 0x0100}, {0xC432, 0x0000}};
  g_phy_writes.clear();
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 500), HWQ_SUCCESS);
  EXPECT_TRUE(g_phy_writes.empty());
}

TEST_F(CardLedTest, FirmwareVersionTextAndStatus) {
  for (bool debug : {false, true}) {
    UseCard(0x1572);
    Function().SetDirectProgramming(debug);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    char text[64];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(HwqGetFirmwareVersion(handle, text), HWQ_SUCCESS);
    EXPECT_STREQ(text, debug ? "FW:6.1 API:1.4 DBG" : "FW:6.1 API:1.4 ");
    uint32_t status = 7;
    ASSERT_EQ(HwqGetFirmwareStatus(handle, &status), HWQ_SUCCESS);
    EXPECT_EQ(status, 0u);
    Function().SetFirmwareSilent(true);
    EXPECT_EQ(HwqGetFirmwareVersion(handle, text), HWQ_AQ_COMMAND_FAILED);
    EXPECT_STREQ(text, "");
    Function().SetFirmwareSilent(false);
    Release(handle);
  }
  // A blank NVM opens without the admin queue: the firmware is not running.
  CardOptions blank;
  blank.blank = true;
  UseCard(0x1572, blank);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t status = 7;
  ASSERT_EQ(HwqGetFirmwareStatus(handle, &status), HWQ_SUCCESS);
  EXPECT_EQ(status, 1u);
}

TEST_F(CardLedTest, NvmConfigurationAndTunnelsGoThroughTheFirmware) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint8_t fields[12] = {1, 0, 2, 0, 0x34, 0x12, 3, 0, 4, 0, 0x78, 0x56};
  ASSERT_EQ(HwqWriteNvmConfig(handle, fields, sizeof fields, 2), HWQ_SUCCESS);
  uint8_t back[12] = {};
  uint16_t count = 0;
  ASSERT_EQ(HwqReadNvmConfig(handle, 0, back, sizeof back, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::memcmp(fields, back, sizeof back), 0);
  bool read_flags = false;
  for (const auto& c : Function().Commands())
    if (c.opcode == 0x0704) read_flags = c.params[0] == 1;  // field id 0: flag 1
  EXPECT_TRUE(read_flags);
  EXPECT_EQ(HwqReadNvmConfig(handle, 5, back, 4, &count), HWQ_AQ_COMMAND_FAILED);

  // The tunnel table needs the PF's own queue (the commands are not bracketed by the tools
  // queue): without it they fail.
  uint8_t index = 0xFF;
  EXPECT_EQ(HwqAddUdpTunnel(handle, 4789, 0, &index), HWQ_CONFIGURATION_FAILED);
  Release(handle);
  handle = OpenOk(0x30000000);
  ASSERT_EQ(HwqAddUdpTunnel(handle, 4789, 0, &index), HWQ_SUCCESS);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(HwqAddUdpTunnel(handle, 6081, 1, &index), HWQ_SUCCESS);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(HwqDelUdpTunnel(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqDelUdpTunnel(handle, 0), HWQ_CONFIGURATION_FAILED);
}

// A stored offload request counts as changed only when more than its requested bits, its
// segmentation length or its changed flag differ from the one before.
TEST_F(CardLedTest, StoredSettingsMarkARealChange) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  HWQ_DATA_PATH_SETTINGS settings = {};
  settings.Bytes[2] = 14;  // MAC header length
  ASSERT_EQ(HwqStoreAdapterSettings(handle, &settings), HWQ_SUCCESS);
  EXPECT_EQ(handle->DataPathSettings.Bytes[29], 1);
  const struct {
    unsigned at;
    bool changed;
  } cases[] = {{0, false}, {1, false}, {24, false}, {25, false}, {2, true}, {20, true},
               {33, true}};
  for (const auto& c : cases) {
    HWQ_DATA_PATH_SETTINGS next = handle->DataPathSettings;
    next.Bytes[29] = 0;
    handle->DataPathSettings.Bytes[29] = 0;
    next.Bytes[c.at] ^= 0x5A;
    ASSERT_EQ(HwqStoreAdapterSettings(handle, &next), HWQ_SUCCESS);
    EXPECT_EQ(handle->DataPathSettings.Bytes[c.at], next.Bytes[c.at]) << c.at;
    EXPECT_EQ(handle->DataPathSettings.Bytes[29], c.changed ? 1 : 0) << c.at;
  }
  EXPECT_EQ(HwqStoreAdapterSettings(handle, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqDumraGetGlobalQueue(handle, 5), 5u + DumraContext(handle)->BaseQueue);
}

}  // namespace
