// The gigabit family module (library module 0): its per-adapter context, the library MAC ids it
// gives its adapters, the init flags it acts on, and the routines its files share. The context
// begins with the shared code's hardware record, so a context pointer is also a sorvel_hw
// pointer.
#pragma once
#include <cstdint>

#include "hwq_adapter_services.h"
#include "shared/sorvel_hw.h"

// Receive control: the link operations (loopback bits) and the diagnostic engine (enables,
// filters) both program it.
inline constexpr uint32_t BELMU_REG_RCTL = 0x0100;

// ---- Library MAC ids ---------------------------------------------------------------------------
// The adapter's HWQ_MAC_TYPE: module slot 0, so the code is the id itself (1 to 69).
enum : uint32_t {
  BELMU_ID_G101 = 1,
  BELMU_ID_G102 = 3,
  BELMU_ID_G103 = 6,
  BELMU_ID_G104 = 7,
  BELMU_ID_G105 = 8,
  BELMU_ID_G109 = 11,
  BELMU_ID_G111 = 13,
  BELMU_ID_G113 = 20,
  BELMU_ID_G115 = 30,
  BELMU_ID_G116 = 31,
  BELMU_ID_G118 = 40,
  BELMU_ID_H119 = 50,
  BELMU_ID_H120 = 51,
  BELMU_ID_H121 = 52,
  BELMU_ID_H122 = 53,
  BELMU_ID_H123 = 54,
  BELMU_ID_H124 = 55,
  BELMU_ID_H125 = 57,
  BELMU_ID_G126 = 60,
  BELMU_ID_G127 = 62,
  BELMU_ID_G127_VF = 63,
  BELMU_ID_G128 = 64,
  BELMU_ID_G129 = 65,
  BELMU_ID_G129_VF = 66,
  BELMU_ID_G130 = 67,
  BELMU_ID_G131 = 68,
  BELMU_ID_G132 = 69,
};

inline bool BelmuIsChipsetLan(uint32_t id) {
  return id >= BELMU_ID_H119 && id <= BELMU_ID_H125;
}

// ---- Init flags the module acts on -------------------------------------------------------------
inline constexpr uint32_t BELMU_INIT_CSR_VIA_CONFIG = 0x00000002;
inline constexpr uint32_t BELMU_INIT_CSR_VIA_IO = 0x00000004;
inline constexpr uint32_t BELMU_INIT_PCI_COMMAND = 0x08000000;
inline constexpr uint32_t BELMU_INIT_DRIVER_UNLOADED = 0x10000000;
inline constexpr uint32_t BELMU_INIT_NVM = 0x20000000;
inline constexpr uint32_t BELMU_INIT_FLASH = 0x40000000;
inline constexpr uint32_t BELMU_INIT_FULL = 0x80000000;

// ---- Debug masks -------------------------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_INIT = 0x800;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_EEPROM = 0x40000;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_DMA = 0x200000;

// Sizes of the mappings the module makes.
inline constexpr uint32_t BELMU_REGISTER_SET_BYTES = 0x20000;
inline constexpr uint32_t BELMU_MSIX_REGION_BYTES = 0x4000;
inline constexpr uint32_t BELMU_CHIPSET_FLASH_WINDOW_BYTES = 0xA0;
// One diagnostic queue record (HWQ_TRANSMIT_QUEUE, HWQ_RECEIVE_QUEUE).
inline constexpr uint32_t BELMU_QUEUE_RECORD_BYTES = 72;
inline constexpr uint32_t BELMU_STATISTICS_COUNTERS = 84;

// The module's context of one adapter, allocated zeroed by the open.
typedef struct _HWQ_BELMU_CONTEXT {
  sorvel_hw Hw;  // first: the context pointer is the shared code's record pointer
  uint32_t TransmitQueueCount;
  uint32_t ReceiveQueueCount;
  uint32_t CurrentTransmitQueue;
  uint32_t CurrentReceiveQueue;
  HWQ_TRANSMIT_QUEUE* TransmitQueues;  // TransmitQueueCount records
  HWQ_RECEIVE_QUEUE* ReceiveQueues;    // ReceiveQueueCount records
  uint32_t LoopbackMode;               // 0 none, 1 MAC, 2 PHY, 3 SerDes, 4 external, 6 mPHY
  uint64_t Statistics[BELMU_STATISTICS_COUNTERS];
  // Consecutive transmit-timestamp misses tolerated by VerifyTimestamps: one count per adapter,
  // so that one port's misses never fail another port's check.
  uint32_t ToleratedTimestampMisses;
  uint32_t LinkSecMarking;  // non-zero: the engine marks its packets for LinkSec
  uint32_t LastRssHash;     // hash of the last packet received with one
} HWQ_BELMU_CONTEXT;
static_assert(offsetof(HWQ_BELMU_CONTEXT, Hw) == 0);

