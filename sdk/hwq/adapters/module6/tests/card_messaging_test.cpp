// Messages on the card: the PF's handshake with the model's switch manager up to its logical-port
// map and a ready host state, requests and replies, unsolicited PVID updates and bad headers; and
// the PF and its VF talking through the mailbox memory their windows share.
#include <gtest/gtest.h>

#include "switch_card_rig.h"

namespace switchcard {
namespace {

constexpr uint32_t SmHeader(uint32_t tail, uint32_t version, uint32_t head, uint32_t error = 0) {
  return tail | version << 12 | head << 16 | error << 28;
}

class CardMessagingTest : public SwitchCardTest {
 protected:
  void SetUp() override {
    SwitchCardTest::SetUp();
    pf_ = OpenOk(0, kPf);
    vf_ = OpenOk(0, kVf);
  }
  pelst_hw* pf() { return PelstHw(pf_); }
  pelst_hw* vf() { return PelstHw(vf_); }
  sim::SwitchManager& Manager() { return *Function(kPfAt).Manager(); }

  // The PF connects to the switch manager and checks its host state until it is ready.
  void PfReady() {
    ASSERT_EQ(pf()->mbx.ops.connect(pf(), &pf()->mbx), 0);
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i) ASSERT_EQ(pf()->mac_ops.get_host_state(pf(), &ready), 0);
    ASSERT_TRUE(ready);
  }
  void Pump(pelst_vf_record& record, int rounds) {
    for (int i = 0; i < rounds; ++i) {
      pelst_mbx_process(pf(), &record.mbx);
      pelst_mbx_process(vf(), &vf()->mbx);
    }
  }

  HWQ_ADAPTER_HANDLE pf_ = nullptr;
  HWQ_ADAPTER_HANDLE vf_ = nullptr;
};

TEST_F(CardMessagingTest, HandshakeToTheMapAndAReadyHost) {
  PfReady();
  EXPECT_EQ(pf()->mbx.state, PELST_STATE_OPEN);
  EXPECT_EQ(pf()->lport_map, 0xFF007000u);
  const auto received = Manager().Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].id, 0x100);
}

TEST_F(CardMessagingTest, RequestsRepliesAndPvid) {
  PfReady();
  ASSERT_EQ(pelst_update_xcast_mode_pf(pf(), 0x7001, 2), 0);
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
  ASSERT_EQ(pelst_update_uc_addr(pf(), 0x7002, mac, 10, true, 0), 0);
  ASSERT_EQ(pelst_update_lport_state_pf(pf(), 0x7003, 2, true), 0);
  for (int i = 0; i < 4; ++i) pf()->mbx.ops.process(pf(), &pf()->mbx);
  const auto received = Manager().Received();
  ASSERT_GE(received.size(), 4u);
  EXPECT_EQ(received[1].id, 1);
  EXPECT_EQ(received[1].words.back(), 2u << 16 | 0x7001);
  EXPECT_EQ(received[2].id, 2);
  EXPECT_EQ(received[3].id, 0x200);
  EXPECT_EQ(received[3].words.back(), 2u << 16 | 0x7003);
  EXPECT_EQ(pf()->mbx.rx_parse_errors, 0u) << "the error records were taken";
  Manager().SendPvid(0x7005, 100);
  pf()->mbx.ops.process(pf(), &pf()->mbx);
  EXPECT_EQ(pf()->default_vid, 100);
}

TEST_F(CardMessagingTest, BadHeadersFromTheSwitchManager) {
  PfReady();
  struct Case {
    uint32_t header;
    int32_t result;
  };
  const Case cases[] = {
      {SmHeader(1, 2, 1), -504}, {SmHeader(1, 1, 0), -506}, {SmHeader(512, 1, 1), -507}};
  for (const Case& c : cases) {
    Manager().ScriptHeader(c.header);
    // The PF's header written again: the manager looks at the PF's half and answers.
    Function(kPfAt).Registers().Write(0x18600 * 4, 4, Peek(kPfAt, 0x18600));
    EXPECT_EQ(pf()->mbx.ops.process(pf(), &pf()->mbx), c.result) << std::hex << c.header;
    EXPECT_EQ(Peek(kPfAt, 0x18600) >> 28, 1u) << "answered with the error flag";
    // The manager starts over; the PF reconnects.
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i) pf()->mac_ops.get_host_state(pf(), &ready);
    EXPECT_TRUE(ready);
  }
}

