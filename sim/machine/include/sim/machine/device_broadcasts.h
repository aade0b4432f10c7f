// Device broadcasts inside one process: what the Plug and Play manager of a kernel running in the
// process announces to the process's user-mode side (the Win32 layer's WM_DEVICECHANGE).
//
// The kernel raises; the Win32 layer listens (one listener per process) and delivers to the
// windows that registered, waiting until each has handled its message. Raising with no listener
// does nothing. A kernel in another process (the machine host's) does not reach this process.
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
void RaiseDeviceBroadcast(const DeviceBroadcast& broadcast);

}  // namespace sim
