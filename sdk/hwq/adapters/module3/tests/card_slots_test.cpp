// The operation slots of an opened T102 (0x10FB) and T104 (0x1528) physical function, slot by
// slot as the family's filler assigns them (positions of the operation table). Slots the filler
// does not assign stay empty.
#include <gtest/gtest.h>

#include "../tarvo_i_flash.h"
#include "../tarvo_i_link.h"
#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// Turns a function pointer of whatever signature into a plain const void*, so that functions with
// unrelated parameter lists fit one column of the table and can be compared with a raw slot. Fn is
// deduced from the argument, so an overloaded name would need a cast to pick one overload first.
// The tests compare addresses only; none of them calls an operation through the pointer.
template <typename Fn>
const void* F(Fn fn) {
  // Casting a function pointer to an object pointer is conditionally supported in C++ and needs a
  // platform where the two have the same size. A static_cast would not compile here.
  return reinterpret_cast<const void*>(fn);
}

// What one slot must hold on both devices. With the two answers side by side a difference between
// the devices shows within a row, and each test reads only its own column.
struct SlotRow {
  // Counted in pointers, not bytes, from the start of the operation table; Slot uses it without a
  // range check.
  uint32_t position;
  const void* t102;
  const void* t104;
};

// Typed, so that an empty slot compares as the same const void* that F and Slot return. A row with
// kEmpty demands a null slot, whereas leaving the row out demands nothing.
const void* const kEmpty = nullptr;

