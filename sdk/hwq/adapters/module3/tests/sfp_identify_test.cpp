// Identification of pluggable SFP+ and QSFP+ modules from their EEPROM bytes over the bit-banged
// bus: one table of byte images for both LAN ids, giving the module class, the PHY type, the
// multispeed flag and acceptance; then the set-up flag, the absent module and the physical layers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_i2c.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using Bytes = std::initializer_list<std::pair<uint8_t, uint8_t>>;

// One row drives a module image through tarvo_identify_module_generic on both LAN ids. result is
// the return code: 0 for success, while the refused rows hold -19, which is
// TARVO_ERR_SFP_NOT_SUPPORTED. The refused rows also share PHY type 23, so a new row with -19 and
// another type would go against the pattern of the table.
struct ModuleCase {
  const char* name;
  uint16_t device;  // 0x10FB: SFP+ cage; 0x1558: QSFP+
  // Sparse offset and value pairs; Plug zeroes all 256 bytes first, so an offset that is not
  // listed reads as zero. The vendor bytes sit at 37 to 39 for SFP+ and at 165 to 167 for QSFP+,
  // and a row without them stands for another vendor. Copying an initializer_list does not copy
  // its elements: they stay with kModuleCases, whose static storage outlasts the tests.
  Bytes bytes;
  // Decides only for optics of another vendor: byte 3 at 0x10 is refused with false and accepted
  // with true. It does not rescue a wrong identifier byte, as the two rows with the identifier of
  // the other cage are refused with true.
  bool allow_unsupported;
  int32_t result;
  uint32_t sfp_type_lan0;  // the LAN-id-1 value is one more for the paired classes
  uint32_t phy_type;
  // Compared only when the module is accepted, so the value in a refused row has no effect.
  bool multispeed;
};

