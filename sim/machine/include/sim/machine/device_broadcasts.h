// Device broadcasts: what the Plug and Play manager of a machine's kernel announces to the
// user-mode side (the Win32 layer's WM_DEVICECHANGE) of the processes of the machine.
//
// The kernel raises; the Win32 layer listens (one listener per process) and delivers to the
// windows that registered, waiting until each has handled its message. A raise goes to the
// raising process's own listener, then to every other process of the machine that listens to the
// machine's broadcasts (a kernel in the machine host reaches the programs' windows), one after the
// other, waiting for each. Raising with no listener anywhere does nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct DeviceBroadcast {
  // The DBT_ event: 0x8000 arrival, 0x8001 query-remove, 0x8002 query-remove failed,
  // 0x8003 removal pending, 0x8004 removal complete.
  uint32_t event = 0;
  // An interface broadcast names one interface (its class and symbolic link "\\?\..."); a device
  // broadcast names the device by every symbolic link of its interfaces, which is how handles
  // opened on it are found.
  bool interface = false;
  uint8_t interface_class[16] = {};  // a GUID in its memory layout
  std::vector<std::u16string> links;
};

using DeviceBroadcastListener = std::function<void(const DeviceBroadcast&)>;

void SetDeviceBroadcastListener(DeviceBroadcastListener listener);
// Makes this process one that hears the current machine's broadcasts raised in its other
// processes: they arrive on a channel of this process (listed in the machine's state while the
// machine is open here) and go to the process's listener.
void ListenToMachineBroadcasts();
void RaiseDeviceBroadcast(const DeviceBroadcast& broadcast);

}  // namespace sim
