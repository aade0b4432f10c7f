// The PHY-kind register accessors of the gigabit shared code: m88, P101, P106 and p106b, P108,
// N104 with its debug-register window, the wakeup-register window, and the PHY semaphore rules
// they share.
#include <iterator>
#include <string>

#include "gigabit_phy_rig.h"
#include "gigabit_rig_registers.h"

namespace {

using phyrig::Mii;
using phyrig::MiiRead;
using phyrig::MiiWrite;
using Sequence = std::vector<Mii>;

// Paged(769, 17) is 769 * 32 + 17 = 0x6031. Nothing is masked, so reg has to stay below 32 or it
// spills into the page bits. P108 does not use this layout; its page starts at bit 16.
constexpr uint32_t Paged(uint32_t page, uint32_t reg) {
  return page << 5 | reg;
}

class GigabitPhyPaged : public phyrig::PhyRig {
 protected:
  void SetUp() override {
    PhyRig::SetUp();
    hw()->phy.addr = 1;
  }
};

// ---- The semaphore rules of every unlocked accessor ---------------------------------------------
// A write accessor in the shape of a read one: the value travels through the pointer.
template <int32_t (*Write)(sorvel_hw*, uint32_t, uint16_t)>
int32_t AsAccess(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  // The pointer is read before the accessor runs, so it must be valid even for a call that will be
  // refused. MissingOutputIsRefused therefore leaves the write entries out.
  return Write(hw, offset, *data);
}

struct Accessor {
  const char* name;
  int32_t (*access)(sorvel_hw*, uint32_t, uint16_t*);
};
// An accessor added here goes through all four semaphore tests below. Read entries need the word
// "read" in their name and write entries must not have it, because MissingOutputIsRefused picks by
// that word.
const Accessor kUnlocked[] = {
    {"m88 read", sorvel_read_phy_reg_m88},
    {"m88 write", AsAccess<sorvel_write_phy_reg_m88>},
    {"p101 read", sorvel_read_phy_reg_p101},
    {"p101 write", AsAccess<sorvel_write_phy_reg_p101>},
    {"p106 read", sorvel_read_phy_reg_p106},
    {"p106 write", AsAccess<sorvel_write_phy_reg_p106>},
    {"p106b read", sorvel_read_phy_reg_p106b},
    {"p106b write", AsAccess<sorvel_write_phy_reg_p106b>},
    {"p108 read", sorvel_read_phy_reg_p108},
    {"p108 write", AsAccess<sorvel_write_phy_reg_p108>},
    {"n104 read", sorvel_read_phy_reg_n104},
    {"n104 write", AsAccess<sorvel_write_phy_reg_n104>},
    {"n102 read", sorvel_read_n102_reg_generic},
    {"n102 write", AsAccess<sorvel_write_n102_reg_generic>},
};

TEST_F(GigabitPhyPaged, UnlockedAccessorsHoldTheSemaphoreAroundTheAccess) {
  for (const Accessor& a : kUnlocked) {
    SCOPED_TRACE(a.name);
    acquires_ = releases_ = 0;
    ClearLog();
    uint16_t data = 0x0101;
    // Offset 0x12 means register 18 of page 0 in both offset layouts, so it suits the whole table.
    // Being above 15, it also makes the paging accessors send a page write, which must fall under
    // the semaphore too.
    ASSERT_EQ(a.access(hw(), Paged(0, 0x12), &data), SORVEL_SUCCESS);
    EXPECT_EQ(acquires_, 1);
    EXPECT_EQ(releases_, 1);
    EXPECT_EQ(mii_at_acquire_, 0u) << "taken before the first transaction";
    EXPECT_EQ(mii_at_release_, Frames().size()) << "given back after the last";
  }
}

TEST_F(GigabitPhyPaged, FailedAcquireIsAnsweredUnchangedWithoutAccess) {
  acquire_result_ = SORVEL_ERR_SWFW_SYNC;
  for (const Accessor& a : kUnlocked) {
    SCOPED_TRACE(a.name);
    uint16_t data = 0x0101;
    EXPECT_EQ(a.access(hw(), Paged(0, 0x12), &data), SORVEL_ERR_SWFW_SYNC);
    EXPECT_EQ(data, 0x0101);
  }
  // The counters are not reset inside the loop, so one attempt per entry adds up to the table
  // size. A failed acquire must not be followed by a release.
  EXPECT_EQ(acquires_, static_cast<int>(std::size(kUnlocked)));
  EXPECT_EQ(releases_, 0);
  EXPECT_EQ(AccessCount(), 0u);
}

TEST_F(GigabitPhyPaged, WithoutAcquireOperationNothingIsAccessed) {
  hw()->phy.ops.acquire = nullptr;
  for (const Accessor& a : kUnlocked) {
    SCOPED_TRACE(a.name);
    uint16_t data = 0x0101;
    // An empty acquire slot means there is nothing to do, not an error. A read reports success and
    // leaves data as it was, so the result alone does not show that a value arrived.
    EXPECT_EQ(a.access(hw(), Paged(0, 0x12), &data), SORVEL_SUCCESS);
    EXPECT_EQ(data, 0x0101);
  }
  EXPECT_EQ(releases_, 0);
  EXPECT_EQ(AccessCount(), 0u);
}

TEST_F(GigabitPhyPaged, MissingOutputIsRefused) {
  for (const Accessor& a : kUnlocked) {
    if (std::string(a.name).find("read") == std::string::npos) continue;
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.access(hw(), 1, nullptr), SORVEL_ERR_PARAM);
  }
  // The pointer is checked before the semaphore is taken, so a refused call has nothing to give
  // back.
  EXPECT_EQ(acquires_, 0);
  EXPECT_EQ(AccessCount(), 0u);
}

