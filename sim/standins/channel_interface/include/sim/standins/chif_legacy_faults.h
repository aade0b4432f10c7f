// Faults a test asks of the channel interface driver's legacy ring interface, and the doorbells
// the driver has taken: a component of the machine, so a test in the process whose kernel runs
// the driver sets and reads them on the machine the driver serves. The driver reads the switches
// when it opens a channel and, for the down flags, on every pass over its rings.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sim/machine/machine.h"

namespace sim {

struct LegacyChannelSwitches {
  std::optional<uint32_t> open_result;  // the open answers this result field (a channel status)
  bool send_ring_down = false;          // the rings' down flags
  bool receive_ring_down = false;
  bool send_ring_full = false;            // no send buffer is ever offered
  bool no_receive_event = false;          // the receive event the block names does not exist
  bool unterminated_name = false;         // the channel name fills its 64 bytes without an end
  bool buffer_index_beyond_area = false;  // replies name a buffer past the ring's buffer area
  bool operator==(const LegacyChannelSwitches&) const = default;
};

class LegacyChannelFaults : public MachineComponent {
 public:
  explicit LegacyChannelFaults(Machine& machine);
  ~LegacyChannelFaults() override;

  void Set(const LegacyChannelSwitches& what);
  LegacyChannelSwitches Get() const;
  void CountDoorbell();
  uint64_t Doorbells() const;

 private:
  mutable std::mutex mutex_;
  LegacyChannelSwitches switches_;
  std::atomic<uint64_t> doorbells_{0};
};

}  // namespace sim