// Builds the expected table anew for each call. It is a selection: a slot without a row, such as
// 8, is not checked. Each row is looked up by its position, so the order of rows has no effect
// (142 stands before 111).
std::vector<SlotRow> Rows() {
  // The columns differ in three ways: a function on the T102 only (84, 226), a function on the
  // T104 only (122, 139, 282), or a different function in the same slot (119 holds
  // HwqMemReadFlash32 on the T102 and its WithSemaphore form on the T104). A change to one
  // device's filler belongs in that device's column alone.
  return {
      {0, F(_HwqTarvoInitializeAdapter), F(_HwqTarvoInitializeAdapter)},
      {1, F(_HwqTarvoReleaseAdapter), F(_HwqTarvoReleaseAdapter)},
      {2, F(HwqTarvoStartAdapter), F(HwqTarvoStartAdapter)},
      {3, F(_HwqTarvoStopAdapter), F(_HwqTarvoStopAdapter)},
      {4, F(_HwqTarvoResetAdapter), F(_HwqTarvoResetAdapter)},
      {5, F(_HwqTarvoResetPhy), F(_HwqTarvoResetPhy)},
      {6, F(_HwqTarvoSetRegisterAccessMode), F(_HwqTarvoSetRegisterAccessMode)},
      {7, F(_HwqTarvoSetLedState), F(_HwqTarvoSetLedState)},
      {13, F(_HwqTarvoGetRegisterSetAddress), F(_HwqTarvoGetRegisterSetAddress)},
      {14, F(_HwqTarvoReadMacRegister32), F(_HwqTarvoReadMacRegister32)},
      {17, F(_HwqTarvoWriteMacRegister32), F(_HwqTarvoWriteMacRegister32)},
      {20, F(_HwqTarvoGetPortIoAddress), F(_HwqTarvoGetPortIoAddress)},
      {21, F(_HwqGenericReadMsixRegister32), F(_HwqGenericReadMsixRegister32)},
      {22, F(_HwqGenericWriteMsixRegister32), F(_HwqGenericWriteMsixRegister32)},
      {23, F(_HwqTarvoGetMsixRegisterSetSize), F(_HwqTarvoGetMsixRegisterSetSize)},
      {24, F(_HwqTarvoGetPhyAddress), F(_HwqTarvoGetPhyAddress)},
      {25, F(_HwqTarvoGetPhyId), F(_HwqTarvoGetPhyId)},
      {26, F(_HwqTarvoReadPhyRegister16), F(_HwqTarvoReadPhyRegister16)},
      {27, F(_HwqTarvoReadPhyRegister16Ex), F(_HwqTarvoReadPhyRegister16Ex)},
      {28, F(_HwqTarvoWritePhyRegister16), F(_HwqTarvoWritePhyRegister16)},
      {29, F(_HwqTarvoWritePhyRegister16Ex), F(_HwqTarvoWritePhyRegister16Ex)},
      {33, F(_HwqTarvoGetPhyFirmwareVersion), F(_HwqTarvoGetPhyFirmwareVersion)},
      {34, F(_HwqTarvoReadI2CEeprom8), F(_HwqTarvoReadI2CEeprom8)},
      {35, F(_HwqTarvoWriteI2CEeprom8), F(_HwqTarvoWriteI2CEeprom8)},
      {36, F(_HwqTarvoReadI2CByte), F(_HwqTarvoReadI2CByte)},
      {37, F(_HwqTarvoReadI2CCombined), F(_HwqTarvoReadI2CCombined)},
      {39, F(_HwqTarvoWriteI2CByte), F(_HwqTarvoWriteI2CByte)},
      {40, F(_HwqTarvoWriteI2CCombined), F(_HwqTarvoWriteI2CCombined)},
      {41, F(_HwqTarvoReadI2CEeprom8ByPort), F(_HwqTarvoReadI2CEeprom8ByPort)},
      {42, F(_HwqTarvoWriteI2CEeprom8ByPort), F(_HwqTarvoWriteI2CEeprom8ByPort)},
      {63, F(_HwqGenericGetTransmitResourceCountOnQueue),
       F(_HwqGenericGetTransmitResourceCountOnQueue)},
      {74, F(HwqTarvoResetLink), F(HwqTarvoResetLink)},
      {75, F(HwqTarvoGetLinkState), F(HwqTarvoGetLinkState)},
      {76, F(_HwqTarvoGetLinkSettings), F(_HwqTarvoGetLinkSettings)},
      {77, F(_HwqTarvoGetFlowControlTimerValue), F(_HwqTarvoGetFlowControlTimerValue)},
      {78, F(_HwqTarvoSetFlowControlTimerValue), F(_HwqTarvoSetFlowControlTimerValue)},
      {79, F(_HwqTarvoGetLinkCapabilities), F(_HwqTarvoGetLinkCapabilities)},
      {80, F(_HwqTarvoIsLinkStatusChanged), F(_HwqTarvoIsLinkStatusChanged)},
      {81, F(_HwqTarvoReadAdapterMacAddress), F(_HwqTarvoReadAdapterMacAddress)},
      {82, F(_HwqTarvoGetEepromSize), F(_HwqTarvoGetEepromSize)},
      {84, F(_HwqTarvoUpdateEepromSizeWord), kEmpty},
      {85, F(_HwqTarvoVerifyEepromSizeWord), kEmpty},
      {87, F(_HwqTarvoReadEeprom16), F(_HwqTarvoReadEeprom16)},
      {88, F(_HwqTarvoReadEepromBuffer16), F(_HwqTarvoReadEepromBuffer16)},
      {89, F(_HwqTarvoWriteEeprom16), F(_HwqTarvoWriteEeprom16)},
      {90, F(_HwqTarvoWriteEepromBuffer16), F(_HwqTarvoWriteEepromBuffer16)},
      {91, F(_HwqTarvoUpdateEepromChecksum), F(_HwqTarvoUpdateEepromChecksum)},
      {92, F(_HwqTarvoVerifyEepromChecksum), F(_HwqTarvoVerifyEepromChecksum)},
      {93, F(_HwqTarvoCalculateEepromSwChecksum), F(_HwqTarvoCalculateEepromSwChecksum)},
      {94, F(_HwqTarvoUpdateManageabilityChecksum), F(_HwqTarvoUpdateManageabilityChecksum)},
      {95, F(_HwqTarvoGetManageabilityChecksumType), F(_HwqTarvoGetManageabilityChecksumType)},
      {96, F(_HwqTarvoWriteEepromImage), F(_HwqTarvoWriteEepromImage)},
      {97, F(HwqTarvoWriteEepromImageKeepConfig), F(HwqTarvoWriteEepromImageKeepConfig)},
      {98, F(_HwqTarvoWriteSharedEepromImage), F(_HwqTarvoWriteSharedEepromImage)},
      {99, F(_HwqTarvoWriteEepromImageToBuffer), F(_HwqTarvoWriteEepromImageToBuffer)},
      {100, F(_HwqTarvoManuallyDetectEeprom), F(_HwqTarvoManuallyDetectEeprom)},
      {102, F(_HwqTarvoReadPartNumber), F(_HwqTarvoReadPartNumber)},
      {103, F(_HwqTarvoReadPartNumberString), F(_HwqTarvoReadPartNumberString)},
      {104, F(_HwqTarvoReadETrackId), F(_HwqTarvoReadETrackId)},
      {105, F(_HwqTarvoWriteETrackId), F(_HwqTarvoWriteETrackId)},
      {108, F(_HwqTarvoGetMappedFlashAddress), F(_HwqTarvoGetMappedFlashAddress)},
      {109, F(_HwqTarvoGetFlashSize), F(_HwqTarvoGetFlashSize)},
      {112, F(_HwqTarvoGetFlashInformation), F(_HwqTarvoGetFlashInformation)},
      {113, kEmpty, kEmpty},  // flash mode: T106 class only
      {142, F(_HwqTarvoGetEepromFlashSize), F(_HwqTarvoGetEepromFlashSize)},
      {111, kEmpty, kEmpty},
      {119, F(HwqMemReadFlash32), F(HwqMemReadFlash32WithSemaphore)},
      {120, F(HwqMemReadFlash16), F(HwqMemReadFlash16WithSemaphore)},
      {121, F(HwqMemReadFlash8), F(HwqMemReadFlash8WithSemaphore)},
      {122, kEmpty, F(HwqMemReadFlashImageWithSemaphore)},
      {126, F(HwqMemWriteFlash32), F(HwqMemWriteFlash32WithSemaphore)},
      {127, F(HwqMemWriteFlash16), F(HwqMemWriteFlash16WithSemaphore)},
      {128, F(HwqMemWriteFlash8), F(HwqMemWriteFlash8WithSemaphore)},
      {129, F(HwqSerialFlashEraseChip), F(_HwqTarvoEraseFlashImage)},  // the T104's own erase
      {130, F(HwqGenericEraseFlashRegion), F(_HwqTarvoEraseFlashRegion)},
      {132, F(HwqGenericWriteFlashImage), F(HwqGenericWriteFlashImage)},
      {134, F(HwqGenericWriteFlashRegion), F(HwqGenericWriteFlashRegion)},
      {137, kEmpty, kEmpty},
      {139, kEmpty, F(_HwqTarvoAcquireFlashOwnership)},  // flash ownership from the T104 on
      {140, kEmpty, F(_HwqTarvoReleaseFlashOwnership)},
      {141, F(HwqGenericVerifyFlash), F(HwqGenericVerifyFlash)},
      {144, F(HwqGenericVerifyNvm), F(HwqGenericVerifyNvm)},
      {145, kEmpty, kEmpty},
      {146, kEmpty, kEmpty},
      {160, F(_HwqTarvoGetPortNumber), F(_HwqTarvoGetPortNumber)},
      {195, F(_HwqTarvoSetPhyAddress), F(_HwqTarvoSetPhyAddress)},
      {204, F(_HwqGenericGetMsixCapability), F(_HwqGenericGetMsixCapability)},
      {205, F(_HwqGenericGetMsiCapability), F(_HwqGenericGetMsiCapability)},
      {207, F(_HwqTarvoInitializeCapabilities), F(_HwqTarvoInitializeCapabilities)},
      {213, F(_HwqTarvoGetMsixVectorMask), F(_HwqTarvoGetMsixVectorMask)},
      {223, F(_HwqTarvoGetModuleIndex), F(_HwqTarvoGetModuleIndex)},
      {161, F(_HwqTarvoGetMediaType), F(_HwqTarvoGetMediaType)},
      {162, F(_HwqTarvoGetSupportedPhysicalLayer), F(_HwqTarvoGetSupportedPhysicalLayer)},
      {163, F(_HwqTarvoGetSfpType), F(_HwqTarvoGetSfpType)},
      {182, F(_HwqTarvoBlinkAdapterLeds), F(_HwqTarvoBlinkAdapterLeds)},
      {226, F(_HwqTarvoSetPhyLoopback), kEmpty},  // the older MACs only
      {243, F(_HwqTarvoGetLinkMode), kEmpty},
      {244, F(_HwqTarvoSetLinkMode), kEmpty},
      {245, F(_HwqTarvoGetSupportedLinkMode), kEmpty},
      {248, F(_HwqTarvoReadMacAddressFromEeprom), F(_HwqTarvoReadMacAddressFromEeprom)},
      {249, F(_HwqTarvoWriteMacAddressToEeprom), F(_HwqTarvoWriteMacAddressToEeprom)},
      {254, F(_HwqTarvoGetNvmVersionString), F(_HwqTarvoGetNvmVersionString)},
      {256, F(_HwqTarvoIsNvmModuleValid), F(_HwqTarvoIsNvmModuleValid)},
      {273, kEmpty, kEmpty},  // memory path
      {282, kEmpty, F(_HwqTarvoCheckOverheating)},
      {286, kEmpty, F(_HwqTarvoGetFirmwareVersion)},
      {287, kEmpty, F(_HwqTarvoGetFirmwareStatus)},
      {288, F(_HwqTarvoIsLinkResetBlocked), F(_HwqTarvoIsLinkResetBlocked)},
      {301, F(_HwqTarvoReadThermalData), F(_HwqTarvoReadThermalData)},
      {302, kEmpty, kEmpty},  // bypass slots: bypass devices only
      {307, kEmpty, kEmpty},
  };
}