// Identifier, compliance and vendor bytes of the module kinds.
const ModuleCase kModuleCases[] = {
    {"PassiveCableOtherVendor", 0x10FB, {{0, 0x03}, {8, 0x04}}, false, 0, 3, 12, false},
    {"PassiveCableVendorA",
     0x10FB,
     {{0, 0x03}, {8, 0x04}, {37, 0x00}, {38, 0x40}, {39, 0x76}},
     false,
     0,
     3,
     11,
     false},
    {"ActiveCable", 0x10FB, {{0, 0x03}, {8, 0x08}, {60, 0x04}}, false, 0, 7, 13, false},
    {"ActiveCableVendorC",
     0x10FB,
     {{0, 0x03}, {8, 0x08}, {60, 0x04}, {37, 0x00}, {38, 0x90}, {39, 0x65}},
     false,
     0,
     7,
     16,
     false},
    {"ActiveCableWithoutItsSpecBit", 0x10FB, {{0, 0x03}, {8, 0x08}}, false, 0, 0xFFFF, 13, false},
    {"ShortReachOwnVendor",
     0x10FB,
     {{0, 0x03}, {3, 0x10}, {37, 0x00}, {38, 0x1B}, {39, 0x21}},
     false,
     0,
     5,
     18,
     false},
    {"DualRateOwnVendor",
     0x10FB,
     {{0, 0x03}, {3, 0x10}, {6, 0x01}, {37, 0x00}, {38, 0x1B}, {39, 0x21}},
     false,
     0,
     5,
     18,
     true},
    {"LongReachDualRateVendorB",
     0x10FB,
     {{0, 0x03}, {3, 0x20}, {6, 0x02}, {37, 0x00}, {38, 0x17}, {39, 0x6A}},
     true,
     0,
     5,
     14,
     true},
    {"ShortReachOtherVendorRefused", 0x10FB, {{0, 0x03}, {3, 0x10}}, false, -19, 5, 23, false},
    {"ShortReachOtherVendorAllowed", 0x10FB, {{0, 0x03}, {3, 0x10}}, true, 0, 5, 17, false},
    {"ThirdOpticalClass", 0x10FB, {{0, 0x03}, {3, 0x80}}, false, 0, 15, 17, false},
    {"Copper1000BaseT", 0x10FB, {{0, 0x03}, {6, 0x08}}, false, 0, 9, 17, false},
    {"Sx1000Base", 0x10FB, {{0, 0x03}, {6, 0x01}}, false, 0, 11, 17, false},
    {"Lx1000Base",
     0x10FB,
     {{0, 0x03}, {6, 0x02}, {37, 0x00}, {38, 0x90}, {39, 0x65}},
     false,
     0,
     13,
     15,
     false},
    {"UnknownClassRefused", 0x10FB, {{0, 0x03}}, false, -19, 0xFFFF, 23, false},
    {"QsfpIdentifierInAnSfpCage", 0x10FB, {{0, 0x0D}}, true, -19, 0xFFFE, 23, false},
    {"QsfpPassiveCopper", 0x1558, {{0, 0x0D}, {131, 0x08}}, false, 0, 3, 19, false},
    {"QsfpActiveCableByCompliance", 0x1558, {{0, 0x0D}, {131, 0x01}}, false, 0, 7, 20, false},
    {"QsfpActiveCableByCableBytes",
     0x1558,
     {{0, 0x0D}, {130, 0x23}, {146, 3}, {147, 0x0A}},
     false,
     0,
     7,
     20,
     false},
    {"QsfpOpticsOwnVendor",
     0x1558,
     {{0, 0x0D}, {131, 0x10}, {134, 0x01}, {165, 0x00}, {166, 0x1B}, {167, 0x21}},
     false,
     0,
     5,
     21,
     true},
    {"QsfpOpticsOtherVendorRefused", 0x1558, {{0, 0x0D}, {131, 0x20}}, false, -19, 5, 23, false},
    {"QsfpOpticsOtherVendorAllowed", 0x1558, {{0, 0x0D}, {131, 0x20}}, true, 0, 5, 22, false},
    {"QsfpNothingKnown",
     0x1558,
     {{0, 0x0D}, {130, 0x23}, {146, 3}, {147, 0x1A}},
     true,
     -19,
     0xFFFE,
     23,
     false},
    {"SfpIdentifierInAQsfpCage", 0x1558, {{0, 0x03}}, true, -19, 0xFFFE, 23, false},
};

class ModuleIdentification : public TengeRig, public ::testing::WithParamInterface<ModuleCase> {
 protected:
  // Puts a fresh record, a LAN id and a module image in place, and can be called again within a
  // test to swap the module. The ASSERT leaves only this helper when it fails; the calling test
  // would run on.
  void Plug(uint16_t device, unsigned lan_id, Bytes bytes, bool allow) {
    NewRecord(device);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->eeprom.semaphore_delay_ms = 0;
    hw()->phy.semaphore_mask = 0x2;
    // Starting from "not present" keeps the class found for an earlier module from passing for the
    // result of the next identification.
    hw()->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
    hw()->allow_unsupported_sfp = allow;
    // The LAN id goes into the status register from bit 2 up: id 1 gives 0x4, id 0 gives 0.
    Poke(reg::kStatus, lan_id << 2);
    // The module object outlives a single Plug, so bytes of the previous image have to go. Without
    // this, byte 8 from a cable row would still be there when a later row sets only byte 3, and
    // the wrong kind would be identified.
    for (unsigned i = 0; i < 256; ++i) module.SetByte(i, 0);
    for (const auto& [offset, value] : bytes) module.SetByte(offset, value);
    module.SetPlugged(true);
    // Drops the accesses made by the set-up, so that later counts cover the call under test alone.
    ClearAccesses();
  }
};

