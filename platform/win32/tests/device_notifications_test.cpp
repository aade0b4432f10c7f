// Window classes and windows of the program's own, messages sent across threads, and the
// machine's device broadcasts reaching registered windows as WM_DEVICECHANGE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine/device_broadcasts.h"
#include "sim/testing/machine_folder.h"
#include <dbt.h>
#include <setupapi.h>
#include <windows.h>

namespace {

// The filter and the broadcasts both use this class, so whether a window hears a broadcast depends
// on these bytes.
constexpr GUID kNotifiedClass = {
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};

// A copy of what one WM_DEVICECHANGE carried. The broadcast structure is good just while its
// message is being handled, so the name is copied out of it.
struct Heard {
  WPARAM event;
  DWORD type;
  std::u16string name;  // interface broadcasts
  HANDLE handle;        // handle broadcasts
  DWORD thread;
};
// Filled on the window's thread and read on the test's thread with no lock, so a test may look at
// it only after the raise has returned.
std::vector<Heard> g_heard;
int g_created = 0;

// Counts creations and records device messages for the tests. The classes of the first test and of
// WindowThread share this procedure, and with it both globals.
LRESULT CALLBACK ListeningProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    ++g_created;
    return 0;
  }
  if (message == WM_DEVICECHANGE) {
    auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    Heard h{wparam, header->dbch_devicetype, {}, nullptr, GetCurrentThreadId()};
    // The common header tells which layout really lies behind lparam. Reading the name or the
    // handle before looking at the type would read the wrong structure.
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
      h.name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name;
    else
      h.handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header)->dbch_handle;
    g_heard.push_back(h);
    // TRUE grants the event, which matters for queries such as a removal request.
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Answering -1 to WM_CREATE makes CreateWindowExW give up the window and return null.
LRESULT CALLBACK RefusingProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_CREATE ? -1 : 0;
}

// Builds a broadcast for kNotifiedClass with one link. A listener gets that link as dbcc_name.
sim::DeviceBroadcast InterfaceBroadcast(uint32_t event, const std::u16string& link) {
  sim::DeviceBroadcast b;
  b.event = event;
  b.interface = true;
  std::memcpy(b.interface_class, &kNotifiedClass, sizeof(GUID));
  b.links = {link};
  return b;
}

class WindowsAndBroadcasts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("device-notifications", simtest::MachineDescription().VirtualClock());
    // The globals outlive a fixture, so what an earlier test left would spoil the counts.
    g_heard.clear();
    g_created = 0;
  }
  simtest::MachineFolder folder_;
};

