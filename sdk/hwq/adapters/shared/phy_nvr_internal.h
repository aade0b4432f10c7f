// The NVR PHY's registers (MMD device 0x1E) and the steps its flash operations share.
#pragma once
#include <cstdint>

#include "phy_nvm.h"

inline constexpr uint32_t HWQ_NVR_DEVICE = 0x1E;
inline constexpr uint32_t HWQ_NVR_STANDARD_CONTROL = 0x0000;
inline constexpr uint32_t HWQ_NVR_FIRMWARE_VERSION = 0x0020;
inline constexpr uint32_t HWQ_NVR_CONTROL = 0x0100;
inline constexpr uint32_t HWQ_NVR_OFFSET_HIGH = 0x0102, HWQ_NVR_OFFSET_LOW = 0x0103;
inline constexpr uint32_t HWQ_NVR_DATA_HIGH = 0x0104, HWQ_NVR_DATA_LOW = 0x0105;
inline constexpr uint32_t HWQ_NVR_GLOBAL_CONTROL_2 = 0xC001, HWQ_NVR_RESET_CONTROL = 0xC006;
inline constexpr uint32_t HWQ_NVR_CONFIG = 0xC450, HWQ_NVR_PROVISIONING_2 = 0xC451;
inline constexpr uint32_t HWQ_NVR_PROVISIONING_3 = 0xC452;
// NVR control bits: start (reads set until done), write direction, acquired, burst, busy.
inline constexpr uint16_t HWQ_NVR_START = 0x8000, HWQ_NVR_WRITE = 0x4000;
inline constexpr uint16_t HWQ_NVR_ACQUIRED = 0x2000, HWQ_NVR_BURST = 0x0400;
inline constexpr uint16_t HWQ_NVR_BUSY = 0x0100;
// The page-addressed flash part, with its own command set.
inline constexpr uint32_t HWQ_NVR_PAGE_FLASH = 0x2400;

inline constexpr HWQ_DEBUG_MASK HWQ_NVR_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK HWQ_NVR_ERROR = 0x80180;

extern "C" {

HWQ_STATUS _HwqNvrPhyChangeConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t Data, uint32_t Dummy,
                                  uint32_t Address);
bool _HwqNvrPhyIsNvrBusy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyWaitForNvr(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyExecute(HWQ_ADAPTER_HANDLE Handle, uint16_t Command, bool Read,
                             HWQ_STATUS TimeoutStatus);
HWQ_STATUS _HwqNvrPhyGetFlashControl(HWQ_ADAPTER_HANDLE Handle, uint8_t* Status);
bool _HwqNvrPhyIsFlashBusy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyEnableWrite(HWQ_ADAPTER_HANDLE Handle, bool Enable);
HWQ_STATUS _HwqNvrPhySetOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, const char* Error);
HWQ_STATUS _HwqNvrPhyAcquire(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqNvrPhyEraseWithoutPreparing(HWQ_ADAPTER_HANDLE Handle);

}  // extern "C"
