// The open's variants and refusals: I/O-space access, the configuration-space window, blank NVM,
// the direct-programming bit, a newer firmware interface, a silent firmware, and the register
// slots' bounds.
#include <gtest/gtest.h>

#include "../dumra_module.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

TEST_F(CardTest, IoSpaceAccessIsRefusedAndLeavesNothing) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kEepromUse | 0x4, &handle), HWQ_INVALID_PARAMETER);
  if (handle != nullptr) {
    EXPECT_EQ(handle->ModuleContext, nullptr);
    Release(handle);
  }
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

TEST_F(CardTest, ConfigurationSpaceWindowReachesTheRegisters) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | 0x2);
  EXPECT_EQ(handle->RegisterSetAddress, nullptr);
  EXPECT_EQ(handle->CsrViaConfigRegisters.AddressIndex, 38u);
  EXPECT_EQ(handle->CsrViaConfigRegisters.DataIndex, 39u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, ShadowRam()[0x18]);
  uint32_t reg = 0;
  ASSERT_EQ(HwqReadMacRegister32(handle, 0x1C0AB4, &reg), HWQ_SUCCESS);
  EXPECT_EQ(reg, 2u);
}

TEST_F(CardTest, ConfigurationSpaceWindowReadingZeroFailsTheOpen) {
  UseCard(0x1572);
  Function().Registers().Poke(0x1C0AB4, 0);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kEepromUse | 0x2, &handle), HWQ_ADAPTER_INIT_FAILED);
  if (handle != nullptr) Release(handle);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

TEST_F(CardTest, BlankNvmOpensWithoutTheAdminQueue) {
  for (uint16_t device : {0x1572, 0x37D0}) {
    CardOptions options;
    options.blank = true;
    UseCard(device, options);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    EXPECT_EQ(HwqGetFlashMode(handle), 1u) << device;
    for (const auto& command : Function().Commands())
      EXPECT_NE(command.opcode, 0x0001) << "a blank card has no firmware to ask";
    Release(handle);
  }
}

TEST_F(CardTest, DirectProgrammingBitIsRemembered) {
  UseCard(0x1572);
  Function().SetDirectProgramming(true);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_TRUE(DumraContext(handle)->FwDebugMode);
}

// Interface major 2 is refused unless the caller accepts any interface (init flag 0x20).
TEST_F(CardTest, NewerInterfaceMajorIsRefusedUnlessAccepted) {
  UseCard(0x1572);
  Function().SetFirmwareVersion(7, 0, 2, 0);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kEepromUse, &handle), HWQ_AQ_API_VERSION_NOT_SUPPORTED);
  EXPECT_TRUE(hwqtest::Printed("NVM image is newer than expected"));
  EXPECT_EQ(Function().Registers().Peek(0x80240) & 0x80000000u, 0u) << "tools bank left claimed";
  handle = OpenOk(kEepromUse | 0x20);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x18, &value), HWQ_SUCCESS);
}

// Firmware 4.2 reporting interface 1.1 is taken as 1.2.
TEST_F(CardTest, VersionAdjustmentOfInterfaceOneOne) {
  UseCard(0x1572);
  Function().SetFirmwareVersion(4, 2, 1, 1);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(DumraHw(handle)->aq.api_minor, 2);
  Function().SetFirmwareVersion(4, 1, 1, 1);
  Release(handle);
  handle = OpenOk();
  EXPECT_EQ(DumraHw(handle)->aq.api_minor, 1);
}

TEST_F(CardTest, SilentFirmwareFailsTheOpenAfterTenAttempts) {
  UseCard(0x1572);
  Function().SetFirmwareSilent(true);
  HwqSetDebugMask(0x40);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(Open(kEepromUse, &handle), HWQ_AQ_INIT_FAILED);
  HwqSetDebugMask(0);
  EXPECT_EQ(hwqtest::TimesPrinted("AQTX: Writeback timeout."), 10);
  EXPECT_EQ(Function().Registers().Peek(0x80240), 0u);
  if (handle != nullptr) Release(handle);
  EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
}

TEST_F(CardTest, RegisterSlotsStayInsideTheRegisterSet) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x400000, &value), HWQ_INVALID_MAC_REGISTER);
  // The last dword of the set is readable; a dword starting at 0x3FFFFF would run past it.
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x3FFFFC, &value), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x3FFFFF, &value), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 0x3FFFFD, 1), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x1C0480, nullptr), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(HwqReadMacRegister32(handle, 0x9C000, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0u);
}

TEST_F(CardTest, FixedAnswerSlots) {
  UseCard(0x37D0);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  EXPECT_EQ(handle->Operations.GetModuleIndex(handle), 5u);
  EXPECT_EQ(handle->Operations.GetMsixRegisterSetSize(handle), 0x8000u);
  uint8_t hot = 0;
  EXPECT_EQ(handle->Operations.CheckOverheating(handle, &hot), HWQ_RESOURCE_NOT_AVAILABLE);
  uint32_t parameter = 0;
  ASSERT_NE(handle->PrivateOperations, nullptr);
  EXPECT_EQ(handle->PrivateOperations->GetPrivateParameter(&parameter), HWQ_SUCCESS);
  EXPECT_EQ(parameter, 52u);
  // Entries 6 and 14 are reserved and stay empty; the VF entries around them are filled.
  EXPECT_EQ(handle->PrivateOperations->VfSendAdminQCommand, nullptr);
  EXPECT_EQ(handle->PrivateOperations->VfExecuteAdminQCommand, nullptr);
  EXPECT_NE(handle->PrivateOperations->VfShutdownAdminQ, nullptr);
  EXPECT_EQ(handle->PrivateOperations->ReservedVfOperationA(nullptr), HWQ_NOT_IMPLEMENTED);
}

}  // namespace
