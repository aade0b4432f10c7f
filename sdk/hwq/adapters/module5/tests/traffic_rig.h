// A Q102 opened for transmit and receive with its host memory cache created and programmed, for
// the tests of the diagnostic queues and frames; the queues' resources and the cache are given
// back after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../dumra_txrx.h"
#include "../shared/dumra_hmc.h"
#include "fortyge_card_rig.h"

namespace fortygetraffic {

// Init flags of a full open: transmit/receive, shadow RAM, the PF's admin queue.
inline constexpr uint32_t kFullOpen = 0xB0000000;
// Queue registers as the device lays them out (queue q at + 4q).
inline constexpr uint32_t kTxEnable = 0x100000, kRxEnable = 0x120000, kTxControl = 0x104000;
inline constexpr uint32_t kTxTail = 0x108000, kRxTail = 0x128000, kPreEnable = 0xE6500;
inline constexpr uint32_t kMacControl = 0x1E2000;

class TrafficTest : public fortygecard::CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1572);
    handle_ = OpenOk(kFullOpen);
    ASSERT_NE(handle_, nullptr);
    hw_ = DumraHw(handle_);
    ASSERT_EQ(HwqGetTxQueueCount(handle_), 64u);
    ASSERT_EQ(dumra_init_lan_hmc(hw_, 64, 64, 0, 0), 0);
    ASSERT_EQ(dumra_configure_lan_hmc(hw_, 0), 0);
  }
  void TearDown() override {
    Function().SetQueuesStuck(false);
    EXPECT_EQ(HwqFreeTransmitResources(handle_), HWQ_SUCCESS);
    EXPECT_EQ(HwqFreeReceiveResources(handle_), HWQ_SUCCESS);
    dumra_free_lan_hmc(hw_);
    CardTest::TearDown();
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  // Bits [lsb, lsb + width) of a context image.
  static uint64_t Bits(const std::vector<uint8_t>& image, unsigned lsb, unsigned width) {
    uint64_t value = 0;
    for (unsigned b = 0; b < width; ++b)
      if ((image[(lsb + b) / 8] >> ((lsb + b) % 8) & 1) != 0) value |= uint64_t{1} << b;
    return value;
  }

  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  dumra_hw* hw_ = nullptr;
};

}  // namespace fortygetraffic
