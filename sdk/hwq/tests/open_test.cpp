// Adapter open and close through the module registry: the answers of the open, the handle
// that a failed open still hands out, the 129th open, the operating-system attachment and its
// undoing, and a release that frees everything.
#include <algorithm>
#include <cstring>

#include "hwq_test_support.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/windevice_i.h"

namespace {

using namespace hwqtest;

// A marker that is compared but never dereferenced. Unlike null, it tells a handle variable that
// was left alone from one that was overwritten with null.
HWQ_ADAPTER_HANDLE const kUntouched = reinterpret_cast<HWQ_ADAPTER_HANDLE>(0x5A5A);

// Before any module: as the library is built, every slot supports nothing.
class OpenAsBuilt : public PlatformTest {
 protected:
  // The device itself is present with proper ids, so a failed open in these tests is not caused by
  // a missing device.
  void SetUp() override {
    PlatformTest::SetUp();
    AddFunction(kTestAddress, kTestVendor, kTestDevice, 0x8086, 0x0001, 1);
  }
};

TEST_F(OpenAsBuilt, NoModuleSupportsTheDevice) {
  HWQ_ADAPTER_HANDLE handle = kUntouched;
  EXPECT_EQ(HwqInitializeAdapter(Location(kTestAddress), nullptr, &handle, 0),
            HWQ_WRONG_MODULE_FOR_DEVICE);
  EXPECT_EQ(handle, kUntouched) << "no record, no handle";
  EXPECT_TRUE(
      Printed("Returning Early. Device is not supported; returns HWQ_WRONG_MODULE_FOR_DEVICE\n"));
  // Statuses are printed in hexadecimal without a prefix, so this text is tied to the numeric
  // value of HWQ_WRONG_MODULE_FOR_DEVICE.
  EXPECT_TRUE(Printed("HwqInitializeAdapter returning c86a201f\n"));
  EXPECT_EQ(OutstandingAllocations(), 0);
  EXPECT_EQ(Driver().LiveContexts(), 0u) << "the operating system was not asked";
}

TEST_F(OpenAsBuilt, ANullHandlePointerPrintsOnlyEntryAndExit) {
  // Drops whatever the set-up printed, since the line count below has to be exact.
  ClearDebugLines();
  EXPECT_EQ(HwqInitializeAdapter(Location(kTestAddress), nullptr, nullptr, 0),
            HWQ_INVALID_PARAMETER);
  const std::string output = DebugOutput();
  // Three lines in all: the entry, the early return and the exit with its status. Another debug
  // line printed before the null check would break this count.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
  EXPECT_TRUE(Printed("Entering HwqInitializeAdapter\n"));
  EXPECT_TRUE(Printed("Returning early, parameter invalid\n"));
  EXPECT_TRUE(Printed("HwqInitializeAdapter returning 1\n"));
}

// ---- With the test family in module slot 5 --------------------------------------------------
class Open : public CoreTest {
 protected:
  // Releases whatever a test left open before the base fixture is taken down, then checks that no
  // device context remains. The result of the release is ignored here; tests that care about it
  // call Release.
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    CoreTest::TearDown();
    EXPECT_EQ(Driver().LiveContexts(), 0u) << "a device context was left behind";
  }
  // Opens an adapter and remembers its handle. The status does not decide this, because a failed
  // open can still hand out a valid handle that needs releasing; null and the marker are skipped
  // since they stand for no adapter.
  HWQ_STATUS OpenWith(const HWQ_DEVICE_LOCATION& location, void* device, uint32_t flags,
                      HWQ_ADAPTER_HANDLE* handle) {
    HWQ_STATUS status = HwqInitializeAdapter(location, device, handle, flags);
    if (*handle != nullptr && *handle != kUntouched) handles_.push_back(*handle);
    return status;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    // Forgets the handle so that TearDown does not release it a second time.
    std::erase(handles_, handle);
  }
  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

TEST_F(Open, AnOpenedAdapterIsFilledByItsFamilyAndAttachedToTheSystem) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  // A null device makes the library read the record from the location, which is why the vendor,
  // device and subsystem ids checked below are those of the device at kTestAddress.
  ASSERT_EQ(OpenWith(Location(kTestAddress), nullptr, 0x20000000, &handle), HWQ_SUCCESS);
  ASSERT_TRUE(HwqIsHandleValid(handle, __FILE__, __LINE__));
  // The module slot sits in the upper 16 bits and the family's own type in the lower ones: slot 5
  // with type 1 gives 0x50001.
  EXPECT_EQ(handle->MacType, HWQ_MAC_TYPE{kTestSlot} << 16 | 1);
  EXPECT_EQ(handle->InitFlags, 0x20000000u);
  EXPECT_EQ(handle->VendorId, kTestVendor);
  EXPECT_EQ(handle->DeviceId, kTestDevice);
  EXPECT_EQ(handle->SubsystemVendorId, 0x8086);
  EXPECT_EQ(handle->SubsystemId, 0x0001);
  EXPECT_EQ(handle->RevisionId, 1);
  // The open's preset link settings, which the test family keeps.
  const HWQ_LINK_SETTINGS& link = handle->LinkSettings;
  EXPECT_EQ(link.Size, 28u);
  EXPECT_EQ(link.AutoNegEnabled, 0);
  EXPECT_EQ(link.AutoNegAdvertisedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(link.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(link.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(link.LoopbackMode, 0xFFFFu);
  EXPECT_EQ(link.PhyOption, 0);
  EXPECT_EQ(handle->ResetDelay, 0u);
  EXPECT_EQ(handle->DriverlessModeWord, -1);
  EXPECT_EQ(handle->TransmitBufferPool.Lock.Initialized, 1u);
  ASSERT_NE(handle->OsDeviceContext, nullptr);
  EXPECT_EQ(Driver().LiveContexts(), 1u);
  EXPECT_TRUE(Printed("InitFlags: 0x20000000\n"));
  EXPECT_TRUE(Printed("DeviceInfo was NULL - read device from location.\n"));
  EXPECT_TRUE(Printed("HwqInitializeAdapter returning 0\n"));

  Release(handle);
  EXPECT_FALSE(HwqIsHandleValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(Driver().LiveContexts(), 0u);
  EXPECT_TRUE(Printed("Starting _HwqReleaseAdapterOs\n"));
  EXPECT_TRUE(Printed("Free device context and OsDeviceDetails structures\n"));
  // Releasing the same handle again is answered with an error and frees nothing twice, so the
  // allocation count after it is still exactly zero.
  EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(OutstandingAllocations(), 0) << "release frees everything";
}

// The device argument is an untyped pointer, so the library has to tell a PCI_DEVICE from an
// HWQ_DEVICE by what it points to. The first is recognised but its ids are ignored; the second is
// used as the record.
TEST_F(Open, TheDeviceRecordComesFromTheLocationUnlessAHwqDeviceIsGiven) {
  HWQ_ADAPTER_HANDLE fromNull = nullptr, fromHeader = nullptr, fromRecord = nullptr;
  ASSERT_EQ(OpenWith(Location(kTestAddress), nullptr, 0, &fromNull), HWQ_SUCCESS);
  PCI_DEVICE header = {};
  header.VendorId = 0x1678;  // not used: the record comes from the location
  header.SubsystemId = 0x9999;
  ASSERT_EQ(OpenWith(Location(kTestAddress), &header, 0, &fromHeader), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("PCI_DEVICE detected\n"));
  EXPECT_EQ(fromHeader->VendorId, fromNull->VendorId);
  EXPECT_EQ(fromHeader->SubsystemId, fromNull->SubsystemId);

  HWQ_DEVICE record = {};
  ASSERT_EQ(HwqGetDeviceInformation(Location(kTestAddress), &record), HWQ_SUCCESS);
  // Gives the record an id that the device at this location does not have, so finding 0x4242 in
  // the adapter proves that the caller's record was used instead of a fresh read.
  record.SubsystemId = 0x4242;
  ASSERT_EQ(OpenWith(Location(kTestAddress), &record, 0, &fromRecord), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("HWQ_DEVICE detected\n"));
  EXPECT_EQ(fromRecord->SubsystemId, 0x4242);
}

TEST_F(Open, APartialLocationIsCompletedFromThePresentDevices) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  // The second argument leaves the location incomplete. The open fills in the rest, and the
  // adapter keeps the completed location, not the caller's partial one.
  ASSERT_EQ(OpenWith(Location(kTestAddress, false), nullptr, 0, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(HwqIsDeviceLocationComplete(&handle->Location));
  HWQ_ADAPTER_HANDLE none = kUntouched;
  EXPECT_EQ(OpenWith(Location(HwqMakePciAddress(0, 9, 9, 0), false), nullptr, 0, &none),
            HWQ_WRONG_MODULE_FOR_DEVICE)
      << "a location that matches no present device";
  EXPECT_EQ(none, kUntouched);
}

TEST_F(Open, AVirtualFunctionIsNeverTakenOverFromTheNicDriver) {
  ScopedTestModule gigabit(0);  // the slot whose virtual functions the test family serves
  HWQ_ADAPTER_HANDLE handle = nullptr;
  const HWQ_DEVICE_LOCATION vf = VirtualFunctionLocation(kTestAddress, 0);
  ASSERT_EQ(OpenWith(vf, nullptr, 0x10000000, &handle), HWQ_SUCCESS);
  uint32_t flags = 0;
  EXPECT_EQ(HwqGetInitFlags(handle, &flags), HWQ_SUCCESS);
  EXPECT_EQ(flags, 0x10000000u) << "the record keeps the caller's flags";
  // Both request counts must be zero: the driver was neither asked whether the function is in use
  // nor told to mark it, even though the record keeps the flags as passed.
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_MARK_IN_USE), 0u);
  EXPECT_EQ(Driver().Count(IOCTL_HWQ_DRIVER_REQUEST, HWQ_DRIVER_IS_IN_USE), 0u);
}

// The same device is opened again and again, which is allowed: each open takes its own record slot
// and its own device context. The limit is on slots, not on devices.
TEST_F(Open, TheOneHundredTwentyNinthOpenFindsNoSlot) {
  for (int i = 0; i < 128; ++i) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(OpenWith(Location(kTestAddress), nullptr, 0, &handle), HWQ_SUCCESS) << i;
  }
  HWQ_ADAPTER_HANDLE handle = kUntouched;
  EXPECT_EQ(OpenWith(Location(kTestAddress), nullptr, 0, &handle), HWQ_NO_SLOT_AVAILABLE);
  EXPECT_EQ(handle, kUntouched) << "the caller's handle variable is left alone";
  EXPECT_TRUE(
      Printed("Internal memory structures full, returning early code HWQ_NO_SLOT_AVAILABLE\n"));
  // The refused open has left no device context behind, so the count is still that of the 128
  // successful ones.
  EXPECT_EQ(Driver().LiveContexts(), 128u);
  // One released: the next open gets its slot.
  Release(handles_[60]);
  EXPECT_EQ(OpenWith(Location(kTestAddress), nullptr, 0, &handle), HWQ_SUCCESS);
}

TEST_F(Open, AFailedAllocationHandsOutNothing) {
  // Whichever allocation fails before the record exists, the caller gets no handle.
  bool slotFailed = false;
  // Lets one more allocation succeed on each round, moving the failure step by step through the
  // open until it hits the record's own allocation. The bound of 64 keeps the loop finite should
  // that never happen.
  for (int failAfter = 0; failAfter < 64 && !slotFailed; ++failAfter) {
    FailAllocationsAfter(failAfter);
    HWQ_ADAPTER_HANDLE handle = kUntouched;
    HWQ_STATUS status = OpenWith(Location(kTestAddress), nullptr, 0, &handle);
    // Back to normal allocation before the result is examined, so that the forced failure covers
    // the open alone.
    FailAllocationsAfter(-1);
    if (status == HWQ_SUCCESS) continue;
    slotFailed = status == HWQ_RESOURCE_ALLOCATION_FAILED;
    // These two statuses mean that no record was made, so the marker must still be in place. Other
    // failures may hand out a handle, which OpenWith has already stored for release.
    if (status == HWQ_RESOURCE_ALLOCATION_FAILED || status == HWQ_WRONG_MODULE_FOR_DEVICE) {
      EXPECT_EQ(handle, kUntouched) << failAfter;
    }
  }
  EXPECT_TRUE(slotFailed) << "the record's allocation was reached";
  // Iterates over a copy because Release erases from handles_, which would invalidate the
  // iterators of a loop over the member itself.
  for (HWQ_ADAPTER_HANDLE handle : std::vector<HWQ_ADAPTER_HANDLE>(handles_)) Release(handle);
  EXPECT_EQ(OutstandingAllocations(), 0);
}

// A family open that gets as far as writing into the record and then fails. The record already
// exists when it is called, which is why the caller ends up with a usable handle.
HWQ_STATUS FailingFamilyOpen(HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE* handle,
                             uint32_t) {
  (*handle)->MacType = 0x50001;
  return HWQ_ADAPTER_INIT_FAILED;
}

TEST_F(Open, AFailedFamilyOpenLeavesAValidHandleThatReleasesCleanly) {
  // Copies the working entry points and swaps a single one, so the device is still recognised and
  // the open gets as far as the family's part.
  ModuleEntryPoints failing = *TestModuleEntryPoints(kTestSlot);
  failing.ModuleInitializeAdapter = FailingFamilyOpen;
  const ModuleEntryPoints* previous = _HwqReplaceModuleEntryPoints(kTestSlot, &failing);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(OpenWith(Location(kTestAddress), nullptr, HWQ_INIT_TAKE_OVER, &handle),
            HWQ_ADAPTER_INIT_FAILED);
  // Put back before the first ASSERT, which would leave the function early. The registry was given
  // a pointer to a local variable, and that must not stay registered after the test returns.
  _HwqReplaceModuleEntryPoints(kTestSlot, previous);
  ASSERT_TRUE(HwqIsHandleValid(handle, __FILE__, __LINE__));
  EXPECT_EQ(handle->OsDeviceContext, nullptr) << "the operating system's attachment is undone";
  EXPECT_EQ(Driver().LiveContexts(), 0u);
  EXPECT_FALSE(Driver().MarkedInUse(kTestAddress)) << "and its in-use mark";
  EXPECT_EQ(handle->Operations.ReleaseAdapter, nullptr);
  Release(handle);  // answers 0 also with the family's release slot empty
  EXPECT_EQ(OutstandingAllocations(), 0);
}

TEST_F(Open, AnAdapterInUseFailsTheOpenButKeepsTheHandle) {
  // Sets the mark through the driver directly, as if another user held the adapter.
  ASSERT_TRUE(_HwqIoctlSetAdapterInUse(Location(kTestAddress), 1));
  // Either flag on its own is enough to make the open ask for the mark. The record is made before
  // that question, so the caller receives a valid handle without an attachment and has to release
  // it.
  for (uint32_t flags : {HWQ_INIT_FULL, HWQ_INIT_TAKE_OVER}) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(OpenWith(Location(kTestAddress), nullptr, flags, &handle), HWQ_ADAPTER_IN_USE);
    EXPECT_TRUE(Printed("_HwqInitializeAdapterOs bailing - early adapter already in use\n"));
    ASSERT_TRUE(HwqIsHandleValid(handle, __FILE__, __LINE__));
    EXPECT_EQ(handle->OsDeviceContext, nullptr);
    Release(handle);
  }
  // Without those bits the mark is not asked for.
  HWQ_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(OpenWith(Location(kTestAddress), nullptr, 0x20000000, &handle), HWQ_SUCCESS);
  _HwqIoctlSetAdapterInUse(Location(kTestAddress), 0);
}

TEST_F(Open, TakingOverADeviceWithoutDriverMarksItOnly) {
  HWQ_DEVICE record = {};
  ASSERT_EQ(HwqGetDeviceInformation(Location(kTestAddress), &record), HWQ_SUCCESS);
  // Passed as the caller's record, this makes the open believe that no driver is loaded, whatever
  // the location would report.
  record.DriverPresent = 0;
  HWQ_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(OpenWith(Location(kTestAddress), &record, HWQ_INIT_TAKE_OVER, &handle), HWQ_SUCCESS);
  EXPECT_TRUE(Driver().MarkedInUse(kTestAddress));
  EXPECT_TRUE(Printed("NDIS device driver not detected. No need to stop it\n"));
  // DriverStopped is 1 although there was no driver to stop, so it does not by itself mean that
  // one must be started again; the release below prints no start message.
  EXPECT_EQ(static_cast<OsDeviceDetails*>(handle->OsDeviceContext)->DriverStopped, 1);
  EXPECT_EQ(HwqMarkAdapterAvailable(handle), HWQ_SUCCESS);
  EXPECT_FALSE(Driver().MarkedInUse(kTestAddress));
  // The call above has already cleared the mark, so it is set again by hand. Otherwise the release
  // would have nothing to clear and the check after it would prove nothing.
  _HwqIoctlSetAdapterInUse(Location(kTestAddress), 1);
  Release(handle);
  EXPECT_FALSE(Driver().MarkedInUse(kTestAddress)) << "the release clears the mark";
  EXPECT_TRUE(Printed("Mark adapter available for use\n"));
  EXPECT_FALSE(Printed("Start the windows driver")) << "no driver was stopped";
  // The driver refusing the mark fails the take-over.
  Driver().confirm_in_use = false;
  // The mark request is sent but not confirmed, and the open treats that like an adapter in use. A
  // handle from this failed open is released by TearDown.
  EXPECT_EQ(OpenWith(Location(kTestAddress), &record, HWQ_INIT_TAKE_OVER, &handle),
            HWQ_ADAPTER_IN_USE);
}

TEST_F(Open, EventCallbacksByIdZeroToThree) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(OpenWith(Location(kTestAddress), nullptr, 0, &handle), HWQ_SUCCESS);
  auto callback = [](void* context) { ++*static_cast<int*>(context); };
  int calls = 0;
  // -1 and 4 are the nearest ids outside the range 0 to 3. The negative ones would index before
  // the callback array if the id were compared with the upper limit alone.
  for (int32_t id : {-1, 4, 100, INT32_MIN}) {
    EXPECT_EQ(HwqRegisterEventCallback(handle, callback, id, &calls), HWQ_INVALID_PARAMETER) << id;
    EXPECT_EQ(HwqUnregisterEventCallback(handle, id), HWQ_INVALID_PARAMETER) << id;
  }
  for (int32_t id = 0; id < 4; ++id) {
    EXPECT_EQ(HwqRegisterEventCallback(handle, callback, id, &calls), HWQ_SUCCESS) << id;
  }
  // Id 0 was just accepted with a real callback, so the null function pointer is what is refused
  // here.
  EXPECT_EQ(HwqRegisterEventCallback(handle, nullptr, 0, &calls), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqRegisterEventCallback(nullptr, callback, 0, &calls), HWQ_INVALID_ADAPTER_HANDLE);
  // The test family fills no slots: the wrappers answer "not implemented" and call nothing.
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_NOT_IMPLEMENTED);
  // Registering stores the callback without running it, and the unimplemented start did not
  // trigger it either.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(HwqUnregisterEventCallback(handle, 1), HWQ_SUCCESS);
  // Unregistering empties the entry with the same index as the id, so id 1 clears
  // EventCallbacks[1].
  EXPECT_EQ(handle->EventCallbacks[1].Callback, nullptr);
}

}  // namespace
