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

// The window's status register reading 0 or all ones means no access that way.
TEST_F(CardTest, ConfigurationSpaceWindowReadingZeroOrAllOnesFailsTheOpen) {
  for (uint32_t status : {0x0u, 0xFFFFFFFFu}) {
    UseCard(0x1572);
    Function().Registers().Poke(0x1C0AB4, status);
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(kEepromUse | 0x2, &handle), HWQ_ADAPTER_INIT_FAILED) << std::hex << status;
    if (handle != nullptr) Release(handle);
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  }
}

// Where the flash window lies behind the register BAR: 8 MB when 0xBE484 bits 8:6 are 111b or
// bits 5:4 are 10b, else 4 MB; none at all with bit 3 clear (protected flash).
TEST_F(CardTest, FlashWindowOffsetFollowsTheFlashControlRegister) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint64_t bar = 0;
  (void)HwqGetRegisterSetAddress(handle, &bar);
  ASSERT_NE(bar, 0u);
  struct WindowCase {
    uint32_t control;
    uint64_t offset;  // 0: no window
  };
  const WindowCase cases[] = {
      {0x8 | 7u << 6, 0x800000}, {0x8 | 6u << 6 | 1u << 4, 0x400000},
      {0x8 | 2u << 4, 0x800000}, {0x8 | 3u << 4, 0x400000},
      {0x8, 0x400000},           {7u << 6, 0},
  };
  for (const WindowCase& c : cases) {
    Function().Registers().Poke(0xBE484, c.control);
    _HwqDumraStoreFlashAddress(handle);
    EXPECT_EQ(handle->FlashInfo.PhysicalAddress, c.offset == 0 ? 0 : bar + c.offset)
        << std::hex << c.control;
  }
}

// A reset is global (trigger 2) only on a blank NVM whose admin queue never started; otherwise
// it is the PF's own (no trigger).
TEST_F(CardTest, ResetIsGlobalOnlyOnABlankNvmWithoutAnAdminQueueEver) {
  struct ResetCase {
    bool blank;
    bool started_once;
    uint32_t trigger;
  };
  for (const ResetCase& c : {ResetCase{true, false, 2}, ResetCase{true, true, 0},
                             ResetCase{false, false, 0}, ResetCase{false, true, 0}}) {
    CardOptions options;
    options.blank = c.blank;
    UseCard(0x1572, options);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    DumraContext(handle)->AqStartedOnce = c.started_once;
    Function().Registers().Poke(0xB8190, 0);
    (void)HwqResetAdapter(handle);
    EXPECT_EQ(Function().Registers().Peek(0xB8190), c.trigger)
        << c.blank << " " << c.started_once;
    Release(handle);
  }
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
