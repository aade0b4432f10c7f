// The firmware command layer as one table: each command's opcode, buffer flags and parameter
// bytes as the firmware receives them; the reply fields copied out; the arguments refused before
// anything is sent; the commands with logic of their own (link information, PHY capabilities,
// host version text, post-update).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../dumra_module.h"
#include "../shared/dumra_commands.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

class CardCommandTest : public CardTest {
 protected:
  // An adapter whose PF queue runs: commands go straight to the firmware stand-in.
  dumra_hw* OpenWithQueue() {
    UseCard(0x1572);
    // The returned record belongs to the open adapter; a test that needs the library handle again
    // takes it from `hw->back`.
    return DumraHw(OpenOk(0x30000000));
  }
  // Returns copies filtered by opcode, in the order the commands were recorded, so a result held
  // by a test outlives a later ClearCommands.
  std::vector<sim::FortygeCommand> Sent(uint16_t opcode) {
    std::vector<sim::FortygeCommand> sent;
    for (const auto& c : Function().Commands())
      if (c.opcode == opcode) sent.push_back(c);
    return sent;
  }
  // With the defaults the firmware answers success, a zero reply and no data. A shorter reply list
  // leaves its remaining bytes zero, so a test spells out just the bytes it reads back.
  void Script(uint16_t opcode, std::array<uint8_t, 16> reply = {}, uint16_t retval = 0,
              std::vector<uint8_t> data = {}) {
    sim::FortygeScriptedAnswer answer;
    answer.retval = retval;
    answer.reply = reply;
    answer.data = std::move(data);
    Function().ScriptAnswer(opcode, answer);
  }
};

// The same bits as DUMRA_AQ_FLAG_BUF, DUMRA_AQ_FLAG_RD and DUMRA_AQ_FLAG_LB, written out here; a
// change to the header's constants does not move these expectations.
constexpr uint16_t kBuf = 0x1000, kToDevice = 0x0400, kLarge = 0x0200;

// One row of the request table. The three buffer flags are compared exactly, but of the 16
// parameter bytes just the listed offsets are checked, so a byte left out of a row can change
// without failing the test.
struct RequestCase {
  const char* name;
  uint16_t opcode;
  std::function<int32_t(dumra_hw*)> send;
  uint16_t buffer_flags;                            // 0x1000 / 0x0400 / 0x0200 as sent
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // parameter bytes as sent
};

