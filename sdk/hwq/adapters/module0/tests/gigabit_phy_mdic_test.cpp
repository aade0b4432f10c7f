// MII management through MDIC and PHY identification of the gigabit shared code.
#include <algorithm>
#include <deque>

#include "gigabit_phy_rig.h"
#include "gigabit_rig_registers.h"

namespace {

using phyrig::MiiRead;
using phyrig::MiiWrite;

// Covers MII register access through the MDIC register and the identification built on top of it.
// The access tests compare the command word, the frame that reached the simulated bus and the
// waits, since timing is part of what the routines promise. The identification fixture further
// down reuses this one and reaches the same bus through the read_reg operation, so frame and delay
// counts reveal how many attempts were made. Tests that inject faults arm them by frame position.
class GigabitPhyMdic : public phyrig::PhyRig {
 protected:
  // Counts waits of exactly this length, which separates the poll waits (50), the gap between
  // identifier registers (20) and the scan pauses (1000).
  static size_t DelaysOf(uint32_t us) {
    const std::vector<uint32_t>& delays = hwqtest::Driver().DelaysUs();
    return static_cast<size_t>(std::count(delays.begin(), delays.end(), us));
  }
};

TEST_F(GigabitPhyMdic, ReadSendsOneCommandAndAnswersTheData) {
  hw()->phy.addr = 1;
  phy_[{1, 2}] = 0x0141;
  uint16_t data = 0;
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 2, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x0141);
  // The read opcode is bit 27, the PHY address starts at bit 21 and the register at bit 16:
  // 0x08000000 + 0x00200000 + 0x00020000.
  EXPECT_EQ(WritesTo(gbreg::kMdic), (std::vector<uint32_t>{0x08220000}));
  EXPECT_EQ(Frames(), (std::vector<phyrig::Mii>{MiiRead(1, 2)}));
  // Completion is polled with a 50 us wait before each read of MDIC.
  EXPECT_EQ(hwqtest::Driver().DelaysUs(), (std::vector<uint32_t>{50, 50, 50}));
  EXPECT_EQ(acquires_, 0) << "MDIC access takes no semaphore";
}

TEST_F(GigabitPhyMdic, WriteSendsDataRegisterAddressAndOpcode) {
  hw()->phy.addr = 3;
  EXPECT_EQ(sorvel_write_phy_reg_mdic(hw(), 0x10, 0xBEEF), SORVEL_SUCCESS);
  // The write opcode is bit 26: 0x04000000, plus 3 << 21 = 0x00600000, plus 0x10 << 16 =
  // 0x00100000, plus the data.
  EXPECT_EQ(WritesTo(gbreg::kMdic), (std::vector<uint32_t>{0x0470BEEF}));
  EXPECT_EQ((phy_[{3, 0x10}]), 0xBEEF);
}

TEST_F(GigabitPhyMdic, FailuresAnswerPhyErrorWithTheirMessage) {
  // The fault is armed by a function, because a stuck register, a failed frame and a misaddressed
  // frame are set up through different calls.
  struct Case {
    const char* name;
    bool write;
    std::function<void(GigabitPhyMdic&)> fault;
    const char* message;
  };
  const Case cases[] = {
      {"stuck read", false,
       [](GigabitPhyMdic& t) { t.regs_->SetFault(gbreg::kMdic, sim::RegisterFault::kStuckBusy); },
       "sorvel_read_phy_reg_mdic: MDI Read did not complete"},
      {"stuck write", true,
       [](GigabitPhyMdic& t) { t.regs_->SetFault(gbreg::kMdic, sim::RegisterFault::kStuckBusy); },
       "sorvel_write_phy_reg_mdic: MDI Write did not complete"},
      {"error read", false, [](GigabitPhyMdic& t) { t.mdio_.FailFrame(0); },
       "sorvel_read_phy_reg_mdic: MDI Error"},
      {"error write", true, [](GigabitPhyMdic& t) { t.mdio_.FailFrame(0); },
       "sorvel_write_phy_reg_mdic: MDI Error"},
      {"other register read", false, [](GigabitPhyMdic& t) { t.mdio_.MisaddressFrame(0); },
       "sorvel_read_phy_reg_mdic: MDI Read offset error - requested 4, returned 5"},
      {"other register write", true, [](GigabitPhyMdic& t) { t.mdio_.MisaddressFrame(0); },
       "sorvel_write_phy_reg_mdic: MDI Write offset error - requested 4, returned 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults from the previous row are disarmed and the log is cleared, so that position 0 again
    // means the next frame.
    regs_->ClearFaults();
    mdio_.FailFrame(-1);
    mdio_.MisaddressFrame(-1);
    ClearLog();
    hwqtest::ClearDebugLines();
    phy_[{1, 4}] = 0x1234;
    hw()->phy.addr = 1;
    c.fault(*this);
    uint16_t data = 0xAAAA;
    const int32_t result = c.write ? sorvel_write_phy_reg_mdic(hw(), 4, 0x5555)
                                   : sorvel_read_phy_reg_mdic(hw(), 4, &data);
    EXPECT_EQ(result, SORVEL_ERR_PHY);
    EXPECT_EQ(data, 0xAAAA) << "a failed read leaves the value alone";
    EXPECT_TRUE(hwqtest::Printed(c.message)) << hwqtest::DebugOutput();
    EXPECT_EQ(WritesTo(gbreg::kMdic).size(), 1u) << "no retry";
  }
}

TEST_F(GigabitPhyMdic, StuckCommandGivesUpAfter1920PollsOfAbout96Ms) {
  regs_->SetFault(gbreg::kMdic, sim::RegisterFault::kStuckBusy);
  uint16_t data = 0;
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 1, &data), SORVEL_ERR_PHY);
  // 1920 polls of 50 us add up to the 96000 us checked below.
  EXPECT_EQ(DelaysOf(50), 1920u);
  EXPECT_EQ(ElapsedUs(), 96000u);
  // One write of the command, then one read of MDIC for each poll.
  EXPECT_EQ(AccessCount(), 1u + 1920u);
}

