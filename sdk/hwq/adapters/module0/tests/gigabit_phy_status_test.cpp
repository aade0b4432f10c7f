// Downshift, polarity, cable length and PHY information of the copper PHY kinds.
#include "gigabit_copper_rig.h"
#include "gigabit_rig_registers.h"

namespace gbcopper {
namespace {

// Checks how the shared code turns raw copper PHY register values into link facts: downshift,
// polarity, cable length and receiver state. A test writes the registers it needs into phy_, calls
// one shared-code function on hw(), then compares the fields left in hw()->phy. read_fail_ names
// registers whose reads are to fail, and phy_log_ shows which accesses the call made. Clear() has
// to run before a call whose accesses are counted, or those of earlier calls would be counted too.
// Result fields are often preset to a wrong or recognisable value, so that a missing or unwanted
// write shows.
class PhyStatusTest : public CopperRig {
 protected:
  void SetUp() override {
    CopperRig::SetUp();
    // The information functions give up without link, so it is up here and a test that wants it
    // down clears this register itself.
    phy_[gbreg::kMiiStatus] = gbreg::kMiiStatusLink;
  }
  // P101 second-kind AGC registers holding these table indexes.
  void Agc(std::initializer_list<uint16_t> indexes) {
    // In the order the shared code reads them: a bad first index ends the call after one access.
    // There are four registers, so Agc takes at most four indexes.
    const uint32_t regs[] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
    size_t i = 0;
    // The index sits in bits 15-9. The nine bits below are all set to show that they are ignored:
    // index 20 becomes 0x29FF.
    for (uint16_t index : indexes) phy_[regs[i++]] = uint16_t(index << 9 | 0x1FF);
  }
  // The length is the midpoint of the two bounds, rounded down: 140 and 255 give 197.
  void ExpectLength(uint16_t min, uint16_t max, uint16_t length) {
    EXPECT_EQ(hw()->phy.min_cable_length, min);
    EXPECT_EQ(hw()->phy.max_cable_length, max);
    EXPECT_EQ(hw()->phy.cable_length, length);
  }
};

// ---- Downshift
// ------------------------------------------------------------------------------------
TEST_F(PhyStatusTest, DownshiftRegisterAndBitByKind) {
  struct Case {
    sorvel_phy_type type;
    uint32_t reg;  // 0: none read
    uint16_t bit;
  };
  const Case cases[] = {{sorvel_phy_m88, 17, 0x0020},    {sorvel_phy_p105, 17, 0x0020},
                        {sorvel_phy_p106, 17, 0x0020},   {sorvel_phy_p109, 17, 0x0020},
                        {sorvel_phy_g131, 17, 0x0020},   {sorvel_phy_p101, 19, 0x8000},
                        {sorvel_phy_p101_2, 19, 0x8000}, {sorvel_phy_p103, 19, 0x8000},
                        {sorvel_phy_p107, 0, 0},         {sorvel_phy_p104, 0, 0}};
  for (const Case& c : cases) {
    for (bool set : {false, true}) {
      Clear();
      // The clear case sets the other fifteen bits, so testing the wrong bit gives the wrong
      // answer in both cases.
      phy_[17] = set ? 0x0020 : 0xFFDF;
      phy_[19] = set ? 0x8000 : 0x7FFF;
      hw()->phy.type = c.type;
      // Starts as the opposite of the register bit. With the bit clear, the kinds that read no
      // register must still turn a stale true into false.
      hw()->phy.speed_downgraded = !set;
      EXPECT_EQ(sorvel_check_downshift_generic(hw()), SORVEL_SUCCESS);
      EXPECT_EQ(hw()->phy.speed_downgraded, set && c.reg != 0) << c.type;
      EXPECT_EQ(phy_log_.size(), c.reg != 0 ? 1u : 0u);
      if (c.reg != 0) {
        EXPECT_EQ(phy_log_[0].reg, c.reg);
      }
    }
  }
  hw()->phy.type = sorvel_phy_m88;
  hw()->phy.speed_downgraded = true;
  read_fail_ = {17};
  EXPECT_EQ(sorvel_check_downshift_generic(hw()), SORVEL_ERR_PHY);
}

// ---- Polarity
// -------------------------------------------------------------------------------------
TEST_F(PhyStatusTest, PolarityPerKind) {
  struct Case {
    int32_t (*check)(sorvel_hw*);
    std::map<uint32_t, uint16_t> regs;
    bool correction;
    sorvel_rev_polarity expected;
  };
  // M88 tests bit 1 of register 17. P101 looks at bits 15-14 of register 17 first: 11b sends it to
  // register 0xB4, where 0x0010 counts as reversed and 0x0087 does not, and bit 1 of register 17
  // is then ignored (0xC002 is normal); 10b leaves the answer to that bit. P104 uses bit 8 of
  // register 16 while correcting and bit 5 of register 17 otherwise. P107 uses bit 10 of register
  // 26.
  const Case cases[] = {
      {sorvel_check_polarity_m88, {{17, 0x0002}}, false, sorvel_rev_polarity_reversed},
      {sorvel_check_polarity_m88, {{17, 0xFFFD}}, false, sorvel_rev_polarity_normal},
      // P101 at 1000 Mb/s reads the PCS register; any pair reversed counts.
      {sorvel_check_polarity_p101,
       {{17, 0xC000}, {0xB4, 0x0010}},
       false,
       sorvel_rev_polarity_reversed},
      {sorvel_check_polarity_p101,
       {{17, 0xC002}, {0xB4, 0x0087}},
       false,
       sorvel_rev_polarity_normal},
      {sorvel_check_polarity_p101,
       {{17, 0x8002}, {0xB4, 0x0000}},
       false,
       sorvel_rev_polarity_reversed},
      {sorvel_check_polarity_p104,
       {{16, 0x0100}, {17, 0x0000}},
       true,
       sorvel_rev_polarity_reversed},
      {sorvel_check_polarity_p104, {{16, 0x0000}, {17, 0x0020}}, true, sorvel_rev_polarity_normal},
      {sorvel_check_polarity_p104,
       {{16, 0x0000}, {17, 0x0020}},
       false,
       sorvel_rev_polarity_reversed},
      {sorvel_check_polarity_p107, {{26, 0x0400}}, false, sorvel_rev_polarity_reversed},
  };
  int i = 0;
  for (const Case& c : cases) {
    Clear();
    for (const auto& [reg, value] : c.regs) phy_[reg] = value;
    hw()->phy.polarity_correction = c.correction;
    // Starts from the other polarity, so the check passes only if the call stores its result.
    hw()->phy.cable_polarity = c.expected == sorvel_rev_polarity_normal
                                   ? sorvel_rev_polarity_reversed
                                   : sorvel_rev_polarity_normal;
    EXPECT_EQ(c.check(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, c.expected) << "case " << i++;
  }
  // The speed bits 0xC000 lead to the second read, so this is a failure after register 17 was read
  // well.
  read_fail_ = {0xB4};
  phy_[17] = 0xC000;
  EXPECT_EQ(sorvel_check_polarity_p101(hw()), SORVEL_ERR_PHY);
}

// ---- Cable length
// ---------------------------------------------------------------------------------
TEST_F(PhyStatusTest, M88CableLengthFromTheTable) {
  // The table index is in bits 9-7. Index 5 is the last valid one, and its upper bound is 255.
  phy_[17] = 5 << 7;
  EXPECT_EQ(sorvel_get_cable_length_m88(hw()), SORVEL_SUCCESS);
  ExpectLength(140, 255, 197);
  phy_[17] = 1 << 7;
  EXPECT_EQ(sorvel_get_cable_length_m88(hw()), SORVEL_SUCCESS);
  ExpectLength(50, 80, 65);
  // Indexes past the table are refused, and the lengths of the previous good reading stay.
  for (uint16_t index : {6, 7}) {
    phy_[17] = uint16_t(index << 7);
    EXPECT_EQ(sorvel_get_cable_length_m88(hw()), SORVEL_ERR_PHY);
    ExpectLength(50, 80, 65);
  }
}

TEST_F(PhyStatusTest, P101SecondKindAveragesTheMiddleReadings) {
  // The smallest and largest readings, 6 and 38, are dropped. The other two average (37 + 31) / 2
  // = 34, and the bounds lie 15 to each side: 19 and 49.
  Agc({20, 30, 40, 50});  // 6, 38, 37, 31
  EXPECT_EQ(sorvel_get_cable_length_p101_2(hw()), SORVEL_SUCCESS);
  ExpectLength(19, 49, 34);
  // The lower bound stops at 0 instead of going negative, so the midpoint of 0 and 18 is 9 and no
  // longer the average reading.
  Agc({8, 8, 8, 8});
  EXPECT_EQ(sorvel_get_cable_length_p101_2(hw()), SORVEL_SUCCESS);
  ExpectLength(0, 18, 9);
  // The highest index accepted; 113 is refused in the next test.
  Agc({112, 112, 112, 112});
  EXPECT_EQ(sorvel_get_cable_length_p101_2(hw()), SORVEL_SUCCESS);
  ExpectLength(109, 139, 124);
}

TEST_F(PhyStatusTest, P101SecondKindRejectsIndexesOutsideTheTable) {
  // Index 0 is refused as well as those past the end; 127 is the largest the seven-bit field can
  // hold.
  for (uint16_t bad : {0, 113, 127}) {
    Clear();
    Agc({bad, 30, 40, 50});
    hw()->phy.cable_length = 77;
    EXPECT_EQ(sorvel_get_cable_length_p101_2(hw()), SORVEL_ERR_PHY) << bad;
    EXPECT_EQ(phy_log_.size(), 1u) << "fails at the first reading";
    EXPECT_EQ(hw()->phy.cable_length, 77);
  }
  Clear();
  Agc({20, 30, 40, 50});
  // The third of the four registers: two good readings before it do not make a result.
  read_fail_ = {0x14B1};
  EXPECT_EQ(sorvel_get_cable_length_p101_2(hw()), SORVEL_ERR_PHY);
}

TEST_F(PhyStatusTest, P107CableLength) {
  hw()->phy.min_cable_length = 3;
  // The length is in bits 9-2. 0x8003 sets bits on both sides of the field, which must not leak
  // into the result.
  phy_[31] = uint16_t(42 << 2 | 0x8003);
  EXPECT_EQ(sorvel_get_cable_length_p107(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_length, 42);
  EXPECT_EQ(hw()->phy.min_cable_length, 3);
  // A field of all ones means no length is known: the call fails and keeps the 42 from before.
  phy_[31] = 0xFF << 2;
  EXPECT_EQ(sorvel_get_cable_length_p107(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(hw()->phy.cable_length, 42);
}

TEST_F(PhyStatusTest, SecondGenerationM88ByIdentifier) {
  // The P108-encoded pair, in centimetres, then metres.
  hw()->phy.id = SORVEL_M88_ID_0C00;
  // The length register is 0x10 plus the PHY address: 0x11 on page 7 here, and 18 for address 2
  // below. The unit register stays at 0x15 (21) for both.
  hw()->phy.addr = 1;
  phy_[0x70011] = 2345;
  // With bit 10 clear the value is in centimetres, so 2345 becomes 23 whole metres; with it set
  // the value is taken as it is.
  phy_[0x70015] = 0;
  EXPECT_EQ(sorvel_get_cable_length_m88_gen2(hw()), SORVEL_SUCCESS);
  ExpectLength(23, 23, 23);
  phy_[0x70015] = 0x0400;
  EXPECT_EQ(sorvel_get_cable_length_m88_gen2(hw()), SORVEL_SUCCESS);
  ExpectLength(2345, 2345, 2345);

  // Page 7, with the page put back.
  Clear();
  hw()->phy.id = SORVEL_M88_ID_0DD0;
  hw()->phy.addr = 2;
  // A page other than 0 shows that the old page is saved and put back, not merely reset.
  phy_[SORVEL_M88_PAGE_SELECT] = 3;
  phy_[18] = 61;
  phy_[21] = 0x0400;
  EXPECT_EQ(sorvel_get_cable_length_m88_gen2(hw()), SORVEL_SUCCESS);
  ExpectLength(61, 61, 61);
  EXPECT_EQ(PhyWrites(),
            (std::vector<PhyAccess>{W(SORVEL_M88_PAGE_SELECT, 7), W(SORVEL_M88_PAGE_SELECT, 3)}));

  // Page 5 and the m88 table; a bad index still restores the page.
  for (uint16_t index : {2, 6}) {
    Clear();
    hw()->phy.id = SORVEL_M88_ID_0C90;
    phy_[SORVEL_M88_PAGE_SELECT] = 1;
    phy_[26] = uint16_t(index << 7);
    EXPECT_EQ(sorvel_get_cable_length_m88_gen2(hw()), index == 2 ? SORVEL_SUCCESS : SORVEL_ERR_PHY);
    if (index == 2) {
      ExpectLength(80, 110, 95);
    }
    EXPECT_EQ(PhyWrites(),
              (std::vector<PhyAccess>{W(SORVEL_M88_PAGE_SELECT, 5), W(SORVEL_M88_PAGE_SELECT, 1)}));
  }

  Clear();
  // An identifier the function does not know is refused before the PHY is touched.
  hw()->phy.id = 0x01410C50;
  EXPECT_EQ(sorvel_get_cable_length_m88_gen2(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(phy_log_.empty());
}

// ---- PHY information
// ------------------------------------------------------------------------------
TEST_F(PhyStatusTest, M88InfoAtGigabitReadsLengthAndReceivers) {
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->phy.ops.get_cable_length = sorvel_get_cable_length_m88;
  phy_[16] = 0x0002;
  // 1000 Mb/s, crossover, reversed polarity and cable table index 2, which gives 80 to 110.
  phy_[17] = 0x8000 | 0x0040 | 0x0002 | (2 << 7);
  // Bit 13 reports the local receiver and bit 12 the remote one, so only the local one is good.
  phy_[SORVEL_PHY_1000T_STATUS] = 0x2000;
  EXPECT_EQ(sorvel_get_phy_info_m88(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->phy.polarity_correction);
  EXPECT_EQ(hw()->phy.cable_polarity, sorvel_rev_polarity_reversed);
  EXPECT_TRUE(hw()->phy.is_mdix);
  ExpectLength(80, 110, 95);
  EXPECT_EQ(hw()->phy.local_rx, sorvel_1000t_rx_status_ok);
  EXPECT_EQ(hw()->phy.remote_rx, sorvel_1000t_rx_status_not_ok);
}

TEST_F(PhyStatusTest, InfoBelowGigabitMarksLengthAndReceiversUndefined) {
  struct Case {
    int32_t (*info)(sorvel_hw*);
    uint32_t speed_reg;
    uint16_t speed_and_mdix;
  };
  // Each value sets the kind's crossover bit with a speed below gigabit. The speed codes differ:
  // 0x8000 is gigabit for M88, but P101 needs 0xC000.
  const Case cases[] = {{sorvel_get_phy_info_m88, 17, 0x4040},
                        {sorvel_get_phy_info_p101, 17, 0x8800},
                        {sorvel_get_phy_info_p107, 26, 0x0900},
                        {sorvel_get_phy_info_p104, 28, 0x0020}};
  for (const Case& c : cases) {
    Clear();
    // Drops what the previous kind left behind. The link bit goes with it and has to be set again,
    // or the call would be refused.
    phy_.clear();
    phy_[gbreg::kMiiStatus] = gbreg::kMiiStatusLink;
    phy_[c.speed_reg] = c.speed_and_mdix;
    hw()->phy.media_type = sorvel_media_type_copper;
    hw()->phy.ops.get_cable_length = nullptr;  // must not be needed
    hw()->phy.is_mdix = false;
    hw()->phy.cable_length = 5;
    hw()->phy.local_rx = sorvel_1000t_rx_status_ok;
    hw()->phy.remote_rx = sorvel_1000t_rx_status_ok;
    EXPECT_EQ(c.info(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_length, SORVEL_CABLE_LENGTH_UNDEFINED);
    EXPECT_EQ(hw()->phy.local_rx, sorvel_1000t_rx_status_undefined);
    EXPECT_EQ(hw()->phy.remote_rx, sorvel_1000t_rx_status_undefined);
    EXPECT_TRUE(hw()->phy.is_mdix) << "crossover still reported";
    // The receivers are marked undefined without asking the PHY, as their status has a meaning
    // only at gigabit speed.
    EXPECT_EQ(PhyReadsOf(SORVEL_PHY_1000T_STATUS), 0);
  }
}

TEST_F(PhyStatusTest, P101AndP107InfoAtGigabit) {
  hw()->phy.ops.get_cable_length = sorvel_get_cable_length_p107;
  phy_[26] = 0x0200 | 0x0400;  // 1000 Mb/s, MDI, polarity reversed
  phy_[31] = 30 << 2;
  phy_[SORVEL_PHY_1000T_STATUS] = 0x3000;
  EXPECT_EQ(sorvel_get_phy_info_p107(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->phy.polarity_correction);
  EXPECT_EQ(hw()->phy.cable_polarity, sorvel_rev_polarity_reversed);
  EXPECT_FALSE(hw()->phy.is_mdix);
  EXPECT_EQ(hw()->phy.cable_length, 30);
  EXPECT_EQ(hw()->phy.remote_rx, sorvel_1000t_rx_status_ok);

  hw()->phy.ops.get_cable_length = sorvel_get_cable_length_p101_2;
  // Gigabit speed (0xC000) with the crossover bit 0x0800, the opposite of the P107 result above.
  phy_[17] = 0xC800;
  phy_[0xB4] = 0;
  Agc({20, 30, 40, 50});
  phy_[SORVEL_PHY_1000T_STATUS] = 0x1000;
  EXPECT_EQ(sorvel_get_phy_info_p101(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.cable_polarity, sorvel_rev_polarity_normal);
  EXPECT_TRUE(hw()->phy.is_mdix);
  EXPECT_EQ(hw()->phy.cable_length, 34);
  EXPECT_EQ(hw()->phy.local_rx, sorvel_1000t_rx_status_not_ok);

  // A failing cable-length reading stops the information there.
  Agc({0, 30, 40, 50});
  // The status register still says the local receiver is bad, so an unchanged ok proves the call
  // ended before reaching it.
  hw()->phy.local_rx = sorvel_1000t_rx_status_ok;
  EXPECT_EQ(sorvel_get_phy_info_p101(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(hw()->phy.local_rx, sorvel_1000t_rx_status_ok);
}

TEST_F(PhyStatusTest, P104InfoPolarityDependsOnCorrection) {
  phy_[17] = 0x0010 | 0x0020;  // correction off, reversed
  EXPECT_EQ(sorvel_get_phy_info_p104(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->phy.polarity_correction);
  EXPECT_EQ(hw()->phy.cable_polarity, sorvel_rev_polarity_reversed);
  EXPECT_EQ(PhyReadsOf(16), 0);

  phy_[17] = 0x0020;  // correcting: register 16 decides
  // Register 17 still has its reversed bit set; the normal result can come only from register 16.
  phy_[16] = 0;
  EXPECT_EQ(sorvel_get_phy_info_p104(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->phy.polarity_correction);
  EXPECT_EQ(hw()->phy.cable_polarity, sorvel_rev_polarity_normal);
}

TEST_F(PhyStatusTest, InfoRefusesWithoutLinkOrCopper) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  EXPECT_EQ(sorvel_get_phy_info_m88(hw()), SORVEL_ERR_CONFIG);
  // The media type is checked before any register is read, hence the empty log.
  EXPECT_TRUE(Printed("sorvel_get_phy_info_m88: Phy info is only valid for copper media\n"));
  EXPECT_TRUE(phy_log_.empty());

  hw()->phy.media_type = sorvel_media_type_copper;
  phy_[gbreg::kMiiStatus] = 0;
  for (auto info : {sorvel_get_phy_info_m88, sorvel_get_phy_info_p101, sorvel_get_phy_info_p104,
                    sorvel_get_phy_info_p107}) {
    Clear();
    hw()->phy.cable_length = 12;
    EXPECT_EQ(info(hw()), SORVEL_ERR_CONFIG);
    // The printed line starts with the function's name; leaving it out lets one text serve the
    // four functions.
    EXPECT_EQ(TimesPrinted("Phy info is only valid if link is up\n"), 1);
    EXPECT_EQ(hw()->phy.cable_length, 12);
    // A link that is down may cost one delay at most.
    EXPECT_TRUE(DelaysUs().size() <= 1u);
  }
  EXPECT_TRUE(Printed("sorvel_get_phy_info_p107: Phy info is only valid if link is up\n"));

  // A failed status read is reported as a PHY error, distinct from the configuration error for a
  // link that is down.
  read_fail_ = {gbreg::kMiiStatus};
  EXPECT_EQ(sorvel_get_phy_info_p107(hw()), SORVEL_ERR_PHY);
}

}  // namespace
}  // namespace gbcopper
