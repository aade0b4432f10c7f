// Paged PHY registers by PHY model, the wake-up page window, and the G130's mPHY with the
// settings script its NVM carries.
#include "gigabit_link_rig.h"

namespace gbmodule {
namespace {

using Writes = std::vector<std::pair<unsigned, uint16_t>>;

class ModulePhyPages : public LinkRig {};

TEST_F(ModulePhyPages, M88PhysPageLowRegistersThroughRegister22AndRestoreThePage) {
  UseMachineWith(kG129, {{"phy_id", "0x01410C90"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  Model(kG129).Phy().Poke(6, 16, 0x0011);
  const unsigned page = Model(kG129).Phy().Page();  // where the shared code left it
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 6, 16, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0011);
  ASSERT_EQ(HwqWritePhyRegister16Ex(handle, 0x106, 18, 0xBEEF), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG129).Phy().Peek(6, 18), 0xBEEF) << "the page's low 8 bits";
  EXPECT_EQ(Model(kG129).Phy().Page(), page) << "page register restored";
}

TEST_F(ModulePhyPages, M88PhysPageHighRegistersThroughRegister29WithSixPageBits) {
  UseMachineWith(kG129, {{"phy_id", "0x01410C90"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  Model(kG129).Phy().SelectPage(0);  // the copper page, where register 29 is the page's own
  Model(kG129).Phy().Poke(0, 29, 0x0003);
  StartLog(kG129);
  ASSERT_EQ(HwqWritePhyRegister16Ex(handle, 0x45, 30, 0x1234), HWQ_SUCCESS);
  const Writes expected = {{29, 0x05}, {30, 0x1234}, {29, 0x0003}};
  EXPECT_EQ(MdioWrites(kG129), expected);

  StartLog(kG129);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadPhyRegister16Ex(handle, 1, 32, &value), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(Model(kG129).Registers().Log().empty()) << "the PHY is not touched";
}

TEST_F(ModulePhyPages, OtherPhysUseTheGenericPagedAccess) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 0, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0154) << "identifier high word";
  EXPECT_EQ(HwqReadPhyRegister16Ex(handle, 0, 2, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(ModulePhyPages, WakeupPagesRunTheWindowSequenceAndRestoreTheControlWord) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The wake-up window belongs to the P106 PHY; its MDIO side is a plain register set here.
  sorvel_hw* hw = Hw(handle);
  hw->phy.type = sorvel_phy_p106;
  Model(kG129).Phy().Poke(0, 17, 0x00F3);
  StartLog(kG129);
  ASSERT_EQ(HwqWritePhyRegister16Ex(handle, 800, 5, 0xA55A), HWQ_SUCCESS);
  const Writes expected = {{31, 0x6020}, {17, 0x00C3}, {17, 0x00C7}, {31, 0x6400},
                           {17, 0x0005}, {18, 0xA55A}, {31, 0x6020}, {17, 0x00F3}};
  EXPECT_EQ(MdioWrites(kG129), expected);
  EXPECT_EQ(hw->phy.addr, 1u);

  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 801, 5, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xA55A) << "register 18 of the window";
  EXPECT_EQ(hwqtest::TimesPrinted("Read PHY Register Page 801, offset 0x00000005 = 0xa55a"), 1);
}

TEST_F(ModulePhyPages, MphyRegistersOfTheG130) {
  HWQ_ADAPTER_HANDLE handle = Open(kG130, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqWriteMphyRegister(handle, 0x40000123, 0x00005678, 0), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG130).MphyRegister(0x0123), 0x5678u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadMphyRegister(handle, 0x40000123, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x5678);

  HWQ_ADAPTER_HANDLE g129 = Open(kG129, kFullOpen);
  ASSERT_NE(g129, nullptr);
  EXPECT_EQ(HwqWriteMphyRegister(g129, 0x1, 0x2, 0), HWQ_NOT_IMPLEMENTED) << "G130 only";
}

TEST_F(ModulePhyPages, MphyAccessFailuresAnswerTheirCodes) {
  HWQ_ADAPTER_HANDLE handle = Open(kG130, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // A busy mPHY (control bit 16) never becomes ready.
  Poke(kG130, 0x24, 0x00010000);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadMphyRegister(handle, 0x40000001, &value), 0xC86A203Cu);
  EXPECT_EQ(HwqWriteMphyRegister(handle, 0x40000001, 1, 0), 0xC86A203Du);
  EXPECT_EQ(hwqtest::TimesPrinted("Could not read mPHY data"), 1);
  EXPECT_EQ(hwqtest::TimesPrinted("Could not write mPHY data"), 1);
}

TEST_F(ModulePhyPages, TheNvmScriptWritesItsMphyRecordsAndSkipsOthers) {
  HWQ_ADAPTER_HANDLE handle = Open(kG130, kFullOpen | kNvmOpen);
  ASSERT_NE(handle, nullptr);
  sim::NvmImageFile& nvm = Model(kG130).Card().Nvm();
  const uint16_t script[] = {
      15,  0,               // length in words, a word the script skips
      9,   0x1234, 0x4000,  // address 0x40001234, line override
      900, 0x5678, 0x9ABC,  // its data
      9,   0xC010, 0x4000,  // address 0x40000010 (bits 14-15 cleared), no override
      7,   0x1111, 0x2222,  // not a data record: skipped without a write
      9,   0x0000, 0x5000,  // the access-enable address also writes the control register
  };
  for (uint16_t i = 0; i < sizeof script / sizeof script[0]; ++i) nvm.Write(0x1C0 + i, script[i]);
  nvm.Write(0x27, 0x1C0);
  Model(kG130).SetMphyRegister(0x0010, 0x0BAD);
  Poke(kG130, 0x24, 0);
  ASSERT_EQ(HwqLoadMphySettingsFromNvm(handle), HWQ_SUCCESS);
  EXPECT_EQ(Model(kG130).MphyRegister(0x1234), 0x9ABC5678u);
  EXPECT_EQ(Model(kG130).MphyRegister(0x0010), 0x0BADu);
  EXPECT_EQ(Peek(kG130, 0x24), 0x50000000u);

  nvm.Write(0x27, 0xFFFF);  // no script
  EXPECT_EQ(HwqLoadMphySettingsFromNvm(handle), HWQ_SUCCESS);
}

}  // namespace
}  // namespace gbmodule