// ---- m88 and P101 -------------------------------------------------------------------------------
TEST_F(GigabitPhyPaged, M88ReachesTheRegisterWithinItsFiveBits) {
  // Only the low five bits count: 0x25 & 0x1F is 5 and 0x3F & 0x1F is 31. The higher bits are
  // dropped and cause no page write.
  phy_[{1, 5}] = 0x4321;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_m88(hw(), 0x25, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x4321);
  ASSERT_EQ(sorvel_write_phy_reg_m88(hw(), 0x3F, 0x0F0F), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiRead(1, 5), MiiWrite(1, 31, 0x0F0F)}));
}

TEST_F(GigabitPhyPaged, P101SelectsThePageOnlyAboveRegister15) {
  // The limit of 15 applies to the whole offset, not to its register bits: Paged(2, 3) is 0x43 and
  // needs a page write although register 3 is low. Register 31 receives the complete offset, so
  // Paged(769, 17) writes 0x6031 there and then reads 0x6031 & 0x1F = 17.
  struct Case {
    uint32_t offset;
    Sequence expected;
  };
  const Case cases[] = {
      {0x00, {MiiRead(1, 0)}},
      {0x0F, {MiiRead(1, 15)}},
      {0x10, {MiiWrite(1, 31, 0x10), MiiRead(1, 16)}},
      {Paged(769, 17), {MiiWrite(1, 31, 0x6031), MiiRead(1, 17)}},
      {Paged(2, 3), {MiiWrite(1, 31, 0x43), MiiRead(1, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ClearLog();
    uint16_t data = 0;
    ASSERT_EQ(sorvel_read_phy_reg_p101(hw(), c.offset, &data), SORVEL_SUCCESS);
    EXPECT_EQ(Frames(), c.expected);
  }
  ClearLog();
  ASSERT_EQ(sorvel_write_phy_reg_p101(hw(), 0x11, 0xA5A5), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 31, 0x11), MiiWrite(1, 17, 0xA5A5)}));
}

TEST_F(GigabitPhyPaged, P101PageFailureEndsTheAccess) {
  // Frame 0 is the page write. The data write must not follow it, as it would land on whatever
  // page was selected before.
  mdio_.FailFrame(0);
  EXPECT_EQ(sorvel_write_phy_reg_p101(hw(), 0x12, 1), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames().size(), 1u);
  EXPECT_EQ(releases_, 1) << "the semaphore goes back after a failure too";
}

