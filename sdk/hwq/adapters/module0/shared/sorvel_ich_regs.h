// Register numbers the chipset-LAN files share.
#pragma once
#include <cstdint>

namespace sorvel_ich {

constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kHwConfig = 0x0000C;  // SMBus address and frequency, H125 flash size
constexpr uint32_t kClockRequest = 0x00010;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kConfiguration = 0x00024;
constexpr uint32_t kSwConfigFlags = 0x00028;
constexpr uint32_t kPhyConfigTiming = 0x0003C;
constexpr uint32_t kLedctl = 0x00E00;
constexpr uint32_t kExtcnfCtrl = 0x00F00;
constexpr uint32_t kExtcnfSize = 0x00F08;
constexpr uint32_t kPhyCtrl = 0x00F10;
constexpr uint32_t kFwsm = 0x05B54;

constexpr uint32_t kCtrlLanPhyPcOverride = 1u << 16;
constexpr uint32_t kCtrlLanPhyPcValue = 1u << 17;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint32_t kCtrlExtPhyPcDone = 1u << 2;
constexpr uint32_t kCtrlExtForceSmbus = 1u << 11;
constexpr uint32_t kExtcnfSwFlag = 1u << 5;
constexpr uint32_t kExtcnfGate = 1u << 7;
constexpr uint32_t kFwsmResetAllowed = 1u << 6;
constexpr uint32_t kFwsmFirmwareValid = 1u << 15;

// A PHY register on a page, as the paged accessors number it.
constexpr uint32_t PhyReg(uint32_t page, uint32_t reg) {
  return page << 5 | (reg & 0x1F) | (reg & ~0x1Fu) << 16;
}

// The LED configuration register of the chipset PHY.
constexpr uint32_t kLedConfig = PhyReg(768, 30);

}  // namespace sorvel_ich
