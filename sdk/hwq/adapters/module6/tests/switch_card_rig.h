// A machine with one switch host-interface card behind the machine's switch-host model: its PF
// at 07:00.0 and one VF at 07:00.1, with their register windows, MSI-X regions and (PF) the
// global window, and the library connected to the machine's own driver stand-in in driver mode,
// so that the model sees every register access. Adapters are opened as the library's users open
// them; every adapter opened through the fixture is released again and nothing the library
// mapped or allocated may remain.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../pelst_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/switch_host.h"
#include "sim/testing/machine_description.h"

namespace switchcard {

inline constexpr uint32_t kPf = HwqMakePciAddress(0, 7, 0, 0);
inline constexpr uint32_t kVf = HwqMakePciAddress(0, 7, 0, 1);
inline const sim::PciLocation kPfAt{0, 7, 0, 0};
inline const sim::PciLocation kVfAt{0, 7, 0, 1};

// MAC type codes of the family's adapters, as the library gives them.
inline constexpr HWQ_MAC_TYPE kCodePf = 0x60001;
inline constexpr HWQ_MAC_TYPE kCodeVf = 0x60002;

// Init flags: flash detection, full transmit and receive use.
inline constexpr uint32_t kFlash = 0x40000000;
inline constexpr uint32_t kFull = 0x80000000;

using Tweak = std::function<void(simtest::PciFunction& pf, simtest::PciFunction& vf)>;

// memory: the machine's memory size when not the default (two functions with full transmit and
// receive use need more than one).
inline simtest::MachineDescription SwitchDescription(const Tweak& tweak = nullptr,
                                                     const std::string& memory = "") {
  simtest::MachineDescription d;
  if (!memory.empty()) d.MemorySize(memory);
  auto& pf = d.Pci("07:00.0")
                 .Vendor(0x8086)
                 .Device(0x15A4)
                 .Class(0x020000)
                 .Bar(0, "mem64 4M registers")
                 .Bar(2, "mem64 8K msix")
                 .Bar(4, "mem64 64M registers")
                 .Model(sim::kSwitchHostModel)
                 .Set("mac_address", "00-1B-21-AA-BB-CC");
  pf.Set("subsystem_vendor", "0x8086").Set("subsystem", "0x0001").Set("revision", "0x01");
  auto& vf = d.Pci("07:00.1")
                 .Vendor(0x8086)
                 .Device(0x15A5)
                 .Class(0x020000)
                 .Bar(0, "mem64 4M registers")
                 .Bar(2, "mem64 8K msix")
                 .Model(sim::kSwitchHostModel)
                 .Set("mac_address", "02-00-00-00-01-05")
                 .Set("vf_index", "0");
  if (tweak) tweak(pf, vf);
  return d;
}

class SwitchCardTest : public ::testing::Test {
 protected:
  void UseCard(const Tweak& tweak = nullptr, const std::string& memory = "") {
    ReleaseAll();
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(SwitchDescription(tweak, memory));
    hwqtest::SetDirectAccessMode(false);
  }
  void SetUp() override { UseCard(); }
  void TearDown() override {
    ReleaseAll();
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0) << "every library block is freed";
    EXPECT_EQ(hwqtest::OutstandingMappings(), 0) << "every mapping is undone";
  }
  HWQ_STATUS Open(uint32_t flags, HWQ_ADAPTER_HANDLE* handle, uint32_t address = kPf) {
    *handle = nullptr;
    const HWQ_STATUS status =
        HwqInitializeAdapter(hwqtest::Location(address), nullptr, handle, flags);
    if (*handle != nullptr) handles_.push_back(*handle);
    return status;
  }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags = 0, uint32_t address = kPf) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(flags, &handle, address), HWQ_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    std::erase(handles_, handle);
  }
  void ReleaseAll() {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
  }
  static sim::SwitchHostModels& Models() {
    return *sim::FindSwitchHostModels(sim::Machine::Current());
  }
  static sim::SwitchHostFunction& Function(const sim::PciLocation& at) {
    return *Models().Find(at);
  }
  // A register of the function's window by word index, as the model holds it.
  static uint32_t Peek(const sim::PciLocation& at, uint32_t index) {
    return static_cast<uint32_t>(Function(at).Registers().Peek(uint64_t{index} * 4));
  }
  static void Poke(const sim::PciLocation& at, uint32_t index, uint32_t value) {
    Function(at).Registers().Poke(uint64_t{index} * 4, value);
  }

  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

}  // namespace switchcard
