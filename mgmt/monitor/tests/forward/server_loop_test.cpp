// The server's loop against a fake core device in this process: it keeps one pick-up pending,
// answers each forwarded packet once in order, sleeps while the device is absent, and stops on
// its wake event. The fake device hands out packets as the driver builds them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "device/device_access.h"
#include "device/device_layer.h"
#include "engine/health_engine_host.h"
#include "engine/worker_threads.h"
#include "forward/forwarded_request_server.h"
#include "recorded_engine.h"
#include "sim/machine/device_broadcasts.h"
#include "sim/machine/devices.h"
#include "sim/testing/machine_folder.h"

namespace {

using forwardtest::Bytes;

constexpr uint32_t kPickUp = 0x222EE4, kComplete = 0x222EE8;

// A forwarded packet's first bytes as the driver reports them (header and input).
Bytes ClientPacket(uint32_t id, uint32_t code, const Bytes& input, uint32_t output_length) {
  Bytes b(32, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, id);
  put(8, code);
  put(12, static_cast<uint32_t>(input.size()));
  put(16, output_length);
  put(20, 0xC0000001);
  b.insert(b.end(), input.begin(), input.end());
  return b;
}

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class FakeCore;

class FakeCoreFile : public sim::DeviceFile {
 public:
  explicit FakeCoreFile(FakeCore* core) : core_(core) {}
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override;
  uint32_t IoControlOverlapped(uint32_t code, void* in, uint32_t in_length, void* out,
                               uint32_t out_length, uint32_t* returned, sim::IoDone done) override;
  void CancelPending() override;

 private:
  FakeCore* core_;
};

// The driver's side: client packets waiting, the service's pending pick-up, the completions.
class FakeCore : public sim::Device {
 public:
  uint32_t Open(const sim::DeviceOpenRequest&, std::shared_ptr<sim::DeviceFile>* file) override {
    *file = std::make_shared<FakeCoreFile>(this);
    return 0;
  }
  void Forward(const Bytes& packet) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!pending_done) {
      waiting.push_back(packet);
      return;
    }
    std::memcpy(pending_out, packet.data(), packet.size());
    sim::IoDone done = std::move(pending_done);
    pending_done = nullptr;
    lock.unlock();
    done(0, static_cast<uint32_t>(packet.size()));
  }
  // Waits until `n` completions arrived (or ten seconds passed).
  std::vector<Bytes> Completions(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return completions.size() >= n; });
    return completions;
  }
  int PickUps() {
    std::lock_guard<std::mutex> lock(mutex);
    return pick_ups;
  }
  bool PickUpPending() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return bool(pending_done); });
    return bool(pending_done);
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Bytes> waiting;
  void* pending_out = nullptr;
  sim::IoDone pending_done;
  std::vector<Bytes> completions;
  int pick_ups = 0;
};

uint32_t FakeCoreFile::IoControl(uint32_t code, void* in, uint32_t in_length, void* out,
                                 uint32_t out_length, uint32_t* returned) {
  return IoControlOverlapped(code, in, in_length, out, out_length, returned, nullptr);
}

uint32_t FakeCoreFile::IoControlOverlapped(uint32_t code, void* in, uint32_t in_length, void* out,
                                           uint32_t out_length, uint32_t* returned,
                                           sim::IoDone done) {
  *returned = 0;
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (code == kPickUp) {
    if (out_length < 4096) return ERROR_INSUFFICIENT_BUFFER;
    ++core_->pick_ups;
    if (!core_->waiting.empty()) {
      const Bytes packet = core_->waiting.front();
      core_->waiting.pop_front();
      std::memcpy(out, packet.data(), packet.size());
      *returned = static_cast<uint32_t>(packet.size());
      return 0;
    }
    if (!done) return ERROR_INVALID_FUNCTION;
    core_->pending_out = out;
    core_->pending_done = std::move(done);
    core_->changed.notify_all();
    return ERROR_IO_PENDING;
  }
  if (code == kComplete) {
    if (in_length < 4096) return ERROR_INVALID_PARAMETER;
    const auto* p = static_cast<const uint8_t*>(in);
    core_->completions.emplace_back(p, p + in_length);
    core_->changed.notify_all();
    return 0;
  }
  return ERROR_INVALID_FUNCTION;
}

