// Edges of the 10 GbE module on a card, each at the value the hardware documentation gives: the
// NVM module ids it accepts, the PHY addresses, the I2C ports, the register-set size of the
// range checks and the port-number swap of the EEPROM's port flags.
#include <gtest/gtest.h>

#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace tengecard {
namespace {

class CardConstants : public CardTest {};

TEST_F(CardConstants, NvmModuleIdsThreeToFifteenAnd43) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  for (uint32_t module = 0; module <= 64; ++module) {
    const bool valid = (module >= 3 && module <= 15) || module == 43;
    EXPECT_EQ(HwqIsNvmModuleValid(handle, module), valid) << module;
  }
  EXPECT_FALSE(HwqIsNvmModuleValid(handle, 0xFFFFFFFF));
}

TEST_F(CardConstants, PhyAddress31IsTheLastAndI2cPort15IsRefused) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(HwqSetPhyAddress(handle, 31), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetPhyAddress(handle, 32), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetPhyAddress(handle, 0xFFFFFFFF), HWQ_INVALID_PARAMETER);
  uint8_t value = 0;
  EXPECT_EQ(HwqReadI2CEeprom8ByPort(handle, 15, 0, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadI2CEeprom8ByPort(handle, 0xFFFFFFFF, 0, &value), HWQ_INVALID_PARAMETER);
}

TEST_F(CardConstants, RegisterOffsetsEndAt0x20000BelowCode0x30004) {
  for (uint16_t device : {0x10FB, 0x1528}) {
    SCOPED_TRACE(::testing::Message() << std::hex << device);
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    ASSERT_LT(HwqGetMacType(handle), 0x30004u);
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, 0x1FFFC, &value), HWQ_SUCCESS);
    EXPECT_NE(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_SUCCESS);
    EXPECT_NE(HwqWriteMacRegister32(handle, 0x20000, 0), HWQ_SUCCESS);
  }
}

TEST_F(CardConstants, ThePortFlagSwapsTheTwoPorts) {
  // The flag word is word (word 6) + 5 up to code 0x30003; its swap bit is 0x08 on those codes.
  for (uint16_t device : {0x10FB, 0x1528}) {
    SCOPED_TRACE(::testing::Message() << std::hex << device);
    UseCard(device);
    sim::NvmImageFile& nvm = Function().Card().Nvm();
    const uint32_t flags_word = nvm.Read(6) + 5u;
    nvm.Write(flags_word, static_cast<uint16_t>(nvm.Read(flags_word) & ~0x08));
    HWQ_ADAPTER_HANDLE first = OpenOk(kEepromUse, kPort0);
    HWQ_ADAPTER_HANDLE second = OpenOk(kEepromUse, kPort1);
    EXPECT_EQ(HwqGetPortNumber(first), 0);
    EXPECT_EQ(HwqGetPortNumber(second), 1);
    nvm.Write(flags_word, static_cast<uint16_t>(nvm.Read(flags_word) | 0x08));
    EXPECT_EQ(HwqGetPortNumber(first), 1);
    EXPECT_EQ(HwqGetPortNumber(second), 0);
    // Other bits of the word do not swap.
    nvm.Write(flags_word, static_cast<uint16_t>((nvm.Read(flags_word) & ~0x08) | 0x8400));
    EXPECT_EQ(HwqGetPortNumber(first), 0);
    EXPECT_EQ(HwqGetPortNumber(second), 1);
  }
}

}  // namespace
}  // namespace tengecard