// Reads a slot by number instead of by member name, which lets one loop cover the table. The
// position must lie inside the operation table, since nothing here stops a read past its end.
const void* Slot(HWQ_ADAPTER_HANDLE handle, uint32_t position) {
  // Views the Operations member as an array of pointers: with 8-byte pointers, position 14 is read
  // at byte 112. This holds only while the table is made of pointer-sized members without gaps. A
  // member inserted in the middle shifts every later position, and the rows have to be renumbered
  // with it.
  return reinterpret_cast<void* const*>(&handle->Operations)[position];
}

// Checks the T104 column after an open with the default flags, then one entry of the private
// table, which is reached through a pointer of its own and so has no position in Rows.
TEST_F(CardTest, T104SlotsAreFilledPerMacType) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE t104 = OpenOk();
  // EXPECT rather than ASSERT, so one run lists every slot that differs; the streamed position is
  // what identifies the row, as the values are bare addresses.
  for (const SlotRow& row : Rows()) EXPECT_EQ(Slot(t104, row.position), row.t104) << row.position;
  // Must stop the test on failure, because the next line dereferences the pointer.
  ASSERT_NE(t104->PrivateOperations, nullptr);
  // Both sides go through F so that they compare as the same plain pointer type.
  EXPECT_EQ(F(t104->PrivateOperations->GetPrivateParameter), F(_HwqTarvoGetPrivateParameter));
}