TEST_F(GigabitPhyPaged, P101LockedVariantsTakeNoSemaphore) {
  uint16_t data = 0;
  // Paging works as in the unlocked pair: 0x12 brings a page write, 0x02 and 0x03 do not. Only the
  // semaphore is left to the caller.
  ASSERT_EQ(sorvel_read_phy_reg_locked_p101(hw(), 0x12, &data), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_write_phy_reg_locked_p101(hw(), 0x02, 9), SORVEL_SUCCESS);
  hw()->phy.ops.acquire = nullptr;  // an empty slot does not matter to them either
  ASSERT_EQ(sorvel_write_phy_reg_locked_p101(hw(), 0x03, 9), SORVEL_SUCCESS);
  EXPECT_EQ(acquires_ + releases_, 0);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 31, 0x12), MiiRead(1, 18), MiiWrite(1, 2, 9),
                                MiiWrite(1, 3, 9)}));
}

TEST_F(GigabitPhyPaged, P101SetPageMovesToAddress1) {
  // Starting at 2 makes the move visible; the address is not put back afterwards. The page is
  // passed already shifted: 0x6020 is 769 << 5.
  hw()->phy.addr = 2;
  EXPECT_EQ(sorvel_set_page_p101(hw(), 0x6020), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.addr, 1u);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 31, 0x6020)}));
  EXPECT_TRUE(hwqtest::Printed("sorvel_set_page_p101: Setting page 0x6020"));
}

// ---- P106, p106b and P108 -----------------------------------------------------------------------
TEST(GigabitPhyAddress, P106AndN104PagesMapToTheirAddresses) {
  // Address 1 is chosen from page 768 up, for register 31, and for register 25 on page 0 only, as
  // page 1 shows. The N104 mapping looks at the page alone, with the same limit of 768.
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(0, 25), 1u);
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(0, 24), 2u);
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(1, 25), 2u);
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(5, 31), 1u);
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(767, 0), 2u);
  EXPECT_EQ(sorvel_get_phy_addr_for_p106_page(768, 0), 1u);
  EXPECT_EQ(sorvel_get_phy_addr_for_n104_page(0), 2u);
  EXPECT_EQ(sorvel_get_phy_addr_for_n104_page(767), 2u);
  EXPECT_EQ(sorvel_get_phy_addr_for_n104_page(768), 1u);
  EXPECT_EQ(sorvel_get_phy_addr_for_n104_page(800), 1u);
}

TEST_F(GigabitPhyPaged, P106PicksTheAddressAndItsPageRegister) {
  // The page register depends on the address. At address 1 it is register 31 and takes the shifted
  // page, so page 5 becomes 5 << 5 = 0xA0. At address 2 it is register 22 and takes the plain
  // number. Offset 5 is not above 15 and needs no page write.
  struct Case {
    uint32_t offset;
    Sequence expected;
  };
  const Case cases[] = {
      {Paged(0, 5), {MiiRead(2, 5)}},
      {Paged(0, 25), {MiiWrite(1, 31, 0), MiiRead(1, 25)}},
      {Paged(2, 17), {MiiWrite(2, 22, 2), MiiRead(2, 17)}},
      {Paged(5, 31), {MiiWrite(1, 31, 0xA0), MiiRead(1, 31)}},
      {Paged(768, 3), {MiiWrite(1, 31, 0x6000), MiiRead(1, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ClearLog();
    uint16_t data = 0;
    ASSERT_EQ(sorvel_read_phy_reg_p106(hw(), c.offset, &data), SORVEL_SUCCESS);
    EXPECT_EQ(Frames(), c.expected);
    // The last expected frame is the data access, and phy.addr has to be left at its address.
    EXPECT_EQ(hw()->phy.addr, c.expected.back().addr);
  }
  ClearLog();
  mdio_.FailFrame(0);
  EXPECT_EQ(sorvel_write_phy_reg_p106(hw(), Paged(2, 17), 1), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames().size(), 1u) << "a failed page selection ends the access";
}

TEST_F(GigabitPhyPaged, P106bKeepsEverythingAtAddress1) {
  // Starting at 2 shows the switch to 1. The plain page number goes to register 22 even for
  // register 25 of page 0, which P106 pages through register 31.
  hw()->phy.addr = 2;
  ASSERT_EQ(sorvel_write_phy_reg_p106b(hw(), Paged(2, 17), 0x77), SORVEL_SUCCESS);
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_p106b(hw(), Paged(0, 25), &data), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_read_phy_reg_p106b(hw(), Paged(0, 4), &data), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 22, 2), MiiWrite(1, 17, 0x77), MiiWrite(1, 22, 0),
                                MiiRead(1, 25), MiiRead(1, 4)}));
}

