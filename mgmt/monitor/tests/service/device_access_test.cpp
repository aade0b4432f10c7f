// The device-access layer on a server whose channel interface driver runs in this process's
// kernel (virtual time): records open the device of an interface class, and the window's
// WM_DEVICECHANGE broadcasts close and reopen them as the device is asked to go, goes, or comes
// back.
#include <gtest/gtest.h>

#include <string>

#include "chif_test_machine.h"
#include "device_layer.h"
#include "monitor/testing/monitor_device_controls.h"
#include "service_test_support.h"
#include "sim/testing/machine_folder.h"

namespace {

// The channel interface driver's device interface.
constexpr GUID kChannelInterface = {
    0x2A13A525, 0xF6E7, 0x41EE, {0x8D, 0x82, 0x79, 0x56, 0x35, 0x75, 0xB7, 0x0E}};
// A class no device of the server has.
constexpr GUID kAbsentInterface = {
    0x5C0E2A77, 0x0B1D, 0x4F6E, {0x9A, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

struct Counts {
  int opened = 0;
  int closed = 0;
};

void CountOpen(DeviceRecord*, void* counts) {
  ++static_cast<Counts*>(counts)->opened;
}
void CountClose(DeviceRecord*, void* counts) {
  ++static_cast<Counts*>(counts)->closed;
}

// Each test gets a machine with the channel driver running and a device layer with its
// notification window. The tests drive records through that layer and read the outcome from the
// result codes, the record's handle and the callback counts.
class DeviceAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("monitor-devices", chiftest::ChifServerDescription());
    ASSERT_EQ(monitortest::StartChannelDriver(), 0u);
    // The driver is up before the layer, so a record made by a test finds the device's path at
    // once. The window has to follow before any record is made, because OpenDeviceRecord fails
    // without it.
    StartDeviceAccess();
    ASSERT_TRUE(StartDeviceNotificationWindow());
  }
  void TearDown() override {
    StopDeviceAccess();
    monitortest::StopChannelDriver();
  }
  // A record whose callbacks count opens and closes.
  DeviceRecord* Record(DWORD reopen, Counts* counts, const GUID* guid = &kChannelInterface) {
    DeviceRecord* record = nullptr;
    EXPECT_EQ(OpenDeviceRecord(guid, reopen, &record), 0u);
    // EXPECT_EQ does not leave the function, so a failed open still gets here with a null record.
    // The callbacks are set after creation, which misses no open, as a record opens its device
    // only on a request or an arrival.
    if (record) {
      record->openCallback = CountOpen;
      record->openArgument = counts;
      record->closeCallback = CountClose;
      record->closeArgument = counts;
    }
    return record;
  }
  // A successful DeviceRecordAcquire returns with the record's lock held, and the caller must
  // leave it; after a failure there is nothing to leave. Without the release this thread would go
  // on, since a critical section is recursive, but other threads would block on the record.
  static DWORD Acquire(DeviceRecord* record) {
    HANDLE handle = nullptr;
    DWORD result = DeviceRecordAcquire(record, &handle);
    if (result == 0) {
      EXPECT_NE(handle, nullptr);
      LeaveCriticalSection(&record->lock);
    }
    return result;
  }
  static bool Open(DeviceRecord* record) {
    // The handle is read under the lock because device broadcasts close and reopen it.
    EnterCriticalSection(&record->lock);
    const bool open = record->handle != nullptr;
    LeaveCriticalSection(&record->lock);
    return open;
  }
  simtest::MachineFolder folder_;
};

TEST_F(DeviceAccess, TheFirstRequestOpensThePresentDevice) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->interfaceEntry->devicePath[0], 0) << "the path is resolved at creation";
  EXPECT_FALSE(Open(record)) << "no device is opened before a request";
  EXPECT_EQ(Acquire(record), 0u);
  EXPECT_TRUE(Open(record));
  // The second request reuses the open handle, so the count below stays at 1.
  EXPECT_EQ(Acquire(record), 0u);
  EXPECT_EQ(counts.opened, 1);
}

