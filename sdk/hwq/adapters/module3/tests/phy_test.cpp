// The PHY layer: clause-45 access over the MDIO registers, identification, resets, copper
// advertisement and capabilities, firmware versions, the TN PHY and the NL PHY's sequence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_phy.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using sim::LoggedRead;
using sim::LoggedWrite;
using ::testing::ElementsAre;

class PhyTest : public TengeRig {
 protected:
  // The MAC type is set before the operation tables are filled. The semaphore mask is given by
  // hand because many tests call the access functions without the identification that would
  // otherwise supply it.
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);  // T102
    ASSERT_EQ(tarvo_init_phy_ops_generic(hw()), TARVO_SUCCESS);
    ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
    hw()->phy.semaphore_mask = 0x2;
    ClearAccesses();
  }
  // (MMD << 16 | register, value) of the PHY writes.
  static sim::Clause45Write W(uint32_t mmd, uint32_t reg, uint16_t value) {
    return {mmd << 16 | reg, value};
  }
};

// Bit 30 starts a cycle and reads back as 1 until the cycle ends. Each cycle here takes two polls
// with 10 us before each, which gives the four delays. The data arrives in the upper half of the
// data register, so 0xBEEF is read as 0xBEEF0000.
TEST_F(PhyTest, ARawReadIsAnAddressCycleThenAReadCycle) {
  hw()->phy.mdio_addr = 0;
  phy.Poke(7, 0xC400, 0xBEEF);
  uint16_t value = 0;
  EXPECT_EQ(tarvo_read_phy_reg_mdi(hw(), 0xC400, 7, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  // The register is in the low 16 bits and the MMD device above it, so the address command is
  // 0x4007C400 and the read command 0x4C07C400.
  const uint32_t address = 0xC400 | 7 << 16 | 0x40000000;
  const uint32_t read = 0xC400 | 7 << 16 | 0x4C000000;
  EXPECT_EQ(Log(),
            (std::vector<sim::RegisterAccess>{
                LoggedWrite(reg::kMsca, 4, address), LoggedRead(reg::kMsca, 4, address),
                LoggedRead(reg::kMsca, 4, address & ~0x40000000u), LoggedWrite(reg::kMsca, 4, read),
                LoggedRead(reg::kMsca, 4, read), LoggedRead(reg::kMsca, 4, read & ~0x40000000u),
                LoggedRead(reg::kMsrwd, 4, 0xBEEF0000)}));
  EXPECT_THAT(hwqtest::Driver().DelaysUs(), ElementsAre(10, 10, 10, 10));
}

TEST_F(PhyTest, ARawWritePutsTheDataFirstAndUsesThePortAddress) {
  phy.SetAddress(9);
  hw()->phy.mdio_addr = 9;
  EXPECT_EQ(tarvo_write_phy_reg_mdi(hw(), 0x0010, 7, 0x0180), TARVO_SUCCESS);
  const std::vector<uint32_t> commands = WritesTo(reg::kMsca);
  EXPECT_THAT(commands, ElementsAre(0x0010 | 7 << 16 | 9 << 21 | 0x40000000,
                                    0x0010 | 7 << 16 | 9 << 21 | 0x44000000));
  // The data must be in the register before the write cycle starts, or the cycle would send
  // whatever was there. Writes use the lower half, where reads use the upper. The port address
  // sits at bit 21, making the first command 0x41270010.
  EXPECT_EQ(Writes().front(), LoggedWrite(reg::kMsrwd, 4, 0x0180));
  EXPECT_THAT(phy.Writes(), ElementsAre(W(7, 0x10, 0x0180)));
}

TEST_F(PhyTest, ABusyBusFailsEachCycleWithItsMessage) {
  regs().SetFault(reg::kMsca, sim::RegisterFault::kStuckBusy);
  uint16_t value = 0x1111;
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_read_phy_reg_mdi(hw(), 1, 1, &value), TARVO_ERR_PHY);
  // The time of one cycle's 100 polls and not of two: once the address cycle fails, the read cycle
  // is not started and the caller's value stays as it was.
  EXPECT_EQ(NowUs() - start, 100u * 10);
  EXPECT_EQ(value, 0x1111);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_read_phy_reg_mdi: PHY address command did not complete.\n\n"));
  EXPECT_EQ(tarvo_write_phy_reg_mdi(hw(), 1, 1, 2), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_write_phy_reg_mdi: PHY address cmd didn't complete\n\n"));
}

TEST_F(PhyTest, GuardedAccessHoldsThePortsSemaphoreBits) {
  uint16_t value = 0;
  EXPECT_EQ(tarvo_read_phy_reg_generic(hw(), 2, 1, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x0154);
  // The port's bit is taken before the access and given back after it, leaving the register at 0.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x2u, 0x0u));
  // The firmware's mirror of the PHY bit held: nothing reaches the bus.
  FirmwareSets(0x2 << 5);
  ClearAccesses();
  // The firmware's bit for a resource lies 5 above the software's, so 0x2 is mirrored at 0x40. The
  // access must fail before any bus cycle, as the firmware may be using the bus.
  EXPECT_EQ(tarvo_write_phy_reg_generic(hw(), 0x10, 7, 1), TARVO_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(reg::kMsca).empty());
}

TEST_F(PhyTest, IdentificationScansTheAddressesAndMapsTheIdentifier) {
  struct Case {
    uint32_t id;
    uint32_t type;
  } cases[] = {{0xA19410, 2},  {0x1540200, 3}, {0x1540220, 3}, {0x3A1B420, 3},
               {0x1540240, 6}, {0x1540250, 6}, {0x43A400, 8},  {0x3429050, 10}};
  for (const Case& c : cases) {
    // The type is reset so that each case is identified anew, since the record still holds the
    // result of the case before.
    hw()->phy.type = tarvo_phy_unknown;
    phy.SetAddress(5);
    // The low four bits are the revision and are not part of the identifier: 0xA19413 gives id
    // 0xA19410 and revision 3. A comparison without the mask would miss the later revisions of a
    // known PHY.
    phy.SetIdentifier(c.id | 0x3);  // revision 3 in the low bits
    EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS) << std::hex << c.id;
    EXPECT_EQ(static_cast<uint32_t>(hw()->phy.type), c.type) << std::hex << c.id;
    EXPECT_EQ(hw()->phy.mdio_addr, 5u);
    EXPECT_EQ(hw()->phy.id, c.id);
    EXPECT_EQ(hw()->phy.revision, 3u);
  }
  EXPECT_TRUE(hwqtest::Printed("tarvo_get_phy_type_from_id: phy type found is 10\n"));
}

TEST_F(PhyTest, AnUnknownIdentifierIsClassifiedByItsAbilities) {
  // This identifier matches no known PHY, so the type comes from the abilities in device 1,
  // register 0x0B. Bit 5 makes it generic copper; bit 7 alone does not.
  phy.SetIdentifier(0x12345670);
  phy.Poke(1, 0x0B, 0x0020);  // 1000BASE-T
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_generic_copper);
  hw()->phy.type = tarvo_phy_unknown;
  phy.Poke(1, 0x0B, 0x0080);
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_generic_other);
}

