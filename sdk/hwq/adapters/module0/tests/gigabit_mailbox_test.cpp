// The gigabit mailbox between physical and virtual functions: the generic entry points, polling
// and the posted operations, and both sides' register work, on a register file in driver mode.
#include "gigabit_mailbox_rig.h"
#include "gigabit_rig_registers.h"

namespace {

using mbxrig::MailboxRig;
using mbxrig::Words;
using sim::LoggedRead;
using sim::LoggedWrite;

// Drives the mailbox code in three layers: the generic entry points with stub slots, the VF side
// against the rig's simulated PF, and the PF side against one mailbox register per VF. A typical
// test raises indication bits, makes a call, then compares the access log, the counters in mbx and
// the return code. The timeout field is state shared between calls: a poll that runs out sets it
// to 0, and posted operations then refuse until a test arms it again. Forget() separates the
// phases of a test by emptying the log and the delays.
constexpr uint16_t kMailboxG127Vf = 0x10CA;

// A table of counting stand-ins, for the dispatch rules of the generic entry points.
struct Recorder {
  static inline int reads = 0;
  static inline int writes = 0;
  // Word count as the slot received it, so after any clipping by the entry point.
  static inline uint16_t last_words = 0;
  static inline int checks = 0;
  // By default no check ever finds an indication, which makes a poll run until its timeout is used
  // up.
  static inline int check_answer = SORVEL_ERR_MBX;
  // The counters are static and outlive a test, so a test that uses them has to call this first.
  static void Reset() {
    reads = writes = checks = 0;
    last_words = 0;
    check_answer = SORVEL_ERR_MBX;
  }
  static int32_t Read(sorvel_hw*, uint32_t*, uint16_t words, uint16_t) {
    ++reads;
    last_words = words;
    // This 7, like the 8 of Write, is a marker: seeing it in a test proves that the slot ran and
    // that its result came back unchanged.
    return 7;
  }
  static int32_t Write(sorvel_hw*, uint32_t*, uint16_t words, uint16_t) {
    ++writes;
    last_words = words;
    return 8;
  }
  static int32_t Check(sorvel_hw*, uint16_t) {
    ++checks;
    return check_answer;
  }
};

// Adds nothing to the rig, whose SetUp chooses neither side; each test picks the VF set-up, the PF
// set-up or its own slots.
class GigabitMailbox : public MailboxRig {};

// ---- Generic entry points -----------------------------------------------------------------------

TEST_F(GigabitMailbox, EntryPointsClipReadsRefuseLongWritesAndAnswerForEmptySlots) {
  Recorder::Reset();
  sorvel_hw& rec = *hw();
  rec.mbx.size = 16;
  rec.mbx.ops.read = Recorder::Read;
  rec.mbx.ops.write = Recorder::Write;
  // One word more than the mailbox size set above, to reach the limit from the far side.
  uint32_t words[17] = {};

  EXPECT_EQ(sorvel_read_mbx(&rec, words, 17, 0), 7);
  EXPECT_EQ(Recorder::last_words, 16) << "a long read is clipped to the mailbox size";
  EXPECT_EQ(sorvel_write_mbx(&rec, words, 17, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(Recorder::writes, 0) << "a long write is refused before the slot";
  EXPECT_EQ(sorvel_write_mbx(&rec, words, 16, 0), 8);

  // With the slots empty, the answers differ by operation: a plain write reports success although
  // nothing was sent, while the plain read, the checks and the posted calls report SORVEL_ERR_MBX.
  rec.mbx.ops = {};
  EXPECT_EQ(sorvel_read_mbx(&rec, words, 1, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_write_mbx(&rec, words, 1, 0), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_msg(&rec, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_check_for_ack(&rec, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_check_for_rst(&rec, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_read_posted_mbx(&rec, words, 1, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_write_posted_mbx(&rec, words, 1, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_mbx_read_posted(&rec, words, 1, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_mbx_write_posted(&rec, words, 1, 0), SORVEL_ERR_MBX);
  // The record pointer is tested before its mailbox fields are used.
  EXPECT_EQ(sorvel_read_mbx(nullptr, words, 1, 0), SORVEL_ERR_MBX);
  EXPECT_TRUE(Log().empty());
}

TEST_F(GigabitMailbox, PollCountsChecksAndWaitsAndDisarmsThePostedOperationsWhenItRunsOut) {
  Recorder::Reset();
  sorvel_hw& rec = *hw();
  rec.mbx.ops.check_for_msg = Recorder::Check;
  rec.mbx.ops.check_for_ack = Recorder::Check;
  rec.mbx.usec_delay = 500;

  rec.mbx.timeout = 3;
  EXPECT_EQ(sorvel_poll_for_msg(&rec, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(Recorder::checks, 3);
  // Three checks have two waits between them; there is no wait after the last failed check.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{500, 500}));
  EXPECT_EQ(rec.mbx.timeout, 0u);
  // Disarmed: the next poll fails at once.
  EXPECT_EQ(sorvel_poll_for_ack(&rec, 0), SORVEL_ERR_MBX);
  // Still 3: with timeout 0 the check operation is not even called.
  EXPECT_EQ(Recorder::checks, 3);

  // An indication on the second check.
  Forget();
  Recorder::checks = 0;
  rec.mbx.timeout = 3;
  rec.mbx.ops.check_for_ack = +[](sorvel_hw*, uint16_t) {
    return ++Recorder::checks == 2 ? SORVEL_SUCCESS : SORVEL_ERR_MBX;
  };
  EXPECT_EQ(sorvel_poll_for_ack(&rec, 0), SORVEL_SUCCESS);
  EXPECT_EQ(Recorder::checks, 2);
  EXPECT_EQ(DelaysUs().size(), 1u);
  // The countdown runs on a copy. Only a poll that fails writes the field, so a success leaves the
  // mailbox armed with its full timeout.
  EXPECT_EQ(rec.mbx.timeout, 3u);

  // No check operation: nothing to wait for.
  rec.mbx.ops.check_for_msg = nullptr;
  EXPECT_EQ(sorvel_poll_for_msg(&rec, 0), SORVEL_SUCCESS);
}

TEST_F(GigabitMailbox, GenericSetUpInstallsThePostedDefaults) {
  sorvel_init_mbx_ops_generic(hw());
  EXPECT_EQ(hw()->mbx.ops.read_posted, &sorvel_read_posted_mbx);
  EXPECT_EQ(hw()->mbx.ops.write_posted, &sorvel_write_posted_mbx);
  // The defaults are real functions, not null pointers, so the entry points call them and get
  // success instead of the SORVEL_ERR_MBX of an empty slot.
  EXPECT_EQ(hw()->mbx.ops.read, &sorvel_null_mbx_transact);
  EXPECT_EQ(hw()->mbx.ops.check_for_rst, &sorvel_null_mbx_check_for_flag);
}

// ---- VF side ------------------------------------------------------------------------------------

TEST_F(GigabitMailbox, VfParametersInstallTheVfTableAndLeaveThePostedOperationsRefusing) {
  // The device id decides which family's set-up runs, and with it which mailbox table is
  // installed.
  SetUpAs(kMailboxG127Vf);
  const sorvel_mbx_info& mbx = hw()->mbx;
  // Zero leaves the mailbox disarmed after set-up. Tests of posted transfers go through
  // SetUpArmedVf, which sets a timeout afterwards.
  EXPECT_EQ(mbx.timeout, 0u);
  EXPECT_EQ(mbx.usec_delay, 500u);
  EXPECT_EQ(mbx.size, 16);
  EXPECT_EQ(mbx.ops.read, &sorvel_read_mbx_vf);
  EXPECT_EQ(mbx.ops.write, &sorvel_write_mbx_vf);
  EXPECT_EQ(mbx.ops.check_for_msg, &sorvel_check_for_msg_vf);
  EXPECT_EQ(mbx.ops.check_for_ack, &sorvel_check_for_ack_vf);
  EXPECT_EQ(mbx.ops.check_for_rst, &sorvel_check_for_rst_vf);
  EXPECT_EQ(mbx.ops.read_posted, &sorvel_read_posted_mbx);
  EXPECT_EQ(mbx.ops.write_posted, &sorvel_write_posted_mbx);

  // Timeout 0: a posted write refuses without touching the hardware.
  uint32_t message[1] = {SORVEL_VF_RESET};
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 1, 0), SORVEL_ERR_MBX);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(peer_.received.empty());

  // A new set-up zeroes the counters.
  hw()->mbx.msgs_tx = 4;
  hw()->mbx.rsts = 2;
  EXPECT_EQ(sorvel_init_mbx_params(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mbx.msgs_tx, 0u);
  EXPECT_EQ(hw()->mbx.rsts, 0u);
}

TEST_F(GigabitMailbox, VfWriteLocksConsumesStaleIndicationsWritesTheWordsAndRequests) {
  SetUpAs(kMailboxG127Vf);
  Signal(gbreg::kV2pPfStatus | gbreg::kV2pPfAck);  // left from an earlier exchange
  // Keeps the peer from raising a new acknowledgement, so the last check of this test can only
  // succeed on the stale one.
  peer_.acknowledge = false;
  uint32_t message[3] = {0x11, 0x22, 0x33};

  EXPECT_EQ(sorvel_write_mbx(hw(), message, 3, 0), SORVEL_SUCCESS);
  // The register clears its indication bits on read, so the lock read already takes both stale
  // bits out of the hardware. The two checks that follow find them in the copy kept in
  // v2p_mailbox. They come before the words and the request; consumed later, an old
  // acknowledgement could pass for the answer to this message.
  const std::vector<sim::RegisterAccess> expected = {
      LoggedWrite(0xC40, 4, gbreg::kV2pVfOwns),
      LoggedRead(0xC40, 4, gbreg::kV2pVfOwns | 0x30),  // lock read sees the stale bits
      LoggedRead(0xC40, 4, gbreg::kV2pVfOwns),         // message check (kept copy)
      LoggedRead(0xC40, 4, gbreg::kV2pVfOwns),         // acknowledgement check
      LoggedWrite(0x800, 4, 0x11),
      LoggedWrite(0x804, 4, 0x22),
      LoggedWrite(0x808, 4, 0x33),
      LoggedWrite(0xC40, 4, gbreg::kV2pRequest),
  };
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(peer_.received, (std::vector<Words>{{0x11, 0x22, 0x33}}));
  EXPECT_EQ(hw()->mbx.msgs_tx, 1u);
  EXPECT_EQ(hw()->mbx.reqs, 1u) << "the stale message indication is counted as it is consumed";
  EXPECT_EQ(hw()->mbx.acks, 1u);
  // Each check removed its own bit from the kept copy, so nothing is left for a later call to
  // find.
  EXPECT_EQ(hw()->dev_spec.vf.v2p_mailbox, 0u);
  // The stale acknowledgement no longer answers for this message.
  EXPECT_EQ(sorvel_check_for_ack(hw(), 0), SORVEL_ERR_MBX);
}

TEST_F(GigabitMailbox, VfTransfersFailWithoutTheBuffer) {
  SetUpAs(kMailboxG127Vf);
  PfHoldsBuffer(true);
  uint32_t message[2] = {1, 2};
  EXPECT_EQ(sorvel_write_mbx(hw(), message, 2, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_read_mbx(hw(), message, 2, 0), SORVEL_ERR_MBX);
  // One lock write per call: a refused lock is not tried again within the transfer.
  EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{LoggedWrite(0xC40, 4, gbreg::kV2pVfOwns),
                                                        LoggedWrite(0xC40, 4, gbreg::kV2pVfOwns)}))
      << "nothing written, nothing requested or acknowledged";
  EXPECT_TRUE(peer_.received.empty());
  EXPECT_EQ(hw()->mbx.msgs_tx + hw()->mbx.msgs_rx, 0u);
}

TEST_F(GigabitMailbox, VfReadLocksReadsTheWordsAndAcknowledges) {
  SetUpAs(kMailboxG127Vf);
  PutInBuffer({0xA0000001, 0x44332211, 0x6655, 0x9, 0x10});
  uint32_t message[17] = {};

  EXPECT_EQ(sorvel_read_mbx(hw(), message, 3, 0), SORVEL_SUCCESS);
  // Five words lie in the buffer but three were asked for, so the fourth element keeps its 0.
  EXPECT_EQ(Words(message, message + 4), (Words{0xA0000001, 0x44332211, 0x6655, 0}));
  // The acknowledgement must be the last access: it tells the PF that the buffer may be reused, so
  // the words have to be copied by then.
  EXPECT_EQ(Log().back(), LoggedWrite(0xC40, 4, gbreg::kV2pAck));
  EXPECT_EQ(peer_.acks_from_vf, 1);
  EXPECT_EQ(hw()->mbx.msgs_rx, 1u);

  // Without this, the three buffer reads above would be added to the count below.
  Forget();
  EXPECT_EQ(sorvel_read_mbx(hw(), message, 17, 0), SORVEL_SUCCESS);
  int buffer_reads = 0;
  for (const sim::RegisterAccess& access : Log())
    if (!access.write && access.offset >= 0x800 && access.offset < 0xC00) ++buffer_reads;
  EXPECT_EQ(buffer_reads, 16) << "a 17-word read reads the 16 words of the buffer";
}

TEST_F(GigabitMailbox, VfChecksKeepReadToClearBitsUntilConsumed) {
  SetUpAs(kMailboxG127Vf);
  // The PF's message indication is first seen by the acknowledgement check's read...
  Signal(gbreg::kV2pPfStatus);
  // No acknowledgement is pending, so this fails, yet its read clears the message bit in the
  // register. The driver must save that bit or the message would be lost.
  EXPECT_EQ(sorvel_check_for_ack(hw(), 0), SORVEL_ERR_MBX);
  EXPECT_EQ(regs_->Peek(gbreg::kV2pMailbox) & gbreg::kV2pPfStatus, 0u) << "the read cleared it";
  // ...and the message check still finds it, once.
  EXPECT_EQ(sorvel_check_for_msg(hw(), 0), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_msg(hw(), 0), SORVEL_ERR_MBX);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(hw()->mbx.acks, 0u);

  // Reset: either the reset-in-progress or the reset-done bit.
  Signal(gbreg::kV2pResetDone);
  EXPECT_EQ(sorvel_check_for_rst(hw(), 0), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_rst(hw(), 0), SORVEL_ERR_MBX);
  // The rig now adds the reset-in-progress bit to each read of the register, so a check that
  // consumes it finds it again the next time.
  peer_.reset_stays_signalled = true;
  EXPECT_EQ(sorvel_check_for_rst(hw(), 0), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_rst(hw(), 0), SORVEL_SUCCESS);
  // One from the reset-done bit and two from the bit that stays signalled; the failed check does
  // not count.
  EXPECT_EQ(hw()->mbx.rsts, 3u);
}

TEST_F(GigabitMailbox, VfPostedWriteWaitsForTheAcknowledgement) {
  SetUpArmedVf(5);
  uint32_t message[2] = {0x5, 0x600};
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 2, 0), SORVEL_SUCCESS);
  EXPECT_EQ(peer_.received, (std::vector<Words>{{0x5, 0x600}}));
  EXPECT_EQ(hw()->mbx.acks, 1u);
  // The rig acknowledges while it handles the request write, before the first poll.
  EXPECT_TRUE(DelaysUs().empty()) << "the acknowledgement was there at the first poll";

  // A PF that never acknowledges: five polls 500 us apart, then the mailbox is disarmed.
  Forget();
  peer_.acknowledge = false;
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 2, 0), SORVEL_ERR_MBX);
  // An error from a posted write does not mean that the message was not sent: here only the
  // acknowledgement is missing.
  EXPECT_EQ(peer_.received.size(), 2u) << "the message itself went out";
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>(4, 500)));
  EXPECT_EQ(hw()->mbx.timeout, 0u);
  Forget();
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 2, 0), SORVEL_ERR_MBX);
  // A disarmed mailbox is refused before the lock, so unlike the timed-out call above this one
  // sends nothing.
  EXPECT_TRUE(Log().empty());
}

// The order is poll, then lock, then copy. A VF without a pending message must not claim the
// buffer.
TEST_F(GigabitMailbox, VfPostedReadWaitsForTheMessageThenReads) {
  SetUpArmedVf(3);
  uint32_t reply[2] = {};
  EXPECT_EQ(sorvel_mbx_read_posted(hw(), reply, 2, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(WritesIn(0, kWindowSize), 0) << "no message: the buffer is not taken";
  EXPECT_EQ(hw()->mbx.timeout, 0u);

  // The failed poll left 0 here; without a new value the next read would refuse although a message
  // is waiting.
  hw()->mbx.timeout = 3;
  PutInBuffer({0x80000004, 0x77});
  Signal(gbreg::kV2pPfStatus);
  EXPECT_EQ(sorvel_mbx_read_posted(hw(), reply, 2, 0), SORVEL_SUCCESS);
  EXPECT_EQ(reply[0], 0x80000004u);
  EXPECT_EQ(reply[1], 0x77u);
  EXPECT_EQ(peer_.acks_from_vf, 1);
}

TEST_F(GigabitMailbox, HardwareTransfersNeverReachBeyondTheBuffer) {
  // The mailbox is armed, so the refusals below come from the word count and not from a zero
  // timeout.
  SetUpArmedVf();
  uint32_t words[17] = {};
  // The posted path goes to the write operation without the generic size check.
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), words, 17, 0), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_write_mbx_vf(hw(), words, 17, 0), SORVEL_ERR_MBX);
  // The count is tested before the lock is requested, so an oversized message leaves no trace in
  // the registers.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(sorvel_write_mbx_vf(hw(), nullptr, 2, 0), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(sorvel_read_mbx_vf(hw(), nullptr, 2, 0), SORVEL_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Log().empty());
}

// ---- PF side ------------------------------------------------------------------------------------

TEST_F(GigabitMailbox, PfParametersOnlyForTheMacsWithVirtualFunctions) {
  struct Case {
    sorvel_mac_type type;
    bool mailbox;
  };
  for (const Case& c : {Case{sorvel_g126, false}, Case{sorvel_g127, true}, Case{sorvel_g128, false},
                        Case{sorvel_g129, true}, Case{sorvel_g130, true}}) {
    SCOPED_TRACE(c.type);
    *hw() = sorvel_hw{};
    // Wiping the record also cleared its adapter pointer, so it is put back before the mailbox
    // functions run.
    hw()->adapter = adapter_;
    hw()->mac.type = c.type;
    // The null defaults have to be in place first, because the PF parameters leave the table alone
    // on MACs without a mailbox.
    sorvel_init_mbx_ops_generic(hw());
    // A marker: 0 afterwards means that the PF set-up ran in full, 9 that it returned early.
    hw()->mbx.msgs_rx = 9;
    EXPECT_EQ(sorvel_init_mbx_params_pf(hw()), SORVEL_SUCCESS);
    const sorvel_mbx_info& mbx = hw()->mbx;
    if (c.mailbox) {
      EXPECT_EQ(mbx.ops.read, &sorvel_read_mbx_pf);
      EXPECT_EQ(mbx.ops.write, &sorvel_write_mbx_pf);
      EXPECT_EQ(mbx.ops.check_for_rst, &sorvel_check_for_rst_pf);
      EXPECT_EQ(mbx.size, 16);
      // The VF side waits 500 us between polls; the PF side does not wait at all.
      EXPECT_EQ(mbx.usec_delay, 0u);
      EXPECT_EQ(mbx.msgs_rx, 0u);
      continue;
    }
    EXPECT_EQ(mbx.ops.read, &sorvel_null_mbx_transact);
    EXPECT_EQ(mbx.msgs_rx, 9u);
    // The null defaults move nothing and answer 0.
    uint32_t words[2] = {0xDEAD, 0xBEEF};
    EXPECT_EQ(mbx.ops.write(hw(), words, 2, 1), SORVEL_SUCCESS);
    EXPECT_EQ(mbx.ops.read(hw(), words, 2, 1), SORVEL_SUCCESS);
    EXPECT_EQ(sorvel_read_mbx(hw(), words, 2, 1), SORVEL_SUCCESS);
    // Success from a null default does not mean that data arrived: the caller's words are
    // unchanged.
    EXPECT_EQ(words[0], 0xDEADu);
    EXPECT_EQ(sorvel_check_for_msg(hw(), 1), SORVEL_SUCCESS);
    EXPECT_TRUE(Log().empty());
  }
}

// A record set up for the PF side. The MAC type is set before the parameters are initialised,
// since they install the PF table only for types with virtual functions, and the log is emptied
// last so that a test sees only its own accesses.
class GigabitPfMailbox : public MailboxRig {
 protected:
  void SetUp() override {
    MailboxRig::SetUp();
    hw()->mac.type = sorvel_g129;
    sorvel_init_mbx_ops_generic(hw());
    ASSERT_EQ(sorvel_init_mbx_params_pf(hw()), SORVEL_SUCCESS);
    Forget();
  }
};

TEST_F(GigabitPfMailbox, WriteLocksTheVfsMailboxConsumesStaleIndicationsAndSignals) {
  // The low half of the cause register has one message bit per VF, the high half one
  // acknowledgement bit. VF 3 gets both, 0x8 and 0x80000, and VF 2 a message bit, 0x4, that must
  // survive.
  regs_->SetBits(gbreg::kMailboxCause, (1u << 3) | (0x10000u << 3) | (1u << 2));
  uint32_t message[2] = {0x80000001, 0x1234};

  EXPECT_EQ(sorvel_write_mbx(hw(), message, 2, 3), SORVEL_SUCCESS);
  // Offsets follow from the VF number: the mailbox register is 0xC00 + 4 * 3 = 0xC0C, the buffer
  // 0x800 + 64 * 3 = 0x8C0. The cause register clears the bits written as 1, so each check writes
  // back just its own bit; writing back the value read would also drop the message of VF 2.
  const std::vector<sim::RegisterAccess> expected = {
      LoggedWrite(0xC0C, 4, gbreg::kP2vPfOwns),   LoggedRead(0xC0C, 4, gbreg::kP2vPfOwns),
      LoggedRead(0xC80, 4, 0x80000 | 0x8 | 0x4),  LoggedWrite(0xC80, 4, 0x8),
      LoggedRead(0xC80, 4, 0x80000 | 0x4),        LoggedWrite(0xC80, 4, 0x80000),
      LoggedWrite(0x800 + 64 * 3, 4, 0x80000001), LoggedWrite(0x800 + 64 * 3 + 4, 4, 0x1234),
      LoggedWrite(0xC0C, 4, gbreg::kP2vStatus),
  };
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(regs_->Peek(gbreg::kMailboxCause), 0x4u) << "another VF's indication stays";
  EXPECT_EQ(hw()->mbx.msgs_tx, 1u);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(hw()->mbx.acks, 1u);
}

TEST_F(GigabitPfMailbox, ReadLocksReadsAndAcknowledges) {
  regs_->Poke(0x800 + 64 * 5, 0x3);
  regs_->Poke(0x800 + 64 * 5 + 4, 0x00050004);
  uint32_t message[2] = {};
  EXPECT_EQ(sorvel_read_mbx(hw(), message, 2, 5), SORVEL_SUCCESS);
  EXPECT_EQ(message[0], 0x3u);
  EXPECT_EQ(message[1], 0x00050004u);
  // VF 5 has its mailbox register at 0xC00 + 4 * 5 = 0xC14. As on the VF side, the acknowledgement
  // follows the copy.
  EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{LoggedWrite(0xC14, 4, gbreg::kP2vPfOwns),
                                                        LoggedWrite(0xC14, 4, gbreg::kP2vAck)}));
  EXPECT_EQ(hw()->mbx.msgs_rx, 1u);
}