TEST_F(DeviceAccess, AClassWithoutADeviceAnswersFileNotFound) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts, &kAbsentInterface);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Acquire(record), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The count starts at 7 so that the 0 expected below proves the failing call wrote it.
  DWORD bytes = 7;
  EXPECT_EQ(DeviceRecordIoControl(record, 0x222EE4, nullptr, 0, nullptr, 0, &bytes),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(bytes, 0u);
}

TEST_F(DeviceAccess, AFailedQueryRemoveReopensOnlyTheRecordsThatReopen) {
  Counts reopening, once;
  // The second argument decides what follows a close: with 1 the record opens again, with 0 it
  // stays closed and later requests get ERROR_FILE_INVALID.
  DeviceRecord* a = Record(1, &reopening);
  DeviceRecord* b = Record(0, &once);
  ASSERT_EQ(Acquire(a), 0u);
  ASSERT_EQ(Acquire(b), 0u);
  // The one call delivers both the query, which closes both handles, and its failure, which
  // reopens the first record; its open count goes from 1 to 2 with no request in between.
  EXPECT_TRUE(monitortest::QueryRemoveChannelDevice(/*fail=*/true));
  EXPECT_EQ(reopening.closed, 1) << "the query closed the handle";
  EXPECT_EQ(once.closed, 1);
  EXPECT_EQ(reopening.opened, 2) << "the query's failure reopened it at once";
  EXPECT_TRUE(Open(a));
  EXPECT_FALSE(Open(b));
  EXPECT_EQ(Acquire(b), static_cast<DWORD>(ERROR_FILE_INVALID));
  EXPECT_EQ(Acquire(a), 0u);
}

TEST_F(DeviceAccess, ARemovalClosesAndAnArrivalReopens) {
  for (bool surprise : {false, true}) {
    SCOPED_TRACE(surprise ? "surprise removal" : "orderly removal");
    Counts counts;
    DeviceRecord* record = Record(1, &counts);
    ASSERT_EQ(Acquire(record), 0u);
    ASSERT_TRUE(monitortest::RemoveChannelDevice(surprise));
    EXPECT_FALSE(Open(record));
    EXPECT_EQ(record->handleNotification, nullptr) << "its handle notification went with it";
    EXPECT_EQ(record->interfaceEntry->devicePath[0], 0) << "the interface went";
    EXPECT_EQ(Acquire(record), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(monitortest::ArriveChannelDevice());
    EXPECT_TRUE(Open(record)) << "the arrival reopened it";
    // One open came from the first Acquire and one from the arrival; the failed Acquire in between
    // adds none.
    EXPECT_EQ(counts.opened, 2);
    EXPECT_EQ(Acquire(record), 0u);
    // The record is closed in each round so that the shared entry goes with it and the next round
    // resolves the path afresh.
    CloseDeviceRecord(record);
  }
}

// The handle broadcasts one by one, as a window gets them: a pending removal lets go of the
// handle and its notification; other events and foreign handles change nothing.
TEST_F(DeviceAccess, ARemovalPendingLetsGoOfTheHandleAndItsNotification) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts);
  ASSERT_EQ(Acquire(record), 0u);
  DEV_BROADCAST_HANDLE b = {};
  b.dbch_size = sizeof(b);
  b.dbch_devicetype = DBT_DEVTYP_HANDLE;
  // A made-up value that differs from the record's own registration; records are matched by this
  // field, so the broadcast must leave the handle open.
  b.dbch_hdevnotify = reinterpret_cast<HDEVNOTIFY>(static_cast<uintptr_t>(0x1234));
  auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(&b);
  EXPECT_EQ(HandleDeviceChange(DBT_DEVICEREMOVEPENDING, header), 0u);
  EXPECT_TRUE(Open(record)) << "another registration's broadcast";
  b.dbch_hdevnotify = static_cast<HDEVNOTIFY>(record->handleNotification);
  EXPECT_EQ(HandleDeviceChange(DBT_DEVNODES_CHANGED, header), 0u);
  EXPECT_EQ(HandleDeviceChange(0x8006, header), 0u);  // a custom event
  EXPECT_TRUE(Open(record));
  EXPECT_EQ(HandleDeviceChange(DBT_DEVICEREMOVEPENDING, header), 0u);
  EXPECT_FALSE(Open(record));
  EXPECT_EQ(record->handleNotification, nullptr);
  EXPECT_EQ(counts.closed, 1);
  // The record was made with reopen 1; one made with 0 would stay closed here.
  EXPECT_EQ(Acquire(record), 0u) << "a record that reopens opens again on its next request";
}

