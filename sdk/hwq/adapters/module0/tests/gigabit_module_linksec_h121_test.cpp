// LinkSec set-up on the H121 behind the gigabit server model: the transmit control's H121 bit,
// and on device 0xF0FC the extended control bit it clears and the fixed receive address it
// programs before the station address is read again.
#include <cstring>

#include "../belmu_linksec.h"
#include "gigabit_module_rig.h"

namespace gbmodule {
namespace {

// Two H121 functions: the device that gets the fixed receive address, and another of the group.
constexpr Card kH121Fixed = {21, 0xF0FC, "copper", "yes"};
constexpr Card kH121 = {22, 0x10DE, "copper", "yes"};

constexpr uint32_t kCtrlExt = 0x18, kRal0 = 0x5400, kRah0 = 0x5404;
constexpr uint32_t kH121TxControl = 0xB004, kH121TxAddressLow = 0xB008, kH121TxAddressHigh = 0xB00C;
constexpr uint32_t kH121TxSelect = 0xB010, kH121RxControl = 0xB304, kH121RxOption = 0xB310;
constexpr uint32_t kH121RxAddressLow = 0xB3D0, kH121RxChannel = 0xB3E0;

class ModuleLinkSecH121 : public ModuleTest {
 protected:
  void SetUp() override {
    hwqtest::ResetPlatform();
    simtest::MachineDescription d = Description();
    DescribeFunction(d, kH121Fixed, 0).Set("mac_address", "02-00-4F-B4-12-34");
    DescribeFunction(d, kH121, 0).Set("mac_address", "02-00-4F-B4-56-78");
    hwqtest::UseMachine(d);
    hwqtest::SetDirectAccessMode(false);  // the model's pokes are seen at once
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  static uint32_t Reg(const Card& card, uint32_t offset) {
    return static_cast<uint32_t>(Model(card).Registers().Peek(offset));
  }
};

TEST_F(ModuleLinkSecH121, DefaultsProgramTheH121ImageAndTheFixedDeviceItsReceiveAddress) {
  struct Case {
    Card card;
    bool fixed;
    uint32_t low, high;  // the port's address as RAL0/RAH0 hold it before the set-up
  };
  const Case cases[] = {{kH121Fixed, true, 0xB44F0002, 0x3412}, {kH121, false, 0xB44F0002, 0x7856}};
  for (const Case& c : cases) {
    HWQ_ADAPTER_HANDLE handle = Open(c.card, 0);
    ASSERT_NE(handle, nullptr) << std::hex << c.card.id;
    ASSERT_EQ(BelmuId(handle), 52u) << "the H121's library MAC id";
    ASSERT_EQ(Reg(c.card, kRal0), c.low);
    Model(c.card).Registers().SetBits(kCtrlExt, 0x1000 | 0x40);
    hwqtest::ClearDebugLines();
    HwqSetDebugMask(0x18);
    ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 1, 1), HWQ_SUCCESS);

    // Field 2, flag bit 5, the H121's bit 7, the high field 0xFFFFFF in bits 8-31.
    EXPECT_EQ(Reg(c.card, kH121TxControl), 0xFFFFFFA2u) << std::hex << c.card.id;
    EXPECT_TRUE(hwqtest::Printed("Regvalue ffffffa2"));
    EXPECT_EQ(Reg(c.card, kCtrlExt) & 0x1040, c.fixed ? 0x40u : 0x1040u)
        << "bit 12 cleared on device 0xF0FC alone";
    if (c.fixed) {
      // Receive address 0 = 00-01-02-03-04-05 (address valid), and the transmit side takes the
      // address read afresh; the receive side keeps the defaults' station address.
      EXPECT_EQ(Reg(c.card, kRal0), 0x03020100u);
      EXPECT_EQ(Reg(c.card, kRah0) & 0x8000FFFFu, 0x80000504u);
      EXPECT_EQ(Reg(c.card, kH121TxAddressLow), 0x03020100u);
      EXPECT_EQ(Reg(c.card, kH121TxAddressHigh), 0x0504u);
    } else {
      EXPECT_EQ(Reg(c.card, kRal0), c.low);
      EXPECT_EQ(Reg(c.card, kH121TxAddressLow), c.low);
      EXPECT_EQ(Reg(c.card, kH121TxAddressHigh), c.high);
    }
    EXPECT_EQ(Reg(c.card, kH121RxAddressLow), c.low);
    EXPECT_EQ(Reg(c.card, kH121RxChannel), c.high);
    EXPECT_EQ(Reg(c.card, kH121TxSelect), 0x08u);
    EXPECT_EQ(Reg(c.card, kH121RxControl), 0xB8u);
    EXPECT_EQ(Reg(c.card, kH121RxOption), 4u);
    Release(handle);
  }
}

TEST_F(ModuleLinkSecH121, SkipOrSwitchOffLeaveTheFixedDeviceAlone) {
  HWQ_ADAPTER_HANDLE handle = Open(kH121Fixed, 0);
  ASSERT_NE(handle, nullptr);
  _HwqBelmuSetDefaultLinkSecSettings(handle);
  const uint32_t low = Reg(kH121Fixed, kRal0);
  Model(kH121Fixed).Registers().SetBits(kCtrlExt, 0x1000);
  // Switch-off: transmit bits 0-1 and receive bits 2-3 only; no receive address, no CTRL_EXT.
  Model(kH121Fixed).Registers().Poke(kH121TxControl, 0xA3);
  Model(kH121Fixed).Registers().Poke(kH121RxControl, 0xBC);
  ASSERT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kH121Fixed, kH121TxControl), 0xA0u);
  EXPECT_EQ(Reg(kH121Fixed, kH121RxControl), 0xB0u);
  EXPECT_EQ(Reg(kH121Fixed, kRal0), low);
  EXPECT_EQ(Reg(kH121Fixed, kCtrlExt) & 0x1000, 0x1000u);

  // The skip byte (offset 79 of the LinkSec fields, which start at byte 32 of the settings).
  HWQ_PACKET_OFFLOAD_SETTINGS s = {};
  ASSERT_EQ(HwqGetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  s.Bytes[32 + 79] = 1;
  ASSERT_EQ(HwqSetPacketOffloadSettings(handle, &s), HWQ_SUCCESS);
  EXPECT_EQ(_HwqBelmuSetupLinkSec(handle, 0, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kH121Fixed, kRal0), low);
  EXPECT_EQ(Reg(kH121Fixed, kCtrlExt) & 0x1000, 0x1000u);
  EXPECT_EQ(Reg(kH121Fixed, kH121TxControl), 0xA0u);
}

}  // namespace
}  // namespace gbmodule
