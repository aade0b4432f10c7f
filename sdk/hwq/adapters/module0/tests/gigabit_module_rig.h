// A machine of gigabit server cards behind the device model (sim/hw/models/gigabit_server.h),
// opened through the library with the gigabit family module in module slot 0: a two-port G129
// card (0x1521) with its vital product data, a G129 of device 0x1523, and one function each of
// the other server parts (G126 to G132). Every adapter a test opens is released again, and
// nothing the library allocated or mapped may remain.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../belmu_i.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/gigabit_server.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace gbmodule {

// The cards, by PCI device (bus 0).
struct Card {
  unsigned device;
  uint16_t id;
  const char* media;
  const char* flash;
};
inline constexpr Card kG129 = {4, 0x1521, "copper", "yes"};  // two functions
inline constexpr Card kG129Other = {5, 0x1523, "copper", "yes"};
inline constexpr Card kG126 = {6, 0x10A7, "copper", "yes"};
inline constexpr Card kG127 = {7, 0x10C9, "copper", "yes"};
inline constexpr Card kG128 = {8, 0x150E, "copper", "yes"};
inline constexpr Card kG130 = {9, 0x1F40, "copper", "yes"};
inline constexpr Card kG131 = {10, 0x1533, "copper", "yes"};
inline constexpr Card kG132 = {11, 0x1532, "copper", "no"};
inline constexpr Card kCards[] = {kG129, kG129Other, kG126, kG127, kG128, kG130, kG131, kG132};

inline uint32_t Address(const Card& card, unsigned function = 0) {
  return HwqMakePciAddress(0, 0, card.device, function);
}
inline std::string Location(const Card& card, unsigned function = 0) {
  char text[16];
  snprintf(text, sizeof text, "00:%02x.%u", card.device, function);
  return text;
}

// One function of a card: registers (128 KB), an I/O window and the MSI-X table.
inline simtest::PciFunction& DescribeFunction(simtest::MachineDescription& d, const Card& card,
                                              unsigned function) {
  return d.Pci(Location(card, function))
      .Vendor(0x8086)
      .Device(card.id)
      .Class(0x020000)
      .Subsystem(0x8086, 0x00A1)
      .Revision(0x01)
      .Bar(0, "mem32 128K registers")
      .Bar(2, "io 32 io")
      .Bar(3, "mem32 16K msix")
      .Capabilities("pm, msi, msix, pcie")
      .Set("msix_vectors", "10")
      .Set("msix_table", "bar3 0x0000")
      .Set("msix_pba", "bar3 0x2000")
      .PcieType("endpoint")
      .Model("gigabit-server")
      .Set("media", card.media)
      .Set("flash", card.flash);
}

inline simtest::MachineDescription Description() {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  d.PciSpace()
      .Set("ecam_base", "0xE0000000")
      .Set("mmio_base", "0xC0000000")
      .Set("io_base", "0x2000");
  simtest::pci::HostBridge(d);
  DescribeFunction(d, kG129, 0)
      .Set("mac_address", "02-00-4F-B4-00-00")
      .Set("vpd_product", "Orvik Ethernet 1G 2P Server Adapter")
      .Set("vpd_serial", "0A80863D2E");
  DescribeFunction(d, kG129, 1).Set("mac_address", "02-00-4F-B4-00-01");
  for (const Card& card : kCards)
    if (card.device != kG129.device) DescribeFunction(d, card, 0);
  return d;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(Description().Text());
  }
  void TearDown() override {
    for (HWQ_ADAPTER_HANDLE handle : opened_) (void)HwqReleaseAdapter(handle);
    opened_.clear();
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0) << "the library left memory allocated";
    EXPECT_EQ(hwqtest::OutstandingMappings(), 0) << "the library left mappings";
  }

  // Opens function `function` of `card`; the handle is released at the end of the test.
  HWQ_ADAPTER_HANDLE Open(const Card& card, uint32_t flags, HWQ_STATUS* status = nullptr,
                          unsigned function = 0) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    const HWQ_STATUS result =
        HwqInitializeAdapter(hwqtest::Location(Address(card, function)), nullptr, &handle, flags);
    if (status != nullptr) {
      *status = result;
    } else {
      EXPECT_EQ(result, HWQ_SUCCESS) << std::hex << card.id;
    }
    if (handle != nullptr) opened_.push_back(handle);
    return handle;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    std::erase(opened_, handle);
  }

  static sim::GigabitFunction& Model(const Card& card, unsigned function = 0) {
    sim::GigabitNicModels* models = sim::FindGigabitNicModels(sim::Machine::Current());
    sim::GigabitFunction* f = models != nullptr
                                  ? models->Find({0, 0, static_cast<uint8_t>(card.device),
                                                  static_cast<uint8_t>(function)})
                                  : nullptr;
    if (f == nullptr) throw std::runtime_error("no model behind the function");
    return *f;
  }
  static sorvel_hw* Hw(HWQ_ADAPTER_HANDLE handle) { return BelmuHw(handle); }

  std::vector<HWQ_ADAPTER_HANDLE> opened_;
};

}  // namespace gbmodule
