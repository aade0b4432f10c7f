// The adapter's station address: from the firmware's address read (0x0107) on the PF's queue and
// on the tools bank of firmware 4.1 and later, from the NVM on older firmware; the receive address
// written with 0x0108 (index 0 only).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

constexpr uint16_t kOpAddressRead = 0x0107, kOpAddressWrite = 0x0108;
constexpr std::array<uint8_t, 6> kFirmwareAddress = {0x02, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};

class AdapterMacTest : public CardTest {
 protected:
  // The firmware's answer to the address read: the LAN address first in the 24-byte buffer and
  // the flags word (0x10: the LAN address is valid) in parameter 0.
  void AnswerAddress(uint16_t flags, uint16_t retval = 0) {
    sim::FortygeScriptedAnswer answer;
    answer.retval = retval;
    std::array<uint8_t, 16> reply{};
    reply[0] = static_cast<uint8_t>(flags);
    reply[1] = static_cast<uint8_t>(flags >> 8);
    answer.reply = reply;
    answer.data.assign(24, 0);
    for (size_t i = 0; i < 6; ++i) answer.data[i] = kFirmwareAddress[i];
    Function().ScriptAnswer(kOpAddressRead, answer);
  }
  std::vector<sim::FortygeCommand> Sent(uint16_t opcode) {
    std::vector<sim::FortygeCommand> sent;
    for (const auto& c : Function().Commands())
      if (c.opcode == opcode) sent.push_back(c);
    return sent;
  }
  static std::array<uint8_t, 6> Address(const uint8_t* bytes) {
    std::array<uint8_t, 6> a{};
    for (size_t i = 0; i < 6; ++i) a[i] = bytes[i];
    return a;
  }
  static uint32_t Param(const std::array<uint8_t, 16>& p, unsigned n) {
    return static_cast<uint32_t>(p[4 * n] | p[4 * n + 1] << 8 | p[4 * n + 2] << 16 |
                                 p[4 * n + 3] << 24);
  }
};

TEST_F(AdapterMacTest, ReadsTheFirmwaresLanAddressOnThePfQueue) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
  AnswerAddress(0x10);
  Function().ClearCommands();
  uint8_t address[6] = {};
  ASSERT_EQ(HwqReadAdapterMacAddress(handle, address), HWQ_SUCCESS);
  EXPECT_EQ(Address(address), kFirmwareAddress);
  const auto sent = Sent(kOpAddressRead);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].tools_bank);
  EXPECT_NE(sent[0].flags & 0x1000, 0) << "with a buffer";

  // Not marked valid: the caller's bytes stay, and the read still succeeds.
  AnswerAddress(0x00);
  uint8_t untouched[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(HwqReadAdapterMacAddress(handle, untouched), HWQ_SUCCESS);
  EXPECT_EQ(Address(untouched), (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));

  AnswerAddress(0x10, 10);
  EXPECT_EQ(HwqReadAdapterMacAddress(handle, address), HWQ_HARDWARE_FAILURE);
  EXPECT_EQ(HwqReadAdapterMacAddress(handle, nullptr), HWQ_INVALID_PARAMETER);
}

struct ToolsCase {
  uint16_t fw_major, fw_minor;
  bool from_firmware;
};

// On the tools bank firmware before 4.1 cannot answer the read: the address comes from the NVM
// (the port's address the card was made with); the bank is given back either way.
TEST_F(AdapterMacTest, ToolsBankReadsFromTheNvmBeforeFirmware41) {
  const ToolsCase cases[] = {{4, 0, false}, {3, 9, false}, {4, 1, true}, {6, 1, true}};
  for (const ToolsCase& c : cases) {
    CardOptions options;
    options.map_version = "0x2048";
    UseCard(0x1572, options);
    Function().SetFirmwareVersion(c.fw_major, c.fw_minor, 1, 4);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
    AnswerAddress(0x10);
    Function().ClearCommands();
    uint8_t address[6] = {};
    ASSERT_EQ(HwqReadAdapterMacAddress(handle, address), HWQ_SUCCESS) << c.fw_major;
    const auto sent = Sent(kOpAddressRead);
    if (c.from_firmware) {
      EXPECT_EQ(Address(address), kFirmwareAddress) << c.fw_major << "." << c.fw_minor;
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_TRUE(sent[0].tools_bank);
    } else {
      EXPECT_EQ(Address(address), (std::array<uint8_t, 6>{0x02, 0x00, 0x4F, 0xB4, 0x00, 0x00}))
          << c.fw_major << "." << c.fw_minor;
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u) << "tools bank kept";
    Release(handle);
  }
}

TEST_F(AdapterMacTest, ReceiveAddressZeroIsWrittenThroughTheFirmware) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
  Function().ScriptAnswer(kOpAddressWrite, {});
  Function().ClearCommands();
  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(HwqSetReceiveAddressByIndex(handle, 1, address), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetReceiveAddressByIndex(handle, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Function().Commands().empty()) << "index 1 and no address send nothing";

  ASSERT_EQ(HwqSetReceiveAddressByIndex(handle, 0, address), HWQ_SUCCESS);
  const auto sent = Sent(kOpAddressWrite);
  ASSERT_EQ(sent.size(), 1u);
  // Parameter 0: flags 0 in bits 15:0, bytes 0 and 1 above; parameter 1: bytes 2 to 5.
  EXPECT_EQ(Param(sent[0].request, 0), 0x02110000u);
  EXPECT_EQ(Param(sent[0].request, 1), 0x22334455u);

  sim::FortygeScriptedAnswer refused;
  refused.retval = 10;
  Function().ScriptAnswer(kOpAddressWrite, refused);
  EXPECT_EQ(HwqSetReceiveAddressByIndex(handle, 0, address), HWQ_AQ_COMMAND_FAILED);
}

}  // namespace
