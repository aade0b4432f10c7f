// The PF's switch-manager mailbox against a scripted switch manager: the version handshake, the
// map answer, PVID updates, the PF's requests in the PF's half, message-aligned offers, error
// answers, and the emulation mode in which the PF acknowledges itself.
#include <gtest/gtest.h>

#include <vector>

#include "../shared/pelst_mbx_internal.h"
#include "switch_rig.h"

namespace switchtest {
namespace {

// The switch-manager header, from the protocol's table: tail 0-11, version 12-15, head 16-27,
// error 28-31. The switch manager's half starts at word 0x18400, the PF's at 0x18600.
constexpr uint32_t SmHeader(uint32_t tail, uint32_t version, uint32_t head, uint32_t error = 0) {
  return tail | version << 12 | head << 16 | error << 28;
}
constexpr uint32_t kSmHalf = 0x18400;
constexpr uint32_t kPfHalf = 0x18600;
constexpr uint32_t kSmCtrl = 0x18842;

class SmMailboxTest : public SwitchRig {
 protected:
  uint32_t sm_tail = 1;  // the switch manager's transmit index

  void SetUp() override {
    SwitchRig::SetUp();
    ASSERT_EQ(pelst_init_shared_code(pf()), 0);
  }
  pelst_mbx_info* mbx() { return &pf()->mbx; }

  // The switch manager answers in turn: version 0, then version 1 with its data.
  int32_t SmSays(uint32_t header) {
    Set(kSmHalf, header);
    return pelst_sm_mbx_process(pf(), mbx());
  }
  void Open() {
    ASSERT_EQ(pelst_sm_mbx_connect(pf(), mbx()), 0);
    ASSERT_EQ(SmSays(SmHeader(1, 0, 1)), 0);
    ASSERT_EQ(SmSays(SmHeader(1, 1, 1)), 0);
    ASSERT_EQ(mbx()->state, PELST_STATE_OPEN);
  }
  // The switch manager places a message in its half and moves its tail over it.
  int32_t SmSends(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      Set(kSmHalf + ((sm_tail - 1) % 511) + 1, w);
      sm_tail = sm_tail % 511 + 1;
    }
    return SmSays(SmHeader(sm_tail, 1, mbx()->tx_index));
  }
  // The words the PF offered, read from its half.
  std::vector<uint32_t> PfOffered(uint32_t from_index, uint32_t count) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count; ++i)
      words.push_back(Get(kPfHalf + ((from_index - 1 + i) % 511) + 1));
    return words;
  }
};

TEST_F(SmMailboxTest, HandshakeRaisesTheVersionAndOpens) {
  Clear();
  ASSERT_EQ(pelst_sm_mbx_connect(pf(), mbx()), 0);
  EXPECT_EQ(Get(kPfHalf), SmHeader(1, 0, 1));
  EXPECT_EQ(WritesTo(kSmCtrl), std::vector<uint32_t>{0x3A});
  EXPECT_EQ(SmSays(SmHeader(1, 1, 1)), 0) << "version 1 before the version-0 header";
  EXPECT_EQ(mbx()->state, PELST_STATE_CONNECT);
  EXPECT_EQ(SmSays(SmHeader(1, 0, 1)), 0);
  EXPECT_EQ(mbx()->remote_crc, 1);
  EXPECT_EQ(Get(kPfHalf), SmHeader(1, 1, 1)) << "the PF now sends version 1";
  EXPECT_EQ(SmSays(SmHeader(1, 1, 1)), 0);
  EXPECT_EQ(mbx()->state, PELST_STATE_OPEN);
}

