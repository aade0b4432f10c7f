// Life-cycle wrappers: event callbacks, the reset delay, and the record accessors.
#include <gtest/gtest.h>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Opens an adapter for each test with none of its operations filled in, so a test puts in just the
// slots it needs. The reset slot left empty answers HWQ_NOT_IMPLEMENTED.
class AdapterLifecycle : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    adapter_ = Open(Fill::None);
  }
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

// Collects the numbers the callbacks were given, in the order they ran. It is shared by the whole
// process, so a test clears it before counting.
std::vector<int> g_events;
// The context must point to an int that outlives the registration; the test keeps its array on the
// stack for as long as callbacks can run.
void OnEvent(void* context) {
  g_events.push_back(*static_cast<int*>(context));
}
// Routines with fixed answers for the operation slots, so that what the wrappers add (callbacks,
// delays) can be seen apart from real hardware work.
HWQ_STATUS Succeed(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}
HWQ_STATUS Fail(HWQ_ADAPTER_HANDLE) {
  return HWQ_ADAPTER_RESET_FAILED;
}
HWQ_STATUS SucceedUnit(HWQ_ADAPTER_HANDLE, uint8_t) {
  return HWQ_SUCCESS;
}
HWQ_STATUS FailLink(HWQ_ADAPTER_HANDLE, HWQ_LINK_SETTINGS*, HWQ_LINK_STATE*) {
  return HWQ_NO_LINK;
}

