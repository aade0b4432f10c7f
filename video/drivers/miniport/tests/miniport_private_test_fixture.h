// The started adapter of V310Machine for the private-request, shared-block and interrupt tests,
// with a kernel client that sends requests as the display driver does.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"
#include "video_request_harness.h"

namespace miniporttest {

// One request of a length table: its code, buffer lengths (zero-filled), answer and bytes.
struct RequestRow {
  ULONG code;
  ULONG in, out;
  NTSTATUS expected;
  ULONG_PTR returned;
  const char* what;
};

class StartedAdapter : public V310Machine {
 protected:
  void SetUp() override {
    Open();
    winkernel::VideoAdapterInfo info;
    ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
    interrupt_connected_ = info.interrupt_connected;
    chip_ = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  // Sends one request with buffers of the given lengths (the output buffer holds the input
  // first, as the buffered transfer does).
  NTSTATUS Send(ULONG code, const void* in, ULONG in_length, void* out, ULONG out_length,
                ULONG_PTR* returned = nullptr) {
    ULONG_PTR bytes = 0;
    const NTSTATUS status =
        videotest::SendVideoRequest(code, in, in_length, out, out_length, &bytes);
    if (returned != nullptr) *returned = bytes;
    return status;
  }
  void CheckRows(const RequestRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const RequestRow& row = rows[i];
      std::vector<uint8_t> buffer(std::max<ULONG>(std::max(row.in, row.out), 1) + 16, 0);
      ULONG_PTR returned = 99;
      EXPECT_EQ(Send(row.code, row.in ? buffer.data() : nullptr, row.in,
                     row.out ? buffer.data() : nullptr, row.out, &returned),
                row.expected)
          << row.what;
      EXPECT_EQ(returned, row.returned) << row.what;
    }
  }
  // The standard mode list of the adapter's head.
  std::vector<VIDEO_MODE_INFORMATION> StandardModes() {
    VIDEO_NUM_MODES num = {};
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num), 0);
    std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(),
                   static_cast<ULONG>(modes.size() * sizeof(VIDEO_MODE_INFORMATION))),
              0);
    return modes;
  }
  uint8_t* SharedBlock() {
    uint64_t pointers[3] = {1, 0, 0};
    if (!NT_SUCCESS(Send(0x2321C4, pointers, 24, pointers, 24))) return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pointers[1]));
  }
  template <typename T>
  static T At(const uint8_t* base, size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
  }
  sim::VideoChip* chip_ = nullptr;
  bool interrupt_connected_ = false;
};

}  // namespace miniporttest
