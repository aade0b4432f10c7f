// Two chipset LANs set up through the shared-code entry, then initialised and brought to link;
// the multicast table copy in the PHY and the counter clearing of the same MAC types.
#include <gtest/gtest.h>

#include "../shared/sorvel_ich.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_chipset_rig.h"

namespace {

using chiprig::ChipRig;
using chiprig::P;
namespace chipreg = chiprig::reg;

// Statistics registers that clear when read.
const uint32_t kClearedByReading[] = {0x04004, 0x0400C, 0x04034, 0x0403C, 0x040F8, 0x040FC,
                                      0x040B4, 0x040B8, 0x040BC, 0x04100, 0x04124};

// Runs the operations that sorvel_setup_init_funcs installs against simulated registers, PHY and
// flash. SetUp provides the flash image; each test then picks a device with SetUpDevice, pokes the
// inputs, clears the access records and calls through mac.ops. The records grow until cleared, so
// a count means something only when the clearing comes right before the call under test.
class ChipsetInit : public ChipRig {
 protected:
  void SetUp() override {
    ChipRig::SetUp();
    Map();
    Region(1, 2);
    WriteImage(0, 0x1000);
  }
  // Builds a new sorvel_hw each time, so nothing in the structure carries over from an earlier
  // device, while the simulated registers and PHY keep their contents. The PHY id and both pokes
  // must be in place before the set-up call, which identifies the PHY.
  int32_t SetUpDevice(uint16_t device_id, uint32_t phy_id) {
    hw_ = std::make_unique<sorvel_hw>();
    hw_->adapter = adapter_;
    hw_->hw_addr = regs_.get();
    hw_->flash_address = window;
    hw_->device_id = device_id;
    phy.SetId(phy_id);
    Poke(chipreg::kFwsm, 0x40);    // PHY reset allowed, no firmware
    Poke(chipreg::kCtrlExt, 0x4);  // power control done
    return sorvel_setup_init_funcs(hw(), true);
  }
  // Counts the reads of one page and register key since phy.log was last cleared; writes to the
  // same key are left out.
  int PhyReads(uint32_t key) {
    int reads = 0;
    for (const auto& [write, k] : phy.log)
      if (!write && k == key) ++reads;
    return reads;
  }
};

TEST_F(ChipsetInit, InitialisationAndLinkOfH122AndH124) {
  const struct {
    uint16_t device;
    uint32_t phy_id;
    sorvel_mac_type type;
    uint32_t ctrl_ext;  // bits the initialisation sets
  } cases[] = {
      {0x10EA, 0x01540050, sorvel_h122lan, 0x00520000},
      {0x153A, 0x015400A0, sorvel_h124, 0x00520000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_EQ(SetUpDevice(c.device, c.phy_id), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    ASSERT_EQ(hw()->mac.type, c.type);
    const uint8_t address[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (int i = 0; i < 6; ++i) hw()->mac.addr[i] = address[i];
    hw()->fc.requested_mode = sorvel_fc_default;
    hw()->fc.pause_time = 0x1234;
    hw()->fc.refresh_time = 0x5678;
    hw()->mac.max_frame_size = 1522;
    // All ones in the table make the zeros expected later proof of clearing. 0x05280 is the word
    // right behind it, 0x05200 + 4 x 32, and catches a loop that runs one too far.
    for (uint32_t i = 0; i < 32; ++i) Poke(0x05200 + 4 * i, 0xFFFFFFFF);
    Poke(0x05280, 0x12345678);
    // Start from 0 so that the bits checked below come from the initialisation and not from the
    // previous device in the loop.
    for (uint32_t r : {0x03828u, 0x03928u, 0x03840u, 0x03940u, 0x05008u, 0x00400u, 0x0100Cu})
      Poke(r, 0);
    Poke(chipreg::kStatus, 0x83);  // link up at 1000 Mb/s, full duplex
    Poke(chipreg::kPba, 26);
    // The platform's latency limit for the H124 link check further down. It lies above the latency
    // computed from the 26 KB buffer, so the computed one is what gets written.
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xA8, 2, 0x1003);
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xAA, 2, 0x0800);
    ClearAccesses();
    phy.log.clear();

    ASSERT_EQ(hw()->mac.ops.init_hw(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    // The address goes in lowest byte first: 00 11 22 33 becomes 0x33221100, and 44 55 becomes
    // 0x5544 with the valid bit 31 on top.
    EXPECT_EQ(Peek(0x05400), 0x33221100u);
    EXPECT_EQ(Peek(0x05404), 0x80005544u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Peek(0x05200 + 4 * i), 0u) << i;
    EXPECT_EQ(Peek(0x05280), 0x12345678u) << "32 table words only";
    // Queue controls: bits 16-21 := 1, 0-5 := 0x1F, 24, and 22 from the fixed bits.
    EXPECT_EQ(Peek(0x03828), 0x0141001Fu);
    EXPECT_EQ(Peek(0x03928), 0x0141001Fu);
    EXPECT_EQ(Peek(0x03840), 0x0D800000u);
    EXPECT_EQ(Peek(0x03940), 0x55000000u) << "bit 28 set while 0x00400 bit 28 is clear";
    EXPECT_EQ(Peek(chipreg::kCtrlExt) & c.ctrl_ext, c.ctrl_ext);
    // Of the four masked bits, 6 and 7 must be set and 16 and 17 clear.
    EXPECT_EQ(Peek(0x05008) & 0x300C0, 0xC0u);
    if (c.type == sorvel_h124) {
      EXPECT_EQ(Peek(0x0100C), 0x10000u);
      EXPECT_EQ(Peek(chipreg::kCtrl) & (1u << 19), 1u << 19);
    }
    EXPECT_EQ(hw()->fc.requested_mode, sorvel_fc_full) << "the default becomes full";
    EXPECT_EQ(Peek(0x00170), 0x1234u);
    EXPECT_EQ(Peek(0x05F40), 0x5678u);
    // The PHY gets its own copy of the pause time written to MAC register 0x00170.
    EXPECT_EQ(phy.regs[P(769, 27)], 0x1234);
    // A read is what resets these counters, so one recorded access is enough; the PHY counters
    // below must be read exactly once.
    for (uint32_t r : kClearedByReading) EXPECT_GE(Reads(r), 1) << std::hex << r;
    for (uint32_t r : {16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30})
      EXPECT_EQ(PhyReads(P(778, r)), 1) << "PHY statistics 778." << r;
    EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);

    // The link check finds the link and programs what depends on it.
    hw()->mac.get_link_status = true;
    hw()->mac.autoneg = true;
    Poke(0x00410, 0);
    // Bit 1 is the K1 enable. Starting from 0 shows that the link check itself turns it on for the
    // H122.
    n102[7] = 0;
    hw()->dev_spec.h119lan.nvm_k1_enabled = true;
    // Sets bits 12 to 14, so the 0 expected for the H122 shows that the whole field was rewritten.
    phy.regs[P(770, 16)] = 0x7000;
    ASSERT_EQ(hw()->mac.ops.check_for_link(hw()), SORVEL_SUCCESS) << hwqtest::DebugOutput();
    EXPECT_FALSE(hw()->mac.get_link_status);
    if (c.type == sorvel_h122lan) {
      EXPECT_EQ(phy.regs[P(770, 19)], 0x0100) << "K1 rule with link";
      EXPECT_EQ(n102[7] & 0x2, 0x2);
      EXPECT_EQ(phy.regs[P(770, 16)], 0x0000) << "full duplex: bit 12 clear";
      EXPECT_EQ(Peek(0x00410), 0u) << "gap untouched below MAC type 23";
    } else {
      EXPECT_EQ(Peek(0x00410) & 0x3FF, 0x08u);
      EXPECT_EQ(phy.EmiWrites(0xB20C), (std::vector<uint16_t>{1}));
      EXPECT_EQ(Peek(0x00024) & 7, 7u);
      // Both halves carry the same latency code 0x8B9, each with its top bit set, and bit 30 is
      // added.
      EXPECT_EQ(Peek(chipreg::kLtr), 0x80008000u | 0x40000000u | 0x8B9u | 0x8B9u << 16);
      EXPECT_EQ(Peek(chipreg::kObffHighWater) & 0x1F, 3u);
    }
    EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
  }
}

TEST_F(ChipsetInit, LinkCheckWithoutAutonegotiationIsAConfigurationError) {
  ASSERT_EQ(SetUpDevice(0x10EA, 0x01540050), SORVEL_SUCCESS);
  Poke(chipreg::kStatus, 0x83);
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = false;
  EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), SORVEL_ERR_CONFIG);
  // Nothing to do once the link is known.
  phy.log.clear();
  // Autonegotiation is still off, so success here means that the failed call had already cleared
  // get_link_status and this one returns early.
  EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy.log.empty());
  // No link: the K1 rule runs with link down and the flag stays.
  hw()->mac.get_link_status = true;
  phy.link = false;
  EXPECT_EQ(hw()->mac.ops.check_for_link(hw()), SORVEL_SUCCESS);
  // The flag has to stay set without link, or later checks would return early and miss the link
  // coming up.
  EXPECT_TRUE(hw()->mac.get_link_status);
  // Without link the value has bit 14 in addition to the 0x0100 written with link.
  EXPECT_EQ(phy.regs[P(770, 19)], 0x4100);
}