TEST_F(GigabitPfMailbox, TransfersFailWhenTheVfHoldsTheBuffer) {
  VfHoldsBuffer(2, true);
  uint32_t message[1] = {7};
  EXPECT_EQ(sorvel_write_mbx(hw(), message, 1, 2), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_read_mbx(hw(), message, 1, 2), SORVEL_ERR_MBX);
  // A read that cannot get the lock leaves the caller's buffer as it was.
  EXPECT_EQ(message[0], 7u);
  EXPECT_EQ(WritesIn(0x800, 0xC00), 0);
  EXPECT_EQ(Writes().size(), 2u) << "only the two lock attempts";
  // Another VF's mailbox is free.
  EXPECT_EQ(sorvel_write_mbx(hw(), message, 1, 1), SORVEL_SUCCESS);
}

TEST_F(GigabitPfMailbox, ChecksTestAndClearTheirVfsBitOnly) {
  // VF 4 has only a message pending and VF 6 only an acknowledgement, so mixing up the halves or
  // the VF numbers would turn one of the failures below into a success.
  regs_->SetBits(gbreg::kMailboxCause, (1u << 4) | (0x10000u << 6));
  regs_->SetBits(gbreg::kVfResetEvents, (1u << 7) | (1u << 1));

  EXPECT_EQ(sorvel_check_for_msg(hw(), 6), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_check_for_msg(hw(), 4), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_msg(hw(), 4), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_check_for_ack(hw(), 4), SORVEL_ERR_MBX);
  EXPECT_EQ(sorvel_check_for_ack(hw(), 6), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_rst(hw(), 7), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_check_for_rst(hw(), 7), SORVEL_ERR_MBX);
  EXPECT_EQ(regs_->Peek(gbreg::kMailboxCause), 0u);
  // Reset events have a register of their own with one bit per VF; the event of VF 1 is still
  // there after VF 7 was served.
  EXPECT_EQ(regs_->Peek(gbreg::kVfResetEvents), 1u << 1);
  EXPECT_EQ(hw()->mbx.reqs, 1u);
  EXPECT_EQ(hw()->mbx.acks, 1u);
  EXPECT_EQ(hw()->mbx.rsts, 1u);
}