// Each row runs twice, with LAN id 0 and then 1, on a new record each time. A short-reach module
// of the own vendor must give class 5 on the first port and class 6 on the second, with PHY type
// 18 on both.
TEST_P(ModuleIdentification, ClassPhyTypeMultispeedAndAcceptanceOnBothPorts) {
  const ModuleCase& c = GetParam();
  for (unsigned lan = 0; lan < 2; ++lan) {
    SCOPED_TRACE(lan);
    Plug(c.device, lan, c.bytes, c.allow_unsupported);
    EXPECT_EQ(tarvo_identify_module_generic(hw()), c.result);
    // Classes 3 to 16 come in pairs, the lower number for LAN id 0: an expected 15 becomes 16 on
    // the second port. The markers 0xFFFF and 0xFFFE lie outside the range and must come out the
    // same on both ports.
    const bool paired = c.sfp_type_lan0 >= 3 && c.sfp_type_lan0 <= 16;
    EXPECT_EQ(hw()->phy.sfp_type, c.sfp_type_lan0 + (paired ? lan : 0));
    EXPECT_EQ(hw()->phy.type, c.phy_type);
    if (c.result == 0) EXPECT_EQ(hw()->phy.multispeed_fiber, c.multispeed);
    // On success the PHY id is the identifier byte of the module itself, 0x03 in the SFP+ rows and
    // 0x0D in the QSFP+ rows.
    if (c.result == 0) EXPECT_EQ(hw()->phy.id, module.Byte(0));
  }
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleIdentification, ::testing::ValuesIn(kModuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives the plain TEST_F cases access to Plug. They run without a parameter, so GetParam must not
// be called in them.
class ModuleIdentificationTest : public ModuleIdentification {};

// The image has no vendor bytes and so counts as another vendor's optics. The same bytes are
// refused and then accepted with the warning, and only the allow flag differs between the two.
TEST_F(ModuleIdentificationTest, RefusalAndWarningTexts) {
  Plug(0x10FB, 0, {{0, 0x03}, {3, 0x10}}, false);
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_ERR_SFP_NOT_SUPPORTED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_identify_sfp_module_generic: SFP+ module not supported\n"));
  Plug(0x10FB, 0, {{0, 0x03}, {3, 0x10}}, true);
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_identify_sfp_module_generic: WARNING: Orvik (R) Network Connections are quality "
      "tested using Orvik (R) Ethernet Optics. Using untested modules is not supported and may "
      "cause unstable operation or damage to the module or the adapter. Orvik Corporation is not "
      "responsible for any harm caused by using untested modules.\n"));
  Plug(0x1558, 0, {{0, 0x0D}, {131, 0x10}}, false);
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_ERR_SFP_NOT_SUPPORTED);
  EXPECT_TRUE(hwqtest::Printed("tarvo_identify_qsfp_module_generic: QSFP module not supported\n"));
  // Device capability bit 0 accepts any module.
  Plug(0x10FB, 0, {{0, 0x03}, {3, 0x10}}, false);
  // The allow flag was passed as false, so the acceptance below can come only from this EEPROM
  // word. PHY type 17 is the one the table expects when the allow flag admits the same module.
  image[0x2C] = 0x0001;
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.type, static_cast<tarvo_phy_type>(17));
}

// Allowing unsupported modules matters here: the second image has no vendor bytes, and its
// short-reach class would otherwise be refused before the flag could be looked at.
TEST_F(ModuleIdentificationTest, TheSetUpFlagFollowsAChangeOfClass) {
  Plug(0x10FB, 0, {{0, 0x03}, {6, 0x01}}, true);
  ASSERT_EQ(tarvo_identify_module_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.sfp_type, 11u);
  // Cleared by hand, as if the set-up had been done. Only a new change of class may raise it
  // again, so a repeated identification of class 11 must leave it false.
  hw()->phy.sfp_setup_needed = false;
  ASSERT_EQ(tarvo_identify_module_generic(hw()), TARVO_SUCCESS);
  EXPECT_FALSE(hw()->phy.sfp_setup_needed) << "the same module again";
  module.SetByte(3, 0x10);
  // Clearing byte 6 turns the image into the plain short-reach kind. With 0x01 left in it, it
  // would match the dual-rate row of the table instead.
  module.SetByte(6, 0x00);
  ASSERT_EQ(tarvo_identify_module_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.sfp_type, 5u);
  EXPECT_TRUE(hw()->phy.sfp_setup_needed);
}