TEST_F(GigabitPhyPaged, P108CarriesThePageInTheUpperHalf) {
  // The other paging kinds switch between addresses 1 and 2; frames at 4 show that P108 uses
  // phy.addr as it finds it. It also selects page 0 explicitly for a low register.
  hw()->phy.addr = 4;
  phy_[{4, 9}] = 0x1357;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_p108(hw(), 3u << 16 | 9, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x1357);
  ASSERT_EQ(sorvel_write_phy_reg_p108(hw(), 0u << 16 | 1, 0x2222), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(4, 22, 3), MiiRead(4, 9), MiiWrite(4, 22, 0),
                                MiiWrite(4, 1, 0x2222)}));
  // A register number beyond the MII range is not sent on.
  ClearLog();
  // 0x25 is 37, above the highest MII register, 31. The range check comes after the page
  // selection, so the write of page 1 has already gone out.
  EXPECT_EQ(sorvel_write_phy_reg_p108(hw(), 1u << 16 | 0x25, 0), SORVEL_ERR_PARAM);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(4, 22, 1)}));
}

// ---- Wakeup-register window ---------------------------------------------------------------------
class GigabitPhyWakeup : public GigabitPhyPaged {
 protected:
  // Two different registers share number 17 at address 1: port control on page 769 and the address
  // opcode on page 800. The selected page decides which one a frame means, so the order of the
  // page writes matters in every sequence below.
  void SetUp() override {
    GigabitPhyPaged::SetUp();
    phy_[{1, 17}] = 0x0035;  // port control: bits 0, 2, 4 and 5
    phy_[{1, 18}] = 0xCAFE;  // the data opcode answers for the wakeup register
  }
  // Opening: port control page, save, enable (bits 4 and 5 off, bit 2 on), wakeup page.
  static Sequence Open() {
    // 0x6020 is 769 << 5 and 0x6400 is 800 << 5. Clearing 0x30 in 0x0035 leaves 0x0005, where bit
    // 2 is already on.
    return {MiiWrite(1, 31, 0x6020), MiiRead(1, 17), MiiWrite(1, 17, 0x0005),
            MiiWrite(1, 31, 0x6400)};
  }
  // The word written back is the one read while opening, so it must match the value SetUp puts in
  // register 17. Page 769 is selected again first because the window leaves page 800 selected.
  static Sequence Close() { return {MiiWrite(1, 31, 0x6020), MiiWrite(1, 17, 0x0035)}; }
  static Sequence Join(std::initializer_list<Sequence> parts) {
    Sequence all;
    for (const Sequence& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

TEST_F(GigabitPhyWakeup, ReadOpensTheWindowAccessesAndRestoresPortControl) {
  hw()->phy.addr = 2;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_access_phy_wakeup_reg_p106(hw(), Paged(800, 5), &data, true, false),
            SORVEL_SUCCESS);
  EXPECT_EQ(data, 0xCAFE);
  EXPECT_EQ(Frames(), Join({Open(), {MiiWrite(1, 17, 5), MiiRead(1, 18)}, Close()}));
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_access_phy_wakeup_reg_p106: Accessing PHY page 800 reg 0x5"));
}

TEST_F(GigabitPhyWakeup, P106AccessorsSendPage800ThroughTheWindow) {
  // One acquire and one release around eight frames show that the window steps take no semaphore
  // of their own when reached through an accessor.
  ASSERT_EQ(sorvel_write_phy_reg_p106(hw(), Paged(800, 1), 0x0F00), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), Join({Open(), {MiiWrite(1, 17, 1), MiiWrite(1, 18, 0x0F00)}, Close()}));
  EXPECT_EQ(acquires_, 1);
  EXPECT_EQ(releases_, 1);
}

TEST_F(GigabitPhyWakeup, WithThePageSetOnlyTheOpcodesAreSent) {
  uint16_t data = 0;
  // The last argument says that the window is already open. Port control is then neither saved nor
  // restored, which leaves closing to the caller.
  ASSERT_EQ(sorvel_access_phy_wakeup_reg_p106(hw(), Paged(800, 2), &data, true, true),
            SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 17, 2), MiiRead(1, 18)}));
}

