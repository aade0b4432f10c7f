// Device broadcasts across processes: the machine host's kernel removes and brings back the
// channel interface driver's device, and a window of the test's process, registered for the
// device's interface class and for a handle on the device, hears the interface go and come and
// the device asked to go as WM_DEVICECHANGE, in time to close its handle.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel_service.h"
#include "sim/machine/kernel_controls.h"
#include "sim/machine/machine.h"
#include "sim/machine/machine_host.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include <dbt.h>
#include <windows.h>

namespace {

// The channel interface's device interface class.
constexpr GUID kChannelInterfaceClass = {
    0x2a13a525, 0xf6e7, 0x41ee, {0x8d, 0x82, 0x79, 0x56, 0x35, 0x75, 0xb7, 0x0e}};

std::mutex g_heard_mutex;
std::vector<std::pair<WPARAM, std::u16string>> g_heard_broadcasts;

// The handle a window holds on the device; closed when the device is asked to go.
HANDLE g_held_device = INVALID_HANDLE_VALUE;

LRESULT CALLBACK HostBroadcastProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wparam, lparam);
  auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
  std::lock_guard<std::mutex> lock(g_heard_mutex);
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    g_heard_broadcasts.emplace_back(
        wparam, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header)->dbcc_name);
  } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
    g_heard_broadcasts.emplace_back(wparam, u"handle");
    // Its close reaches the host's kernel while the kernel waits for this answer.
    if (wparam == DBT_DEVICEQUERYREMOVE && g_held_device != INVALID_HANDLE_VALUE) {
      CloseHandle(g_held_device);
      g_held_device = INVALID_HANDLE_VALUE;
    }
  }
  return TRUE;
}

// A window with its message loop on a thread of its own, as a notification window runs.
struct BroadcastWindow {
  static DWORD WINAPI Loop(LPVOID self) {
    auto* w = static_cast<BroadcastWindow*>(self);
    w->window = CreateWindowExW(0, u"HostBroadcasts", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
    SetEvent(w->ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(w->window);
    return 0;
  }
  BroadcastWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostBroadcastProc;
    wc.lpszClassName = u"HostBroadcasts";
    RegisterClassW(&wc);
    ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Loop, this, 0, &id);
    WaitForSingleObject(ready, INFINITE);
  }
  ~BroadcastWindow() {
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ready);
    UnregisterClassW(u"HostBroadcasts", nullptr);
  }
  HANDLE ready = nullptr, thread = nullptr;
  DWORD id = 0;
  HWND window = nullptr;
};

// Waits (real time) until a broadcast of the event was heard (of a handle, when `handle`): its
// interface's name.
bool Heard(WPARAM event, std::u16string* name, bool handle = false) {
  for (int waited = 0; waited < 20000; waited += 10) {
    {
      std::lock_guard<std::mutex> lock(g_heard_mutex);
      for (const auto& [e, n] : g_heard_broadcasts)
        if (e == event && (n == u"handle") == handle) {
          *name = n;
          return true;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(KernelHostBroadcasts, TheHostsKernelReachesTheWindowsOfAnotherProcess) {
  simtest::MachineFolder folder;
  folder.Open("host-broadcasts", kerneltest::HostChannelInterfaceServer());
  sim::Machine& machine = sim::Machine::Current();
  // The host starts the driver's service once its kernel is up.
  sim::ServiceStatus status;
  for (int i = 0; i < 2000; ++i) {
    if (machine.Get<sim::ServiceManager>().QueryStatus("wnxekon3chif", &status) == 0 &&
        status.state == sim::kServiceRunning)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(status.state, sim::kServiceRunning);
  g_heard_broadcasts.clear();
  {
    BroadcastWindow w;
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kChannelInterfaceClass;
    HDEVNOTIFY n = RegisterDeviceNotificationW(w.window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(n, nullptr);

    ASSERT_EQ(sim::kernel_control::RemoveDevice(machine, "wnxekon3chif", false), 0u);
    std::u16string gone, back;
    ASSERT_TRUE(Heard(DBT_DEVICEREMOVECOMPLETE, &gone));
    ASSERT_EQ(sim::kernel_control::ArriveDevice(machine, "wnxekon3chif"), 0u);
    ASSERT_TRUE(Heard(DBT_DEVICEARRIVAL, &back));
    EXPECT_EQ(gone, back);
    EXPECT_EQ(gone.rfind(u"\\\\?\\", 0), 0u) << "a user-mode interface link";
    EXPECT_NE(gone.find(u"{2a13a525-f6e7-41ee-8d82-79563575b70e}"), std::u16string::npos);

    // A handle on the device: the window hears the device asked to go, closes the handle in time
    // for the removal, and hears the removal done.
    g_held_device = CreateFileW(gone.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(g_held_device, INVALID_HANDLE_VALUE) << GetLastError();
    DEV_BROADCAST_HANDLE onHandle = {};
    onHandle.dbch_size = sizeof(onHandle);
    onHandle.dbch_devicetype = DBT_DEVTYP_HANDLE;
    onHandle.dbch_handle = g_held_device;
    HDEVNOTIFY handleNote =
        RegisterDeviceNotificationW(w.window, &onHandle, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(handleNote, nullptr);
    ASSERT_EQ(sim::kernel_control::RemoveDevice(machine, "wnxekon3chif", false), 0u);
    std::u16string handle;
    EXPECT_TRUE(Heard(DBT_DEVICEQUERYREMOVE, &handle, true));
    EXPECT_EQ(g_held_device, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Heard(DBT_DEVICEREMOVECOMPLETE, &handle, true));
    ASSERT_EQ(sim::kernel_control::ArriveDevice(machine, "wnxekon3chif"), 0u);
    UnregisterDeviceNotification(handleNote);

    // Unregistered, the window hears no more.
    EXPECT_TRUE(UnregisterDeviceNotification(n));
    const size_t heard = g_heard_broadcasts.size();
    ASSERT_EQ(sim::kernel_control::RemoveDevice(machine, "wnxekon3chif", false), 0u);
    ASSERT_EQ(sim::kernel_control::ArriveDevice(machine, "wnxekon3chif"), 0u);
    std::lock_guard<std::mutex> lock(g_heard_mutex);
    EXPECT_EQ(g_heard_broadcasts.size(), heard);
  }
  sim::StopMachineHost(folder.dir());
}

}  // namespace