// Requests as the firmware sees them (answered with success and the request's own bytes).
TEST_F(CardCommandTest, RequestsCarryTheirParameters) {
  dumra_hw* hw = OpenWithQueue();
  // Static so that the lambdas without a capture can name it. It must hold the longest transfer in
  // the table, which is 600 bytes.
  static uint8_t buffer[1024];
  static dumra_vsi_context vsi;
  // The object is static, so it is reset before its fields are set. The row for 0x0210 finds them
  // low byte first: uplink_seid 0x0102 as 02 01 at bytes 0 and 1, flags 0x0A0B as 0B 0A at bytes 6
  // and 7.
  vsi = {};
  vsi.uplink_seid = 0x0102;
  vsi.connection_type = 1;
  vsi.vf_num = 7;
  vsi.flags = 0x0A0B;
  static dumra_macvlan_element macvlan[2] = {};
  // Byte i holds i + 1, so a shifted or shortened copy shows: offset 15 must carry 16.
  static const uint8_t link_request[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Targets for the reply values. Several commands refuse a null output with -5, so the rows pass
  // real variables, although their contents are not checked in this test.
  uint16_t w = 0, w2 = 0;
  uint8_t b = 0;
  bool flag = false;
  // 16-bit arguments are expected low byte first: 0x0304 in the first row becomes 04 at offset 2
  // and 03 at offset 3.
  const RequestCase cases[] = {
      {"0201",
       0x0201,
       [&](dumra_hw* h) { return dumra_aq_cmd_0201(h, 0x0102, 0x0304, &w, nullptr); },
       0,
       {{0, 2}, {1, 1}, {2, 4}, {3, 3}}},
      {"0202",
       0x0202,
       [](dumra_hw* h) { return dumra_aq_cmd_0202(h, 1, 2, 3, nullptr); },
       0,
       {{0, 1}, {2, 2}, {4, 3}}},
      {"0203",
       0x0203,
       [](dumra_hw* h) { return dumra_aq_cmd_0203(h, true, false, true, 9, nullptr); },
       0,
       {{0, 5}, {2, 9}}},
      {"add vsi",
       0x0210,
       [](dumra_hw* h) { return dumra_aq_add_vsi(h, &vsi, nullptr); },
       kBuf | kToDevice,
       {{0, 0x02}, {1, 0x01}, {2, 1}, {4, 7}, {6, 0x0B}, {7, 0x0A}}},
      {"add macvlan",
       0x0250,
       [](dumra_hw* h) { return dumra_aq_add_macvlan(h, 0x0011, macvlan, 2, nullptr); },
       kBuf | kToDevice,
       {{0, 2}, {2, 0x11}, {3, 0x80}, {4, 0}}},
      {"vlan unicast promiscuous",
       0x0254,
       [](dumra_hw* h) {
         // The VLAN number 0x0005 arrives as 05 at offset 6, with the top bit of its 16-bit word
         // set, which makes offset 7 equal to 0x80.
         return dumra_aq_set_vsi_vlan_unicast_promiscuous(h, 0x0033, true, 0x0005, nullptr);
       },
       0,
       {{0, 1}, {2, 1}, {4, 0x33}, {6, 5}, {7, 0x80}}},
      {"0255 with extra",
       0x0255,
       [&](dumra_hw* h) { return dumra_aq_cmd_0255(h, true, 2, 4, 6, &w, &w2, nullptr); },
       0,
       {{0, 1}, {2, 2}, {4, 4}, {6, 6}}},
      {"025b",
       0x025B,
       [&](dumra_hw* h) {
         // With false as its first argument this function sends 0x025B instead of 0x025A. The
         // values 6, 8 and 10 land at the offsets of the same number, while the fourth value, 12,
         // is not passed on: offset 12 must stay 0.
         return dumra_aq_cmd_025a(h, false, address, 6, 8, 10, 12, nullptr, nullptr);
       },
       0,
       {{0, 0x02}, {5, 0x55}, {6, 6}, {8, 8}, {10, 10}, {12, 0}}},
      {"025c",
       0x025C,
       [](dumra_hw* h) { return dumra_aq_cmd_025c(h, buffer, 9, 0x0102); },
       kBuf | kToDevice,
       {{0, 9}, {2, 0x02}, {3, 0x01}}},
      {"0110", 0x0110, [](dumra_hw* h) { return dumra_aq_cmd_0110(h, nullptr); }, 0, {{0, 2}}},
      // VEB flags: bit 0 no uplink, bit 1 a PF other than 0, else bit 2; bit 3 L2 filtering.
      {"add veb on pf 0",
       0x0230,
       [&](dumra_hw* h) { return dumra_aq_add_veb(h, 5, 6, 1, 0, false, &w, nullptr); },
       0,
       {{0, 5}, {2, 6}, {4, 0x04}, {5, 0}, {6, 1}}},
      {"add veb on pf 3 with l2 filtering",
       0x0230,
       [&](dumra_hw* h) { return dumra_aq_add_veb(h, 5, 6, 1, 3, true, &w, nullptr); },
       0,
       {{4, 0x02 | 0x08}, {5, 0}}},
      {"add veb without seids",
       0x0230,
       [&](dumra_hw* h) { return dumra_aq_add_veb(h, 0, 0, 0, 0, false, &w, nullptr); },
       0,
       {{0, 0}, {2, 0}, {4, 0x01 | 0x04}, {5, 0}}},
      {"0301",
       0x0301,
       [&](dumra_hw* h) { return dumra_aq_cmd_0301(h, 0x42, true, &b, nullptr); },
       0,
       {{0, 0x42}, {1, 0x80}}},
      {"0400",
       0x0400,
       [](dumra_hw* h) { return dumra_aq_cmd_0400(h, 1, 2, 3, nullptr); },
       0,
       {{0, 1}, {4, 2}, {8, 3}}},
      {"element buffer in",
       0x0406,
       [](dumra_hw* h) { return dumra_aq_cmd_0406(h, 0x0055, buffer, nullptr); },
       kBuf | kToDevice,
       {{0, 0x55}}},
      {"element buffer out",
       0x0419,
       [](dumra_hw* h) { return dumra_aq_cmd_0419(h, 0x0055, buffer, nullptr); },
       kBuf,
       {{0, 0x55}}},
      {"element buffer in, no entry point",
       0x0415,
       [](dumra_hw* h) {
         // Calls the common routine directly with the opcode. A length of 513 is the smallest that
         // needs the large-buffer flag.
         return dumra_aq_element_buffer_command(h, 1, buffer, 513, 0x0415, nullptr);
       },
       kBuf | kToDevice | kLarge,
       {{0, 1}}},
      {"phy capabilities",
       0x0600,
       [](dumra_hw* h) { return dumra_aq_get_phy_capabilities(h, false, true, buffer, nullptr); },
       kBuf | kLarge,
       {{0, 2}}},
      {"link settings",
       0x0601,
       [](dumra_hw* h) { return dumra_aq_set_link_settings(h, link_request, nullptr); },
       0,
       {{0, 1}, {15, 16}}},
      {"mac config",
       0x0603,
       [](dumra_hw* h) { return dumra_aq_set_mac_config(h, 0x3000, true, 0x5, nullptr); },
       0,
       {{0, 0x00}, {1, 0x30}, {2, 0x2C}}},
      {"0605",
       0x0605,
       [](dumra_hw* h) { return dumra_aq_cmd_0605(h, true, nullptr); },
       0,
       {{0, 6}}},
      {"event mask",
       0x0613,
       [](dumra_hw* h) { return dumra_aq_set_event_mask(h, 0x80, nullptr); },
       0,
       {{8, 0x80}}},
      {"0614 set",
       0x0614,
       [](dumra_hw* h) { return dumra_aq_cmd_0614_set(h, 0x0000AABBCCDDEEFFull, nullptr); },
       0,
       {{0, 0xFF}, {3, 0xCC}, {4, 0xBB}, {5, 0xAA}}},
      {"message to VF",
       0x0802,
       [](dumra_hw* h) { return dumra_aq_send_message(h, 3, 0x11, 0x22, buffer, 600, nullptr); },
       kBuf | kToDevice | kLarge,
       {{0, 3}}},
      {"alt RAM write",
       0x0900,
       [](dumra_hw* h) { return dumra_aq_write_alt_ram(h, 1, 2, 3, 4); },
       0,
       {{0, 1}, {4, 2}, {8, 3}, {12, 4}}},
      {"alt RAM indirect, 129 dwords",
       0x0901,
       [](dumra_hw* h) {
         // 129 dwords are 516 bytes, just over the 512-byte limit, so the large-buffer flag is
         // expected; the count in the parameters stays in dwords.
         return dumra_aq_write_alt_ram_indirect(h, 0x100, reinterpret_cast<uint32_t*>(buffer), 129);
       },
       kBuf | kToDevice | kLarge,
       {{1, 1}, {4, 129}}},
      {"alt RAM indirect read, 128 dwords",
       0x0903,
       [](dumra_hw* h) {
         // The other side of the limit: 128 dwords are exactly 512 bytes, and the large-buffer
         // flag must be absent.
         return dumra_aq_read_alt_ram_indirect(h, 0x100, reinterpret_cast<uint32_t*>(buffer), 128);
       },
       kBuf | kToDevice,
       {{4, 128}}},
      {"0904", 0x0904, [&](dumra_hw* h) { return dumra_aq_cmd_0904(h, 5, &flag); }, 0, {{0, 5}}},
      {"0a00",
       0x0A00,
       [&](dumra_hw* h) { return dumra_aq_cmd_0a00(h, 2, 1, buffer, 16, &w, &w2, nullptr); },
       kBuf,
       {{0, 0x9}}},
      {"0a01 false",
       0x0A01,
       [](dumra_hw* h) { return dumra_aq_cmd_0a01(h, false, nullptr); },
       0,
       {{0, 1}}},
      {"0a03",
       0x0A03,
       [&](dumra_hw* h) { return dumra_aq_cmd_0a03(h, 3, buffer, 8, 2, 4, 6, &w, nullptr); },
       kBuf | kToDevice,
       {{0, 0xC}, {2, 2}, {4, 4}, {6, 6}}},
      {"0a06", 0x0A06, [](dumra_hw* h) { return dumra_aq_cmd_0a06(h, nullptr); }, 0, {{0, 1}}},
      {"0a08",
       0x0A08,
       [](dumra_hw* h) { return dumra_aq_cmd_0a08(h, buffer, 10, nullptr); },
       kBuf | kToDevice,
       {{2, 10}}},
      {"ff08",
       0xFF08,
       [&](dumra_hw* h) {
         // The buffer is filled by the firmware, so the to-device flag must be missing. The third
         // number goes to offset 4, not to the byte after the first two.
         return dumra_aq_cmd_ff08(h, 1, 2, 0x30, buffer, 64, &w, &b, nullptr, nullptr);
       },
       kBuf,
       {{0, 1}, {1, 2}, {4, 0x30}}},
  };
  for (const RequestCase& c : cases) {
    // Scripted anew for each row because some opcodes occur more than once; clearing the record
    // afterwards lets the count below see this row's command alone.
    Script(c.opcode);
    Function().ClearCommands();
    ASSERT_EQ(c.send(hw), 0) << c.name;
    const auto sent = Sent(c.opcode);
    // Must be an ASSERT: the checks below index `sent[0]`, which does not exist if nothing was
    // sent.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    // The mask makes this an exact comparison of the three flags, so an extra flag fails just as a
    // missing one does.
    EXPECT_EQ(sent[0].flags & (kBuf | kToDevice | kLarge), c.buffer_flags) << c.name;
    // This is the flag of the default fill; a command that builds its descriptor without
    // dumra_aq_fill_default_desc would lose it.
    EXPECT_EQ(sent[0].flags & 0x2000, 0x2000) << c.name;
    for (const auto& [at, value] : c.bytes)
      EXPECT_EQ(sent[0].request[at], value) << c.name << " " << at;
  }
}

// Arguments refused with -5, nothing sent.
TEST_F(CardCommandTest, BadArgumentsAreRefusedBeforeSending) {
  dumra_hw* hw = OpenWithQueue();
  uint8_t buffer[64] = {};
  uint16_t w = 0;
  dumra_macvlan_element macvlan = {};
  // The rows are identified by index in a failure message. They cover zero ids and sizes, null
  // buffers and outputs, an opcode the common element routine does not accept (0x0409), and an NVM
  // offset of 0x1000000, the first that no longer fits in 24 bits.
  const std::function<int32_t()> refused[] = {
      [&] { return dumra_aq_cmd_0201(hw, 0, 1, &w, nullptr); },
      [&] { return dumra_aq_cmd_0201(hw, 1, 1, nullptr, nullptr); },
      [&] { return dumra_aq_cmd_0220(hw, 1, 1, 0, &w); },
      [&] { return dumra_aq_add_macvlan(hw, 1, &macvlan, 0, nullptr); },
      [&] { return dumra_aq_add_macvlan(hw, 1, nullptr, 1, nullptr); },
      [&] {
        return dumra_aq_cmd_0257(hw, 1, 1, 0, reinterpret_cast<uint16_t*>(buffer), &w, &w, nullptr);
      },
      [&] { return dumra_aq_cmd_025a(hw, true, nullptr, 1, 1, 0, 1, nullptr, nullptr); },
      [&] { return dumra_aq_element_buffer_command(hw, 1, buffer, 32, 0x0409, nullptr); },
      [&] { return dumra_aq_get_phy_capabilities(hw, false, false, nullptr, nullptr); },
      [&] { return dumra_aq_set_link_settings(hw, nullptr, nullptr); },
      [&] { return dumra_aq_set_mac_config(hw, 0, true, 0, nullptr); },
      [&] { return dumra_aq_read_nvm(hw, 0, 0x1000000, 2, buffer, true, nullptr); },
      [&] { return dumra_aq_erase_nvm(hw, 0, 0x1000000, 2, true, nullptr); },
      [&] { return dumra_aq_update_nvm(hw, 0, 0x1000000, 2, buffer, true, nullptr); },
      [&] { return dumra_aq_write_alt_ram_indirect(hw, 0, nullptr, 4); },
      [&] { return dumra_aq_read_alt_ram(hw, 0, 0, nullptr, nullptr); },
      [&] { return dumra_aq_cmd_0904(hw, 1, nullptr); },
      [&] { return dumra_aq_cmd_0a02(hw, 0, buffer, 8, 0, &w, nullptr); },
      [&] { return dumra_aq_cmd_0a03(hw, 0, buffer, 8, 1, 0, 1, &w, nullptr); },
      [&] { return dumra_aq_cmd_0a07(hw, buffer, 0, nullptr); },
      [&] { return dumra_aq_cmd_ff08(hw, 0, 0, 0, nullptr, 8, &w, nullptr, nullptr, nullptr); },
      [&] { return dumra_aq_report_host_version(hw, nullptr, nullptr); },
  };
  // Drops whatever the open sent, so the single emptiness check after the loop speaks for the
  // refused calls alone.
  Function().ClearCommands();
  for (size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i](), -5) << i;
  EXPECT_TRUE(Function().Commands().empty());
  // The largest NVM offset is sent.
  ASSERT_EQ(HwqAcquireFlashOwnership(hw->back, 0), HWQ_SUCCESS);
  // Checks only that the offset passes the argument test and that one 0x0701 goes out; the outcome
  // of the read itself is left open.
  EXPECT_NE(dumra_aq_read_nvm(hw, 0, 0xFFFFFF, 2, buffer, true, nullptr), -5);
  EXPECT_EQ(Sent(0x0701).size(), 1u);
}

