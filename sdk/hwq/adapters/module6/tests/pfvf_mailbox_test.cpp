// The PF/VF mailbox between a PF record (its mailbox towards VF 0) and a VF record on one rig:
// index arithmetic, the handshake, self-test messages both ways, messages longer than one
// transfer, and the error answers to scripted bad headers.
#include <gtest/gtest.h>

#include <vector>

#include "../shared/pelst_mbx_internal.h"
#include "switch_rig.h"

namespace switchtest {
namespace {

// The PF/VF header, written from the protocol's table: type 0-3, tail 4-7, head 8-11, reserved
// 12-15, CRC / size / error code 16-31.
constexpr uint32_t kData = 8, kConnect = 12, kDisconnect = 13, kError = 14;
// Fields are ORed together without masking, so type, tail and head must each stay below 16 or they
// spill into the next field.
constexpr uint32_t Header(uint32_t type, uint32_t tail, uint32_t head, uint32_t high) {
  return type | tail << 4 | head << 8 | high << 16;
}
// Word 0 of the PF's half (what the VF reads) and of the VF's half (what the PF reads).
constexpr uint32_t kPfHeaderWord = 0x18000;
// Eight words past the PF's header: a half is one header word followed by seven data words.
constexpr uint32_t kVfHeaderWord = 0x18008;

// Runs both ends of one mailbox in a single thread, with the rig's registers as the shared window.
// Nothing moves until a side's process call reads the peer's header word, so a test decides the
// interleaving: Pump alternates the sides, and single process calls stop in the middle of a
// message. Tests of bad input skip the peer and write its header word themselves with Set. Traffic
// in either direction needs Connect first, since a closed mailbox refuses messages.
class PfVfMailboxTest : public SwitchRig {
 protected:
  pelst_vf_record record{};  // the PF's record of VF 0

  void SetUp() override {
    SwitchRig::SetUp();
    ASSERT_EQ(pelst_init_shared_code(pf()), 0);
    ASSERT_EQ(pelst_init_shared_code(vf()), 0);
    ASSERT_EQ(pelst_pfvf_mbx_init(pf(), &record.mbx, pelst_pf_vf_msg_handlers, 0), 0);
  }
  pelst_mbx_info* pf_mbx() { return &record.mbx; }
  pelst_mbx_info* vf_mbx() { return &vf()->mbx; }

  // Both sides connect, then poll in turn until both are open.
  void Connect() {
    // Both connect calls come before the first poll, so each side finds the other's connect header
    // waiting when Pump starts.
    ASSERT_EQ(pelst_mbx_connect(pf(), pf_mbx()), 0);
    ASSERT_EQ(pelst_mbx_connect(vf(), vf_mbx()), 0);
    Pump(4);
    ASSERT_EQ(pf_mbx()->state, PELST_STATE_OPEN);
    ASSERT_EQ(vf_mbx()->state, PELST_STATE_OPEN);
  }
  // The PF polls first in a round, and results are dropped; tests that care about a return code
  // call process directly.
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      pelst_mbx_process(pf(), pf_mbx());
      pelst_mbx_process(vf(), vf_mbx());
    }
  }
  // The CRC of a header's low half from a seed, as the protocol places it.
  static uint32_t Sealed(uint32_t low, uint16_t seed) {
    // The CRC covers the low 16 bits alone, one half, and goes into the high ones. The high half
    // of the argument must be 0, as the result is ORed in.
    return low | uint32_t{pelst_crc16(&low, seed, 1)} << 16;
  }
};

TEST_F(PfVfMailboxTest, IndexArithmeticOverAnEightWordWindow) {
  // Indices run from 1 to 14 and wrap there, leaving 0 and 15 invalid: 14 + 1 is 1, 3 - 5 is 12,
  // and from 12 to 3 is 5 steps.
  EXPECT_EQ(pelst_mbx_index_add(pf_mbx(), 14, 1), 1);
  EXPECT_EQ(pelst_mbx_index_sub(pf_mbx(), 3, 5), 12);
  EXPECT_EQ(pelst_mbx_index_len(pf_mbx(), 12, 3), 5);
  EXPECT_EQ(pelst_mbx_index_len(pf_mbx(), 3, 12), 9);
  // The 14 indices pass over the seven data words twice, so 8 lands on word 1 like index 1, and 14
  // on word 7. Word 0 is never a data word, as it holds the header.
  EXPECT_EQ(pelst_mbx_mem_word(pf_mbx(), 8), 1u);
  EXPECT_EQ(pelst_mbx_mem_word(pf_mbx(), 14), 7u);
}