// The steps form one life of a class and each depends on the one before: register, create by name
// and by atom, fail to unregister, destroy, unregister, and find the name gone.
TEST_F(WindowsAndBroadcasts, AClassIsRegisteredOnceAndMakesWindowsUntilUnregistered) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ListeningProc;
  wc.lpszClassName = u"ListeningClass";
  const ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), 1410u);  // ERROR_CLASS_ALREADY_EXISTS
  // The name is in lower case here and in mixed case at registration: class names compare ignoring
  // case.
  HWND window = CreateWindowExW(0, u"listeningclass", u"Hidden", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(g_created, 1);
  // An atom travels in the name parameter, as a small number in place of a pointer.
  HWND byAtom = CreateWindowExW(0, MAKEINTRESOURCEW(atom), nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
  EXPECT_NE(byAtom, nullptr);
  // Two windows of the class still exist, so it has to stay. Both must be destroyed before the
  // call can succeed.
  EXPECT_FALSE(UnregisterClassW(u"ListeningClass", nullptr));
  EXPECT_EQ(GetLastError(), 1412u);  // ERROR_CLASS_HAS_WINDOWS
  DestroyWindow(window);
  DestroyWindow(byAtom);
  EXPECT_TRUE(UnregisterClassW(u"ListeningClass", nullptr));
  EXPECT_EQ(CreateWindowExW(0, u"ListeningClass", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), 1407u);  // ERROR_CANNOT_FIND_WND_CLASS
  EXPECT_FALSE(UnregisterClassW(u"ListeningClass", nullptr));
  EXPECT_EQ(GetLastError(), 1411u);  // ERROR_CLASS_DOES_NOT_EXIST

  WNDCLASSW refusing = {};
  refusing.lpfnWndProc = RefusingProc;
  refusing.lpszClassName = u"Refusing";
  ASSERT_NE(RegisterClassW(&refusing), 0);
  EXPECT_EQ(CreateWindowExW(0, u"Refusing", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr)
      << "WM_CREATE answered -1";
  // This succeeds without a DestroyWindow, which shows that the refused creation left no window
  // behind.
  EXPECT_TRUE(UnregisterClassW(u"Refusing", nullptr));
}

// A window on a thread of its own with its message loop, as a notification window runs.
struct WindowThread {
  static DWORD WINAPI Loop(LPVOID self) {
    auto* t = static_cast<WindowThread*>(self);
    // Messages go to the thread that created the window, so creation has to happen here and not in
    // the constructor.
    t->window = CreateWindowExW(0, u"LoopClass", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
    // Set after the creation, even a failed one, so the constructor cannot hang. The window field
    // may then be null.
    SetEvent(t->ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // GetMessageW returned 0 for WM_QUIT, whose wparam is the exit code.
    t->quitCode = static_cast<int>(m.wParam);
    // A window can be destroyed just by its own thread, and it must be gone before the destructor
    // unregisters the class.
    DestroyWindow(t->window);
    return 0;
  }
  // The class must exist before the thread starts, because the loop creates its window at once.
  // The wait at the end makes the window field valid for the caller.
  WindowThread() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ListeningProc;
    wc.lpszClassName = u"LoopClass";
    RegisterClassW(&wc);
    ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Loop, this, 0, &id);
    WaitForSingleObject(ready, INFINITE);
  }
  // Stop comes first: it waits for the thread, which still uses this object and its window until
  // it ends.
  ~WindowThread() {
    Stop();
    CloseHandle(thread);
    CloseHandle(ready);
    UnregisterClassW(u"LoopClass", nullptr);
  }
  // May be called by a test and again by the destructor; the flag makes the second call do
  // nothing. After the wait quitCode is final.
  void Stop() {
    if (stopped) return;
    stopped = true;
    // Posting needs a message queue on the target thread. It has one by now, since the constructor
    // waited until the thread had tried to create its window.
    PostThreadMessageW(id, WM_QUIT, 7, 0);
    WaitForSingleObject(thread, INFINITE);
  }
  bool stopped = false;
  HANDLE ready, thread;
  DWORD id = 0;
  HWND window = nullptr;
  int quitCode = -1;
};

TEST_F(WindowsAndBroadcasts, InterfaceBroadcastsReachTheWindowOnItsOwnThread) {
  WindowThread w;
  DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kNotifiedClass;
  // With the filter naming one class, the window hears arrivals and removals of that class alone.
  HDEVNOTIFY n = RegisterDeviceNotificationW(w.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(n, nullptr);
  sim::RaiseDeviceBroadcast(InterfaceBroadcast(DBT_DEVICEARRIVAL, u"\\\\?\\ROOT#X#0000#{c}"));
  // The raise returns once the window has handled it.
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
  EXPECT_EQ(g_heard[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
  EXPECT_EQ(g_heard[0].name, u"\\\\?\\ROOT#X#0000#{c}");
  // The procedure ran on the loop's thread, not on the one that raised the broadcast.
  EXPECT_EQ(g_heard[0].thread, w.id);
  sim::DeviceBroadcast other = InterfaceBroadcast(DBT_DEVICEARRIVAL, u"other");
  // One flipped bit is enough for another class: the first byte in memory, 0x44 on a little-endian
  // machine, becomes 0x45.
  other.interface_class[0] ^= 1;
  sim::RaiseDeviceBroadcast(other);
  EXPECT_EQ(g_heard.size(), 1u) << "another class is not heard";
  EXPECT_TRUE(UnregisterDeviceNotification(n));
  sim::RaiseDeviceBroadcast(InterfaceBroadcast(DBT_DEVICEREMOVECOMPLETE, u"gone"));
  EXPECT_EQ(g_heard.size(), 1u);
  // The first call ended the registration, so the same handle is refused now.
  EXPECT_FALSE(UnregisterDeviceNotification(n));
}

TEST_F(WindowsAndBroadcasts, BadRegistrationsAreRefused) {
  WindowThread w;
  // A well-formed header whose type cannot be registered for a window.
  DEV_BROADCAST_HDR volume = {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
  EXPECT_EQ(RegisterDeviceNotificationW(w.window, &volume, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  DEV_BROADCAST_DEVICEINTERFACE_W shortFilter = {};
  // The type promises an interface filter, but the size covers just the header and leaves no room
  // for the class GUID.
  shortFilter.dbcc_size = sizeof(DEV_BROADCAST_HDR);
  shortFilter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  EXPECT_EQ(RegisterDeviceNotificationW(w.window, &shortFilter, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  DEV_BROADCAST_HANDLE notADevice = {};
  notADevice.dbch_size = sizeof(notADevice);
  notADevice.dbch_devicetype = DBT_DEVTYP_HANDLE;
  // An open handle of the wrong kind: an event, not a device.
  notADevice.dbch_handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(RegisterDeviceNotificationW(w.window, &notADevice, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(notADevice.dbch_handle);
  // Both the window and the filter are bad here. The filter alone gave ERROR_INVALID_DATA above,
  // so this error shows that the window is checked first.
  EXPECT_EQ(RegisterDeviceNotificationW(reinterpret_cast<HWND>(0x7770), &volume, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(RegisterDeviceNotificationW(w.window, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowsAndBroadcasts, PostThreadMessageEndsALoopWithItsCode) {
  WindowThread w;
  EXPECT_FALSE(PostThreadMessageW(0, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), 1444u);  // ERROR_INVALID_THREAD_ID
  w.Stop();
  EXPECT_EQ(w.quitCode, 7);
}

TEST_F(WindowsAndBroadcasts, SetupDiGetClassDevsExServesTheLocalMachineOnly) {
  HDEVINFO set =
      SetupDiGetClassDevsExW(&kNotifiedClass, nullptr, nullptr,
                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA data = {};
  data.cbSize = sizeof(data);
  // The set is valid but empty, so the very first index already ends the enumeration.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kNotifiedClass, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(SetupDiGetClassDevsExW(&kNotifiedClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE,
                                   nullptr, u"\\\\SERVER2", nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0xE0000220u);  // ERROR_INVALID_MACHINENAME
  EXPECT_NE(SetupDiGetClassDevsExW(&kNotifiedClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE,
                                   nullptr, u"", nullptr),
            INVALID_HANDLE_VALUE);
}

}  // namespace
