// A caller of the channel driver's legacy interface for tests and benchmarks, as the monitor uses
// it: the control device opens a channel (368-byte block), the channel device takes the doorbell,
// requests go into the send ring and replies come from the receive ring by compare-exchange, and
// a receive that finds nothing rings the doorbell and waits for the receive event. Its answers
// are the monitor's channel statuses (0 success, 1 no control device, 4 no channel device, 20 no
// free send buffer, 21 no data, 22 packet cut to the buffer, 33 no receive event, 38 down, or the
// open's result).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "chif_channel.h"

namespace simtest {

class ChifLegacyClient {
 public:
  ChifLegacyClient() = default;
  ~ChifLegacyClient() { Close(); }
  ChifLegacyClient(const ChifLegacyClient&) = delete;
  ChifLegacyClient& operator=(const ChifLegacyClient&) = delete;

  // Opens a channel with these queue counts and buffer sizes.
  uint32_t Open(uint32_t send_count = 2, uint32_t send_size = 1024, uint32_t receive_count = 2,
                uint32_t receive_size = 1024);
  void Close();
  const chif::LegacyOpenBlock& Block() const { return block_; }

  // One attempt: a free send buffer taken, filled and posted, the send-posted word written.
  uint32_t SendOnce(const uint8_t* packet, size_t length);
  // As the monitor sends: attempts 50 ms apart while no send buffer is free, at most 11.
  uint32_t Send(const std::vector<uint8_t>& packet);
  // Takes one reply (time-out in ms: 0 do not wait, INFINITE no limit); `reply` gets the copied
  // bytes.
  uint32_t Receive(std::vector<uint8_t>* reply, size_t size, DWORD timeout_ms);
  // A reply in the receive ring, ready to take (no call made).
  bool ReplyReady() const;
  // The ring operations themselves, for tests of their edges.
  struct Taken {
    bool found = false;
    uint64_t index = 0;
    uint32_t length = 0;
    uint8_t* buffer = nullptr;
  };
  Taken Take(const chif::RingDescriptor& ring) const;
  bool Post(const chif::RingDescriptor& ring, uint64_t index, uint32_t length) const;
  // The ring's down flag and its consumer and producer indexes.
  static uint32_t Down(const chif::RingDescriptor& ring);
  static uint64_t Consumer(const chif::RingDescriptor& ring);
  static uint64_t Producer(const chif::RingDescriptor& ring);
  uint32_t Doorbells() const { return doorbells_; }

 private:
  chif::LegacyOpenBlock block_{};
  HANDLE channel_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  bool open_ = false;
  uint32_t doorbells_ = 0;
};

}  // namespace simtest