TEST_F(GigabitPfMailbox, MailboxIdsOutsideTheRegisterBlockAreRefusedUntouched) {
  uint32_t message[2] = {1, 2};
  // The block has 16 mailboxes, 0 to 15. Number 16 would give 0xC00 + 4 * 16 = 0xC40, the VF's own
  // mailbox register, and its buffer would start at 0xC00, on the first PF mailbox. From 32 on,
  // the bit shift would also exceed a 32-bit cause word.
  for (uint16_t vf : {uint16_t{16}, uint16_t{31}, uint16_t{32}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(vf);
    EXPECT_EQ(sorvel_write_mbx(hw(), message, 2, vf), SORVEL_ERR_MBX);
    EXPECT_EQ(sorvel_read_mbx(hw(), message, 2, vf), SORVEL_ERR_MBX);
    EXPECT_EQ(sorvel_check_for_msg(hw(), vf), SORVEL_ERR_MBX);
    EXPECT_EQ(sorvel_check_for_ack(hw(), vf), SORVEL_ERR_MBX);
    EXPECT_EQ(sorvel_check_for_rst(hw(), vf), SORVEL_ERR_MBX);
  }
  EXPECT_TRUE(Log().empty());
  // The last mailbox of the block works.
  EXPECT_EQ(sorvel_write_mbx(hw(), message, 2, 15), SORVEL_SUCCESS);
  EXPECT_EQ(Log().back(), LoggedWrite(0xC3C, 4, gbreg::kP2vStatus));
}

TEST_F(GigabitPfMailbox, PostedWriteToAVfWaitsForItsAcknowledgement) {
  hw()->mbx.timeout = 4;
  uint32_t message[1] = {0xA0000001};
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 1, 2), SORVEL_ERR_MBX);
  EXPECT_TRUE(DelaysUs().empty()) << "the PF polls without waits";
  // The write itself makes the two stale checks, one for a message and one for an acknowledgement;
  // the polls start after the signal.
  EXPECT_EQ(Reads(gbreg::kMailboxCause), 2 + 4) << "two stale checks, then four polls";
  EXPECT_EQ(hw()->mbx.timeout, 0u);

  // An acknowledgement left from before does not answer for the new message...
  hw()->mbx.timeout = 4;
  regs_->SetBits(gbreg::kMailboxCause, 0x10000u << 2);
  // The write consumes the old bit before it signals, so the polls find nothing and the call times
  // out.
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 1, 2), SORVEL_ERR_MBX);
  // ...the VF's acknowledgement of it does.
  hw()->mbx.timeout = 4;
  // The stale acknowledgement was counted when it was consumed, so the counter restarts to count
  // the genuine one alone.
  hw()->mbx.acks = 0;
  // From here the rig sets the VF's acknowledgement bit as soon as the PF writes its status bit,
  // so the first poll succeeds.
  vf_acknowledges_ = true;
  EXPECT_EQ(sorvel_mbx_write_posted(hw(), message, 1, 2), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mbx.acks, 1u);
  EXPECT_EQ(hw()->mbx.timeout, 4u);
}

}  // namespace