TEST_F(GigabitPhyMdic, EarlyP107RevisionsWait10MsBeforePolling) {
  // The revision here is that of the adapter (hw()->revision_id), not the PHY revision taken from
  // the identifier.
  struct Case {
    sorvel_phy_type type;
    uint8_t revision;
    bool waits;
  };
  for (const Case& c : {Case{sorvel_phy_p107, 1, true}, Case{sorvel_phy_p107, 2, true},
                        Case{sorvel_phy_p107, 3, false}, Case{sorvel_phy_m88, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " revision " << int(c.revision));
    hw()->phy.type = c.type;
    hw()->revision_id = c.revision;
    for (bool write : {false, true}) {
      hwqtest::Driver().ClearRequests();
      uint16_t data = 7;
      ASSERT_EQ(write ? sorvel_write_phy_reg_mdic(hw(), 0, data)
                      : sorvel_read_phy_reg_mdic(hw(), 0, &data),
                SORVEL_SUCCESS);
      // Fatal on purpose: front() must not be called on an empty list.
      ASSERT_FALSE(hwqtest::Driver().DelaysUs().empty());
      EXPECT_EQ(hwqtest::Driver().DelaysUs().front(), c.waits ? 10000u : 50u);
    }
  }
}

TEST_F(GigabitPhyMdic, MacType23PausesAfterACompletedRead) {
  hw()->mac.type = sorvel_h123lan;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_mdic(hw(), 1, &data), SORVEL_SUCCESS);
  EXPECT_EQ(hwqtest::Driver().DelaysUs().back(), 100u);
  hwqtest::Driver().ClearRequests();
  ASSERT_EQ(sorvel_write_phy_reg_mdic(hw(), 1, 0), SORVEL_SUCCESS);
  EXPECT_EQ(hwqtest::Driver().DelaysUs().back(), 50u) << "writes need no pause";
  hwqtest::Driver().ClearRequests();
  // The frame list still holds the read and the write above, so its size is the position of the
  // next frame.
  mdio_.FailFrame(static_cast<int>(Frames().size()));
  ASSERT_EQ(sorvel_read_phy_reg_mdic(hw(), 1, &data), SORVEL_ERR_PHY);
  EXPECT_EQ(hwqtest::Driver().DelaysUs().back(), 50u) << "a failed read has no pause";
}

