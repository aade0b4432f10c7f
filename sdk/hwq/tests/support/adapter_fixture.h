// A test that opens adapters of one card on a fresh machine: the adapters it opened are released
// at its end, and nothing the library allocated or mapped may remain.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hwq.h"
#include "hwq_test_support.h"

namespace hwqtest {

class AdapterFixture : public ::testing::Test {
 protected:
  explicit AdapterFixture(uint32_t pci_address) : pci_address_(pci_address) {}

  // A fresh machine from the description, the library reaching it through the driver stand-in.
  void UseCardMachine(const MachineDescription& description) {
    ReleaseAll();
    ResetPlatform();
    UseMachine(description);
    SetDirectAccessMode(false);
    mappings_ = OutstandingMappings();
  }
  void TearDown() override {
    ReleaseAll();
    EXPECT_EQ(OutstandingAllocations(), 0);
    EXPECT_EQ(OutstandingMappings(), mappings_);
  }
  HWQ_STATUS Open(uint32_t flags, HWQ_ADAPTER_HANDLE* handle) {
    *handle = nullptr;
    const HWQ_STATUS status = HwqInitializeAdapter(Location(pci_address_), nullptr, handle, flags);
    if (*handle != nullptr) handles_.push_back(*handle);
    return status;
  }
  HWQ_ADAPTER_HANDLE OpenOk(uint32_t flags) {
    HWQ_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Open(flags, &handle), HWQ_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void Release(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqReleaseAdapter(handle), HWQ_SUCCESS);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
  }

 private:
  void ReleaseAll() {
    for (HWQ_ADAPTER_HANDLE handle : handles_) HwqReleaseAdapter(handle);
    handles_.clear();
  }

  uint32_t pci_address_;
  std::vector<HWQ_ADAPTER_HANDLE> handles_;
  int mappings_ = 0;
};

}  // namespace hwqtest
