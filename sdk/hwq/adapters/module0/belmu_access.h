// Register access and handle checks the module's files share: reads that answer 0 when the
// access fails, writes whose status the callers do not need, and the handle check of each area
// under the source name its failures are logged with.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "belmu_i.h"
#include "hwq_adapter_services.h"

inline uint32_t BelmuReadReg(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  return HwqReadMacRegister(handle, reg);
}

inline void BelmuWriteReg(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, reg, value);
}

// Clears, then sets, bits of a register.
inline void BelmuModifyReg(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set) {
  BelmuWriteReg(handle, reg, (BelmuReadReg(handle, reg) & ~clear) | set);
}

inline bool BelmuEepromHandleValid(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_eeprom", line);
}

inline bool BelmuIHandleValid(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_i", line);
}

inline bool BelmuLinkHandleValid(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_link", line);
}

// The EEPROM size in words the core found, 0 when it has none.
inline uint32_t BelmuEepromSize(HWQ_ADAPTER_HANDLE handle) {
  uint32_t size = 0;
  (void)HwqGetEepromSize(handle, &size);
  return size;
}

inline uint32_t BelmuByteSwap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Traces a 64-bit address as its high and low halves, the two values the format takes.
inline void BelmuTraceAddress(const char* format, uint64_t address) {
  HwqDebugPrint(BELMU_DEBUG_OPEN, format, static_cast<uint32_t>(address >> 32),
                static_cast<uint32_t>(address));
}

// Whether the id has the time-synchronisation block.
inline bool BelmuHasTimeSync(uint32_t id) {
  return id == BELMU_ID_G116 || id == BELMU_ID_H121 || id == BELMU_ID_G127 || id >= BELMU_ID_G128;
}

// The type of a memory range in a device's resource list.
inline constexpr uint32_t BELMU_MEMORY_RESOURCE = 2;
