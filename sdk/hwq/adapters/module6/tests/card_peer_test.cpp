// The VF opened on the card against a PF/VF mailbox peer of the test's own in the PF's place (and
// the PF against the peer in the VF's place): the handshake, whole messages either way (short ones
// and ones that need several transfers), the VF's self-test handler answering the peer, and the
// VF's error answer to a header with a bad seal. The peer shares no code with the library: what
// passes here passes between two separate encodings of the protocol.
#include <gtest/gtest.h>

#include <vector>

#include "pfvf_peer.h"
#include "switch_card_rig.h"

namespace switchcard {
namespace {

using switchpeer::PeerMessage;
using switchpeer::PfVfPeer;

class CardPeerTest : public SwitchCardTest {
 protected:
  void SetUp() override {
    SwitchCardTest::SetUp();
    vf_ = OpenOk(0, kVf);
    // The peer sits in the PF's half of VF 0's mailbox words; the VF writes the other half.
    sim::SwitchHostCard& card = Function(kVfAt).Card();
    peer_ = std::make_unique<PfVfPeer>(PfVfPeer::Memory{
        [&card](uint32_t word) { return card.MailboxWord(0, 8 + word); },
        [&card](uint32_t word, uint32_t value) { card.SetMailboxWord(0, word, value); }});
  }
  pelst_hw* vf() { return PelstHw(vf_); }
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      pelst_mbx_process(vf(), &vf()->mbx);
      peer_->Step();
    }
  }
  void Open() {
    peer_->Connect();
    ASSERT_EQ(pelst_mbx_connect(vf(), &vf()->mbx), 0);
    Pump(4);
    ASSERT_EQ(vf()->mbx.state, PELST_STATE_OPEN);
  }
  // The id and the attribute 13 value of a test reply, or ~0u.
  static uint32_t ReplyResult(const std::vector<uint32_t>& message) {
    if (message.size() != 3 || (message[0] & 0xFFFF) != 0 || (message[1] & 0xFFFF) != 13)
      return ~0u;
    return message[2];
  }

  HWQ_ADAPTER_HANDLE vf_ = nullptr;
  std::unique_ptr<PfVfPeer> peer_;
};

TEST_F(CardPeerTest, TheVfChecksThePeersTestMessagesAndAnswers) {
  Open();
  // "pelst" and 0x87654321 are the values the self-test expects; a wrong value is a mismatch.
  peer_->Send(PeerMessage(0).Text(1, "pelst").U32(5, 0x87654321).Words());
  peer_->Send(PeerMessage(0).U32(5, 0x12345678).Words());
  Pump(10);
  ASSERT_EQ(peer_->Received().size(), 2u);
  EXPECT_EQ(ReplyResult(peer_->Received()[0]), 0u);
  EXPECT_EQ(ReplyResult(peer_->Received()[1]), static_cast<uint32_t>(-9));
  EXPECT_EQ(peer_->BadCrcs(), 0u);
  EXPECT_EQ(vf()->mbx.rx_messages, 2u);
  EXPECT_EQ(vf()->mbx.rx_parse_errors, 0u);
}

TEST_F(CardPeerTest, LongMessagesCrossSeveralTransfersBothWays) {
  Open();
  // 1 + 3 (string) + 2 + 10 x 2 (ids of 32 and above, which the parser skips) = 26 words.
  PeerMessage long_message(0);
  long_message.Text(1, "pelst").U32(5, 0x87654321);
  for (uint16_t id = 40; id < 50; ++id) long_message.U32(id, id);
  ASSERT_EQ(long_message.Words().size(), 26u);
  peer_->Send(long_message.Words());
  Pump(12);
  EXPECT_TRUE(peer_->Idle());
  ASSERT_EQ(peer_->Received().size(), 1u);
  EXPECT_EQ(ReplyResult(peer_->Received()[0]), 0u);

  // The VF's own self-test message (attributes 1-11 and a nest: 32 words) reaches the peer whole;
  // the peer's reply sets the VF's test result.
  uint32_t message[128] = {};
  ASSERT_EQ(pelst_tlv_msg_test_create(message, 0x2FFE), 0);
  vf()->mbx.test_result = 0xFFFFFFFF;
  ASSERT_EQ(vf()->mbx.ops.enqueue_tx(vf(), &vf()->mbx, message), 0);
  Pump(12);
  ASSERT_EQ(peer_->Received().size(), 2u);
  const std::vector<uint32_t>& got = peer_->Received()[1];
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got, std::vector<uint32_t>(message, message + 32));
  EXPECT_EQ(peer_->BadCrcs(), 0u);
  peer_->Send(PeerMessage(0).U32(13, 0).Words());
  Pump(6);
  EXPECT_EQ(vf()->mbx.test_result, 0u);
}

TEST_F(CardPeerTest, ABadSealIsAnsweredWithAnErrorHeader) {
  Open();
  // A data header whose CRC field does not match the words and the seed.
  peer_->WriteRaw(switchpeer::PeerHeader(switchpeer::kPeerData, 1, 1, 0x1234));
  EXPECT_EQ(pelst_mbx_process(vf(), &vf()->mbx), -497);
  peer_->Step();
  ASSERT_FALSE(peer_->OtherHeaders().empty());
  const uint32_t answer = peer_->OtherHeaders().back();
  EXPECT_EQ(answer & 0xF, switchpeer::kPeerError);
  EXPECT_EQ(answer >> 16, static_cast<uint32_t>(-497) & 0xFFFF);
  // The peer starts over: the VF takes its connect header and the two are open again.
  peer_->Connect();
  Pump(6);
  ASSERT_EQ(vf()->mbx.state, PELST_STATE_OPEN);
  peer_->Send(PeerMessage(0).Text(1, "pelst").Words());
  Pump(8);
  ASSERT_FALSE(peer_->Received().empty());
  EXPECT_EQ(ReplyResult(peer_->Received().back()), 0u);
}

// The peer in the VF's place: the PF's record of VF 0 on its own side of the same words.
TEST_F(CardPeerTest, ThePfAnswersThePeerInTheVfsPlace) {
  HWQ_ADAPTER_HANDLE pf_handle = OpenOk(0, kPf);
  pelst_hw* pf = PelstHw(pf_handle);
  pelst_vf_record record{};
  ASSERT_EQ(pelst_pfvf_mbx_init(pf, &record.mbx, pelst_pf_vf_msg_handlers, 0), 0);
  sim::SwitchHostCard& card = Function(kPfAt).Card();
  PfVfPeer vf_side(PfVfPeer::Memory{
      [&card](uint32_t word) { return card.MailboxWord(0, word); },
      [&card](uint32_t word, uint32_t value) { card.SetMailboxWord(0, 8 + word, value); }});
  vf_side.Connect();
  ASSERT_EQ(pelst_mbx_connect(pf, &record.mbx), 0);
  const auto pump = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      pelst_mbx_process(pf, &record.mbx);
      vf_side.Step();
    }
  };
  pump(4);
  ASSERT_EQ(record.mbx.state, PELST_STATE_OPEN);
  vf_side.Send(PeerMessage(0).Text(1, "pelst").U32(5, 0x87654321).Words());
  pump(8);
  ASSERT_EQ(vf_side.Received().size(), 1u);
  EXPECT_EQ(ReplyResult(vf_side.Received()[0]), 0u);
  EXPECT_EQ(vf_side.BadCrcs(), 0u);
  EXPECT_EQ(record.mbx.rx_parse_errors, 0u);
}

}  // namespace
}  // namespace switchcard