TEST_F(DeviceAccess, AnArrivalOpensARecordMadeWhileTheDeviceWasAway) {
  // The record is made while its class has no device: creation still succeeds, but the path is
  // empty and requests fail. The arrival then fills in the path and opens the device without a
  // request, so the count is already 1 before the last Acquire.
  ASSERT_TRUE(monitortest::RemoveChannelDevice(false));
  Counts counts;
  DeviceRecord* record = Record(1, &counts);
  EXPECT_EQ(Acquire(record), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(monitortest::ArriveChannelDevice());
  EXPECT_EQ(counts.opened, 1);
  EXPECT_EQ(Acquire(record), 0u);
}

TEST_F(DeviceAccess, TwoRecordsShareOneEntryUntilTheSecondCloses) {
  Counts ca, cb;
  DeviceRecord* a = Record(1, &ca);
  DeviceRecord* b = Record(1, &cb);
  ASSERT_EQ(a->interfaceEntry, b->interfaceEntry);
  // The entry belongs to the interface class and counts its records: closing the first lowers the
  // count from 2 to 1, and closing the last one frees the entry and empties the layer's list.
  EXPECT_EQ(a->interfaceEntry->referenceCount, 2);
  CloseDeviceRecord(a);
  ASSERT_NE(g_DeviceAccess.interfaces, nullptr);
  EXPECT_EQ(b->interfaceEntry->referenceCount, 1);
  CloseDeviceRecord(b);
  EXPECT_EQ(g_DeviceAccess.interfaces, nullptr);
}

// An arrival names the device by a path of its own; one that does not fit the entry's 256
// characters (terminator included) is refused whole.
TEST_F(DeviceAccess, AnArrivalPathOverTheEntrysSizeIsRefusedNotCut) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts, &kAbsentInterface);
  struct {
    size_t length;
    bool kept;
  } cases[] = {{255, true}, {256, false}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::u16string name = u"\\\\?\\ROOT#SYSTEM#0001#";
    name.resize(c.length, u'x');
    // The name is a variable-length tail, so the block is sized by hand: for 255 characters, the
    // offset of dbcc_name plus 256 * 2 bytes. The zero fill supplies the terminator, which the
    // copy below does not write.
    std::string block(
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(WCHAR),
        '\0');
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(block.data());
    b->dbcc_size = static_cast<DWORD>(block.size());
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b->dbcc_classguid = kAbsentInterface;
    std::copy(name.begin(), name.end(), b->dbcc_name);
    EXPECT_EQ(HandleDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(b)), 0u);
    EXPECT_EQ(record->interfaceEntry->devicePath[0] != 0, c.kept);
    if (c.kept) EXPECT_EQ(std::u16string(record->interfaceEntry->devicePath), name);
  }
}

// A read of the channel device pends until a reply comes; none is asked for here.
DWORD StartPendingRead(DeviceRecord* record, BYTE* buffer, DWORD size) {
  HANDLE handle = nullptr;
  ResetEvent(record->request.hEvent);
  if (DWORD error = DeviceRecordAcquire(record, &handle)) return error;
  // The error is taken before the lock is left, as a later call could overwrite the thread's last
  // error.
  DWORD result = ReadFile(handle, buffer, size, nullptr, &record->request) ? 0 : GetLastError();
  LeaveCriticalSection(&record->lock);
  return result;
}