TEST_F(AdapterLifecycle, CallbacksRunAfterTheirOperationSucceeded) {
  // Each event gets its own number as context, so the recorded list tells which callback ran and
  // not merely how many.
  int ids[4] = {0, 1, 2, 3};
  for (int event = 0; event < 4; ++event) {
    EXPECT_EQ(HwqRegisterEventCallback(adapter_, OnEvent, event, &ids[event]), HWQ_SUCCESS);
  }
  g_events.clear();
  adapter_->Operations.StartAdapter = Succeed;
  adapter_->Operations.ResetAdapter = Succeed;
  adapter_->Operations.SetTransmitUnit = SucceedUnit;
  adapter_->Operations.SetReceiveUnit = SucceedUnit;
  EXPECT_EQ(HwqStartAdapter(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(HwqResetAdapter(adapter_), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetTransmitUnit(adapter_, 0), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetReceiveUnit(adapter_, 1), HWQ_SUCCESS);
  // The list follows the order of the calls, not of the ids: start is event 1, reset 0, the
  // transmit unit 2 and the receive unit 3.
  EXPECT_EQ(g_events, (std::vector<int>{1, 0, 2, 3}));
  EXPECT_TRUE(Printed("Calling user-registered start event callback.\n"));
  EXPECT_TRUE(Printed("Calling user-registered reset event callback.\n"));

  // A failing reset runs no callback; an unregistered one is gone.
  g_events.clear();
  adapter_->Operations.ResetAdapter = Fail;
  EXPECT_EQ(HwqResetAdapter(adapter_), HWQ_ADAPTER_RESET_FAILED);
  // Event 1 is the start event, so the next start succeeds without adding an entry. The final
  // check thus covers both the failed reset and the removed callback.
  EXPECT_EQ(HwqUnregisterEventCallback(adapter_, 1), HWQ_SUCCESS);
  EXPECT_EQ(HwqStartAdapter(adapter_), HWQ_SUCCESS);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(AdapterLifecycle, EventIdsOutsideZeroToThreeAreRefused) {
  // The values sit on both sides of the range: 4 is the first id above it, and the negative ones
  // show that the id is checked as a signed number.
  for (int32_t event : {4, 5, -1, INT32_MIN}) {
    EXPECT_EQ(HwqRegisterEventCallback(adapter_, OnEvent, event, nullptr), HWQ_INVALID_PARAMETER);
    EXPECT_EQ(HwqUnregisterEventCallback(adapter_, event), HWQ_INVALID_PARAMETER);
  }
  // Event 0 is a valid id, so it is the missing routine that is refused here.
  EXPECT_EQ(HwqRegisterEventCallback(adapter_, nullptr, 0, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(AdapterLifecycle, ResetDelays) {
  // An adapter reset waits the delay whatever the slot answered, even 0 ms.
  EXPECT_EQ(HwqResetAdapter(adapter_), HWQ_NOT_IMPLEMENTED);
  // A wait of 0 ms is still recorded as a wait, so the list holds one entry of 0 and is not empty.
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{0}));
  EXPECT_TRUE(Printed("HwqResetAdapter completed\n"));

  EXPECT_EQ(HwqSetResetDelay(adapter_, 25), HWQ_SUCCESS);
  // Earlier requests are dropped, so that DelaysMs shows only waits made from here on.
  Driver().ClearRequests();
  adapter_->Operations.ResetPhy = Fail;
  EXPECT_EQ(HwqResetPhy(adapter_), HWQ_ADAPTER_RESET_FAILED);
  EXPECT_TRUE(DelaysMs().empty()) << "a failed PHY reset does not wait";
  adapter_->Operations.ResetPhy = Succeed;
  EXPECT_EQ(HwqResetPhy(adapter_), HWQ_SUCCESS);
  // One entry for two PHY resets: the failed one added none, the successful one added the 25 ms
  // set above.
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{25}));

  Driver().ClearRequests();
  adapter_->Operations.ResetLink = FailLink;
  EXPECT_EQ(HwqResetLink(adapter_, nullptr, nullptr), HWQ_NO_LINK);
  EXPECT_EQ(DelaysMs(), (std::vector<uint32_t>{25})) << "a link reset waits after a failure too";
  EXPECT_TRUE(Printed("Delaying 25 milliseconds requested by HwqSetResetDelay\n"));

  // A handle that is not open waits for nothing.
  Driver().ClearRequests();
  // A record on the stack that was never opened. Its delay of 99 would show up in the list if a
  // wrapper read the record before checking the handle.
  HWQ_ADAPTER_STRUCTURE stranger = {};
  stranger.ResetDelay = 99;
  EXPECT_EQ(HwqResetAdapter(&stranger), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwqResetLink(&stranger, nullptr, nullptr), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(DelaysMs().empty());
}

TEST_F(AdapterLifecycle, AccessorsReadTheRecord) {
  uint32_t flags = 0;
  // Written straight into the record, so the accessor is seen to hand the field back unchanged.
  adapter_->InitFlags = 0x20000000;
  EXPECT_EQ(HwqGetInitFlags(adapter_, &flags), HWQ_SUCCESS);
  EXPECT_EQ(flags, 0x20000000u);
  EXPECT_EQ(HwqGetInitFlags(adapter_, nullptr), HWQ_INVALID_PARAMETER);
  HWQ_PCI_IDS ids = {};
  EXPECT_EQ(HwqGetAdapterPciIds(adapter_, &ids), HWQ_SUCCESS);
  EXPECT_EQ(ids.VendorId, kTestVendor);
  EXPECT_EQ(ids.DeviceId, kTestDevice);
  EXPECT_EQ(ids.SubsystemId, 0x0001);
  EXPECT_EQ(ids.RevisionId, 1);
  EXPECT_EQ(HwqGetAdapterPciIds(adapter_, nullptr), HWQ_INVALID_PARAMETER);
  HWQ_DEVICE_LOCATION location = {};
  EXPECT_EQ(HwqGetAdapterLocation(adapter_, &location), HWQ_SUCCESS);
  EXPECT_EQ(location.PciAddress, kTestAddress);
  EXPECT_EQ(location.Marker, HWQ_DEVICE_MARKER);
  EXPECT_EQ(HwqGetAdapterLocation(adapter_, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetMacType(adapter_), 0x50001u);
  EXPECT_NE(HwqGetModuleContext(adapter_), nullptr);
}

TEST_F(AdapterLifecycle, MarkingAnAdapterAvailableAsksTheDriver) {
  EXPECT_EQ(HwqMarkAdapterAvailable(adapter_), HWQ_SUCCESS);
  // The driver's answer alone turns the same call from success into HWQ_ADAPTER_IN_USE.
  SetAdapterInUseAnswer(false);
  EXPECT_EQ(HwqMarkAdapterAvailable(adapter_), HWQ_ADAPTER_IN_USE);
  // Old lines are dropped so that the message checked below must come from the null handle.
  ClearDebugLines();
  EXPECT_EQ(HwqMarkAdapterAvailable(nullptr), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(Printed("Invalid Adapter Handle - Couldnt mark adapter\n"));
}

TEST_F(AdapterLifecycle, DeviceRecordsAndPciIdOverrides) {
  PCI_DEVICE header = TestFunctionHeader();
  EXPECT_TRUE(HwqIsDeviceRecordSupported(&header));
  // Only the revision changes, from 1 to 2, which shows that it takes part in the match.
  header.RevisionId = 2;
  EXPECT_FALSE(HwqIsDeviceRecordSupported(&header)) << "no device with these ids";
  EXPECT_FALSE(HwqIsDeviceRecordSupported(nullptr));

  // A field of all ones means "leave as it is". Here the vendor, subsystem vendor and revision
  // stay, the last at the 2 set above, while the device becomes 0x1502 and the subsystem 0x1234.
  const HWQ_PCI_IDS ids = {0xFFFF, 0x1502, 0xFFFF, 0x1234, 0xFF};
  EXPECT_EQ(HwqOverridePciIds(&header, &ids), HWQ_SUCCESS);
  EXPECT_EQ(header.VendorId, kTestVendor);
  EXPECT_EQ(header.DeviceId, 0x1502);
  EXPECT_EQ(header.SubsystemVendorId, 0x8086);
  EXPECT_EQ(header.SubsystemId, 0x1234);
  EXPECT_EQ(header.RevisionId, 2);
  EXPECT_EQ(HwqOverridePciIds(nullptr, &ids), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqOverridePciIds(&header, nullptr), HWQ_INVALID_PARAMETER);

  for (uint16_t id : {0x1014, 0x1078, 0x1209, 0x2459, 0x245D}) {
    header.DeviceId = id;
    EXPECT_TRUE(HwqIsDeviceIdInFixedList(&header)) << std::hex << id;
  }
  // The neighbour of the listed 0x1014: the list is matched id by id, not as a range.
  header.DeviceId = 0x1015;
  EXPECT_FALSE(HwqIsDeviceIdInFixedList(&header));
  EXPECT_FALSE(HwqIsDeviceIdInFixedList(nullptr));
  EXPECT_FALSE(HwqIsAdapterReserved(adapter_));
}

}  // namespace
