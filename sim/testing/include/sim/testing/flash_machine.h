// A small machine with a virtual clock for the flash model tests, and a host that bit-bangs the
// serial bus the way software does (mode 0; the first bit of an answer is sampled right after
// the command's last falling clock edge).
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/hw/blocks/serial_flash.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace simtest::flash {

class FlashMachine : public simtest::MachineFolder {
 public:
  explicit FlashMachine(const std::string& tag)
      : MachineFolder("flash-" + tag, MachineDescription().VirtualClock()) {}

  static sim::MicrosecondClock Clock() {
    return [] { return sim::Clock::Current().NowMicroseconds(); };
  }
  static void Advance(uint64_t us) { sim::Clock::Current().AdvanceMicroseconds(us); }
};

class SpiHost {
 public:
  explicit SpiHost(sim::SerialFlashBus& bus) : bus_(bus), l_(bus.Layout()) {}

  void Select(bool on) { Set(l_.clock_register, l_.chip_select_mask, !on); }
  void Out(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      Set(l_.data_register, l_.data_out_mask, (byte >> bit) & 1);
      Set(l_.clock_register, l_.clock_mask, true);
      Set(l_.clock_register, l_.clock_mask, false);
    }
  }
  bool Sample() { return (bus_.Read32(l_.data_register) & l_.data_in_mask) != 0; }
  // Reads `count` bytes, the very first bit without a clock.
  std::vector<uint8_t> In(size_t count) {
    std::vector<uint8_t> bytes;
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
      uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (!first) {
          Set(l_.clock_register, l_.clock_mask, true);
          Set(l_.clock_register, l_.clock_mask, false);
        }
        first = false;
        byte = static_cast<uint8_t>(byte << 1 | (Sample() ? 1 : 0));
      }
      bytes.push_back(byte);
    }
    return bytes;
  }
  // One frame: the bytes out, then `answer` bytes in.
  std::vector<uint8_t> Frame(const std::vector<uint8_t>& out, size_t answer = 0) {
    Select(true);
    for (uint8_t byte : out) Out(byte);
    std::vector<uint8_t> in = In(answer);
    Select(false);
    return in;
  }
  uint8_t Status() { return Frame({0x05}, 1)[0]; }
  void WriteEnable() { Frame({0x06}); }

 private:
  void Set(uint32_t reg, uint32_t mask, bool on) {
    uint32_t value = bus_.Read32(reg);
    bus_.Write32(reg, on ? value | mask : value & ~mask);
  }

  sim::SerialFlashBus& bus_;
  sim::SerialFlashBusLayout l_;
};

}  // namespace simtest::flash