TEST_F(PfVfMailboxTest, InitPlacesEachSideInItsHalf) {
  EXPECT_EQ(pf_mbx()->ctrl_reg, 0x18800u);
  EXPECT_EQ(pf_mbx()->mem_base, 0x18000u);
  EXPECT_EQ(pf_mbx()->state, PELST_STATE_CLOSED);
  pelst_vf_record other{};
  EXPECT_EQ(pelst_pfvf_mbx_init(pf(), &other.mbx, pelst_pf_vf_msg_handlers, 63), 0);
  // A VF takes one control register and 16 window words, so VF 63 is the last accepted and 64 is
  // refused.
  EXPECT_EQ(other.mbx.ctrl_reg, 0x18800u + 63);
  EXPECT_EQ(other.mbx.mem_base, 0x18000u + 16 * 63);
  EXPECT_EQ(pelst_pfvf_mbx_init(pf(), &other.mbx, pelst_pf_vf_msg_handlers, 64), -511);
  auto unknown = NewRecord(0x15A6);
  EXPECT_EQ(pelst_pfvf_mbx_init(unknown.get(), &other.mbx, nullptr, 0), -511);
}

TEST_F(PfVfMailboxTest, ConnectWritesTheFakeDisconnectAndTheConnectHeader) {
  Clear();
  ASSERT_EQ(pelst_mbx_connect(pf(), pf_mbx()), 0);
  EXPECT_EQ(pf_mbx()->timeout, 2000u);
  EXPECT_EQ(pf_mbx()->state, PELST_STATE_CONNECT);
  // The peer's word: a disconnect with the index fields swapped, sealed with the local CRC.
  EXPECT_EQ(Get(kVfHeaderWord), Sealed(Header(kDisconnect, 1, 1, 0), 0xFFFF));
  // The connect header offers the receive size, 127 words, in the field where a data header has
  // its CRC.
  EXPECT_EQ(Get(kPfHeaderWord), Header(kConnect, 0, 1, 127));
  EXPECT_EQ(WritesTo(0x18800), std::vector<uint32_t>{0x3A});
  // A second connect is refused because the state has already left CLOSED.
  EXPECT_EQ(pelst_mbx_connect(pf(), pf_mbx()), -500);
}

TEST_F(PfVfMailboxTest, SelfTestBothWays) {
  Connect();
  uint32_t msg[128] = {};
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, 0x2FFE), 0);
  ASSERT_EQ(pelst_tlv_msg_words(msg), 32u);

  // The result starts at a value that is not success, so the 0 checked later can only come from
  // the peer's answer.
  vf_mbx()->test_result = 0xFFFFFFFF;
  ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf(), vf_mbx(), msg), 0);
  // 32 words at seven per transfer take five transfers, and the answer has to come back as well;
  // 20 rounds leave room for both.
  Pump(20);
  EXPECT_EQ(vf_mbx()->test_result, 0u) << "the PF checked the VF's message and answered";
  EXPECT_EQ(pf_mbx()->rx_messages, 1u);
  EXPECT_EQ(pf_mbx()->rx_parse_errors, 0u);
  EXPECT_TRUE(pelst_mbx_tx_complete(vf(), vf_mbx()));

  pf_mbx()->test_result = 0xFFFFFFFF;
  ASSERT_EQ(pf_mbx()->ops.enqueue_tx(pf(), pf_mbx(), msg), 0);
  Pump(20);
  EXPECT_EQ(pf_mbx()->test_result, 0u) << "the VF checked the PF's message and answered";
  EXPECT_EQ(vf_mbx()->rx_parse_errors, 0u);
  // One is the VF's own test message, the other its answer to the PF's.
  EXPECT_EQ(vf_mbx()->tx_messages, 2u);
}

