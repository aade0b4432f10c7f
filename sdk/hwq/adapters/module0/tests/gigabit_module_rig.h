// The machine of gigabit server cards (gigabit_module_machine.h) opened through the library with
// the gigabit family module in module slot 0. Every adapter a test opens is released again, and
// nothing the library allocated or mapped may remain.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../belmu_i.h"
#include "gigabit_module_machine.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/gigabit_server.h"

namespace gbmodule {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(Description());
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
