// A machine with one two-port queue-pair 10 GbE card behind the machine's queue-pair NIC model
// (two functions, 4K register BARs, the card's EEPROM and flash, a PHY per port), and the library
// connected to the machine's own driver stand-in: adapters are opened as the thermal service
// opens them. Offsets, bits and words below are the card's, written out here.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/qpair_server.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace qpcard {

inline constexpr uint32_t kPort0 = HwqMakePciAddress(0, 7, 0, 0);
inline constexpr uint32_t kPort1 = HwqMakePciAddress(0, 7, 0, 1);

inline constexpr uint32_t kThermalRoad = 0x20000000;  // the thermal service's open
inline constexpr uint32_t kFullUse = 0x80000000;
inline constexpr uint32_t kFlash = 0x40000000;
inline constexpr HWQ_MAC_TYPE kMacType = 0x40001;

// Section 2 of the model's image starts at word 25.
inline constexpr uint32_t kSection2 = 25;

// Card-wide keys go on function 0; `link` per port.
struct CardOptions {
  uint16_t device = 0x0110;
  std::string phy_type = "4";
  std::string mac = "02-00-4F-B0-00-10";
  bool eeprom_blank = false, flash_blank = false;
  bool link0 = true, link1 = true;
  std::string complete_after;  // "<operation> <polls>" of the model, or none
};

inline simtest::MachineDescription Description(const CardOptions& o) {
  simtest::MachineDescription d;
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("07:00." + std::to_string(function))
                  .Vendor(0x1678)
                  .Device(o.device)
                  .Class(0x020000)
                  .Bar(0, "mem32 4K registers")
                  .Model(sim::kQpairServerModel)
                  .Set("link", (function == 0 ? o.link0 : o.link1) ? "yes" : "no");
    if (function == 0) {
      f.Set("mac_address", o.mac).Set("phy_type", o.phy_type);
      if (o.eeprom_blank) f.Set("eeprom", "blank");
      if (o.flash_blank) f.Set("flash", "blank");
      if (!o.complete_after.empty()) f.Set("complete_after", o.complete_after);
    }
  }
  return d;
}

class QpCardTest : public ::testing::Test {
 protected:
  void UseCard(const CardOptions& options = {}) {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(Description(options));
    hwqtest::SetDirectAccessMode(false);
    for (unsigned f = 0; f < 2; ++f) Function(f).Registers().EnableLog(true);
  }
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  }
  HWQ_STATUS Open(uint32_t flags, HWQ_ADAPTER_HANDLE* handle, uint32_t address = kPort0) {
    *handle = nullptr;
    const HWQ_STATUS status =
        HwqInitializeAdapter(hwqtest::Location(address), nullptr, handle, flags);
    if (*handle != nullptr) handles_.push_back(*handle);
    return status;
  }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags = kThermalRoad, uint32_t address = kPort0) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(flags, &handle, address), HWQ_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    std::erase(handles_, handle);
  }

  sim::QpairNicModels& Models() { return *sim::FindQpairNicModels(sim::Machine::Current()); }
  sim::QpairFunction& Function(unsigned n = 0) {
    return *Models().Find(sim::PciLocation{0, 7, 0, static_cast<uint8_t>(n)});
  }
  sim::QpairCard& Card() { return Function(0).Card(); }
  std::vector<uint16_t> Eeprom() {
    std::vector<uint16_t> words(Card().Eeprom().Words());
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = Card().Eeprom().Read(i);
    return words;
  }
  // Register accesses of a function since the last clear.
  std::vector<sim::RegisterAccess> Log(unsigned f = 0) { return Function(f).Registers().Log(); }
  void ClearLogs() {
    for (unsigned f = 0; f < 2; ++f) Function(f).Registers().ClearLog();
    hwqtest::ClearDebugLines();
  }
  // The offsets written on a function, in order.
  std::vector<uint32_t> WrittenOffsets(unsigned f = 0) {
    std::vector<uint32_t> out;
    for (const auto& a : Log(f))
      if (a.write) out.push_back(static_cast<uint32_t>(a.offset));
    return out;
  }
  // (indirect address, value) of every indirect write through a window, in order.
  std::vector<std::pair<uint32_t, uint32_t>> IndirectWrites(unsigned f = 0) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    std::map<uint64_t, uint32_t> address;
    for (const auto& a : Log(f)) {
      if (!a.write) continue;
      if (a.offset >= 0x50 && a.offset < 0x70 && (a.offset & 4) == 0)
        address[a.offset] = static_cast<uint32_t>(a.value);
      else if (a.offset >= 0x54 && a.offset < 0x70)
        out.emplace_back(address[a.offset - 4], static_cast<uint32_t>(a.value));
    }
    return out;
  }

  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

}  // namespace qpcard