TEST_F(ModuleIdentificationTest, AnEmptyCageIsAbsentNotAnI2cError) {
  Plug(0x10FB, 0, {{0, 0x03}, {8, 0x04}}, false);
  module.SetPlugged(false);
  // Type 12 and id 3 are what an identified passive cable leaves behind. Finding the cage empty
  // has to wipe both, so that a removed module is not remembered.
  hw()->phy.type = static_cast<tarvo_phy_type>(12);
  hw()->phy.id = 3;
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.sfp_type, TARVO_SFP_TYPE_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_unknown);
  EXPECT_EQ(hw()->phy.id, 0u);
  // The NL PHY keeps its identity.
  hw()->phy.type = tarvo_phy_nl;
  hw()->phy.id = 0x3429050;
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw()->phy.type, tarvo_phy_nl);
  EXPECT_EQ(hw()->phy.id, 0x3429050u);
  // A port without a cage has no module at all.
  Plug(0x10F8, 0, {{0, 0x03}}, false);
  // Plug left the module in place and answering, so this result comes from the device id and not
  // from an empty cage.
  EXPECT_EQ(tarvo_identify_module_generic(hw()), TARVO_ERR_SFP_NOT_PRESENT);
  // No access to the bus control register shows that the bus was not even tried.
  EXPECT_EQ(Reads(reg::kI2cCtl), 0);
}

// No identification is called before the query. Plug leaves the class at "not present", so the
// layer function has to read the module itself to tell the rows apart.
TEST_F(ModuleIdentificationTest, PhysicalLayersOfTheModuleKinds) {
  struct Row {
    uint16_t device;
    Bytes bytes;
    // A bit mask of layers. Zero is a valid answer for a plugged module too, as the row with byte
    // 6 at 0x02 shows.
    uint32_t layer;
  };
  const Row rows[] = {
      {0x10FB, {{0, 0x03}, {8, 0x04}}, 0x8},
      {0x10FB, {{0, 0x03}, {8, 0x08}, {60, 0x04}}, 0x2000},
      {0x10FB, {{0, 0x03}, {3, 0x10}, {37, 0x00}, {38, 0x1B}, {39, 0x21}}, 0x40},
      {0x10FB, {{0, 0x03}, {3, 0x20}}, 0x10},
      {0x10FB, {{0, 0x03}, {6, 0x08}}, 0x2},
      {0x10FB, {{0, 0x03}, {6, 0x01}}, 0x4000},
      {0x10FB, {{0, 0x03}, {6, 0x02}}, 0},
      {0x1558, {{0, 0x0D}, {131, 0x08}}, 0x8},
      {0x1558, {{0, 0x0D}, {131, 0x01}}, 0x2000},
      {0x1558, {{0, 0x0D}, {131, 0x20}}, 0x10},
  };
  for (const Row& row : rows) {
    // Unsupported modules are allowed because several optical rows carry no vendor bytes and would
    // be refused otherwise.
    Plug(row.device, 0, row.bytes, true);
    EXPECT_EQ(tarvo_get_supported_phy_sfp_layer_generic(hw()), row.layer)
        << std::hex << row.device << " " << unsigned(module.Byte(3)) << unsigned(module.Byte(6));
  }
  Plug(0x10FB, 0, {{0, 0x03}, {8, 0x04}}, false);
  module.SetPlugged(false);
  EXPECT_EQ(tarvo_get_supported_phy_sfp_layer_generic(hw()), 0u);
}

}  // namespace
}  // namespace tenge
