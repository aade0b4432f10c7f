// The diagnostic engine's tests: a G129 opened fully, started, both units on, in MAC loopback
// when asked, in driver access mode so that every register access reaches the device model.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "../belmu_diag.h"
#include "gigabit_module_rig.h"

namespace gbmodule {

inline constexpr uint32_t kDiagFull = 0x80000000;
// Registers as the hardware names them (byte offsets into the register set).
inline constexpr uint32_t kRctl = 0x100, kTdt0 = 0x3818, kTdh0 = 0x3810;
inline constexpr uint32_t kMacLoopback = 0x40;
inline constexpr uint32_t kNotAvailable = 0xC86A2014, kHardwareFailure = 0xC86A2019;

// A frame to the G129's first port, its bytes after the address following `seed`.
inline std::vector<uint8_t> Frame(uint32_t length, uint8_t seed,
                                  const uint8_t* destination = nullptr) {
  std::vector<uint8_t> frame(length);
  static constexpr uint8_t kDestination[6] = {0x02, 0x00, 0x4F, 0xB4, 0x00, 0x00};
  memcpy(frame.data(), destination != nullptr ? destination : kDestination, 6);
  for (uint32_t i = 6; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 7);
  return frame;
}

class DiagTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    hwqtest::SetDirectAccessMode(false);
  }
  void TearDown() override {
    ModuleTest::TearDown();
    hwqtest::SetDirectAccessMode(true);
  }
  uint32_t Register(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, offset, &value), HWQ_SUCCESS);
    return value;
  }
  void Loopback(HWQ_ADAPTER_HANDLE handle) {
    EXPECT_EQ(HwqWriteMacRegister32(handle, kRctl, Register(handle, kRctl) | kMacLoopback),
              HWQ_SUCCESS);
  }
  // A started adapter with both units on, in MAC loopback when asked.
  HWQ_ADAPTER_HANDLE Running(bool loopback, uint32_t method = 0, const Card& card = kG129) {
    HWQ_ADAPTER_HANDLE handle = Open(card, kDiagFull);
    if (handle == nullptr) return nullptr;
    if (method != 0) {
      EXPECT_EQ(HwqSetResourceCountMethod(handle, method, 1), HWQ_SUCCESS);
    }
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
    if (loopback) Loopback(handle);
    Model(card).ClearWirePackets();
    return handle;
  }
  static HWQ_TRANSMIT_QUEUE TxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t q) {
    HWQ_TRANSMIT_QUEUE copy = {};
    EXPECT_EQ(HwqGetTxQueueResources(handle, q, &copy), HWQ_SUCCESS);
    return copy;
  }
  static HWQ_RECEIVE_QUEUE RxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t q) {
    HWQ_RECEIVE_QUEUE copy = {};
    EXPECT_EQ(HwqGetRxQueueResources(handle, q, &copy), HWQ_SUCCESS);
    return copy;
  }
  static std::vector<uint8_t> Ring(uint64_t physical, uint32_t descriptors) {
    std::vector<uint8_t> bytes(descriptors * 16);
    EXPECT_TRUE(hwqtest::Memory().Read(physical, bytes.data(), bytes.size()));
    return bytes;
  }
  // Receives one packet on queue 0 (up to 16 KB); empty when none is there.
  std::vector<uint8_t> ReceiveOne(HWQ_ADAPTER_HANDLE handle, uint32_t* status = nullptr) {
    std::vector<uint8_t> received(16384);
    uint32_t size = static_cast<uint32_t>(received.size());
    if (HwqReceiveDataOnQueue(handle, 0, received.data(), &size, status) != HWQ_SUCCESS) return {};
    received.resize(size);
    return received;
  }
};

}  // namespace gbmodule