TEST_F(GigabitPhyWakeup, FailuresNameTheStep) {
  // A complete read numbers its frames from 0: 0 to 3 open the window, 4 is the address opcode, 5
  // the data opcode, 6 and 7 close it. A failure in 0 to 2 ends the call without a restore, a
  // failed address opcode skips the data opcode, and a failure in 7 turns an access that worked
  // into an error.
  struct Case {
    int failing;  // transaction number
    Sequence expected;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {0,
       {MiiWrite(1, 31, 0x6020)},
       {"sorvel_enable_phy_wakeup_reg_access_p106: Could not set Port Control page",
        "sorvel_access_phy_wakeup_reg_p106: Could not enable PHY wakeup reg access"}},
      {1,
       {MiiWrite(1, 31, 0x6020), MiiRead(1, 17)},
       {"sorvel_enable_phy_wakeup_reg_access_p106: Could not read PHY register 769.17"}},
      {2,
       {MiiWrite(1, 31, 0x6020), MiiRead(1, 17), MiiWrite(1, 17, 0x0005)},
       {"sorvel_enable_phy_wakeup_reg_access_p106: Could not write PHY register 769.17"}},
      // After the window is open, port control is restored even when the access failed.
      {4,
       Join({Open(), {MiiWrite(1, 17, 5)}, Close()}),
       {"sorvel_access_phy_wakeup_reg_p106: Could not write address opcode to page 800"}},
      {5,
       Join({Open(), {MiiWrite(1, 17, 5), MiiRead(1, 18)}, Close()}),
       {"sorvel_access_phy_wakeup_reg_p106: Could not access PHY reg 800.5"}},
      {7,
       Join({Open(), {MiiWrite(1, 17, 5), MiiRead(1, 18)}, Close()}),
       {"sorvel_disable_phy_wakeup_reg_access_p106: Could not restore PHY register 769.17"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    ClearLog();
    hwqtest::ClearDebugLines();
    // The expected frames derive from this starting word, 0x0035 to 0x0005 and back, so each case
    // needs it afresh.
    phy_[{1, 17}] = 0x0035;
    mdio_.FailFrame(c.failing);
    uint16_t data = 0x1111;
    EXPECT_EQ(sorvel_access_phy_wakeup_reg_p106(hw(), Paged(800, 5), &data, true, false),
              SORVEL_ERR_PHY);
    EXPECT_EQ(Frames(), c.expected);
    for (const std::string& message : c.messages) {
      EXPECT_TRUE(hwqtest::Printed(message)) << message << "\n" << hwqtest::DebugOutput();
    }
  }
}

TEST_F(GigabitPhyWakeup, SaveWordIsRequired) {
  EXPECT_EQ(sorvel_enable_phy_wakeup_reg_access_p106(hw(), nullptr), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_disable_phy_wakeup_reg_access_p106(hw(), nullptr), SORVEL_ERR_PARAM);
  EXPECT_EQ(AccessCount(), 0u);
}

TEST_F(GigabitPhyWakeup, MacType22WarnsWhileGigabitIsEnabled) {
  // The warning needs both this MAC type and a clear gigabit-disable bit in the PHY control
  // register. Setting that bit further down silences it.
  hw()->mac.type = sorvel_h122lan;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_access_phy_wakeup_reg_p106(hw(), Paged(800, 5), &data, true, true),
            SORVEL_SUCCESS);
  const char* warning = "Attempting to access page 800 while gig enabled.";
  EXPECT_TRUE(hwqtest::Printed(warning));
  EXPECT_EQ(data, 0xCAFE) << "the warning does not stop the access";
  hwqtest::ClearDebugLines();
  regs_->Poke(gbreg::kPhyControl, gbreg::kPhyControlGbeDisable);
  ASSERT_EQ(sorvel_access_phy_wakeup_reg_p106(hw(), Paged(800, 5), &data, true, true),
            SORVEL_SUCCESS);
  EXPECT_FALSE(hwqtest::Printed(warning));
}

// ---- N104 ---------------------------------------------------------------------------------------
TEST_F(GigabitPhyPaged, N104RoutesEachPageRange) {
  // A page write goes to address 1, so addr_after checks that page 0 ends at address 2 again.
  // Registers up to 15 need no page write. For the debug window, Paged(5, 3) is 0xA3, whose low
  // six bits, 0x23, go into the address port.
  struct Case {
    uint32_t offset;
    Sequence expected;
    uint32_t addr_after;
  };
  const Case cases[] = {
      {Paged(0, 5), {MiiRead(2, 5)}, 2},
      // The page register lives at address 1; the access goes back to address 2.
      {Paged(0, 18), {MiiWrite(1, 31, 0), MiiRead(2, 18)}, 2},
      // Page 768 is page 0 of address 1.
      {Paged(768, 17), {MiiWrite(1, 31, 0), MiiRead(1, 17)}, 1},
      {Paged(769, 17), {MiiWrite(1, 31, 0x6020), MiiRead(1, 17)}, 1},
      {Paged(769, 3), {MiiRead(1, 3)}, 1},
      // Pages 1-767: the debug-register window (offset bits 5-0 into port 16, data at 17).
      {Paged(5, 3), {MiiWrite(2, 16, 0x23), MiiRead(2, 17)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ClearLog();
    uint16_t data = 0;
    ASSERT_EQ(sorvel_read_phy_reg_n104(hw(), c.offset, &data), SORVEL_SUCCESS);
    EXPECT_EQ(Frames(), c.expected);
    EXPECT_EQ(hw()->phy.addr, c.addr_after);
  }
  EXPECT_TRUE(hwqtest::Printed(
      "__sorvel_read_phy_reg_n104: reading PHY page 769 (or 0x6020 shifted) reg 0x11"));
}

TEST_F(GigabitPhyPaged, N104UpperRegisterBitsReachTheWakeupAddressOpcode) {
  phy_[{1, 17}] = 0x0004;
  // Register 0x45 of page 800: register bits 15-5 travel in offset bits 31-21.
  const uint32_t offset = 2u << 21 | Paged(800, 5);
  // The 2 in offset bits 21 and up stands for 2 << 5 = 0x40, and 0x40 | 5 gives 0x45. Frames 0 to
  // 3 open the window, so the opcodes are frames 4 and 5.
  ASSERT_EQ(sorvel_write_phy_reg_n104(hw(), offset, 0x0BAD), SORVEL_SUCCESS);
  ASSERT_GE(Frames().size(), 6u);
  EXPECT_EQ(Frames()[4], MiiWrite(1, 17, 0x45));
  EXPECT_EQ(Frames()[5], MiiWrite(1, 18, 0x0BAD));
  // With the page already set, only the two opcodes go out.
  ClearLog();
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_page_n104(hw(), offset, &data), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 17, 0x45), MiiRead(1, 18)}));
}