// Replies copied out; the values some commands copy whatever the result.
TEST_F(CardCommandTest, RepliesAreCopiedOut) {
  dumra_hw* hw = OpenWithQueue();
  // The reply is read as 16-bit words, low byte first: bytes 0 and 1 give seid, 2 and 3
  // reply_word2, 6 and 7 reply_word6.
  Script(0x0210, {0x21, 0x00, 0x02, 0x00, 0x04, 0x00, 0x06, 0x00});
  dumra_vsi_context vsi = {};
  ASSERT_EQ(dumra_aq_add_vsi(hw, &vsi, nullptr), 0);
  EXPECT_EQ(vsi.seid, 0x21);
  EXPECT_EQ(vsi.reply_word2, 2);
  EXPECT_EQ(vsi.reply_word6, 6);

  // The two values sit in the second and fourth dwords of the reply; 44 33 22 11 reads as
  // 0x11223344. Reading the first or third dword would give 0.
  Script(0x0902, {0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55});
  uint32_t v1 = 0, v2 = 0;
  ASSERT_EQ(dumra_aq_read_alt_ram(hw, 1, 2, &v1, &v2), 0);
  EXPECT_EQ(v1, 0x11223344u);
  EXPECT_EQ(v2, 0x55667788u);

  // Six bytes make the value: the first four are the low dword 0x11223344, and 66 55 add 0x5566
  // above it.
  Script(0x0616, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55});
  uint64_t v64 = 0;
  ASSERT_EQ(dumra_aq_cmd_0616(hw, &v64, nullptr), 0);
  EXPECT_EQ(v64, 0x556611223344ull);

  // Failed, yet copied: 0x0500's two values.
  Script(0x0500, {0xF7, 0xFF}, 10);
  // Both start at 0, so the values below prove the copy took place despite the error. The upper
  // bits are cut off: 0xF7 keeps its low four bits, 7, and 0xFF its low six, 0x3F.
  uint8_t low4 = 0, low6 = 0;
  EXPECT_EQ(dumra_aq_cmd_0500(hw, &low4, &low6, nullptr), DUMRA_ERR_AQ_ERROR);
  EXPECT_EQ(low4, 0x7);
  EXPECT_EQ(low6, 0x3F);
  // A failed 0x0232 leaves its outputs.
  Script(0x0232, {0, 0, 0x11, 0x11}, 10);
  // The scripted reply holds 0x1111 at bytes 2 and 3, so a 7 that survives shows that the failed
  // command did not write its output.
  uint16_t word2 = 7;
  EXPECT_EQ(dumra_aq_cmd_0232(hw, 1, &word2, nullptr, nullptr, nullptr, nullptr, nullptr),
            DUMRA_ERR_AQ_ERROR);
  EXPECT_EQ(word2, 7);
}

