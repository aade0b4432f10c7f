// A gigabit shared-code record on an adapter opened through the library, whose MAC registers
// are plain storage in a register file of the test: every access the shared code makes through
// the core's register functions is logged with the offset it reached, and a test can steer what
// a register reads and whether a write sticks (a flag held by firmware, a request never granted).
#pragma once
#include <functional>
#include <vector>

#include "gigabit_register_rig.h"

namespace hwqtest {

using sim::LoggedRead;
using sim::LoggedWrite;
using sim::RegisterAccess;

class GigabitRig : public GigabitRegisterRig {
 protected:
  void SetUp() override {
    GigabitRegisterRig::SetUp();
    ClearAccesses();
  }

  // Steering applies on top of the file: the log holds what was stored and what was written.
  uint32_t ReadMac(uint32_t offset) override {
    const uint32_t stored = GigabitRegisterRig::ReadMac(offset);
    return on_read_ ? on_read_(offset, stored) : stored;
  }
  void WriteMac(uint32_t offset, uint32_t value) override {
    const uint32_t kept = Peek(offset);
    GigabitRegisterRig::WriteMac(offset, value);
    if (on_write_ && !on_write_(offset, value)) Poke(offset, kept);
  }

  uint32_t TotalDelayMs() const {
    uint32_t total = 0;
    for (uint32_t ms : Driver().DelaysMs()) total += ms;
    return total;
  }

  // Steering: what a read shows given the stored value; whether a write is kept.
  std::function<uint32_t(uint32_t offset, uint32_t stored)> on_read_;
  std::function<bool(uint32_t offset, uint32_t value)> on_write_;
};

}  // namespace hwqtest
