// MAC register numbers and bits that the gigabit families' files share: the same register at
// the same offset on every generation that has it.
#pragma once
#include <cstdint>

namespace sorvel_regs {

constexpr uint32_t kEecdAddrBits = 1u << 10;  // 16-bit SPI addresses
constexpr uint32_t kEecdSizeShift = 11;
constexpr uint32_t kEecdSizeMask = 0xF;
constexpr uint32_t kVet = 0x00038;
constexpr uint32_t kIcr = 0x000C0;
constexpr uint32_t kRctl = 0x00100;
constexpr uint32_t kTipg = 0x00410;
constexpr uint32_t kPba = 0x01000;
constexpr uint32_t kEepromMngCtrl = 0x01010;
constexpr uint32_t kTxdctl0 = 0x03828;
constexpr uint32_t kTarc0 = 0x03840;
constexpr uint32_t kTxdctl1 = 0x03928;
constexpr uint32_t kTarc1 = 0x03940;
constexpr uint32_t kRfctl = 0x05008;
constexpr uint32_t kFwsm = 0x05B54;
constexpr uint32_t kFwsmMode = 0x0000000E;

constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kTctlPadShort = 1u << 3;
constexpr uint32_t kTctlMulr = 1u << 28;
constexpr uint32_t kMancSmbus = 1u << 0;  // manageability keeps the PHY powered
constexpr uint32_t kMancArpEnable = 1u << 13;

// The page register pair of the PHYs that page through registers 29 and 30.
constexpr uint32_t kPhyPageAddr = 29;
constexpr uint32_t kPhyPageData = 30;

}  // namespace sorvel_regs