TEST_F(SmMailboxTest, MapAnswerAndPvidUpdate) {
  Open();
  ASSERT_EQ(SmSends({TlvHeader(0x100, 1, 8), TlvHeader(1, 0, 4), 0xFF007000}), 0);
  EXPECT_EQ(pf()->lport_map, 0xFF007000u);
  EXPECT_EQ(Get(kPfHalf) >> 16 & 0xFFF, 4u) << "the PF read up to index 4";
  ASSERT_EQ(SmSends({TlvHeader(0x400, 1, 8), TlvHeader(13, 0, 4), 100u << 16 | 0x7005}), 0);
  EXPECT_EQ(pf()->default_vid, 100);
  // A PVID for a port outside the map is refused and counted.
  ASSERT_EQ(SmSends({TlvHeader(0x400, 1, 8), TlvHeader(13, 0, 4), 200u << 16 | 0x7105}), 0);
  EXPECT_EQ(pf()->default_vid, 100);
  EXPECT_EQ(mbx()->rx_parse_errors, 1u);
  // An error report is kept whole.
  std::vector<uint32_t> report = {TlvHeader(2, 1, 32), TlvHeader(0, 0, 28), 0xE1, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(SmSends(report), 0);
  EXPECT_EQ(pf()->sm_error.status, 0xE1u);
  EXPECT_EQ(pf()->sm_error.values[5], 6u);
}

TEST_F(SmMailboxTest, MapValuesAcceptedAndRefused) {
  struct Case {
    uint32_t value;
    bool accepted;
  };
  const Case cases[] = {{0xFF007000, true},
                        {0xFF000001, false},
                        {0x0F000000, false},
                        {0x00007000, false},
                        {0xFFFF1234, true}};
  for (const Case& c : cases) {
    pf()->lport_map = 0xFFFF;
    const uint32_t msg[] = {TlvHeader(0x100, 1, 8), TlvHeader(1, 0, 4), c.value};
    pelst_tlv_msg_parse(pf(), msg, mbx(), pelst_pf_sm_msg_handlers);
    EXPECT_EQ(pf()->lport_map, c.accepted ? c.value : 0xFFFFu) << std::hex << c.value;
  }
}

TEST_F(SmMailboxTest, RequestsGoIntoThePfHalf) {
  Open();
  pf()->lport_map = 0xFF007000;
  EXPECT_EQ(pelst_update_xcast_mode_pf(pf(), 0x7001, 2), 0);
  EXPECT_EQ(PfOffered(1, 3),
            (std::vector<uint32_t>{TlvHeader(1, 1, 8), TlvHeader(2, 0, 4), 2u << 16 | 0x7001}));
  EXPECT_EQ(Get(kPfHalf) & 0xFFF, 4u);
  EXPECT_EQ(pelst_update_xcast_mode_pf(pf(), 0x7101, 2), -2) << "port outside the map";
  EXPECT_EQ(pelst_update_xcast_mode_pf(pf(), 0x7001, 4), -2);
  // The switch manager takes the words; the next request follows them.
  ASSERT_EQ(SmSays(SmHeader(sm_tail, 1, 4)), 0);
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(pelst_update_uc_addr_pf(pf(), 0x7002, mac, 0x8064, true, 5), 0);
  EXPECT_EQ(PfOffered(4, 5), (std::vector<uint32_t>{TlvHeader(2, 1, 16), TlvHeader(3, 0, 12),
                                                    0x21AABBCC, 0x0064001B, 0x00057002}));
  ASSERT_EQ(SmSays(SmHeader(sm_tail, 1, 9)), 0);
  EXPECT_EQ(pelst_update_lport_state_pf(pf(), 0x7002, 3, false), 0);
  EXPECT_EQ(PfOffered(9, 3), (std::vector<uint32_t>{TlvHeader(0x201, 1, 8), TlvHeader(12, 0, 4),
                                                    3u << 16 | 0x7002}));
  EXPECT_EQ(pelst_update_lport_state_pf(pf(), 0x7102, 0, true), 0) << "a count of 0 sends nothing";
  const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
  EXPECT_EQ(pelst_update_uc_addr_pf(pf(), 0x7002, multicast, 1, true, 0), -2);
  EXPECT_EQ(pelst_update_mc_addr_pf(pf(), 0x7002, mac, 1, true), -2);
}

TEST_F(SmMailboxTest, OffersOnlyWholeMessagesBelow511Words) {
  ASSERT_EQ(pelst_sm_mbx_connect(pf(), mbx()), 0);
  // Two messages queued before the mailbox opens: 300 and 211 words, 511 together.
  for (uint32_t words : {300u, 211u}) {
    std::vector<uint32_t> msg(words, 0);
    msg[0] = TlvHeader(0x7FF0, 1, (words - 1) * 4);
    ASSERT_EQ(mbx()->ops.enqueue_tx(pf(), mbx(), msg.data()), 0);
  }
  ASSERT_EQ(SmSays(SmHeader(1, 0, 1)), 0);
  ASSERT_EQ(SmSays(SmHeader(1, 1, 1)), 0);
  EXPECT_EQ(mbx()->tx_inflight, 300);
  EXPECT_EQ(Get(kPfHalf) & 0xFFF, 301u);
  ASSERT_EQ(SmSays(SmHeader(1, 1, 301)), 0);
  EXPECT_EQ(mbx()->tx_messages, 1u);
  EXPECT_EQ(mbx()->tx_inflight, 211);
  EXPECT_EQ(Get(kPfHalf) & 0xFFF, 1u) << "index 512 wraps to 1";
}

TEST_F(SmMailboxTest, BadHeadersAnswerWithTheErrorFlag) {
  struct Case {
    const char* what;
    uint32_t header;
    int32_t result;
  };
  const Case cases[] = {
      {"version 2", SmHeader(1, 2, 1), -504},
      {"head 0", SmHeader(1, 1, 0), -506},
      {"head 512", SmHeader(1, 1, 512), -506},
      {"tail 512", SmHeader(512, 1, 1), -507},
  };
  for (const Case& c : cases) {
    mbx()->state = PELST_STATE_CLOSED;
    mbx()->header = 0;
    Open();
    EXPECT_EQ(SmSays(c.header), c.result) << c.what;
    EXPECT_EQ(Get(kPfHalf) >> 28, 1u) << c.what;
    EXPECT_EQ(mbx()->state, PELST_STATE_CONNECT) << c.what;
  }
}

TEST_F(SmMailboxTest, EmulationAcknowledgesEveryPfHeader) {
  pf()->emulation_mode = 1;
  ASSERT_EQ(pelst_sm_mbx_connect(pf(), mbx()), 0);
  EXPECT_EQ(Get(kSmHalf), SmHeader(1, 0, 1));
  EXPECT_EQ(WritesTo(kSmCtrl).front(), 0x100u);
  // The host-state check asks for the map, which the PF plants itself.
  Set(0x20C4, 0x2000);
  Set(0x8006, 0x4000);
  bool ready = false;
  for (int i = 0; i < 6 && pf()->lport_map == 0xFFFF; ++i) pelst_get_host_state_pf(pf(), &ready);
  EXPECT_EQ(pf()->lport_map, 0xFF007000u);
  EXPECT_EQ(Get(kSmHalf) >> 16 & 0xFFF, Get(kPfHalf) & 0xFFF) << "the head equals the PF's tail";
}

}  // namespace
}  // namespace switchtest