// The same rows against the other column. The rows that are empty here but filled on the T104,
// such as 139 and 140, prove that the filler tells the two devices apart.
TEST_F(CardTest, T102SlotsAreFilledPerMacType) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE t102 = OpenOk();
  // The temporary vector lives until the loop ends, so the row reference stays valid.
  for (const SlotRow& row : Rows()) EXPECT_EQ(Slot(t102, row.position), row.t102) << row.position;
}

// Bit 2 puts the I/O-port accessors in slots 14 and 17; bit 1 on a T104 the configuration-space
// window's accessors and its check in slot 273.
TEST_F(CardTest, RegisterPathSlotsFollowTheInitFlags) {
  // The same device as in the T102 test above, where slots 14 and 17 hold the plain register
  // accessors, so a different result here comes from the added flag.
  UseCard(0x10FB);
  // The flag is ORed onto kEepromUse; passing 0x4 alone would drop that use from the open.
  HWQ_ADAPTER_HANDLE io = OpenOk(kEepromUse | 0x4);
  // The read and the write slot are checked as a pair, since a handle with only one of them
  // switched would read and write registers by different paths.
  EXPECT_EQ(Slot(io, 14), F(_HwqTarvoReadMacRegisterIo32));
  EXPECT_EQ(Slot(io, 17), F(_HwqTarvoWriteMacRegisterIo32));
  UseCard(0x1528);
  // From here on only this second handle is examined; the first belongs to the card chosen before.
  HWQ_ADAPTER_HANDLE config = OpenOk(kEepromUse | 0x2);
  EXPECT_EQ(Slot(config, 14), F(_HwqReadCsrViaConfigSpace));
  EXPECT_EQ(Slot(config, 17), F(_HwqWriteCsrViaConfigSpace));
  // Rows expects slot 273 to be empty on both devices after a default open, so a filled slot here
  // is the effect of bit 1.
  EXPECT_EQ(Slot(config, 273), F(_HwqTarvoIsCsrAccessViaConfigSpaceAllowed));
}

}  // namespace
