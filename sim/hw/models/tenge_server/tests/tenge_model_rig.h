// A test machine with the 10 GbE NIC model at 00:05, its models attached, and register access to
// function 0.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/hw/models/tenge_server.h"
#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/machine_description.h"

// Two functions of `device` at 00:05 on the NIC model, a 512K register BAR each.
inline simtest::MachineDescription TengeCardDescription(uint16_t device) {
  simtest::MachineDescription d = simtest::hwqdrv::TestDescription();
  for (unsigned function = 0; function < 2; ++function) {
    d.Pci("00:05." + std::to_string(function))
        .Vendor(0x8086)
        .Device(device)
        .Class(0x020000)
        .Bar(0, "mem64 512K registers")
        .Model("tenge-server")
        .Set("mac_address", function == 0 ? "02-00-4F-A3-00-00" : "02-00-4F-A3-00-01");
  }
  return d;
}

class TengeModelRig : public ::testing::Test {
 protected:
  void OpenMachine(const char* name, const simtest::MachineDescription& description) {
    m_ = std::make_unique<simtest::hwqdrv::TestMachine>(name, description);
    models_ = sim::FindTengeNicModels(m_->machine());
    ASSERT_NE(models_, nullptr);
    ASSERT_TRUE(models_->Attach());
    f0_ = models_->Find(sim::PciLocation{0, 0, 5, 0});
    ASSERT_NE(f0_, nullptr);
  }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(f0_->Registers().Read(offset, 4)); }
  void Write(uint32_t offset, uint32_t value) { f0_->Registers().Write(offset, 4, value); }

  std::unique_ptr<simtest::hwqdrv::TestMachine> m_;
  sim::TengeNicModels* models_ = nullptr;
  sim::TengeFunction* f0_ = nullptr;
};
