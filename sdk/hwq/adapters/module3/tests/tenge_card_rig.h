// A machine with one 10 GbE card behind the machine's 10 GbE NIC model (two functions of a T102
// or T104 controller, their BARs, the card's NVM), and the library connected to the machine's
// own driver stand-in: adapters are opened as the thermal service opens them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/tenge_server.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace tengecard {

// The card's two functions: bus 6, device 0.
inline constexpr uint32_t kPort0 = HwqMakePciAddress(0, 6, 0, 0);
inline constexpr uint32_t kPort1 = HwqMakePciAddress(0, 6, 0, 1);
inline const sim::PciLocation kPort0At{0, 6, 0, 0};

// The init flags of the thermal road: EEPROM use.
inline constexpr uint32_t kEepromUse = 0x20000000;

// MAC type codes of the family's adapters, as the library gives them.
inline constexpr HWQ_MAC_TYPE kCodeT102 = 0x30002;
inline constexpr HWQ_MAC_TYPE kCodeT104 = 0x30003;

inline simtest::MachineDescription Description(uint16_t device) {
  simtest::MachineDescription d;
  for (unsigned function = 0; function < 2; ++function) {
    auto& f = d.Pci("06:00." + std::to_string(function))
                  .Vendor(0x8086)
                  .Device(device)
                  .Class(0x020000)
                  .Bar(0, "mem64 512K registers")
                  .Bar(2, "io 32 io")
                  .Model(sim::kTengeServerModel)
                  .Set("mac_address", function == 0 ? "02-00-4F-A3-00-00" : "02-00-4F-A3-00-01");
    f.Set("subsystem_vendor", "0x8086").Set("subsystem", "0x00F8").Set("revision", "0x01");
    if (function == 0) f.Set("vpd_product", "Test 10G Adapter").Set("vpd_serial", "SN10G00001");
  }
  return d;
}

// The T106 class's checksum rule: words 0x00-0x41 but 0x3F, and the pointed modules (word 6: 36
// words, words 7 and 8: 8 words, the others: a length word and that many). With word 0x3F the sum
// is 0xBABA.
inline uint16_t T106Sum(const std::vector<uint16_t>& image) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 0x42; ++i)
    if (i != 0x3F) sum = static_cast<uint16_t>(sum + image[i]);
  for (uint32_t w = 0x02; w <= 0x0E; ++w) {
    if (w == 4 || w == 5) continue;
    const uint16_t p = image[w];
    if (p == 0 || p == 0xFFFF || p >= image.size()) continue;
    uint32_t first = p, length = w == 6 ? 36 : (w == 7 || w == 8) ? 8 : 0;
    if (length == 0) {
      length = image[p];
      first = p + 1u;
      if (length == 0 || length == 0xFFFF || p + length >= image.size()) continue;
    }
    for (uint32_t i = first; i < first + length; ++i) sum = static_cast<uint16_t>(sum + image[i]);
  }
  return sum;
}

// A fresh machine with the card; adapters opened through the fixture are released again and
// nothing the library allocated may remain.
class CardTest : public ::testing::Test {
 protected:
  void UseCard(uint16_t device) { UseDescription(Description(device)); }
  // A fresh machine of this description, its adapters reached through driver requests.
  void UseDescription(const simtest::MachineDescription& description) {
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

  sim::TengeNicModels& Models() { return *sim::FindTengeNicModels(sim::Machine::Current()); }
  sim::TengeFunction& Function(unsigned n = 0) {
    return *Models().Find(sim::PciLocation{0, 6, 0, static_cast<uint8_t>(n)});
  }
  // The card's NVM as the model holds it.
  std::vector<uint16_t> Nvm() {
    sim::NvmImageFile& nvm = Function().Card().Nvm();
    std::vector<uint16_t> words(nvm.Words());
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = nvm.Read(i);
    return words;
  }
  // A T106-class card: a word written through the firmware, the sum no longer holding, then the
  // checksum committed by the firmware (one commit) and holding again.
  void ExpectWriteThenFirmwareCommit(HWQ_ADAPTER_HANDLE handle) {
    ASSERT_EQ(HwqWriteEeprom16(handle, 0x20, 0x1234), HWQ_SUCCESS);
    EXPECT_EQ(Nvm()[0x20], 0x1234);
    EXPECT_NE(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
    const unsigned commits = Function().NvmCommits();
    ASSERT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
    EXPECT_EQ(Function().NvmCommits(), commits + 1);
    EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
    const std::vector<uint16_t> after = Nvm();
    EXPECT_EQ(static_cast<uint16_t>(T106Sum(after) + after[0x3F]), 0xBABA);
  }

  std::vector<HWQ_ADAPTER_HANDLE> handles_;
};

}  // namespace tengecard