TEST_F(PhyTest, NoPhyOnTheBusGivesMinus17) {
  phy.SetPresent(false);
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_ERR_PHY_ADDR_INVALID);
  EXPECT_EQ(hw()->phy.mdio_addr, 0u);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_unknown);
  // Each of the 32 addresses costs one register read, which is an address command and a read
  // command. The address is back at 0 afterwards, not left at the last one tried.
  EXPECT_EQ(static_cast<int>(WritesTo(reg::kMsca).size()), 32 * 2);
  // MAC type 6 assumes its default PHY.
  hw()->mac.type = tarvo_mac_t106;
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.id, 0x1540220u);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_copper);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_identify_phy_generic: Unable to read PHY dev ID from HW, assuming default.\n"));
}

TEST_F(PhyTest, TheSemaphoreMaskFollowsTheLanId) {
  // A mask of 0 means not yet chosen. Identification then picks 0x2 for LAN id 0 and 0x4 for LAN
  // id 1, and without it guarded accesses would hold no port's semaphore.
  hw()->phy.semaphore_mask = 0;
  hw()->bus.lan_id = 1;
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.semaphore_mask, 0x4u);
  hw()->phy.semaphore_mask = 0;
  hw()->bus.lan_id = 0;
  EXPECT_EQ(tarvo_identify_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.semaphore_mask, 0x2u);
}

