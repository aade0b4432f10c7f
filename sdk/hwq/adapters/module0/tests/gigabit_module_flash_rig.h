// Gigabit cards with serial flash behind the device model, opened through the library in driver
// access mode (the flash bus and the flash sequencer answer reads with side effects):
//  - a G131 in protected flash mode with 2 MB of flash (option ROM supported);
//  - a G131 in the open flash mode with 1 MB of flash (bit-banged identification on 0x1201C);
//  - a G128 whose 2 MB register BAR carries the flash's memory window above 128K;
//  - a G130, which never maps flash.
// Register offsets, bits and words here are typed from the hardware's documentation, not taken
// from the module's headers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../belmu_flash.h"
#include "gigabit_module_rig.h"
#include "sim/machine/clock.h"

namespace gbflashtest {

using gbmodule::Card;

inline constexpr Card kProtectedG131 = {12, 0x1533, "copper", "yes"};
inline constexpr Card kOpenG131 = {13, 0x1533, "copper", "yes"};
inline constexpr Card kWindowG128 = {14, 0x150E, "copper", "yes"};
inline constexpr Card kG130 = {9, 0x1F40, "copper", "yes"};

inline constexpr uint32_t kFlashWanted = 0x40000000;
inline constexpr uint32_t kNvmWanted = 0x20000000;
inline constexpr uint32_t kFull = 0x80000000 | kNvmWanted;

// Registers and bits of the parts.
inline constexpr uint32_t kEecd = 0x10, kFla = 0x1C, kFlop = 0x103C, kNvmConfigG128 = 0x5BBC;
inline constexpr uint32_t kFlashIdRegister = 0x12068, kUpdateControl = 0x12108;
inline constexpr uint32_t kEecdFlashPresent = 1u << 19, kEecdDumpDone = 1u << 26;

inline simtest::MachineDescription FlashDescription() {
  simtest::MachineDescription d = gbmodule::BaseMachine();
  gbmodule::DescribeFunction(d, kProtectedG131, 0)
      .Set("flash_size", "0x200000")
      .Set("flash_protected", "yes");
  gbmodule::DescribeFunction(d, kOpenG131, 0).Set("flash_size", "0x100000");
  gbmodule::DescribeFunction(d, kWindowG128, 0)
      .Bar(0, "mem32 2M registers")
      .Set("flash_size", "0x200000")
      .Set("flash_window", "yes");
  gbmodule::DescribeFunction(d, kG130, 0);
  return d;
}

class FlashTest : public gbmodule::ModuleTest {
 protected:
  void SetUp() override {
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(FlashDescription());
    hwqtest::SetDirectAccessMode(false);
  }
  void TearDown() override {
    gbmodule::ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }

  static sim::GigabitFlash& Flash(const Card& card) { return *Model(card).Card().Flash(); }
  static sim::SerialFlashPart& Part(const Card& card) { return Flash(card).Part(); }
  static sim::RegisterFile& Registers(const Card& card) { return Model(card).Registers(); }
  static void SetWord(const Card& card, uint32_t word, uint16_t value) {
    Model(card).Card().Nvm().Write(word, value);
  }
  static uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }

  // The G131 module map of the tests: firmware at 0x4000 (one 4 KB unit), free area at 0x6000;
  // the option ROM runs from 8 KB to the firmware.
  static void SmallModuleMap(const Card& card) {
    SetWord(card, 0x10, 0x8004);
    SetWord(card, 0x40, 0x8006);
    SetWord(card, 0x41, 0x0001);
  }

  static std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
  }
  static std::vector<uint8_t> Bytes(const Card& card, uint32_t offset, uint32_t length) {
    const std::vector<uint8_t> all = Part(card).Contents();
    return {all.begin() + offset, all.begin() + offset + length};
  }
};

}  // namespace gbflashtest
