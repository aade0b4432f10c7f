// Boundaries of the firmware host interface at the values the hardware documentation gives: a
// command of the whole data area (1792 bytes, 448 dwords) and one dword more, and a reply that
// exactly fills the caller's buffer (length byte + 4) and one byte more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "../shared/tarvo_common.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class HostInterfaceLimits : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
};

TEST_F(HostInterfaceLimits, TheWholeDataAreaIsOneCommandAndADwordMoreIsRefused) {
  std::vector<uint32_t> buffer(449, 0xA5A5A5A5);
  buffer[0] = 0x0000FF30;  // code 0x30, 255 data bytes
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer.data(), 1792, 50, false), TARVO_SUCCESS);
  ASSERT_EQ(host_commands.size(), 1u);
  // 448 dwords into 0x15800-0x15EFF; the next register (0x15F00) is the control register.
  unsigned area_writes = 0;
  for (const sim::RegisterAccess& access : Writes())
    if (access.offset >= 0x15800 && access.offset < 0x15F00) ++area_writes;
  EXPECT_EQ(area_writes, 448u);
  EXPECT_EQ(WritesTo(0x15800 + 4 * 447).size(), 1u) << "the area's last dword";
  ClearAccesses();
  EXPECT_EQ(tarvo_host_interface_command(hw(), buffer.data(), 1796, 50, false), -33);
  EXPECT_EQ(host_commands.size(), 1u);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(HostInterfaceLimits, AReplyMayFillTheBufferExactly) {
  const struct {
    uint8_t reply_length;  // the header's length byte
    int32_t result;
  } cases[] = {{4, TARVO_SUCCESS}, {5, -33}, {3, TARVO_SUCCESS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.reply_length});
    const uint8_t length = c.reply_length;
    firmware = [length](const std::vector<uint8_t>& command) {
      std::vector<uint8_t> reply = {command[0], length, 1, 0};
      for (uint8_t i = 0; i < length; ++i) reply.push_back(static_cast<uint8_t>(0xB0 + i));
      return reply;
    };
    uint32_t buffer[3] = {0x00000430, 0x11111111, 0x5A5A5A5A};
    EXPECT_EQ(tarvo_host_interface_command(hw(), buffer, 8, 50, true), c.result);
    if (c.result == TARVO_SUCCESS) {
      EXPECT_EQ(buffer[0] >> 8 & 0xFF, c.reply_length);
      EXPECT_EQ(buffer[1] & 0xFF, 0xB0u);
    }
    EXPECT_EQ(buffer[2], 0x5A5A5A5Au) << "nothing past the caller's 8 bytes";
  }
}

}  // namespace
}  // namespace tenge
