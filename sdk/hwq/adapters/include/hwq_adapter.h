// The adapter record behind a handle. The core creates it zeroed when an adapter is opened;
// the family module that serves the adapter fills it and its operation slots.
#pragma once
#include "hwq_operations.h"
#include "hwq_services.h"

typedef struct _HWQ_EEPROM_INFO {
  uint32_t SizeInWords;  // 0 until known
  uint32_t Kind;         // 0 Microwire, 1 SPI, 2 emulated, 3 none
  uint16_t AddressBits;
  uint8_t Present;
  uint8_t Detected;
  uint16_t PageSize;
  uint8_t KindDetermined;
} HWQ_EEPROM_INFO;

// Transmit buffer pool of the diagnostic engines.
typedef struct _HWQ_TX_BUFFER {
  uint64_t PhysicalAddress;
  void* VirtualAddress;
  uint32_t UseCount;
  uint32_t Owner;  // owning queue + 1; 0: no owner
} HWQ_TX_BUFFER;

typedef struct _HWQ_TX_BUFFER_POOL {
  HWQ_TX_BUFFER* Entries;
  uint32_t Count;
  uint32_t NextIndex;
  uint32_t BufferSize;
  HWQ_SPIN_LOCK Lock;
  void* BlastRecord;  // the 10 GbE engine's custom-blast record, freed with the pool
} HWQ_TX_BUFFER_POOL;

// Register access through PCI configuration space; a zero index or flag: not configured.
typedef struct _HWQ_CSR_CONFIG_WINDOW {
  uint32_t AddressIndex;
  uint32_t DataIndex;
  uint32_t EnableFlag;
  HWQ_SPIN_LOCK Lock;
} HWQ_CSR_CONFIG_WINDOW;

typedef struct _HWQ_EVENT_REGISTRATION {
  HWQ_EVENT_CALLBACK Callback;
  void* Context;
} HWQ_EVENT_REGISTRATION;

// Bookkeeping of a virtual function opened as an adapter of its own.
typedef struct _HWQ_VIRTUAL_FUNCTION_INFO {
  HWQ_DEVICE_LOCATION ParentLocation;
  uint32_t VfNumber;
  uint8_t IsVirtualFunction;
  uint32_t CounterWrapCounts[4];
} HWQ_VIRTUAL_FUNCTION_INFO;

struct _HWQ_ADAPTER_STRUCTURE {
  HWQ_MAC_TYPE MacType;
  uint8_t HardwareInitialized;
  uint8_t AdapterStopped;
  uint32_t InitFlags;
  void* RegisterSetAddress;
  uint64_t RegisterSetPhysicalAddress;
  void* MsixRegionAddress;
  uint64_t MsixRegionPhysicalAddress;
  void* GlobalRegisterSetAddress;
  uint64_t GlobalRegisterSetPhysicalAddress;
  uint64_t IoPortBase;
  HWQ_OTP_INFO OtpInfo;
  HWQ_FLASH_INFO FlashInfo;
  void* ModuleContext;
  HWQ_DEVICE_LOCATION Location;
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
  uint8_t PciXMode;
  HWQ_LINK_SETTINGS LinkSettings;
  void* OsDeviceContext;
  AdapterOperationTable Operations;
  HWQ_EEPROM_INFO EepromInfo;
  uint32_t ResetDelay;  // milliseconds after each adapter, PHY and link reset
  void* LoopbackRestoreArea;
  HWQ_EVENT_REGISTRATION EventCallbacks[HWQ_EVENT_COUNT];
  uint32_t MaximumFrameSize;
  HWQ_TX_BUFFER_POOL TransmitBufferPool;
  uint32_t TransmitCountMethod;
  uint32_t ReceiveCountMethod;
  int32_t DriverlessModeWord;  // -1 once the OS binding attached the adapter
  HWQ_DATA_PATH_SETTINGS DataPathSettings;
  uint32_t Capabilities;
  uint32_t EnabledOffloads;
  uint32_t OffloadSetting;
  HWQ_PACKET_OFFLOAD_SETTINGS PacketOffloadSettings;
  HWQ_IPSEC_SA_TABLE IpsecSaTable;
  HWQ_TUPLE_FILTER_CONFIGURATION TupleFilterConfiguration;
  HWQ_RSS_SETTINGS RssSettings;
  HWQ_FLOW_FILTER_CONFIGURATION FlowFilterConfiguration;
  HWQ_TIME_SYNC_SETTINGS TimeSyncSettings;
  HWQ_VIRTUAL_FUNCTION_INFO VirtualFunctionInfo;
  HWQ_ADAPTER_HANDLE ParentAdapter;
  void* UserContext;
  uint8_t UserFlag;
  HWQ_CSR_CONFIG_WINDOW CsrViaConfigRegisters;
  AdapterPrivateOperationTable* PrivateOperations;
  // The 40 GbE family's external PHY description.
  uint32_t ExternalPhyWords[3];  // PHY type, PHY id, the PHY address of the PHY's flash
  uint32_t ExternalPhyAddresses[4];  // 0xFFFFFFFF when none
  uint8_t ExternalPhyPort;
  uint8_t ExternalPhyPresent;
  uint32_t PhyNvmWord;
  HWQ_PHY_FLASH_INFO PhyFlashInfo;
  HWQ_PHY_EEPROM_INFO PhyEepromInfo;
  uint8_t SidebandAccessEnabled;
  uint32_t TransmitMode;  // switch host-interface family (slots GetTxMode, SetTxMode)
  uint32_t LastReceiveHash;  // hash value of the last received packet that carried one
};

// Link settings that the open presets before the family replaces them with its defaults.
inline constexpr HWQ_LINK_SETTINGS HWQ_DEFAULT_LINK_SETTINGS = {28,     0,      0xFFFF, 0,
                                                                0xFFFF, 0xFFFF, 0};