TEST_F(PhyTest, EntryPointsIdentifyOnlyWhatIsNotKnown) {
  EXPECT_EQ(tarvo_identify_phy(hw()), TARVO_SUCCESS);
  ClearAccesses();
  EXPECT_EQ(tarvo_identify_phy(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(Log().empty()) << "already identified";

  // A read with no identifier yet identifies first.
  NewRecord(0x10FB);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  uint16_t value = 0;
  // The new record has no identifier, so the PHY must be found before the register can be read.
  // The id checked below shows that this happened inside the read.
  EXPECT_EQ(tarvo_read_phy_reg(hw(), 4, 1, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x0031);
  EXPECT_EQ(hw()->phy.id, 0x1540220u);

  // A reset whose identification fails is not made.
  NewRecord(0x10FB);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  // The stubs show the order: identify fails, and reset records a test failure if it is reached.
  // The caller gets the general PHY error and not the one identify returned.
  hw()->phy.ops.identify = [](tarvo_hw*) { return TARVO_ERR_PHY_ADDR_INVALID; };
  hw()->phy.ops.reset = [](tarvo_hw*) -> int32_t {
    ADD_FAILURE() << "reset called";
    return 0;
  };
  EXPECT_EQ(tarvo_reset_phy(hw()), TARVO_ERR_PHY);
}

TEST_F(PhyTest, TheGenericResetWaitsForTheResetBit) {
  hw()->phy.type = tarvo_phy_copper;
  phy.SetResetReads(3);
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_THAT(phy.Writes(), ElementsAre(W(4, 0, 0x8000)));
  // Three polls of 100 ms, 2 us at the end, and four accesses of two MDIO cycles of two polls.
  EXPECT_EQ(NowUs() - start, 3u * 100000 + 2 + 4 * 2 * 2 * 10);

  phy.SetResetStuck(true);
  ClearAccesses();
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_ERR_RESET_FAILED);
  EXPECT_THAT(MillisecondDelays(), ::testing::Each(100));
  // The wait is bounded at 30 polls of 100 ms, or 3 seconds, before the reset is reported as
  // failed.
  EXPECT_EQ(MillisecondDelays().size(), 30u);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_reset_phy_generic: PHY reset polling failed to complete.\n\n"));
}

TEST_F(PhyTest, TheGenericResetLeavesSomePhysAlone) {
  hw()->phy.type = tarvo_phy_none;
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_SUCCESS);
  // Management veto.
  hw()->phy.type = tarvo_phy_copper;
  Poke(reg::kMmngc, 1);
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("tarvo_check_reset_blocked: MNG_VETO bit detected.\n\n"));
  Poke(reg::kMmngc, 0);
  // Over temperature, unless told to skip the check.
  hw()->phy.ops.check_overtemp = [](tarvo_hw*) { return TARVO_ERR_OVERTEMP; };
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_SUCCESS);
  // Covers the three cases above together: no PHY, veto and over temperature. Each returned
  // success without a reset, so a caller cannot tell from the status alone whether the PHY was
  // reset.
  EXPECT_TRUE(phy.Writes().empty());
  hw()->phy.reset_skip_overtemp = true;
  EXPECT_EQ(tarvo_reset_phy_generic(hw()), TARVO_SUCCESS);
  EXPECT_THAT(phy.Writes(), ElementsAre(W(4, 0, 0x8000)));
  // The veto is not consulted on T101.
  hw()->mac.type = tarvo_mac_t101;
  Poke(reg::kMmngc, 1);
  EXPECT_FALSE(tarvo_check_reset_blocked(hw()));
}