TEST_F(CardMessagingTest, PfAndVfSelfTestsBothWays) {
  pelst_vf_record record{};
  ASSERT_EQ(pelst_pfvf_mbx_init(pf(), &record.mbx, pelst_pf_vf_msg_handlers, 0), 0);
  ASSERT_EQ(pelst_mbx_connect(pf(), &record.mbx), 0);
  ASSERT_EQ(pelst_mbx_connect(vf(), &vf()->mbx), 0);
  Pump(record, 4);
  ASSERT_EQ(record.mbx.state, PELST_STATE_OPEN);
  ASSERT_EQ(vf()->mbx.state, PELST_STATE_OPEN);
  uint32_t msg[128] = {};
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, 0x2FFE), 0);
  vf()->mbx.test_result = 0xFFFFFFFF;
  ASSERT_EQ(vf()->mbx.ops.enqueue_tx(vf(), &vf()->mbx, msg), 0);
  Pump(record, 20);
  EXPECT_EQ(vf()->mbx.test_result, 0u);
  record.mbx.test_result = 0xFFFFFFFF;
  ASSERT_EQ(record.mbx.ops.enqueue_tx(pf(), &record.mbx, msg), 0);
  Pump(record, 20);
  EXPECT_EQ(record.mbx.test_result, 0u);
  EXPECT_EQ(record.mbx.rx_parse_errors + vf()->mbx.rx_parse_errors, 0u);
  // The words went through the card's shared memory.
  EXPECT_NE(Function(kPfAt).Card().MailboxWord(0, 8), 0u);
}

TEST_F(CardMessagingTest, VfRequestsReachThePfHandlers) {
  PfReady();
  pelst_vf_record record{};
  ASSERT_EQ(pelst_pfvf_mbx_init(pf(), &record.mbx, pelst_pf_vf_msg_handlers, 0), 0);
  ASSERT_EQ(pelst_init_hw(pf()), 0);
  EXPECT_EQ(pf()->vf_limit, 64) << "ARI hierarchy";
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 1, 1), 0);
  ASSERT_EQ(pf()->iov_ops.set_lport(pf(), &record, 5, 0x7), 0);
  ASSERT_EQ(pelst_mbx_connect(pf(), &record.mbx), 0);
  ASSERT_EQ(pelst_mbx_connect(vf(), &vf()->mbx), 0);
  Pump(record, 4);
  // The VF asks for its logical port; the PF enables it at the switch manager and answers ready.
  ASSERT_EQ(vf()->mac_ops.update_lport_state(vf(), 0, 1, true), 0);
  Pump(record, 10);
  EXPECT_EQ(record.flags & 0xF0, 0x80);
  EXPECT_EQ(vf()->lport_map, 0xFFFF0000u);
  for (int i = 0; i < 4; ++i) pf()->mbx.ops.process(pf(), &pf()->mbx);
  bool enabled = false;
  for (const auto& m : Manager().Received())
    enabled = enabled || (m.id == 0x200 && m.words.back() == (1u << 16 | 0x7005));
  EXPECT_TRUE(enabled);
  // The VF's host state is ready once its mailbox is open and its port is.
  bool ready = false;
  vf()->mbx.timeout = 2000;
  Poke(kVfAt, 0x8006, 0x4000);
  for (int i = 0; i < 3 && !ready; ++i) ASSERT_EQ(vf()->mac_ops.get_host_state(vf(), &ready), 0);
  EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace switchcard