TEST_F(ChipsetInit, MulticastTableIsCopiedIntoThePhy) {
  ASSERT_EQ(SetUpDevice(0x1502, 0x01540090), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  // Makes sure that the set-up chose the variant with the PHY copy, which the rest of the test
  // relies on.
  ASSERT_EQ(hw()->mac.ops.update_mc_addr_list, &sorvel_update_mc_addr_list_h123lan);
  uint8_t list[3][6] = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                        {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA},
                        {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}};
  phy.log.clear();
  hw()->mac.ops.update_mc_addr_list(hw(), &list[0][0], 3);
  int set = 0;
  for (uint32_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    const uint32_t word = Peek(0x05200 + 4 * i);
    if (word != 0) ++set;
    // Each 32-bit word takes two 16-bit registers, low half first: word 0 goes to 128 and 129,
    // word 31 to 190 and 191.
    EXPECT_EQ(phy.regs[P(800, 128 + 2 * i)], static_cast<uint16_t>(word));
    EXPECT_EQ(phy.regs[P(800, 129 + 2 * i)], static_cast<uint16_t>(word >> 16));
  }
  // Without this, a table left at zero would match its PHY copy and pass.
  EXPECT_GE(set, 1);
  EXPECT_FALSE(phy.Wrote(P(800, 192))) << "32 words, 64 PHY registers";
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);

  // The software flag held elsewhere: the MAC table is written, the PHY copy is not.
  Poke(chipreg::kExtcnf, 0x20);
  phy.log.clear();
  // An empty list clears the table, so the zeros below show that the MAC part ran although the
  // flag could not be taken.
  hw()->mac.ops.update_mc_addr_list(hw(), &list[0][0], 0);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Peek(0x05200 + 4 * i), 0u);
  EXPECT_TRUE(phy.log.empty());
}

