// The test driver's requests (device type FILE_DEVICE_UNKNOWN): the driver and its tests share it.
#pragma once
#include <cstdint>

namespace kmdftest {

constexpr uint32_t kEcho = 0x222000;          // buffered: the input comes back
constexpr uint32_t kFill = 0x222006;          // out direct: input byte b fills b, b+1, ...
constexpr uint32_t kPark = 0x222008;          // parked in a manual queue; completes with its id
constexpr uint32_t kCompleteParked = 0x22200C;  // input u32 id: completes that parked request
constexpr uint32_t kCountParked = 0x222010;   // output u32: requests parked now
constexpr uint32_t kSlow = 0x222014;          // served by a sequential queue, 100 ms each
constexpr uint32_t kStats = 0x222018;         // output Stats
constexpr uint32_t kStaticStop = 0x22201C;    // input u32: 1 = not stoppable, 0 = stoppable again
constexpr uint32_t kMinimum = 0x222020;       // output at least 16 bytes, filled with 0xA5
constexpr uint32_t kForwardEcho = 0x222024;   // kEcho, served by a second parallel queue
constexpr uint32_t kIds = 0x222028;           // output 3 u32: process id, thread id, requestor's
constexpr uint32_t kOwnDriver = 0x22202C;     // output u32: 1 when WdfGetDriver is this driver
constexpr uint32_t kGated = 0x222030;  // served by a second sequential queue: waits for the gate
constexpr uint32_t kOpenGate = 0x222034;  // opens the gate for good
constexpr uint32_t kGatedEntered = 0x222038;  // output u32: kGated callbacks entered so far
constexpr uint32_t kForwardIds = 0x22203C;  // kIds, served by the second parallel queue
// Reads park in the manual queue (kCountParked counts them); writes complete whole.

struct Stats {
  uint32_t timer_ticks;
  uint32_t work_items;
  uint32_t d0_entries;
  uint32_t d0_exits;
  uint32_t slow_max_concurrent;
  uint32_t slow_served;
  uint32_t prepared;
  uint32_t released;
  uint32_t gated_served;
  uint32_t gated_max_concurrent;
};
static_assert(sizeof(Stats) == 40);

}  // namespace kmdftest