TEST_F(PfVfMailboxTest, EightWordMessageCrossesTwoTransfers) {
  Connect();
  uint32_t msg[16] = {};
  // Header, string (3 words), 1-byte value (2), 4-byte value (2): 8 words.
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, (1u << 1) | (1u << 3) | (1u << 5)), 0);
  ASSERT_EQ(pelst_tlv_msg_words(msg), 8u);
  vf_mbx()->test_result = 0xFFFFFFFF;
  // Queuing starts the first transfer at once, before any process call, which is why seven words
  // are already in flight.
  ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf(), vf_mbx(), msg), 0);
  EXPECT_EQ(vf_mbx()->tx_inflight, 7);  // one window holds seven words
  pelst_mbx_process(pf(), pf_mbx());
  // The PF keeps the seven words as a partial message and counts no message until the last word is
  // in.
  EXPECT_EQ(pf_mbx()->rx_partial, 7);
  EXPECT_EQ(pf_mbx()->rx_messages, 0u);
  // This poll sees the PF's acknowledgement, which frees the window for the eighth word.
  pelst_mbx_process(vf(), vf_mbx());
  EXPECT_EQ(vf_mbx()->tx_inflight, 1);
  pelst_mbx_process(pf(), pf_mbx());
  EXPECT_EQ(pf_mbx()->rx_messages, 1u);
  EXPECT_EQ(pf_mbx()->rx_partial, 0);
  Pump(6);
  EXPECT_EQ(vf_mbx()->test_result, 0u);
}

TEST_F(PfVfMailboxTest, BadHeadersAreAnsweredWithAnErrorHeader) {
  struct Case {
    const char* what;
    uint32_t header;  // what the VF's half says, low half only for data headers (sealed below)
    bool seal;
    int32_t result;
  };
  // Receive index and transmit index are both 1 with nothing in flight, so head 5 acknowledges
  // four words never sent, and tail 9 claims eight new words where seven fit. Those cases carry a
  // valid CRC so that the index is the sole thing wrong with them.
  const Case cases[] = {
      {"reserved bits", Header(kData, 1, 1, 0) | 0x1000, false, -498},
      {"unknown type", Header(3, 1, 1, 0), false, -503},
      {"head acknowledges more than was sent", Header(kData, 1, 5, 0), true, -506},
      {"head 15", Header(kData, 1, 15, 0), true, -506},
      {"tail 0", Header(kData, 0, 1, 0), true, -507},
      {"tail too far ahead", Header(kData, 9, 1, 0), true, -507},
      {"bad CRC", Header(kData, 1, 1, 0x1234), false, -497},
      {"error header with a tail", Header(kError, 2, 1, 0), false, -507},
  };
  for (const Case& c : cases) {
    Clear();
    // The state is forced for each case because a bad header changes it; otherwise a case would
    // depend on the one before.
    pf_mbx()->state = PELST_STATE_OPEN;
    pf_mbx()->tx_index = 1;
    pf_mbx()->rx_index = 1;
    pf_mbx()->tx_inflight = 0;
    pf_mbx()->remote_crc = 0xFFFF;
    pf_mbx()->header = 0;
    Set(kVfHeaderWord, c.seal ? Sealed(c.header, 0xFFFF) : c.header);
    EXPECT_EQ(pelst_mbx_process(pf(), pf_mbx()), c.result) << c.what;
    const uint32_t answer = Get(kPfHeaderWord);
    EXPECT_EQ(answer & 0xF, kError) << c.what;
    // The error code travels as the low 16 bits of the negative result: -498 goes out as 0xFE0E.
    EXPECT_EQ(answer >> 16, uint32_t(c.result) & 0xFFFF) << c.what;
  }
}

TEST_F(PfVfMailboxTest, ConnectHeaderSizes) {
  struct Case {
    uint32_t size;
    int32_t result;
    uint32_t state;
  };
  // 127 opens the mailbox, 100 and 3 are refused, and 255 is no error but leaves the state at
  // CONNECT. The 255 case must stay last, as the size check after the loop looks at what it left
  // behind.
  const Case cases[] = {{127, 0, PELST_STATE_OPEN}, {100, -501, PELST_STATE_CONNECT},
                        {3, -501, PELST_STATE_CONNECT}, {255, 0, PELST_STATE_CONNECT}};
  for (const Case& c : cases) {
    // Connect works from CLOSED alone and process refuses to run over a header that is not 0, so
    // both are put back by hand.
    record.mbx.state = PELST_STATE_CLOSED;
    record.mbx.header = 0;
    ASSERT_EQ(pelst_mbx_connect(pf(), pf_mbx()), 0);
    Set(kVfHeaderWord, Header(kConnect, 0, 1, c.size));
    EXPECT_EQ(pelst_mbx_process(pf(), pf_mbx()), c.result) << c.size;
    EXPECT_EQ(pf_mbx()->state, c.state) << c.size;
  }
  EXPECT_EQ(pf_mbx()->max_msg_words, 127) << "a larger peer is held to our own receive size";
}

