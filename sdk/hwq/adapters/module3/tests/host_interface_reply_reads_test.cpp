// How much of the host interface's data area a reply takes back: the header dword, then dwords 1
// to (length byte + 3) / 4, both ends included, and not one dword further, whatever room the
// caller's buffer has.
#include <gtest/gtest.h>

#include <vector>

#include "../shared/tarvo_common.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class HostInterfaceReplyReads : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
  }
};

TEST_F(HostInterfaceReplyReads, DwordsUpToTheReplyLengthAreReadBack) {
  const struct {
    uint8_t length;
    unsigned last_dword;
  } cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {60, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.length});
    const uint8_t length = c.length;
    firmware = [length](const std::vector<uint8_t>& command) {
      std::vector<uint8_t> reply = {command[0], length, 1, 0};
      for (uint8_t i = 0; i < length; ++i) reply.push_back(static_cast<uint8_t>(0xC0 + i));
      // More words in the area than the length says: they must stay unread.
      while (reply.size() < 80) reply.push_back(0xEE);
      return reply;
    };
    std::vector<uint32_t> buffer(20, 0x5A5A5A5A);
    buffer[0] = 0x00000031;  // a command without data
    ClearAccesses();
    ASSERT_EQ(tarvo_host_interface_command(hw(), buffer.data(), 80, 50, true), TARVO_SUCCESS);
    EXPECT_GE(Reads(0x15800), 1);
    for (unsigned i = 1; i <= c.last_dword; ++i) EXPECT_EQ(Reads(0x15800 + 4 * i), 1) << i;
    EXPECT_EQ(Reads(0x15800 + 4 * (c.last_dword + 1)), 0) << "one dword too far";
    EXPECT_EQ(buffer[c.last_dword + 1], 0x5A5A5A5Au);
    if (c.last_dword > 0) EXPECT_EQ(buffer[1] & 0xFF, 0xC0u);
  }
}

}  // namespace
}  // namespace tenge
