// The fixture of the core driver's tests: the server with the channel driver and the core driver
// loaded into this process's kernel, and requests sent through "\\.\EKONCORE" as a client sends
// them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core_test_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace coretest {

using Bytes = std::vector<uint8_t>;

// The driver's NTSTATUS as a Win32 client sees it (the system's own mapping): success,
// STATUS_UNSUCCESSFUL, STATUS_INVALID_PARAMETER, STATUS_INVALID_DEVICE_REQUEST,
// STATUS_BUFFER_TOO_SMALL, STATUS_DATA_ERROR, STATUS_PIPE_BROKEN, and 0xC0150026 (no Win32 error).
inline constexpr uint32_t kSuccess = 0, kUnsuccessful = 31, kInvalidParameter = 87,
                          kInvalidDeviceRequest = 1, kBufferTooSmall = 122, kDataError = 23,
                          kPipeBroken = 109, kCompletionCode = 317;

// One request's outcome: its Win32 error, the bytes and the output.
struct Answer {
  uint32_t status = 0;
  DWORD bytes = 0;
  Bytes output;
};

// A request in flight.
struct Pending {
  HANDLE device = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  Bytes input;
  Bytes output;
  bool started = false;
  bool Done() const { return overlapped.Internal != ERROR_IO_PENDING; }
  Answer Wait() {
    DWORD n = 0;
    GetOverlappedResult(device, &overlapped, &n, TRUE);
    Answer a;
    a.status = static_cast<uint32_t>(overlapped.Internal);
    a.bytes = static_cast<DWORD>(overlapped.InternalHigh);
    a.output = output;
    CloseHandle(overlapped.hEvent);
    overlapped.hEvent = nullptr;
    return a;
  }
};

class CoreDriverTest : public ::testing::Test {
 protected:
  void Boot(const std::string& tag, int warning_nmi = -1,
            simtest::MachineDescription d = CoreServerDescription()) {
    folder_.Open(tag, d);
    ASSERT_EQ(StartDrivers(warning_nmi), 0u);
    ASSERT_TRUE(CoreLoaded());
  }
  void TearDown() override {
    for (HANDLE h : handles_) CloseHandle(h);
    handles_.clear();
    StopDrivers();
  }
  HANDLE Open(const char16_t* path = u"\\\\.\\EKONCORE") {
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) handles_.push_back(h);
    return h;
  }
  HANDLE Device() {
    if (device_ == INVALID_HANDLE_VALUE) device_ = Open();
    return device_;
  }
  // Starts a request; its buffers live in the returned object.
  static std::unique_ptr<Pending> Start(HANDLE h, uint32_t code, const Bytes& in, size_t out_size) {
    auto p = std::make_unique<Pending>();
    p->device = h;
    p->input = in;
    p->output.assign(out_size, 0xEE);
    p->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    DeviceIoControl(h, code, p->input.empty() ? nullptr : p->input.data(),
                    static_cast<DWORD>(p->input.size()),
                    p->output.empty() ? nullptr : p->output.data(),
                    static_cast<DWORD>(p->output.size()), &n, &p->overlapped);
    return p;
  }
  Answer Call(uint32_t code, const Bytes& in, size_t out_size) {
    return Start(Device(), code, in, out_size)->Wait();
  }
  static sim::MgmtController& Controller() {
    return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  }
  static uint64_t NowMs() { return sim::Clock::Current().NowMilliseconds(); }
  static void SleepMs(DWORD ms) { Sleep(ms); }

  simtest::MachineFolder folder_;
  std::vector<HANDLE> handles_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

inline uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace coretest