TEST_F(PhyTest, CopperAdvertisementFollowsTheRequestedSpeeds) {
  hw()->phy.mdio_addr = 0;
  phy.Poke(7, 0x20, 0x0000);
  phy.Poke(7, 0xC400, 0x8000);
  phy.Poke(7, 0x10, 0x01E1);
  // 0x1000 is no speed this PHY supports, so it is dropped and 0x88 is advertised. 0x80 sets bit
  // 12 of register 0x20, the missing 0x20 clears bit 15 of 0xC400, and 0x8 keeps bit 8 of register
  // 0x10 while bit 7 is cleared: 0x01E1 becomes 0x0161.
  EXPECT_EQ(tarvo_setup_phy_link_speed_generic(hw(), 0x80 | 0x8 | 0x1000, false), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x88u);
  EXPECT_EQ(hw()->phy.speeds_supported, 0xA8u);
  EXPECT_EQ(phy.Peek(7, 0x20), 0x1000);
  EXPECT_EQ(phy.Peek(7, 0xC400), 0x0000);
  EXPECT_EQ(phy.Peek(7, 0x10), 0x0161);
  EXPECT_EQ(phy.Peek(7, 0x00) & 0x0200, 0x0200) << "autonegotiation restarted";

  // MAC type 6 advertises 2.5 and 5 Gb/s in the vendor register.
  hw()->mac.type = tarvo_mac_t106;
  // Cleared so that the supported speeds are worked out again for the new MAC type; the 0xA8 from
  // before has no 0x800 in it and would filter that request out.
  hw()->phy.speeds_supported = 0;
  EXPECT_EQ(tarvo_setup_phy_link_speed_generic(hw(), 0x800 | 0x20, false), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(7, 0xC400), 0x8800);
  // The veto stops the restart.
  phy.Poke(7, 0x00, 0);
  Poke(reg::kMmngc, 1);
  EXPECT_EQ(tarvo_setup_phy_link_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(7, 0x00), 0);
}

TEST_F(PhyTest, CopperSpeedsFromTheAbilityRegister) {
  struct Case {
    uint32_t type;
    uint16_t ability;
    uint32_t speeds;
  } cases[] = {{2, 0x0031, 0xA8}, {2, 0x0001, 0x80}, {6, 0x0011, 0xCA0}, {7, 0x0031, 0xA0}};
  for (const Case& c : cases) {
    hw()->mac.type = static_cast<tarvo_mac_type>(c.type);
    hw()->phy.speeds_supported = 0;
    phy.Poke(1, 4, c.ability);
    uint32_t speeds = 0;
    bool autoneg = false;
    EXPECT_EQ(tarvo_get_copper_link_capabilities_generic(hw(), &speeds, &autoneg), TARVO_SUCCESS);
    EXPECT_EQ(speeds, c.speeds) << c.type << " " << c.ability;
    EXPECT_TRUE(autoneg);
  }
}

TEST_F(PhyTest, FirmwareVersionWords) {
  phy.Poke(0x1E, 0x20, 0x0123);
  phy.Poke(0x1E, 0x0B, 0x0456);
  uint16_t version = 0;
  // The generic version is in register 0x20 of device 0x1E and the TN version in 0x0B. Both are
  // filled with different values, so a mix-up of the two shows.
  EXPECT_EQ(tarvo_get_phy_firmware_version_generic(hw(), &version), TARVO_SUCCESS);
  EXPECT_EQ(version, 0x0123);
  EXPECT_EQ(tarvo_get_phy_firmware_version_tnx(hw(), &version), TARVO_SUCCESS);
  EXPECT_EQ(version, 0x0456);
}

TEST_F(PhyTest, TnLinkStatus) {
  uint32_t speed = 0;
  bool up = true;
  // A link that is down is polled 10 times, two commands each, before it is reported, and the
  // speed is still set to 0x80. With the link up, bit 3 is the link and bit 4 selects 0x20, so
  // 0x0018 is 0x20 and 0x0008 is 0x80.
  EXPECT_EQ(tarvo_check_phy_link_tnx(hw(), &speed, &up), TARVO_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, 0x80u);
  EXPECT_EQ(static_cast<int>(WritesTo(reg::kMsca).size()), 10 * 2);
  phy.Poke(0x1E, 1, 0x0018);
  EXPECT_EQ(tarvo_check_phy_link_tnx(hw(), &speed, &up), TARVO_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, 0x20u);
  phy.Poke(0x1E, 1, 0x0008);
  EXPECT_EQ(tarvo_check_phy_link_tnx(hw(), &speed, &up), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x80u);
}