// PHY capabilities: return value 5 is -7; the PHY types are kept whatever the result. The host
// version text ends at its first zero or high byte, at most 32 bytes. Post-update: value 3 is -60.
TEST_F(CardCommandTest, CommandsWithTheirOwnRules) {
  dumra_hw* hw = OpenWithQueue();
  // The PHY types are the first dword, low byte first: 0x21 at offset 0 and 0x80 at offset 3 give
  // 0x80000021.
  std::vector<uint8_t> caps(536, 0);
  caps[0] = 0x21;
  caps[3] = 0x80;
  Script(0x0600, {}, 5, caps);
  // Filled with 0xFF so that PHY types taken from a buffer the answer never reached would read
  // 0xFFFFFFFF. It has the full 536 bytes of the scripted answer.
  std::vector<uint8_t> record(536, 0xFF);
  EXPECT_EQ(dumra_aq_get_phy_capabilities(hw, false, true, record.data(), nullptr), -7);
  EXPECT_EQ(hw->phy_types, 0x80000021u);

  Script(0x0002);
  dumra_host_version version = {{1, 2, 3, 4}, {}};
  // No terminator anywhere in the text, so only the length limit can end it.
  std::memset(version.text, 'A', sizeof version.text);
  Function().ClearCommands();
  ASSERT_EQ(dumra_aq_report_host_version(hw, &version, nullptr), 0);
  ASSERT_EQ(Sent(0x0002).size(), 1u);
  EXPECT_EQ(Sent(0x0002)[0].data.size(), 32u);
  EXPECT_EQ(Sent(0x0002)[0].request[3], 4);
  // The high byte at index 3 ends the text and is not sent itself, which leaves the three letters
  // before it.
  version.text[3] = 0x80;
  Function().ClearCommands();
  ASSERT_EQ(dumra_aq_report_host_version(hw, &version, nullptr), 0);
  EXPECT_EQ(Sent(0x0002)[0].data, std::vector<uint8_t>(3, 'A'));

  Script(0x0720, {}, 3);
  EXPECT_EQ(dumra_aq_cmd_0720(hw, nullptr), -60);
  // Scripting the opcode again replaces its answer. Value 2 gives the general error, so the
  // special code belongs to value 3 and not to any failure.
  Script(0x0720, {}, 2);
  EXPECT_EQ(dumra_aq_cmd_0720(hw, nullptr), DUMRA_ERR_AQ_ERROR);
  // The start preparation marks the port whatever the answer.
  // A test platform sets no link: nothing is sent.
  Function().ClearCommands();
  // Set directly on the record and put back below, so that the command after it runs as on a
  // normal card. The request passed is not null, because a null one is refused with -5.
  hw->is_fpga = true;
  const uint8_t request[16] = {};
  EXPECT_EQ(dumra_aq_set_link_settings(hw, request, nullptr), 0);
  EXPECT_TRUE(Function().Commands().empty());
  hw->is_fpga = false;
  // Cleared first, so the 1 read at the end can be credited to this call, which fails with the
  // scripted value 10 and must still have written the register.
  Function().Registers().Poke(0x12A500, 0);
  Script(0x0110, {}, 10);
  EXPECT_EQ(dumra_aq_cmd_0110(hw, nullptr), DUMRA_ERR_AQ_ERROR);
  EXPECT_EQ(Function().Registers().Peek(0x12A500), 1u);
}

}  // namespace