// The adapter's context and record; null for a handle without a context.
inline HWQ_BELMU_CONTEXT* BelmuContext(HWQ_ADAPTER_HANDLE handle) {
  return handle != nullptr ? static_cast<HWQ_BELMU_CONTEXT*>(handle->ModuleContext) : nullptr;
}
inline sorvel_hw* BelmuHw(HWQ_ADAPTER_HANDLE handle) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(handle);
  return context != nullptr ? &context->Hw : nullptr;
}
inline uint32_t BelmuId(HWQ_ADAPTER_HANDLE handle) {
  return static_cast<uint32_t>(handle->MacType & 0xFFFF);
}

// The shared code's results as the module judges them: 0 is success, and so is
// SORVEL_BLK_PHY_RESET (a PHY reset that firmware blocks is skipped, not failed). Every other
// value fails, the positive codes of the I2C and burst operations (13, 19 ...) included.
inline bool BelmuSharedFailed(int32_t result) {
  return result != SORVEL_SUCCESS && result != SORVEL_BLK_PHY_RESET;
}

extern "C" {

// ---- Module entry (module0.cpp) and identity -------------------------------------------------
bool _HwqBelmuIsDeviceSupported(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqBelmuGetMacTypeFromHeader(const uint8_t* ConfigHeader);
uint32_t _HwqBelmuGetMacIdFromPci(const PCI_DEVICE* Header, sorvel_hw* Hw);
bool _HwqBelmuSetMacIdFromAdapter(HWQ_ADAPTER_HANDLE Adapter);
bool _HwqBelmuIsVfDeviceId(uint16_t DeviceId);

// ---- Open and slot fill (Part of the module's set-up) -----------------------------------------
HWQ_STATUS HwqBelmuInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                     HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
void _HwqBelmuInstallAdapterOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags);
HWQ_STATUS _HwqBelmuSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t RegisterMode,
                                          uint32_t FlashMode);
HWQ_STATUS _HwqBelmuSetupSharedCode(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags);
void _HwqBelmuSetQueueCounts(HWQ_ADAPTER_HANDLE Adapter, uint32_t InitFlags);
void _HwqBelmuSetCapabilityDefaults(HWQ_ADAPTER_HANDLE Handle);

// ---- Life cycle -------------------------------------------------------------------------------
HWQ_STATUS HwqBelmuReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqBelmuStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqBelmuResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuResetAdapterNoOp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuResetPhy(HWQ_ADAPTER_HANDLE Handle);
bool _HwqBelmuInitHardware(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuG118PhyInitScript(HWQ_ADAPTER_HANDLE Adapter);
HWQ_STATUS _HwqBelmuSetPacketBufferAllocation(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
uint32_t _HwqBelmuGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle);

// ---- Registers, mappings, PHY -----------------------------------------------------------------
void _HwqBelmuMapRegisterSet(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device, void** Virtual,
                             uint64_t* Physical);
void _HwqBelmuMapMsixRegisterSet(HWQ_ADAPTER_HANDLE Adapter, const HWQ_DEVICE* Device);
HWQ_STATUS _HwqBelmuReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqBelmuWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void* _HwqBelmuGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* Physical);
uint64_t _HwqBelmuGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address);
HWQ_STATUS _HwqBelmuGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId);
HWQ_STATUS _HwqBelmuReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value);
HWQ_STATUS _HwqBelmuWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value);
bool _HwqBelmuAdjustPhyRegisterValue(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value);
HWQ_STATUS _HwqBelmuReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
HWQ_STATUS _HwqBelmuWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
HWQ_STATUS _HwqBelmuSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqBelmuGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
HWQ_STATUS _HwqBelmuReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length);

// ---- What the open and the life cycle take from the module's other operations ----------------
uint32_t _HwqBelmuGetMediaType(HWQ_ADAPTER_HANDLE Handle);
uintptr_t _HwqBelmuGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
bool _HwqBelmuIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuGetBusInfo(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuSetDriverLoaded(HWQ_ADAPTER_HANDLE Adapter, bool On);
void _HwqBelmuGetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings);
void _HwqBelmuApplyLinkSettings(const HWQ_LINK_SETTINGS* Settings, sorvel_hw* Hw);
void _HwqBelmuSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Adapter);
HWQ_STATUS _HwqBelmuPerformHardwareReset(HWQ_ADAPTER_HANDLE Adapter, bool ForceEepromReload);

// ---- Private operation entry 26 ----------------------------------------------------------------
HWQ_STATUS _HwqBelmuGetPrivateParameter(uint32_t* Value);

}  // extern "C"