TEST_F(PhyTest, TnAdvertisementUsesItsOwnRegisters) {
  phy.Poke(7, 0x17, 0x0000);
  phy.Poke(7, 0x10, 0x0180);
  // With 0x20 alone requested, bit 14 of register 0x17 is set, where the generic setup uses bit 15
  // of 0xC400. The bits of the other speeds are cleared.
  hw()->phy.autoneg_advertised = 0x20;
  EXPECT_EQ(tarvo_setup_phy_link_tnx(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(7, 0x17), 0x4000);
  EXPECT_EQ(phy.Peek(7, 0x20) & 0x1000, 0);
  EXPECT_EQ(phy.Peek(7, 0x10), 0x0080) << "only bit 8 is cleared";
  EXPECT_EQ(phy.Peek(7, 0xC400), 0) << "no vendor register steps";
}

// An EEPROM list of module sequences at 0x60 (word 0x2B), and one sequence for module class 5.
class NlPhyTest : public PhyTest {
 protected:
  void SetUp() override {
    PhyTest::SetUp();
    hw()->phy.type = tarvo_phy_nl;
    hw()->phy.sfp_type = 5;
    image[0x2B] = 0x0060;
    // After a header word come pairs of module class and sequence offset, up to 0xFFFF: class 3 at
    // 0x90 and class 5 at 0x80.
    const uint16_t list[] = {0x0000, 3, 0x0090, 5, 0x0080, 0xFFFF};
    for (unsigned i = 0; i < std::size(list); ++i) image[0x60 + i] = list[i];
  }
  // The sequence starts at 0x81, after the check word. Words of an earlier, longer sequence are
  // not cleared, so each one must end or fail within its own words.
  void Sequence(std::initializer_list<uint16_t> words) {
    image[0x80] = 0x1234;  // check word
    unsigned i = 0x81;
    for (uint16_t word : words) image[i++] = word;
  }
};

TEST_F(NlPhyTest, TheSequenceLookupFoldsModuleClasses) {
  uint16_t list = 0;
  uint16_t data = 0;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), TARVO_SUCCESS);
  // The list offset is left on the word that holds the sequence's offset, not on the class before
  // it: class 5 is at 0x63, its offset at 0x64.
  EXPECT_EQ(list, 0x64);
  EXPECT_EQ(data, 0x80);
  hw()->phy.sfp_type = 13;  // a LAN-id-0 class that shares sequence 5
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), TARVO_SUCCESS);
  EXPECT_EQ(data, 0x80);
  // The list has no class 6, so the search goes through the pairs to the end mark and reports no
  // match.
  hw()->phy.sfp_type = 6;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -19);
  EXPECT_TRUE(
      hwqtest::Printed("tarvo_get_sfp_init_sequence_offsets: No matching SFP+ module found\n"));
  hw()->phy.sfp_type = 0xFFFE;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -20);
  hw()->phy.sfp_type = 0xFFFF;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -19);
  hw()->phy.sfp_type = 5;
  // A matching class with a sequence offset of 0 counts as unsupported. It gives the same status
  // as no match, so the two are told apart by their messages.
  image[0x64] = 0;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -19);
  EXPECT_TRUE(hwqtest::Printed("tarvo_get_sfp_init_sequence_offsets: SFP+ module not supported\n"));
  image[0x2B] = 0xFFFF;
  EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -21);
}

