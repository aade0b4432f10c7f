// Read-modify-write helpers of the link scripts. Every access goes through the public register
// functions, so the scripts run the same over memory, I/O-port or configuration-space access.
#include "belmu_link.h"

// Reads and writes MAC and PHY registers for the link scripts and drops the access status, so that
// scripts stay short. The set, clear and speed helpers for MAC registers all pass through
// BelmuMacUpdate, which reads, changes and writes back; the PHY helpers do the same in 16 bits,
// with or without a page. None of them takes a lock.
uint32_t BelmuMacRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  // Starts at 0 so that the result is defined even if the read stores nothing.
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, reg, &value);
  return value;
}

void BelmuMacWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, reg, value);
}

void BelmuMacUpdate(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set) {
  // For a register holding 0x7, clear 0x3 and set 0x1 give (0x7 & ~0x3) | 0x1 = 0x5.
  BelmuMacWrite(handle, reg, (BelmuMacRead(handle, reg) & ~clear) | set);
}

void BelmuMacSet(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  BelmuMacUpdate(handle, reg, 0, bits);
}

void BelmuMacClear(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  BelmuMacUpdate(handle, reg, bits, 0);
}

void BelmuSetCtrlSpeed(HWQ_ADAPTER_HANDLE handle, uint32_t bits) {
  // The mask 0x300 covers only bits 8-9, but `bits` may also set others; passing 0 just clears the
  // forced speed.
  BelmuMacUpdate(handle, BELMU_REG_CTRL, 0x300, bits);
}

uint16_t BelmuPhyRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint16_t value = 0;
  (void)HwqReadPhyRegister16(handle, reg, &value);
  return value;
}

void BelmuPhyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t value) {
  (void)HwqWritePhyRegister16(handle, reg, value);
}

void BelmuPhySet(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t bits) {
  BelmuPhyWrite(handle, reg, static_cast<uint16_t>(BelmuPhyRead(handle, reg) | bits));
}

void BelmuPhyClear(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t bits) {
  // The operands are promoted to int, so ~bits has ones above bit 15; the cast drops them, and
  // 0xFFFF with bit 0 cleared becomes 0xFFFE.
  BelmuPhyWrite(handle, reg, static_cast<uint16_t>(BelmuPhyRead(handle, reg) & ~bits));
}

void BelmuPagedPhyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t value) {
  (void)HwqWritePhyRegister16Ex(handle, page, reg, value);
}

void BelmuPagedPhySet(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t bits) {
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(handle, page, reg, &value);
  BelmuPagedPhyWrite(handle, page, reg, static_cast<uint16_t>(value | bits));
}

void BelmuPagedPhyClear(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t bits) {
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(handle, page, reg, &value);
  BelmuPagedPhyWrite(handle, page, reg, static_cast<uint16_t>(value & ~bits));
}

bool BelmuIsCopper(HWQ_ADAPTER_HANDLE handle) {
  return BelmuHw(handle)->phy.media_type == sorvel_media_type_copper;
}
