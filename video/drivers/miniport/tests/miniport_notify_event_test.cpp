// The hot-plug notification's event as the display driver's process hands it over: a user-mode
// handle of the requesting process, referenced through the kernel, set on a replug and let go when
// a second event takes its place or the notification is cleared.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "miniport_private_test_fixture.h"
#include "sim/machine/user_objects.h"

namespace {

// The requesting process's handle table as the kernel reaches it: two events and a mutex.
struct ProcessHandles {
  std::mutex mutex;
  std::map<uint64_t, int> references, releases, signals;
};
ProcessHandles& Handles() {
  static ProcessHandles handles;
  return handles;
}
constexpr uint64_t kFirstEvent = 0x100, kSecondEvent = 0x104, kMutex = 0x108;

int Count(std::map<uint64_t, int> ProcessHandles::*which, uint64_t handle) {
  std::lock_guard<std::mutex> lock(Handles().mutex);
  return (Handles().*which)[handle];
}

class NotifyEvent : public miniporttest::StartedAdapter {
 protected:
  void SetUp() override {
    StartedAdapter::SetUp();
    sim::SetUserObjectOperations(
        {[](uint64_t handle, const std::string& type, uint32_t, uint64_t* token) -> uint32_t {
           if (handle == kMutex) return 0xC0000024;  // not an event
           if (handle != kFirstEvent && handle != kSecondEvent) return 0xC0000008;
           if (type != "Event") return 0xC0000024;
           std::lock_guard<std::mutex> lock(Handles().mutex);
           ++Handles().references[handle];
           *token = handle;
           return 0;
         },
         [](uint64_t token) {
           std::lock_guard<std::mutex> lock(Handles().mutex);
           ++Handles().signals[token];
         },
         [](uint64_t token) {
           std::lock_guard<std::mutex> lock(Handles().mutex);
           ++Handles().releases[token];
         }});
  }
  void TearDown() override {
    sim::SetUserObjectOperations({});
    StartedAdapter::TearDown();
  }
  uint32_t Register(uint64_t handle) {
    uint8_t io[8];
    std::memcpy(io, &handle, 8);
    EXPECT_EQ(Send(0x232404, io, 8, io, 4), STATUS_SUCCESS);
    return At<uint32_t>(io, 0);
  }
  bool WaitSignal(uint64_t handle) {
    for (int i = 0; i < 2000 && Count(&ProcessHandles::signals, handle) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Count(&ProcessHandles::signals, handle) != 0;
  }
};

TEST_F(NotifyEvent, ASecondEventReleasesTheFirst) {
  ASSERT_TRUE(interrupt_connected_);
  extension_->Hal->StateBits |= 0x4000000;  // "EnableHotPlug"
  extension_->SkipMonitorRefresh = TRUE;
  EXPECT_EQ(Register(kFirstEvent), 0u);
  EXPECT_EQ(Count(&ProcessHandles::references, kFirstEvent), 1);
  EXPECT_EQ(Register(kSecondEvent), 0u);
  EXPECT_EQ(Count(&ProcessHandles::releases, kFirstEvent), 1) << "the first event let go";
  EXPECT_EQ(Count(&ProcessHandles::releases, kSecondEvent), 0);

  chip_->SetMonitor(false);
  EXPECT_TRUE(WaitSignal(kSecondEvent)) << "the replug sets the event now registered";
  EXPECT_EQ(Count(&ProcessHandles::signals, kFirstEvent), 0);

  // A handle that names no event: the second event goes, nothing is held or signalled.
  Register(kMutex);
  EXPECT_EQ(Count(&ProcessHandles::releases, kSecondEvent), 1);
  const int signals = Count(&ProcessHandles::signals, kSecondEvent);
  chip_->SetMonitor(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(&ProcessHandles::signals, kSecondEvent), signals);

  EXPECT_EQ(Register(kFirstEvent), 0u);
  uint8_t io[8] = {};
  ASSERT_EQ(Send(0x232408, io, 8, io, 4), STATUS_SUCCESS);
  EXPECT_EQ(Count(&ProcessHandles::releases, kFirstEvent), 2) << "cleared: released again";
}

}  // namespace