TEST_F(GigabitPhyPaged, N104PageVariantSkipsPageSelectionAndLockedOnesTheSemaphore) {
  uint16_t data = 0;
  // All four calls share one log. The page variants go straight to the register, so the page must
  // already be selected; the locked read still sends its page write before register 18.
  ASSERT_EQ(sorvel_read_phy_reg_page_n104(hw(), Paged(0, 18), &data), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_write_phy_reg_page_n104(hw(), Paged(768, 17), 3), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_read_phy_reg_locked_n104(hw(), Paged(0, 18), &data), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_write_phy_reg_locked_n104(hw(), Paged(0, 1), 4), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiRead(2, 18), MiiWrite(1, 17, 3), MiiWrite(1, 31, 0),
                                MiiRead(2, 18), MiiWrite(2, 1, 4)}));
  EXPECT_EQ(acquires_ + releases_, 0);
}

TEST_F(GigabitPhyPaged, N104P109PowerDownFirstWritesTheDebugRegister) {
  // The extra writes need every condition at once: P109, a revision of at least 1, address 2,
  // register 0, and bit 11 (0x0800) in the data. 0x1940 qualifies because it is 0x1140 | 0x0800.
  struct Case {
    sorvel_phy_type type;
    uint32_t revision;
    uint32_t offset;
    uint16_t data;
    bool workaround;
  };
  const Case cases[] = {
      {sorvel_phy_p109, 1, Paged(0, 0), 0x0800, true},
      {sorvel_phy_p109, 2, Paged(0, 0), 0x1940, true},
      {sorvel_phy_p109, 0, Paged(0, 0), 0x0800, false},    // revision 0
      {sorvel_phy_p109, 1, Paged(0, 0), 0x1140, false},    // not powering down
      {sorvel_phy_p109, 1, Paged(0, 1), 0x0800, false},    // not the control register
      {sorvel_phy_p109, 1, Paged(768, 0), 0x0800, false},  // address 1
      {sorvel_phy_p110, 1, Paged(0, 0), 0x0800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " rev " << c.revision << " offset " << c.offset
                                    << " data " << c.data);
    ClearLog();
    hw()->phy.type = c.type;
    hw()->phy.revision = c.revision;
    ASSERT_EQ(sorvel_write_phy_reg_n104(hw(), c.offset, c.data), SORVEL_SUCCESS);
    const uint32_t addr = c.offset >= Paged(768, 0) ? 1 : 2;
    Sequence expected;
    // Ports 29 and 30 are the P109 debug window: register number 3 goes in first, then its value,
    // both ahead of the control write.
    if (c.workaround) expected = {MiiWrite(2, 29, 0x03), MiiWrite(2, 30, 0x7EFF)};
    expected.push_back(MiiWrite(addr, c.offset & 0x1F, c.data));
    EXPECT_EQ(Frames(), expected);
  }
  ClearLog();
  // Revision 1 carries over from the last case, so changing the type is enough to make frame 0 the
  // first debug write.
  hw()->phy.type = sorvel_phy_p109;
  mdio_.FailFrame(0);
  EXPECT_EQ(sorvel_write_phy_reg_n104(hw(), Paged(0, 0), 0x0800), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames().size(), 1u) << "a failed workaround stops the write";
}