TEST_F(DeviceAccess, AWaitThatTimesOutOrIsCancelledAbortsTheRequest) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts);
  BYTE reply[64];
  ASSERT_EQ(StartPendingRead(record, reply, sizeof reply), static_cast<DWORD>(ERROR_IO_PENDING));
  const ULONGLONG before = GetTickCount64();
  DWORD bytes = 1;
  EXPECT_EQ(DeviceRecordWait(record, &bytes, 30000), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The clock is virtual, so the elapsed time can be compared exactly and the test does not really
  // wait 30 seconds.
  EXPECT_EQ(GetTickCount64() - before, 30000u) << "machine time: the whole time-out, no more";
  EXPECT_EQ(bytes, 0u);

  // The event is manual-reset and already signalled, so even an INFINITE wait has to return at
  // once. The second read reuses the same request and buffer, which is sound only because the
  // first wait ended its read.
  record->cancelEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_EQ(StartPendingRead(record, reply, sizeof reply), static_cast<DWORD>(ERROR_IO_PENDING));
  const ULONGLONG again = GetTickCount64();
  EXPECT_EQ(DeviceRecordWait(record, &bytes, INFINITE),
            static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(GetTickCount64(), again) << "the cancel event ends the wait at once";
  CloseHandle(record->cancelEvent);
  // The event is the test's own, so the record must not keep the closed handle.
  record->cancelEvent = nullptr;
}

// A service whose run waits for a channel read with its stop event as the read's cancel event
// and then for the stop itself, as the monitor's run does while its threads talk to the device.
struct ReadingService : ServiceContext {
  explicit ReadingService(DeviceRecord* r) : ServiceContext(u"Reader", nullptr), record(r) {}
  void Run() override {
    record->cancelEvent = stopEvent;
    BYTE reply[64];
    readStarted = StartPendingRead(record, reply, sizeof reply);
    if (readStarted == ERROR_IO_PENDING) readResult = DeviceRecordWait(record, nullptr, INFINITE);
    record->cancelEvent = nullptr;
    // Had the cancelled read used up the stop signal, this wait would run its 60 seconds and give
    // WAIT_TIMEOUT instead of WAIT_OBJECT_0.
    runWait = WaitForSingleObject(stopEvent, 60000);
  }
  DeviceRecord* record;
  // The starting values differ from the expected results, so a Run that never gets this far fails
  // the test.
  DWORD readStarted = 0, readResult = 0, runWait = WAIT_FAILED;
};

TEST_F(DeviceAccess, AStopThatCancelsAPendingReadStillEndsTheRun) {
  Counts counts;
  DeviceRecord* record = Record(1, &counts);
  ASSERT_NE(record, nullptr);
  monitortest::Recording<ReadingService> service(record);
  monitortest::ServiceThread thread(&service);
  // The read need not be pending yet: a stop event that is already set cancels the wait as soon as
  // it begins.
  ASSERT_TRUE(thread.WaitForState([&] { return service.State(); }, monitortest::kRunning));
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service);
  thread.Join();
  EXPECT_EQ(service.readStarted, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(service.readResult, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(service.runWait, WAIT_OBJECT_0) << "the read's cancel must not consume the STOP";
  CloseDeviceRecord(record);
}

TEST(DeviceAccessWithoutWindow, NoRecordCanBeMade) {
  simtest::MachineFolder folder("monitor-no-window", chiftest::ChifServerDescription());
  StartDeviceAccess();
  // A non-null start value shows that the failing call itself clears the pointer.
  DeviceRecord* record = reinterpret_cast<DeviceRecord*>(1);
  EXPECT_EQ(OpenDeviceRecord(&kChannelInterface, 1, &record), 14u);
  EXPECT_EQ(record, nullptr);
  StopDeviceAccess();
}

}  // namespace
