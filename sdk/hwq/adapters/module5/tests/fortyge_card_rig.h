// A machine with one 40 GbE card behind the machine's 40 GbE NIC model (two functions of a Q102
// or Q104 controller, their BARs, the card's flash and shadow RAM), and the library connected to
// the machine's own driver stand-in: adapters are opened as the thermal service opens them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/fortyge_server.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace fortygecard {

// The card's functions: bus 7, device 0.
inline constexpr uint32_t kPort0 = HwqMakePciAddress(0, 7, 0, 0);
inline constexpr uint32_t kPort1 = HwqMakePciAddress(0, 7, 0, 1);

// The init flags of the thermal road: EEPROM (shadow RAM) use.
inline constexpr uint32_t kEepromUse = 0x20000000;

// MAC type codes of the family's adapters, as the library gives them.
inline constexpr HWQ_MAC_TYPE kCodeQ102 = 0x50001;
inline constexpr HWQ_MAC_TYPE kCodeQ104 = 0x50003;

// Extra keys of function 0's section (sr_words, blank_nvm, flash_kb, map_version,
// complete_after_polls).
struct CardOptions {
  std::string sr_words;
  bool blank = false;
  std::string flash_kb;     // "8192" also widens bar0 to 16M
  std::string map_version;  // e.g. "0x2048": MAC sections, PF allocation, feature list
  std::string complete_after_polls;  // the poll on which slow operations finish ("1" at once)
};

inline simtest::MachineDescription Description(uint16_t device, const CardOptions& options = {}) {
  simtest::MachineDescription d;
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("07:00." + std::to_string(function))
                  .Vendor(0x8086)
                  .Device(device)
                  .Class(0x020000)
                  .Bar(0, options.flash_kb == "8192" ? "mem64 16M registers"
                                                     : "mem64 8M registers")
                  .Bar(3, "mem64 32K msix")
                  .Model(sim::kFortygeServerModel)
                  .Set("mac_address", function == 0 ? "02-00-4F-B4-00-00" : "02-00-4F-B4-00-01");
    f.Set("subsystem_vendor", "0x8086").Set("subsystem", "0x0001").Set("revision", "0x02");
    if (function == 0) {
      f.Set("vpd_product", "Test 40G Adapter").Set("vpd_serial", "SN40G00001");
      if (!options.sr_words.empty()) f.Set("sr_words", options.sr_words);
      if (options.blank) f.Set("blank_nvm", "yes");
      if (!options.flash_kb.empty()) f.Set("flash_kb", options.flash_kb);
      if (!options.map_version.empty()) f.Set("map_version", options.map_version);
      if (!options.complete_after_polls.empty())
        f.Set("complete_after_polls", options.complete_after_polls);
    }
  }
  return d;
}

// A fresh machine with the card; adapters opened through the fixture are released again and
// nothing the library allocated may remain.
class CardTest : public ::testing::Test {
 protected:
  void UseCard(uint16_t device, const CardOptions& options = {}) {
    UseCardMachine(Description(device, options));
  }
  // A card described by the test (Description's, changed).
  void UseCardMachine(const simtest::MachineDescription& description) {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(description);
    hwqtest::SetDirectAccessMode(false);
  }
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0);
  }
  HWQ_STATUS Open(uint32_t flags, HWQ_ADAPTER_HANDLE* handle, uint32_t address = kPort0) {
    *handle = nullptr;
    HWQ_DEVICE_LOCATION location = hwqtest::Location(address);
    const HWQ_STATUS status = HwqInitializeAdapter(location, nullptr, handle, flags);
    if (*handle != nullptr) handles_.push_back(*handle);
    return status;
  }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags = kEepromUse, uint32_t address = kPort0) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(flags, &handle, address), HWQ_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    std::erase(handles_, handle);
  }

  sim::FortygeNicModels& Models() { return *sim::FindFortygeNicModels(sim::Machine::Current()); }
  sim::FortygeFunction& Function(unsigned n = 0) {
    return *Models().Find(sim::PciLocation{0, 7, 0, static_cast<uint8_t>(n)});
  }
  // The card's shadow RAM as the model holds it.
  std::vector<uint16_t> ShadowRam() { return Function().Card().ShadowRam(); }

  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

}  // namespace fortygecard
