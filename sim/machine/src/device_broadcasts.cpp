#include "sim/machine/device_broadcasts.h"

#include <mutex>

namespace sim {

namespace {

struct Listener {
  std::mutex mutex;
  DeviceBroadcastListener listener;
};

Listener& TheListener() {
  static Listener* listener = new Listener;
  return *listener;
}

}  // namespace

void SetDeviceBroadcastListener(DeviceBroadcastListener listener) {
  Listener& l = TheListener();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.listener = std::move(listener);
}

void RaiseDeviceBroadcast(const DeviceBroadcast& broadcast) {
  DeviceBroadcastListener listener;
  {
    Listener& l = TheListener();
    std::lock_guard<std::mutex> lock(l.mutex);
    listener = l.listener;
  }
  if (listener) listener(broadcast);  // outside the lock: delivery waits for other threads
}

}  // namespace sim
