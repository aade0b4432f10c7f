// The 10 GbE diagnostic engine's tests: a card's first port opened for transmit and receive use,
// started, both units on, in MAC loopback when asked, against the NIC model's DMA engine.
#pragma once
#include <cstring>
#include <vector>

#include "../tarvo_diag.h"
#include "tenge_card_rig.h"

namespace tengecard {

// Init flags of a diagnostic tool: EEPROM use and transmit/receive use (rings at start).
inline constexpr uint32_t kDiagUse = 0x20000000 | 0x80000000;
// The default 10 GbE port (T102 class) and a copper T104 port.
inline constexpr uint16_t kT102 = 0x10FB, kT104 = 0x1528;
inline constexpr uint32_t kHlreg0 = 0x4240, kMacLoopbackBit = 1u << 15;
inline constexpr uint32_t kTdh0 = 0x6010, kTdt0 = 0x6018, kRdh0 = 0x1010, kRdt0 = 0x1018;
inline constexpr HWQ_STATUS kNotAvailable = 0xC86A2014, kHeadWriteBackFailed = 0xC86A2027;
inline constexpr HWQ_STATUS kTransmitTimeout = 0xC86A2024, kBadQueue = 0xC86A2001;

// A frame to the card's first port whose bytes after the addresses follow `seed`.
inline std::vector<uint8_t> TgFrame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  static constexpr uint8_t kDestination[6] = {0x02, 0x00, 0x4F, 0xA3, 0x00, 0x00};
  memcpy(frame.data(), kDestination, 6);
  for (uint32_t i = 6; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 13);
  return frame;
}

inline uint32_t TgDword(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  memcpy(&v, bytes.data() + at, 4);
  return v;
}

class DiagCardTest : public CardTest {
 protected:
  void TearDown() override {
    CardTest::TearDown();
    hwqtest::SetDirectAccessMode(false);
  }
  uint32_t Reg(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, offset, &value), HWQ_SUCCESS);
    return value;
  }
  void SetReg(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
    EXPECT_EQ(HwqWriteMacRegister32(handle, offset, value), HWQ_SUCCESS);
  }
  void MacLoopback(HWQ_ADAPTER_HANDLE handle) {
    SetReg(handle, kHlreg0, Reg(handle, kHlreg0) | kMacLoopbackBit);
  }
  // A started port with both units on, in MAC loopback when asked; `method` is the transmit
  // counting method set before the start (it decides the head write-back).
  HWQ_ADAPTER_HANDLE Running(uint16_t device, bool loopback, uint32_t method = 0,
                             bool direct = false) {
    UseCard(device);
    hwqtest::SetDirectAccessMode(direct);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kDiagUse);
    if (handle == nullptr) return nullptr;
    if (method != 0) EXPECT_EQ(HwqSetResourceCountMethod(handle, method, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
    if (loopback) MacLoopback(handle);
    Function().Dma().ClearWirePackets();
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
  // One received packet on a queue (up to 16 KB); empty when none is there.
  std::vector<uint8_t> ReceiveOne(HWQ_ADAPTER_HANDLE handle, uint32_t queue = 0,
                                  uint32_t* flags = nullptr) {
    std::vector<uint8_t> received(16384);
    uint32_t size = static_cast<uint32_t>(received.size());
    if (HwqReceiveDataOnQueue(handle, queue, received.data(), &size, flags) != HWQ_SUCCESS)
      return {};
    received.resize(size);
    return received;
  }
};

}  // namespace tengecard
