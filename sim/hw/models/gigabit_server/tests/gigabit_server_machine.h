// A small machine with a two-port gigabit server card behind the NIC model, and the register
// accesses of the library's driver mode (every access a driver request) to reach it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sim/hw/models/gigabit_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

namespace simtest::gigabit {

// The driver tests' machine with a two-port card at 00:05.0.
inline simtest::MachineDescription Description() {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  d.Pci("00:05.0")
      .Vendor(0x8086)
      .Device(0x1521)
      .Class(0x020000)
      .Bar(0, "mem32 1M registers")
      .Model("gigabit-server")
      .Set("mac_address", "02-00-4F-B4-00-00")
      .Set("vpd_product", "Test Gigabit Adapter")
      .Set("vpd_serial", "SN12345678");
  d.Pci("00:05.1")
      .Vendor(0x8086)
      .Device(0x1521)
      .Class(0x020000)
      .Bar(0, "mem32 1M registers")
      .Model("gigabit-server")
      .Set("mac_address", "02-00-4F-B4-00-01")
      .Flag("link", false);
  return d;
}

inline const sim::PciLocation kPort0{0, 0, 5, 0};
inline const sim::PciLocation kPort1{0, 0, 5, 1};

// The machine, both functions' BARs mapped in driver mode, and their models.
class GigabitMachine : public ::testing::Test {
 protected:
  GigabitMachine()
      : m_("gb" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
           Description()),
        client_(m_.driver()) {
    va0_ = MapBar(kPort0);
    va1_ = MapBar(kPort1);
    f0_ = models().Find(kPort0);
    f1_ = models().Find(kPort1);
    EXPECT_NE(f0_, nullptr);
    EXPECT_NE(f1_, nullptr);
  }

  uint64_t MapBar(const sim::PciLocation& at) {
    uint64_t phys = m_.bus().Bar(at, 0)->address;
    uint32_t length = 0x100000;
    uint64_t va = 0;
    EXPECT_EQ(client_.Map(phys, &length, &va, false), 0u);
    EXPECT_EQ(length, 0x100000u);
    return va;
  }
  sim::GigabitNicModels& models() { return *sim::FindGigabitNicModels(m_.machine()); }

  uint32_t Read(uint64_t va, uint32_t offset) { return client_.Read32(va + offset); }
  void Write(uint64_t va, uint32_t offset, uint32_t value) {
    EXPECT_TRUE(client_.Write32(va + offset, value));
  }

  // An EEPROM word through EERD, polled as the shared code polls it; the reads it took.
  uint16_t EerdRead(uint64_t va, uint32_t word, unsigned* polls = nullptr) {
    Write(va, sim::gbreg::kEerd, word << 2 | sim::gbreg::kEerdStart);
    for (unsigned n = 1; n <= 100; ++n) {
      uint32_t v = Read(va, sim::gbreg::kEerd);
      if (v & sim::gbreg::kEerdDone) {
        if (polls) *polls = n;
        return static_cast<uint16_t>(v >> 16);
      }
    }
    ADD_FAILURE() << "EERD never done for word " << word;
    return 0;
  }

  // One MDIC transaction; the final MDIC value and the reads it took.
  uint32_t Mdic(uint64_t va, uint32_t command, unsigned* polls = nullptr) {
    Write(va, sim::gbreg::kMdic, command);
    for (unsigned n = 1; n <= 100; ++n) {
      uint32_t v = Read(va, sim::gbreg::kMdic);
      if (v & sim::gbreg::kMdicReady) {
        if (polls) *polls = n;
        return v;
      }
    }
    ADD_FAILURE() << "MDIC never ready";
    return 0;
  }
  static uint32_t PhyRead(unsigned address, unsigned reg) {
    return reg << 16 | address << 21 | sim::gbreg::kMdicRead;
  }
  static uint32_t PhyWrite(unsigned address, unsigned reg, uint16_t data) {
    return data | reg << 16 | address << 21 | sim::gbreg::kMdicWrite;
  }

  simtest::hwqdrv::TestMachine m_;
  simtest::hwqdrv::Client client_;
  uint64_t va0_ = 0, va1_ = 0;
  sim::GigabitFunction* f0_ = nullptr;
  sim::GigabitFunction* f1_ = nullptr;
};

}  // namespace simtest::gigabit