TEST_F(NlPhyTest, WithoutASequenceListTheLookupAndTheResetGiveMinusTwentyOne) {
  struct Case {
    uint16_t pointer;  // EEPROM word 0x2B
    bool unreadable;   // its read never completes
  };
  for (const Case& c : {Case{0x0000, false}, Case{0xFFFF, false}, Case{0x0060, true}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pointer << " " << c.unreadable);
    image[0x2B] = c.pointer;
    eerd_stuck_from = c.unreadable ? 0x2B : 0xFFFFFFFF;
    // The message of one case must not be found by the next, since the check below also expects it
    // to be absent when the word can be read. Offset 43 in the message is word 0x2B.
    hwqtest::ClearDebugLines();
    uint16_t list = 0x77, data = 0x77;
    EXPECT_EQ(tarvo_get_sfp_init_sequence_offsets(hw(), &list, &data), -21);
    EXPECT_EQ(list, 0x77);
    EXPECT_EQ(data, 0x77);
    EXPECT_EQ(
        hwqtest::Printed("tarvo_get_sfp_init_sequence_offsets: eeprom read at offset 43 failed\n"),
        c.unreadable);
    phy.ClearWrites();
    // The PHY is reset before the sequence is looked up, so the reset write is seen although the
    // call fails.
    EXPECT_EQ(tarvo_reset_phy_nl(hw()), -21);
    EXPECT_THAT(phy.Writes(), ElementsAre(W(4, 0, 0x8000))) << "the reset alone";
  }
  eerd_stuck_from = 0xFFFFFFFF;
}

TEST_F(NlPhyTest, ResetThenTheSequenceFromTheEeprom) {
  // The top four bits of a word are its type and the rest its argument. 0xF000 opens the sequence,
  // 0x1002 announces two data words from register 0xC000 upwards, 0x0005 waits 5 ms and 0xFFFF
  // ends it.
  Sequence({0xF000, 0x1002, 0xC000, 0xAAAA, 0xBBBB, 0x0005, 0xFFFF});
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_SUCCESS);
  EXPECT_THAT(phy.Writes(),
              ElementsAre(W(4, 0, 0x8000), W(1, 0xC000, 0xAAAA), W(1, 0xC001, 0xBBBB)));
  EXPECT_GE(NowUs() - start, 5000u);
  for (const char* line :
       {"tarvo_reset_phy_nl: CONTROL:\n", "tarvo_reset_phy_nl: SOL\n",
        "tarvo_reset_phy_nl: DATA:\n", "tarvo_reset_phy_nl: Wrote aaaa to c000\n",
        "tarvo_reset_phy_nl: DELAY: 5 MS\n", "tarvo_reset_phy_nl: EOL\n"})
    EXPECT_TRUE(hwqtest::Printed(line)) << line;
}

TEST_F(NlPhyTest, AnEmptyDataBlockWritesNothing) {
  // A block of length 0 still has its register word, which must be skipped. Otherwise 0xC000 would
  // be taken as the next control word and the sequence would fail.
  Sequence({0xF000, 0x1000, 0xC000, 0xFFFF});
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_SUCCESS);
  EXPECT_THAT(phy.Writes(), ElementsAre(W(4, 0, 0x8000)));
}

TEST_F(NlPhyTest, AMalformedSequenceFails) {
  // A control word is accepted as 0xF000 or 0xFFFF and nothing else. The second sequence fails
  // differently, on the unknown type 2.
  Sequence({0xF123});
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_phy_nl: Bad control value\n"));
  Sequence({0x2000});
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_phy_nl: Bad control type\n"));
  // A sequence that runs off the end of the EEPROM without its end.
  for (unsigned i = 0x81; i < kImageWords; ++i) image[i] = 0x0000;
  // Zero words are delays of 0 ms, so the sequence is valid but endless. The failing read of word
  // 256 is what stops it, which keeps an image without an end mark from looping forever.
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_phy_nl: eeprom read at offset 256 failed\n"));
}

TEST_F(NlPhyTest, VetoAndStuckReset) {
  Poke(reg::kMmngc, 1);
  // A veto counts as success and skips the sequence along with the reset.
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(phy.Writes().empty());
  Poke(reg::kMmngc, 0);
  phy.SetResetStuck(true);
  EXPECT_EQ(tarvo_reset_phy_nl(hw()), TARVO_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("tarvo_reset_phy_nl: PHY reset did not complete.\n"));
  // This reset polls up to 100 times where the generic one stops at 30, and it reports the general
  // PHY error instead of the reset failure.
  EXPECT_EQ(MillisecondDelays().size(), 100u);
}

}  // namespace
}  // namespace tenge
