// The link tests' fixture: the gigabit module machine in driver access mode, so that every
// register access reaches the device model, with shorthands for the model's registers, its PHY
// and the MDIO frames the module sent.
#pragma once
#include <utility>
#include <vector>

#include "../belmu_link.h"
#include "gigabit_module_rig.h"

namespace gbmodule {

inline constexpr uint32_t kFullOpen = 0x80000000;
inline constexpr uint32_t kNvmOpen = 0x20000000;  // the NVM is reachable

class LinkRig : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  // A machine whose `card` has these extra keys, in driver mode.
  void UseMachineWith(const Card& card, std::vector<std::pair<const char*, const char*>> keys) {
    hwqtest::ResetPlatform();
    simtest::MachineDescription d = Description();
    for (const auto& [key, value] : keys) d.Pci(Location(card)).Set(key, value);
    hwqtest::UseMachine(d);
    hwqtest::SetDirectAccessMode(false);
  }
  static uint32_t Peek(const Card& card, uint32_t offset) {
    return static_cast<uint32_t>(Model(card).Registers().Peek(offset));
  }
  static void Poke(const Card& card, uint32_t offset, uint32_t value) {
    Model(card).Registers().Poke(offset, value);
  }
  static uint16_t PhyPeek(const Card& card, unsigned reg, unsigned page = 0) {
    return Model(card).Phy().Peek(page, reg);
  }
  // The MDIO writes (register, data) in the register log since logging began.
  static std::vector<std::pair<unsigned, uint16_t>> MdioWrites(const Card& card) {
    std::vector<std::pair<unsigned, uint16_t>> writes;
    for (const sim::RegisterAccess& a : Model(card).Registers().Log()) {
      if (!a.write || a.offset != 0x20) continue;
      if ((a.value & (1u << 26)) == 0) continue;  // write opcode
      writes.emplace_back(static_cast<unsigned>((a.value >> 16) & 0x1F),
                          static_cast<uint16_t>(a.value));
    }
    return writes;
  }
  static void StartLog(const Card& card) {
    Model(card).Registers().ClearLog();
    Model(card).Registers().EnableLog(true);
  }
};

}  // namespace gbmodule