void FakeCoreFile::CancelPending() {
  sim::IoDone done;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    done = std::move(core_->pending_done);
    core_->pending_done = nullptr;
  }
  if (done) done(ERROR_OPERATION_ABORTED, 0);
}

// A device class that only the fake core device has; its interface's link is the device's name.
constexpr GUID kFakeCoreClass = {
    0x6B1D0F42, 0x3C5E, 0x4A7B, {0x8E, 0x21, 0x90, 0x3F, 0x4D, 0x5A, 0x6C, 0x7E}};

void SignalOpen(DeviceRecord*, void* event) {
  SetEvent(static_cast<HANDLE>(event));
}
void ResetOpen(DeviceRecord*, void* event) {
  ResetEvent(static_cast<HANDLE>(event));
}

// The layer runs with its notification window, as in the service: a record opens its device only
// with a handle notification, and an interface arrival fills the class's path and opens the
// record, whose callbacks keep the device-open event as the service's worker does.
class ServerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Open("forward-server", simtest::MachineDescription());
    StartDeviceAccess();
    ASSERT_TRUE(StartDeviceNotificationWindow());
    wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    device_open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(OpenDeviceRecord(&kFakeCoreClass, 1, &record), 0u);
    ASSERT_EQ(record->interfaceEntry->devicePath[0], 0) << "no device of the class yet";
    record->cancelEvent = wake;
    record->openCallback = SignalOpen;
    record->openArgument = device_open;
    record->closeCallback = ResetOpen;
    record->closeArgument = device_open;
  }
  void TearDown() override {
    Stop();
    CloseDeviceRecord(record);
    StopDeviceAccess();
    CloseHandle(wake);
    CloseHandle(device_open);
  }
  // The device appears, and its interface's arrival is broadcast to the layer's window.
  void Register() {
    sim::Devices().Register("FAKECORE", core);
    sim::DeviceBroadcast arrival;
    arrival.event = DBT_DEVICEARRIVAL;
    arrival.interface = true;
    std::memcpy(arrival.interface_class, &kFakeCoreClass, sizeof kFakeCoreClass);
    arrival.links = {u"\\\\.\\FAKECORE"};
    sim::RaiseDeviceBroadcast(arrival);
  }
  void Start() {
    loop = std::thread(
        [this] { RunForwardedRequests(&g_HealthEngine, record, &stop, wake, device_open); });
  }
  void Stop() {
    if (!loop.joinable()) return;
    InterlockedExchange(&stop, 1);
    SetEvent(wake);
    loop.join();
  }

  forwardtest::RecordedEngine engine;
  simtest::MachineFolder folder;
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  DeviceRecord* record = nullptr;
  volatile LONG stop = 0;
  HANDLE wake = nullptr;
  HANDLE device_open = nullptr;
  std::thread loop;
};

