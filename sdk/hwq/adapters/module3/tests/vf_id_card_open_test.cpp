// A function whose device id is a virtual function's (0x10ED under a T102, 0x1515 under a T104),
// as a guest sees a function handed to it, opened through the library as a physical function:
// the open keeps only init-flag bits 0-7 for its own steps (no flash mapping, no loaded bit, no
// offload defaults) and the reset touches nothing; a physical function with the same flags does
// all of that.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace tengecard {
namespace {

// Transmit/receive use, flash, EEPROM, device enable and the link-reset guard.
constexpr uint32_t kEveryFlag = 0x80000000 | 0x40000000 | 0x20000000 | 0x08000000 | 0x10;
constexpr uint32_t kLoadedBit = 1u << 28;  // CTRL_EXT

class VfIdCardOpen : public CardTest {
 protected:
  uint32_t Peek(uint32_t offset) {
    return static_cast<uint32_t>(Function().Registers().Peek(offset));
  }
};

TEST_F(VfIdCardOpen, AVirtualFunctionIdOpensWithTheLowFlagsOnlyAndNeverResets) {
  for (uint16_t device : {uint16_t{0x10ED}, uint16_t{0x1515}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << device);
    UseCard(device);
    HwqSetDebugMask(0xFFFFFFFF);
    hwqtest::ClearDebugLines();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEveryFlag);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->MacType, 0x30064u);
    EXPECT_EQ(handle->DeviceId, device);
    EXPECT_NE(handle->RegisterSetPhysicalAddress, 0u) << "the register BAR is mapped";
    EXPECT_FALSE(hwqtest::Printed("Mapping the flash")) << "bit 30 dropped";
    EXPECT_EQ(Peek(0x18) & kLoadedBit, 0u) << "bit 31 dropped: no loaded bit";
    EXPECT_EQ(handle->Operations.ResetAdapter, _HwqTarvoSkipResetAdapter);

    // The reset touches no register (the slot asks nothing of the driver either; the library's
    // own reset delay around it is the core's).
    Function().Registers().EnableLog(true);
    Function().Registers().ClearLog();
    const unsigned resets = Function().Resets();
    EXPECT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
    EXPECT_TRUE(Function().Registers().Log().empty());
    EXPECT_EQ(Function().Resets(), resets);
    hwqtest::Driver().ClearRequests();
    EXPECT_EQ(handle->Operations.ResetAdapter(handle), HWQ_SUCCESS);
    EXPECT_TRUE(hwqtest::Driver().Requests().empty());
  }
}

TEST_F(VfIdCardOpen, APhysicalFunctionWithTheSameFlagsUsesThemAll) {
  UseCard(0x10FB);
  HwqSetDebugMask(0xFFFFFFFF);
  hwqtest::ClearDebugLines();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEveryFlag);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->MacType, 0x30002u);
  EXPECT_TRUE(hwqtest::Printed("Mapping the flash"));
  EXPECT_EQ(Peek(0x18) & kLoadedBit, kLoadedBit);
  EXPECT_NE(handle->Operations.ResetAdapter, _HwqTarvoSkipResetAdapter);
}

}  // namespace
}  // namespace tengecard