// A register number or address that does not fit its field would turn into another PHY or the
// other opcode: refused before MDIC is touched.
TEST_F(GigabitPhyMdic, FieldsThatDoNotFitAreRefusedBeforeAnyAccess) {
  uint16_t data = 0;
  // A register number of 0x20 shifted by 16 lands on bit 21, the lowest address bit. An address of
  // 0x20 shifted by 21 lands on bit 26, inside the opcode.
  hw()->phy.addr = 1;
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 0x20, &data), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_write_phy_reg_mdic(hw(), 0x21, 0), SORVEL_ERR_PARAM);
  hw()->phy.addr = 0x20;
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 1, &data), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_write_phy_reg_mdic(hw(), 1, 0), SORVEL_ERR_PARAM);
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_write_phy_reg_mdic: PHY register 1 or address 32 out of range"));
  // The address is valid from here on, so the next two refusals can come only from the null
  // arguments.
  hw()->phy.addr = 31;
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 1, nullptr), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_read_phy_reg_mdic(nullptr, 1, &data), SORVEL_ERR_PARAM);
  EXPECT_EQ(AccessCount(), 0u);
  EXPECT_EQ(sorvel_read_phy_reg_mdic(hw(), 31, &data), SORVEL_SUCCESS) << "the largest fit";
}

// ---- Identification -----------------------------------------------------------------------------
TEST(GigabitPhyType, IdentifiersMapToTheirTypes) {
  struct Case {
    uint32_t id;
    sorvel_phy_type type;
  };
  // The lookup is an exact match and does not mask the revision: 0x01410C20 is known but
  // 0x01410C21 is not. Kinds that list several low digits, such as 0x01410CB0 and 0x01410CB1, need
  // an entry for each.
  const Case cases[] = {
      {0x01410C20, sorvel_phy_m88},
      {0x01410C30, sorvel_phy_m88},
      {0x01410C50, sorvel_phy_m88},
      {0x01410C90, sorvel_phy_m88},
      {0x01410CC0, sorvel_phy_m88},
      {0x01410CD0, sorvel_phy_m88},
      {0x01410DC0, sorvel_phy_m88},
      {0x01410DD0, sorvel_phy_m88},
      {0x01410DF0, sorvel_phy_m88},
      {0x01410EA0, sorvel_phy_m88},
      {0x02A80380, sorvel_phy_p101_2},
      {0x01410CA0, sorvel_phy_p105},
      {0x02A80390, sorvel_phy_p103},
      {0x001378E0, sorvel_phy_p104},
      {0x02A80310, sorvel_phy_p104},
      {0x02A80320, sorvel_phy_p104},
      {0x02A80330, sorvel_phy_p104},
      {0x01410CB0, sorvel_phy_p106},
      {0x01410CB1, sorvel_phy_p106},
      {0x004DD040, sorvel_phy_p109},
      {0x004DD042, sorvel_phy_p109},
      {0x004DD3A0, sorvel_phy_p109},
      {0x01540050, sorvel_phy_p107},
      {0x01540053, sorvel_phy_p107},
      {0x01540090, sorvel_phy_p110},
      {0x015400A0, sorvel_phy_p111},
      {0x015403A0, sorvel_phy_g128},
      {0x01410C00, sorvel_phy_g131},
      // Neighbours of the listed identifiers are unknown.
      {0x00000000, sorvel_phy_unknown},
      {0xFFFFFFF0, sorvel_phy_unknown},
      {0x01410C40, sorvel_phy_unknown},
      {0x004DD043, sorvel_phy_unknown},
      {0x01540054, sorvel_phy_unknown},
      {0x01410CB2, sorvel_phy_unknown},
      {0x02A80340, sorvel_phy_unknown},
      {0x01410C21, sorvel_phy_unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorvel_get_phy_type_from_id(c.id), c.type) << std::hex << c.id;
  }
}

class GigabitPhyId : public GigabitPhyMdic {
 protected:
  // Identification reads through the read_reg operation, so it has to be installed before any of
  // these tests runs.
  void SetUp() override {
    GigabitPhyMdic::SetUp();
    hw()->phy.ops.read_reg = sorvel_read_phy_reg_m88;
    hw()->phy.addr = 1;
  }
};

