// The operation slots an open fills: exactly the 104 slots the adapter operation table gives this
// family, whatever the init flags, and the private table's parameter entry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "switch_card_rig.h"

namespace switchcard {
namespace {

// The slots of the switch host-interface family, as the operation table lists them.
const std::set<std::string> kSwitchSlots = {"InitializeAdapter",
                                            "ReleaseAdapter",
                                            "StartAdapter",
                                            "StopAdapter",
                                            "ResetAdapter",
                                            "ResetPhy",
                                            "GetRegisterSetAddress",
                                            "ReadMacRegister32",
                                            "WriteMacRegister32",
                                            "ReadMsixRegister32",
                                            "WriteMsixRegister32",
                                            "GetMsixRegisterSetSize",
                                            "GetPhyId",
                                            "AllocateTransmitResources",
                                            "AllocateReceiveResources",
                                            "FreeTransmitResources",
                                            "FreeReceiveResources",
                                            "DisableRxQueue",
                                            "SetTransmitUnit",
                                            "SetReceiveUnit",
                                            "SetInterrupts",
                                            "TransmitDataOnQueue",
                                            "TransmitDataOnQueueAndConfirm",
                                            "TransmitDataAndDescriptorOnQueueAndConfirm",
                                            "TransmitDescriptorOnQueue",
                                            "ReceiveDataOnQueue",
                                            "ReceiveDataAndDescriptorOnQueue",
                                            "GetTransmitResourceCountOnQueue",
                                            "GetReceiveResourceCountOnQueue",
                                            "TransmitDataAndDescriptorOnQueue",
                                            "GetTxMode",
                                            "SetTxMode",
                                            "SetRxDescriptorType",
                                            "GetRxDescriptorType",
                                            "SetResourceCountMethod",
                                            "GetSupportedResourceCountMethods",
                                            "ResetLink",
                                            "GetLinkState",
                                            "GetLinkSettings",
                                            "GetLinkCapabilities",
                                            "IsLinkStatusChanged",
                                            "ReadAdapterMacAddress",
                                            "ReadETrackId",
                                            "WriteETrackId",
                                            "GetFlashSize",
                                            "GetFlashId",
                                            "GetFlashInformation",
                                            "ReadFlash32",
                                            "ReadFlash16",
                                            "ReadFlash8",
                                            "ReadFlashImage",
                                            "FlashWriteEnable",
                                            "FlashWriteDisable",
                                            "WriteFlash32",
                                            "WriteFlash16",
                                            "WriteFlash8",
                                            "EraseFlashImage",
                                            "EraseFlashRegion",
                                            "WriteFlashImage",
                                            "WriteFlashRegion",
                                            "AcquireFlashOwnership",
                                            "ReleaseFlashOwnership",
                                            "VerifyFlash",
                                            "GetAdapterStatistics",
                                            "ClearAdapterStatistics",
                                            "UpdateAdapterStatistics",
                                            "GetHwStatFailures",
                                            "GetMediaType",
                                            "GetCurrentRxQueueResources",
                                            "GetRxQueueResources",
                                            "GetCurrentTxQueueResources",
                                            "GetTxQueueResources",
                                            "SetCurrentTxQueue",
                                            "SetCurrentRxQueue",
                                            "GetCurrentTxQueue",
                                            "GetCurrentRxQueue",
                                            "GetTxQueueCount",
                                            "GetRxQueueCount",
                                            "IsQueueEnabled",
                                            "GetTxDescriptorCount",
                                            "GetRxDescriptorCount",
                                            "LoadPackets",
                                            "TransmitPackets",
                                            "InstallAdapterOperations",
                                            "GetMaximumFrameSize",
                                            "GetMsixCapability",
                                            "InitializeCapabilities",
                                            "SetupOffloads",
                                            "IsVlanEnabled",
                                            "SetupVlanFiltering",
                                            "GetMsixVectorMask",
                                            "GetSecurityOffloadCapability",
                                            "GetModuleIndex",
                                            "SetStoreBadPacket",
                                            "StoreAdapterSettings",
                                            "GetTransmitDescriptorCountOnQueue",
                                            "SetPromiscuousMode",
                                            "SetReceiveAddressByIndex",
                                            "GetRssHwSpecs",
                                            "GetRssRedirectionEntry",
                                            "GetLinkMode",
                                            "SetLinkMode",
                                            "GetSupportedLinkMode",
                                            "GetNvmVersionString"};

// Returns the names of the table's non-null entries. It walks the shared slot list instead of a
// list of its own, so a slot added there is looked at here without further work, and the
// comparison with the expected set can print the names that differ.
std::set<std::string> FilledSlots(const AdapterOperationTable& table) {
  std::set<std::string> filled;
// Expanded once for each slot in the list, using only its name: for ResetPhy it becomes a null
// test of table.ResetPhy and an insert of the string "ResetPhy". Position, result and parameters
// are taken because the list passes them, and are ignored.
#define SWITCH_FILLED(position, name, result, parameters) \
  if (table.name != nullptr) filled.insert(#name);
  HWQ_ADAPTER_OPERATION_SLOTS(SWITCH_FILLED)
#undef SWITCH_FILLED
  return filled;
}

using CardSlotsTest = SwitchCardTest;

// Compares whole sets, so a slot filled by mistake fails the test just as a slot left empty does.
// Adding or removing an operation for this family means changing both the expected names and the
// count.
TEST_F(CardSlotsTest, TheFillIsTheFamilysColumn) {
  // A set drops duplicates silently, so a name entered twice in place of another would show up
  // here as a smaller size, before any adapter is opened.
  ASSERT_EQ(kSwitchSlots.size(), 104u);
  // From no flags at all to full initialisation with flash: the flags may change what an open does
  // to the card, but not which operations it installs.
  for (uint32_t flags : {0u, 0x20000000u, kFull | kFlash}) {
    HWQ_ADAPTER_HANDLE pf = OpenOk(flags, kPf);
    EXPECT_EQ(FilledSlots(pf->Operations), kSwitchSlots) << std::hex << flags;
    // Released inside the loop, so each set of flags gets a fresh open and a table filled anew.
    Release(pf);
  }
  // The VF is held to the same set as the PF; where the two differ, the difference lies inside the
  // operations and not in which slots are filled.
  HWQ_ADAPTER_HANDLE vf = OpenOk(0, kVf);
  EXPECT_EQ(FilledSlots(vf->Operations), kSwitchSlots);
  // Starts at 0, so the 84 expected below can only have come from the call.
  uint32_t parameter = 0;
  EXPECT_EQ(_HwqGetPrivateParameter(vf, &parameter), HWQ_SUCCESS);
  EXPECT_EQ(parameter, 84u);
}

// A filled slot does not promise a working operation. ResetPhy and SetInterrupts are both in the
// expected set, yet answer that they are not implemented; callers have to look at the status, not
// only at the pointer.
TEST_F(CardSlotsTest, EmptyOperationsAndFixedAnswers) {
  HWQ_ADAPTER_HANDLE pf = OpenOk(kFull);
  EXPECT_EQ(HwqResetPhy(pf), HWQ_NOT_IMPLEMENTED);
  // The empty operation also leaves a debug line, which shows that the family's own function was
  // reached and that the status did not come from a layer above it.
  EXPECT_TRUE(hwqtest::Printed("Entering =EMPTY= _HwqPelstResetPhy"));
  EXPECT_EQ(HwqSetInterrupts(pf, 1), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(HwqGetMsixRegisterSetSize(pf), 8192u);
  // Mode 2 is the mode reported and the one accepted below; asking for mode 1 is an invalid
  // parameter.
  EXPECT_EQ(HwqGetLinkMode(pf), 2u);
  // Called through the table, so the status is the family's own answer; the next call goes through
  // the public function.
  EXPECT_EQ(pf->Operations.SetLinkMode(pf, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetLinkMode(pf, 2), HWQ_SUCCESS);
  uint32_t first = 0, second = 0;
  // Two results come back through the pointers; both start at 0, so a call that wrote just one of
  // them would fail.
  EXPECT_EQ(HwqGetRssHwSpecs(pf, &first, &second), HWQ_SUCCESS);
  EXPECT_EQ(first, 128u);
  EXPECT_EQ(second, 128u);
  EXPECT_EQ(HwqGetMediaType(pf), 0u);
  // Starts at 1, a value the call has to overwrite. The mapped address is the return value and the
  // physical address comes back through the pointer; both must match what the handle holds.
  uint64_t physical = 1;
  EXPECT_EQ(HwqGetRegisterSetAddress(pf, &physical), pf->RegisterSetAddress);
  EXPECT_EQ(physical, pf->RegisterSetPhysicalAddress);
  // Both requests can be held against the capability word 0x010020DD that a fully initialised PF
  // reports: 0x4 is one of the bits in its low byte 0xDD, while 0x10000 is bit 16, which is clear
  // there.
  EXPECT_EQ(HwqSetupOffloads(pf, 0x4), HWQ_SUCCESS) << "a plain offload needs no programming";
  EXPECT_EQ(HwqSetupOffloads(pf, 0x10000), HWQ_INVALID_PARAMETER) << "not supported";
}

// Storing settings compares them with the record already in the handle and leaves the outcome in
// byte 29 of the stored copy: 0 when no field that counts has changed, 1 when one has. Some fields
// are left out of the comparison on purpose, and the first store changes only those.
TEST_F(CardSlotsTest, SettingsRecordChangeCheck) {
  HWQ_ADAPTER_HANDLE pf = OpenOk();
  HWQ_DATA_PATH_SETTINGS settings = {};
  settings.Bytes[0] = 0x10;   // offload request flags: left out of the check
  settings.Bytes[24] = 0x40;  // the field after the segment size: left out too
  ASSERT_EQ(HwqStoreAdapterSettings(pf, &settings), HWQ_SUCCESS);
  // Read from the handle's record and not from the caller's, whose byte 29 stays 0 throughout; the
  // 1 expected after the second store is therefore set by the library.
  EXPECT_EQ(pf->DataPathSettings.Bytes[29], 0) << "nothing that counts changed";
  // Bytes 0 and 24 keep their values from the first store, so byte 2, going from 0 to 14, is the
  // only difference the second store can find.
  settings.Bytes[2] = 14;  // a header length
  ASSERT_EQ(HwqStoreAdapterSettings(pf, &settings), HWQ_SUCCESS);
  EXPECT_EQ(pf->DataPathSettings.Bytes[29], 1);
}

}  // namespace
}  // namespace switchcard