TEST_F(GigabitPhyPaged, N104PageFailureIsReturnedWithTheAddressRestored) {
  // Register 20 needs a page write at address 1. When that fails the read is dropped, but phy.addr
  // must still return to 2, or it would keep pointing at the address used for paging.
  mdio_.FailFrame(0);
  uint16_t data = 0;
  EXPECT_EQ(sorvel_read_phy_reg_n104(hw(), Paged(0, 20), &data), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(1, 31, 0)}));
  EXPECT_EQ(hw()->phy.addr, 2u);
  EXPECT_EQ(releases_, 1);
}

TEST_F(GigabitPhyPaged, DebugWindowPortsAndFailures) {
  uint16_t data = 0;
  // P109 has its address and data ports at 29 and 30; the P110 calls below use 16 and 17. Only six
  // bits of the number are sent: 0x7F & 0x3F is 0x3F.
  hw()->phy.type = sorvel_phy_p109;
  ASSERT_EQ(sorvel_access_phy_debug_regs_n104(hw(), 0x7F, &data, true), SORVEL_SUCCESS);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(2, 29, 0x3F), MiiRead(2, 30)}));
  hw()->phy.type = sorvel_phy_p110;

  ClearLog();
  // After a failed address write, the data port would act on whichever debug register was selected
  // earlier, so the call has to stop here.
  mdio_.FailFrame(0);
  EXPECT_EQ(sorvel_access_phy_debug_regs_n104(hw(), 1, &data, false), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames().size(), 1u);
  EXPECT_TRUE(hwqtest::Printed(
      "sorvel_access_phy_debug_regs_n104: Could not write the Address Offset port register"));
  ClearLog();
  // Frame 1 is the data write itself, so both frames appear in the log even though the call fails.
  mdio_.FailFrame(1);
  EXPECT_EQ(sorvel_access_phy_debug_regs_n104(hw(), 1, &data, false), SORVEL_ERR_PHY);
  EXPECT_EQ(Frames(), (Sequence{MiiWrite(2, 16, 1), MiiWrite(2, 17, 0)}));
  EXPECT_TRUE(hwqtest::Printed(
      "sorvel_access_phy_debug_regs_n104: Could not access the Data port register"));
}

}  // namespace