TEST_F(GigabitPhyId, IdentifierAndRevisionComeFromRegisters2And3) {
  phy_[{1, 2}] = 0x0141;
  // The low four bits are the revision and are removed from the identifier: 0x0CB3 splits into
  // 0x0CB0 and 3.
  phy_[{1, 3}] = 0x0CB3;
  EXPECT_EQ(sorvel_get_phy_id(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x01410CB0u);
  EXPECT_EQ(hw()->phy.revision, 3u);
  EXPECT_EQ(Frames(), (std::vector<phyrig::Mii>{MiiRead(1, 2), MiiRead(1, 3)}));
  EXPECT_EQ(DelaysOf(20), 1u) << "20 us between the two registers";
}

TEST_F(GigabitPhyId, BadIdentifierIsReadTwiceAndKept) {
  for (uint16_t word : {uint16_t(0x0000), uint16_t(0xFFFF)}) {
    SCOPED_TRACE(word);
    ClearLog();
    phy_[{1, 2}] = word;
    phy_[{1, 3}] = word;
    // An unusable identifier is not an error, so a caller has to check phy.id as well as the
    // result.
    EXPECT_EQ(sorvel_get_phy_id(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->phy.id, word == 0 ? 0u : 0xFFFFFFF0u);
    // Two attempts of two registers each. All ones counts as unusable too, although the stored
    // value ends in 0 once the revision bits are masked off.
    EXPECT_EQ(Frames().size(), 4u);
  }
}

TEST_F(GigabitPhyId, SecondAttemptCanSucceedAndAReadFailureEndsAtOnce) {
  // Static because the stub must convert to a plain function pointer, which rules out captures.
  static std::deque<uint16_t> words;
  // The first pair is rejected as all ones; the second gives identifier 0x01540050 and revision 3.
  words = {0xFFFF, 0xFFFF, 0x0154, 0x0053};
  hw()->phy.ops.read_reg = +[](sorvel_hw*, uint32_t, uint16_t* value) {
    *value = words.front();
    words.pop_front();
    return SORVEL_SUCCESS;
  };
  EXPECT_EQ(sorvel_get_phy_id(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x01540050u);
  EXPECT_EQ(hw()->phy.revision, 3u);

  hw()->phy.ops.read_reg = sorvel_read_phy_reg_m88;
  // The stub above sent no frames, so this arms position 1.
  mdio_.FailFrame(static_cast<int>(Frames().size()) + 1);  // register 3 of the first attempt
  EXPECT_EQ(sorvel_get_phy_id(hw()), SORVEL_ERR_PHY);
  // A failed read is returned straight away, so the second attempt used for bad identifiers is not
  // made.
  EXPECT_EQ(Frames().size(), 2u);
}

TEST_F(GigabitPhyId, WithoutReadOperationNothingIsRead) {
  hw()->phy.ops.read_reg = nullptr;
  hw()->phy.id = 0x1234;
  // A missing operation counts as success and leaves the stored identifier alone; the address scan
  // has to allow for this.
  EXPECT_EQ(sorvel_get_phy_id(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x1234u);
  EXPECT_EQ(AccessCount(), 0u);
}

TEST_F(GigabitPhyId, AddressScanStopsAtTheFirstKnownPhy) {
  phy_[{3, 2}] = 0x0141;
  // The low digit 2 is the revision, so the type lookup sees 0x01410C20.
  phy_[{3, 3}] = 0x0C22;
  hw()->phy.id = 0xDEAD;
  EXPECT_EQ(sorvel_determine_phy_address(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 3u);
  EXPECT_EQ(hw()->phy.id, 0x01410C20u);
  // Addresses 0 to 2: ten tries of two attempts of two reads each; then two reads at 3.
  EXPECT_EQ(Frames().size(), 3u * 10u * 4u + 2u);
  EXPECT_EQ(Frames().back(), MiiRead(3, 3));
  // One pause of 1 ms follows each failed try: three addresses of ten tries. The successful try at
  // address 3 adds none.
  EXPECT_EQ(DelaysOf(1000), 30u);
}

TEST_F(GigabitPhyId, AddressScanWithoutAKnownPhyFailsAfter80Tries) {
  // 0x11112220 is a usable identifier, so it is not read a second time within a try, but its type
  // is unknown and the scan moves on.
  phy_[{2, 2}] = 0x1111;  // a PHY, but of no known type
  phy_[{2, 3}] = 0x2220;
  EXPECT_EQ(sorvel_determine_phy_address(hw()), SORVEL_ERR_PHY_TYPE);
  // Eight addresses, 0 to 7, of ten tries each.
  EXPECT_EQ(DelaysOf(1000), 80u);
  EXPECT_EQ(Frames().front(), MiiRead(0, 2));
  EXPECT_EQ(Frames().back().addr, 7u);

  hw()->phy.ops.read_reg = nullptr;
  // A known identifier is planted on purpose. Without a read operation nothing replaces it, so the
  // scan would accept it at address 0 if it were not cleared first.
  hw()->phy.id = 0x01410C20;
  EXPECT_EQ(sorvel_determine_phy_address(hw()), SORVEL_ERR_PHY_TYPE);
  EXPECT_EQ(hw()->phy.id, 0u) << "the scan starts from a cleared identifier";
}

}  // namespace