TEST_F(ChipsetInit, CountersOfThePhyOnlyForPhyTypes9To12) {
  ASSERT_EQ(SetUpDevice(0x10BD, 0x02A80390), SORVEL_SUCCESS) << hwqtest::DebugOutput();
  // The choice rests on the order of the PHY type enumeration: types below sorvel_phy_p109 have
  // only their MAC counters read.
  ASSERT_LT(hw()->phy.type, sorvel_phy_p109);
  ClearAccesses();
  phy.log.clear();
  hw()->mac.ops.clear_hw_cntrs(hw());
  for (uint32_t r : kClearedByReading) EXPECT_GE(Reads(r), 1) << std::hex << r;
  EXPECT_TRUE(phy.log.empty());

  ASSERT_EQ(SetUpDevice(0x153A, 0x015400A0), SORVEL_SUCCESS);
  ClearAccesses();
  phy.log.clear();
  hw()->mac.ops.clear_hw_cntrs(hw());
  // Collects the reads alone, so register writes in between do not matter, then compares them in
  // order and number with the expected list.
  std::vector<uint32_t> reads;
  for (const auto& [write, key] : phy.log)
    if (!write) reads.push_back(key);
  std::vector<uint32_t> expected;
  for (uint32_t r : {16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29, 30})
    expected.push_back(P(778, r));
  EXPECT_EQ(reads, expected);
  EXPECT_EQ(Peek(chipreg::kExtcnf) & 0x20, 0u);
}

}  // namespace
