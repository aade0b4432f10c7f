// One 40 GbE function's largest frame and queue enables: software sets or clears the request bit
// and the status bit follows, seen on the second read after the write or once 50 microseconds
// have passed (a queue switch takes the device a moment), unless the queues are held stuck.
#include <memory>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kFgQueueTxEnable = 0x100000, kFgQueueRxEnable = 0x120000;
constexpr uint32_t kFgQueues = 64;
constexpr uint64_t kFgQueueRequest = 0x1, kFgQueueStatus = 0x4;
// Reads left until the status follows the request, kept in the stored value above the bits
// software sees.
constexpr unsigned kFgQueueCountdownShift = 16;
constexpr uint64_t kFgQueueCountdown = 0xFull << kFgQueueCountdownShift, kFgQueueVisible = 0x7;
constexpr uint64_t kFgQueueEarlier = 1ull << 20;  // the status before the pending switch
constexpr uint64_t kFgQueueReads = 2;
constexpr uint64_t kFgQueueSettleUs = 50;
// The MAC's largest frame (bits 31:16): 9728 bytes.
constexpr uint32_t kFgMacFrame = 0x1E2140, kFgMacFrameReset = 0x2600u << 16;

}  // namespace

void FortygeFunction::AppendQueueRegisters(std::vector<RegisterDef>& table) {
  table.push_back({.name = "PRTGL_SAH", .offset = kFgMacFrame, .reset = kFgMacFrameReset});
  for (const bool transmit : {true, false}) {
    const uint32_t first = transmit ? kFgQueueTxEnable : kFgQueueRxEnable;
    for (uint32_t q = 0; q < kFgQueues; ++q) {
      const uint32_t reg = first + 4 * q;
      // The machine time of the write that started the pending switch (the hooks run under the
      // file's lock).
      auto written_us = std::make_shared<uint64_t>(0);
      table.push_back(
          {.name = std::string(transmit ? "QTX_ENA" : "QRX_ENA") + "[" + std::to_string(q) + "]",
           .offset = reg,
           .write_mask = kFgQueueRequest,
           // Reads before the countdown ends still see the status the write found.
           .on_read =
               [reg, written_us](RegisterFile& file, uint64_t stored) {
                 uint64_t countdown = (stored & kFgQueueCountdown) >> kFgQueueCountdownShift;
                 if (countdown == 0) return stored & kFgQueueVisible;
                 if (file.NowUs() - *written_us >= kFgQueueSettleUs) {
                   file.Poke(reg, stored & kFgQueueVisible);
                   return stored & kFgQueueVisible;
                 }
                 --countdown;
                 stored = (stored & ~kFgQueueCountdown) | countdown << kFgQueueCountdownShift;
                 file.Poke(reg, stored);
                 if (countdown == 0) return stored & kFgQueueVisible;
                 const uint64_t before = (stored & kFgQueueEarlier) != 0 ? kFgQueueStatus : 0;
                 return (stored & kFgQueueVisible & ~kFgQueueStatus) | before;
               },
           // The device switches the queue at once (a mapped register shows it at the next
           // synchronisation); a read through the driver sees it on the second read.
           .on_write =
               [this, reg, transmit, q, written_us](RegisterFile& file, uint64_t,
                                                    uint64_t value) {
                 if (queues_stuck_.load(std::memory_order_acquire)) {
                   file.Poke(reg, value & kFgQueueVisible);
                   return;
                 }
                 const bool request = (value & kFgQueueRequest) != 0;
                 const bool status = (value & kFgQueueStatus) != 0;
                 uint64_t stored = (value & kFgQueueRequest) | (request ? kFgQueueStatus : 0);
                 if (request != status)
                   stored |= kFgQueueReads << kFgQueueCountdownShift |
                             (status ? kFgQueueEarlier : 0);
                 *written_us = file.NowUs();
                 file.Poke(reg, stored);
                 if (request != status) QueueSwitched(transmit, q, request);
               }});
    }
  }
}

bool FortygeFunction::QueueEnabled(bool transmit, uint32_t queue) {
  if (queue >= kFgQueues) return false;
  const uint32_t reg = (transmit ? kFgQueueTxEnable : kFgQueueRxEnable) + 4 * queue;
  return (registers_.Peek(reg) & kFgQueueStatus) != 0;
}

void FortygeFunction::SetQueuesStuck(bool stuck) {
  queues_stuck_.store(stuck, std::memory_order_release);
}

}  // namespace sim