TEST_F(ServerLoop, EachPacketIsAnsweredOnceInOrderThenThePickUpWaits) {
  Register();
  core->Forward(ClientPacket(7, 0x7211C, {}, 4));
  core->Forward(ClientPacket(8, 0x720C8, {}, 78));
  Start();
  ASSERT_TRUE(core->PickUpPending());
  core->Forward(ClientPacket(9, 0x721E0, {0x97, 0x00, 0xFF, 0xFF}, 7));  // 151
  const std::vector<Bytes> done = core->Completions(3);
  ASSERT_EQ(done.size(), 3u);
  for (const Bytes& p : done) ASSERT_EQ(p.size(), 4096u);
  EXPECT_EQ(U32(done[0], 0), 7u);
  EXPECT_EQ(U32(done[0], 20), 0u);
  EXPECT_EQ(U32(done[0], 24), 4u);
  EXPECT_EQ(Bytes(done[0].begin() + 32, done[0].begin() + 36), (Bytes{'3', '.', '9', 0}));
  EXPECT_EQ(U32(done[1], 0), 8u);
  EXPECT_EQ(U32(done[1], 20), 0xC0000001u) << "78 bytes are too few for driver information";
  EXPECT_EQ(U32(done[1], 24), 0u);
  EXPECT_EQ(U32(done[2], 0), 9u);
  EXPECT_EQ(U32(done[2], 20), 0u);
  EXPECT_EQ(U32(done[2], 24), 7u);
  EXPECT_EQ(done[2][32], 5) << "the supply header's length";
  EXPECT_TRUE(core->PickUpPending()) << "the next pick-up is pending";
  Stop();
  EXPECT_EQ(core->Completions(3).size(), 3u) << "a cancelled pick-up completes nothing";
}

TEST_F(ServerLoop, NothingOfAnEarlierClientReachesTheNext) {
  Register();
  Start();
  // An unanswered code with 4000 input bytes, then a version text for 100 bytes.
  core->Forward(ClientPacket(1, 0x72278, Bytes(4000, 0xAB), 4000));
  core->Forward(ClientPacket(2, 0x7211C, {}, 100));
  core->Forward(ClientPacket(3, 0x721E0, {0x97, 0x00, 0xFF, 0xFF}, 4064));
  const std::vector<Bytes> done = core->Completions(3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(U32(done[0], 20), 0xC0000001u);
  EXPECT_EQ(U32(done[1], 24), 100u);
  EXPECT_EQ(Bytes(done[1].begin() + 40, done[1].begin() + 132), Bytes(92, 0));
  EXPECT_EQ(U32(done[2], 24), 4064u);
  EXPECT_EQ(Bytes(done[2].begin() + 32 + 7, done[2].end()), Bytes(4064 - 7, 0));
}

TEST_F(ServerLoop, WithoutTheDeviceTheServerSleepsUntilItOpens) {
  Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(core->PickUps(), 0);
  EXPECT_EQ(WaitForSingleObject(device_open, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  core->Forward(ClientPacket(4, 0x7211C, {}, 8));
  Register();  // the arrival opens the record, and its open callback wakes the server
  const std::vector<Bytes> done = core->Completions(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(U32(done[0], 0), 4u);
  EXPECT_EQ(U32(done[0], 24), 8u);
}

TEST_F(ServerLoop, TheWakeEventEndsTheServerWhereverItWaits) {
  Start();  // no device: asleep
  Stop();
  Register();
  stop = 0;
  ResetEvent(wake);
  Start();  // a pending pick-up
  ASSERT_TRUE(core->PickUpPending());
  Stop();
  std::lock_guard<std::mutex> lock(core->mutex);
  EXPECT_FALSE(core->pending_done) << "the pick-up was cancelled";
  EXPECT_EQ(core->pick_ups, 1);
}

// The service's worker: without the core driver's device it sleeps, and its stop flag and wake
// event end it with its record and event released.
TEST_F(ServerLoop, TheWorkerSleepsWithoutTheCoreDeviceAndEndsOnItsStop) {
  MonitorWorkerThread& w = g_MonitorWorkers[kWorkerForwardedRequests];
  w.stop = 0;
  w.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w.thread = CreateThread(nullptr, 0, ForwardedRequestServer, nullptr, 0, nullptr);
  ASSERT_NE(w.thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(w.thread, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  InterlockedExchange(&w.stop, 1);
  SetEvent(w.wake);
  EXPECT_EQ(WaitForSingleObject(w.thread, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  GetExitCodeThread(w.thread, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(w.thread);
  CloseHandle(w.wake);
  w = {};
}

}  // namespace