TEST_F(PfVfMailboxTest, DisconnectWhileAMessageIsIncomplete) {
  Connect();
  uint32_t msg[16] = {};
  ASSERT_EQ(pelst_tlv_msg_test_create(msg, (1u << 1) | (1u << 3) | (1u << 5)), 0);
  ASSERT_EQ(vf_mbx()->ops.enqueue_tx(vf(), vf_mbx(), msg), 0);
  pelst_mbx_process(pf(), pf_mbx());
  ASSERT_EQ(pf_mbx()->rx_partial, 7);
  // Tail and head match the PF's own indices, so the refusal comes from the seven words of an
  // unfinished message and not from a wrong index.
  Set(kVfHeaderWord, Sealed(Header(kDisconnect, pf_mbx()->rx_index, pf_mbx()->tx_index, 0), 0));
  EXPECT_EQ(pelst_mbx_process(pf(), pf_mbx()), -507);
  EXPECT_EQ(Get(kPfHeaderWord) & 0xF, kError);
}

TEST_F(PfVfMailboxTest, DisconnectEndsBothSides) {
  Connect();
  // The PF is not polled here, so disconnect has to bring the VF to CLOSED within the call,
  // without the peer's help.
  vf_mbx()->ops.disconnect(vf(), vf_mbx());
  EXPECT_EQ(vf_mbx()->state, PELST_STATE_CLOSED);
  EXPECT_EQ(Get(0x28), 0u);
  EXPECT_EQ(vf_mbx()->ops.enqueue_tx(vf(), vf_mbx(), nullptr), -511);
}

TEST_F(PfVfMailboxTest, EnqueueOnAClosedMailbox) {
  uint32_t msg[1] = {};
  pelst_tlv_msg_init(msg, 1);
  EXPECT_EQ(pelst_mbx_enqueue_tx(vf(), vf_mbx(), msg), -511);
  // The state is checked before any wait for room, so the busy counter stays at 0.
  EXPECT_EQ(vf_mbx()->tx_busy, 0u);
}

TEST_F(PfVfMailboxTest, MessageLargerThanTheQueueTimesOut) {
  ASSERT_EQ(pelst_mbx_connect(vf(), vf_mbx()), 0);
  std::vector<uint32_t> msg(513, 0);
  // The message length sits from bit 20 up, in bytes without the header word: 512 * 4 bytes plus
  // one word gives 513.
  msg[0] = 1 | 1u << 16 | (512u * 4) << 20;
  ASSERT_EQ(pelst_tlv_msg_words(msg.data()), 513u);
  // The wait for room runs through the whole timeout, so the write log is switched off for it.
  logging = false;
  // The call returns 0 although the message never fits. The spent timeout and the busy count are
  // the signs of it, and nothing is left in the queue.
  EXPECT_EQ(pelst_mbx_enqueue_tx(vf(), vf_mbx(), msg.data()), 0);
  EXPECT_EQ(vf_mbx()->timeout, 0u);
  EXPECT_EQ(vf_mbx()->tx_busy, 1u);
  EXPECT_TRUE(pelst_mbx_tx_complete(vf(), vf_mbx()));
}

TEST_F(PfVfMailboxTest, SmallerPeerLimitDropsLongMessagesAtTheHead) {
  ASSERT_EQ(pelst_mbx_connect(vf(), vf_mbx()), 0);
  vf_mbx()->tx_inflight = 1;  // no transfer starts while queuing
  for (uint32_t words : {20u, 10u, 16u}) {
    std::vector<uint32_t> msg(words, 0);
    msg[0] = 1 | 1u << 16 | ((words - 1) * 4) << 20;
    ASSERT_EQ(pelst_mbx_enqueue_tx(vf(), vf_mbx(), msg.data()), 0);
  }
  // With a limit of 15 the 20-word message at the head is dropped and the 10-word one behind it
  // stops the search. The 16-word message is too long as well but stays queued, hence one drop.
  pelst_mbx_update_max_size(vf_mbx(), 15);
  EXPECT_EQ(vf_mbx()->tx_dropped, 1u);
  EXPECT_EQ(pelst_fifo_head_len(&vf_mbx()->tx), 10);
  EXPECT_EQ(vf_mbx()->max_msg_words, 15);
}

TEST_F(PfVfMailboxTest, BusyReadLeavesTheMailboxAlone) {
  Connect();
  // A header that is not 0 means a read is still being handled; process must then return without
  // touching a register.
  pf_mbx()->header = 0x1234;
  Clear();
  EXPECT_EQ(pelst_mbx_process(pf(), pf_mbx()), -500);
  EXPECT_EQ(WriteCount(), 0u);
}

}  // namespace
}  // namespace switchtest
