// Types of the library's client API: the adapter handle, device locations and records, and the
// records that the public adapter functions take and fill. The adapter record behind a handle
// and what only the family modules use are the module interface's (adapters/include/).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_device_location.h"
#include "hwq_status.h"

// MAC type of an adapter: the module slot in bits 16 and up, the family's own number below.
typedef uint64_t HWQ_MAC_TYPE;
inline constexpr uint32_t HwqModuleSlotOfMacType(HWQ_MAC_TYPE type) {
  return static_cast<uint32_t>(type >> 16);
}

// The library's family modules sit in ten slots; a device that none supports has no slot.
inline constexpr uint32_t HWQ_MODULE_SLOT_COUNT = 10;
inline constexpr uint32_t HWQ_NO_MODULE = 0xFFFFFFFFu;

struct _HWQ_ADAPTER_STRUCTURE;
typedef struct _HWQ_ADAPTER_STRUCTURE HWQ_ADAPTER_STRUCTURE;
// The handle of an open adapter is the address of its record.
typedef HWQ_ADAPTER_STRUCTURE* HWQ_ADAPTER_HANDLE;

// Records that the family modules define; the core passes them through by address.
typedef struct _HWQ_DESCRIPTOR HWQ_DESCRIPTOR;
typedef struct _HWQ_TRANSMIT_QUEUE HWQ_TRANSMIT_QUEUE;
typedef struct _HWQ_RECEIVE_QUEUE HWQ_RECEIVE_QUEUE;
typedef struct _HWQ_PROTECTED_BLOCK HWQ_PROTECTED_BLOCK;
typedef struct _HWQ_CHIP_IDENTIFICATION HWQ_CHIP_IDENTIFICATION;

// Done and total, called by the families during long flash and EEPROM operations.
typedef void (*HWQ_PROGRESS_CALLBACK)(uint64_t Done, uint64_t Total);
// A user routine registered per adapter for the reset, start, transmit-unit and receive-unit
// events; called with the context it was registered with.
typedef void (*HWQ_EVENT_CALLBACK)(void* Context);
// Event ids of the callbacks registered per adapter.
enum {
  HWQ_EVENT_RESET = 0,
  HWQ_EVENT_START = 1,
  HWQ_EVENT_TRANSMIT_UNIT = 2,
  HWQ_EVENT_RECEIVE_UNIT = 3,
  HWQ_EVENT_COUNT = 4,
};

// ---------------------------------------------------------------------------------------------
// Bus-neutral device record: 388 bytes without padding.
#pragma pack(push, 1)
typedef struct _HWQ_DEVICE_RESOURCE {
  uint32_t Kind;  // 1 I/O port range, 2 memory range, 0 unused
  uint64_t Address;
} HWQ_DEVICE_RESOURCE;
static_assert(sizeof(HWQ_DEVICE_RESOURCE) == 12);

typedef struct _HWQ_DEVICE {
  uint32_t Marker;  // HWQ_DEVICE_MARKER
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemId;
  uint16_t SubsystemVendorId;
  uint8_t RevisionId;
  uint32_t Class;
  uint8_t SubClass;
  uint32_t ResourceCount;  // 0-6
  HWQ_DEVICE_RESOURCE Resources[6];
  uint8_t InterruptPresent;
  uint32_t InterruptLine;
  uint32_t InterruptVector;
  uint32_t InterruptLevel;
  uint32_t InterruptAffinity;
  uint32_t Reserved1;
  uint64_t Reserved2;
  HWQ_DEVICE_LOCATION Location;
  uint8_t DriverPresent;  // 1 when the resources came from the OS's "AllocConfig"
} HWQ_DEVICE;
#pragma pack(pop)
static_assert(sizeof(HWQ_DEVICE) == 388);
static_assert(offsetof(HWQ_DEVICE, Class) == 13);
static_assert(offsetof(HWQ_DEVICE, Resources) == 22);
static_assert(offsetof(HWQ_DEVICE, InterruptPresent) == 94);
static_assert(offsetof(HWQ_DEVICE, Location) == 123);
static_assert(offsetof(HWQ_DEVICE, DriverPresent) == 387);

// The first 64 bytes of a type-0 PCI configuration header.
typedef struct _PCI_DEVICE {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t Command;
  uint16_t Status;
  uint8_t RevisionId;
  uint8_t ProgIf;
  uint8_t SubClass;
  uint8_t BaseClass;
  uint8_t CacheLineSize;
  uint8_t LatencyTimer;
  uint8_t HeaderType;
  uint8_t Bist;
  uint32_t BaseAddresses[6];
  uint32_t CardBusCisPointer;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint32_t ExpansionRomAddress;
  uint8_t CapabilitiesPointer;
  uint8_t Reserved[7];
  uint8_t InterruptLine;
  uint8_t InterruptPin;
  uint8_t MinimumGrant;
  uint8_t MaximumLatency;
} PCI_DEVICE;
static_assert(sizeof(PCI_DEVICE) == 64);
static_assert(offsetof(PCI_DEVICE, RevisionId) == 8);
static_assert(offsetof(PCI_DEVICE, BaseAddresses) == 16);
static_assert(offsetof(PCI_DEVICE, SubsystemVendorId) == 0x2C);
static_assert(offsetof(PCI_DEVICE, SubsystemId) == 0x2E);
static_assert(offsetof(PCI_DEVICE, InterruptLine) == 60);

// PCI ids; 0xFFFF (ids) and 0xFF (revision) match any value in the module tests and name tables.
typedef struct _HWQ_PCI_IDS {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t SubsystemVendorId;
  uint16_t SubsystemId;
  uint8_t RevisionId;
} HWQ_PCI_IDS;

// ---------------------------------------------------------------------------------------------
typedef struct _HWQ_LINK_SETTINGS {
  uint32_t Size;  // 28
  uint8_t AutoNegEnabled;
  uint32_t AutoNegAdvertisedSpeedDuplex;
  uint32_t AutoNegAdvertisedFlowControl;
  uint32_t ForcedSpeedDuplex;
  uint32_t LoopbackMode;
  uint8_t PhyOption;
} HWQ_LINK_SETTINGS;
static_assert(sizeof(HWQ_LINK_SETTINGS) == 28);
static_assert(offsetof(HWQ_LINK_SETTINGS, AutoNegAdvertisedSpeedDuplex) == 8);
static_assert(offsetof(HWQ_LINK_SETTINGS, PhyOption) == 24);

typedef struct _HWQ_LINK_STATE {
  uint32_t Size;  // 28
  uint8_t LinkEstablished;
  uint32_t LinkSpeedDuplex;
  uint32_t LinkFlowControl;
  uint8_t MediaPresent;
  uint32_t MediaType;
  uint32_t LoopbackMode;
} HWQ_LINK_STATE;
static_assert(sizeof(HWQ_LINK_STATE) == 28);
static_assert(offsetof(HWQ_LINK_STATE, MediaPresent) == 16);
static_assert(offsetof(HWQ_LINK_STATE, LoopbackMode) == 24);

// Value times 1000 to the power of Exponent.
typedef struct _HWQ_SCALED_VALUE {
  uint64_t Value;
  int32_t Exponent;
} HWQ_SCALED_VALUE;
static_assert(sizeof(HWQ_SCALED_VALUE) == 16);

typedef struct _HWQ_THERMAL_SENSOR {
  uint8_t Location;
  uint8_t Temperature;
  uint8_t CautionThreshold;
  uint8_t MaxOperatingThreshold;
} HWQ_THERMAL_SENSOR;
typedef struct _HWQ_THERMAL_DATA {
  HWQ_THERMAL_SENSOR Sensor[3];
} HWQ_THERMAL_DATA;
static_assert(sizeof(HWQ_THERMAL_DATA) == 12);

// The chip identification that the gigabit family decodes from its 64-bit fuse value: each field
// is a bit range of the fuse value, bit-reversed over its width.
struct _HWQ_CHIP_IDENTIFICATION {
  uint8_t Valid;       // the 4-bit field lies between 6 and 12
  uint64_t FuseValue;  // register 0x5B80 << 32 | register 0x5B7C
  uint8_t Field0;      // bits 0-1
  uint8_t Field1;      // bits 2-5
  uint8_t Field2;      // bits 6-11
  uint16_t Field3;     // bits 12-21
  uint32_t Field4;     // bits 22-35, divided by 16
  uint8_t Field4Low;   // bits 22-35, low 4 bits
  uint8_t Field5;      // bits 36-42 without their bit 6
  uint8_t Field5Flag;  // bit 6 of bits 36-42
  uint8_t Field6;      // bits 43-49 without their bit 6
  uint8_t Field6Flag;  // bit 6 of bits 43-49
  uint8_t Bit50;
};

// Mailbox message record of the mailbox slots: mailbox number, payload length in 32-bit
// words, then the payload.
typedef struct _HWQ_MAILBOX_MESSAGE {
  uint16_t MailboxNumber;
  uint16_t PayloadWords;
  uint32_t Payload[16];
} HWQ_MAILBOX_MESSAGE;

// ---------------------------------------------------------------------------------------------
// Flash part table row and the adapter's flash description.
typedef struct _HWQ_FLASH_PART {
  uint16_t Id;  // manufacturer byte << 8 | device byte
  uint32_t Size;
  uint32_t SmallSectorSize;
  uint32_t LargeSectorSize;
  const char* Name;
  uint32_t Kind;  // 0 ordinary, 1 auto-address-increment programming, 2 protected or shared
  uint8_t ChipEraseOpcode;
  uint8_t SmallSectorEraseOpcode;
  uint8_t LargeSectorEraseOpcode;
  uint8_t ReadOpcode;
  uint8_t ProgramOpcode;
  uint8_t WriteEnableOpcode;
  uint8_t WriteStatusEnableOpcode;
  uint8_t UnlockFlag;
} HWQ_FLASH_PART;

typedef void (*HWQ_FLASH_ACCESS_ROUTINE)(HWQ_ADAPTER_HANDLE Handle);

typedef struct _HWQ_FLASH_INFO {
  uint16_t FlashId;  // 0xFFFF: no flash
  uint32_t UsableSize;
  uint32_t PhysicalSize;
  uint64_t PhysicalAddress;
  void* MappedWindow;
  // Family words.
  uint32_t FamilyWord;  // cleared by the gigabit open when it skips identification
  uint8_t FamilyFlag;   // read with FamilyValue by the 10/100 family
  uint32_t FamilyValue;
  // Serial bus description, filled by the family before serial identification.
  uint32_t ClockRegister;
  uint32_t ClockMask;
  uint32_t ChipSelectMask;
  uint32_t DataRegister;
  uint32_t DataOutMask;
  uint32_t DataInMask;
  uint8_t DataInShift;
  HWQ_FLASH_ACCESS_ROUTINE BeforeAccess;
  HWQ_FLASH_ACCESS_ROUTINE AfterAccess;
  // Hardware-sequencing registers; 0 without a hardware sequencer.
  uint32_t SequencerControlRegister;
  uint32_t SequencerDataRegister;
  uint32_t SequencerByteCountRegister;
  HWQ_FLASH_PART PartInfo;
  uint8_t InformationSet;
  uint8_t ReadOwnershipHeld;
  uint8_t WriteOwnershipHeld;
} HWQ_FLASH_INFO;

typedef struct _HWQ_OTP_INFO {
  uint8_t AccessUnitSizeInBytes;
  uint16_t SizeInAccessUnits;
  uint8_t AccessUnitsPerLockBit;
  uint32_t OneBitWriteTimeoutUs;
} HWQ_OTP_INFO;
static_assert(sizeof(HWQ_OTP_INFO) == 12);

// External PHY flash and EEPROM descriptions (16 bytes each, copied out whole).
typedef struct _HWQ_PHY_FLASH_INFO {
  uint32_t ManufacturerId;
  uint32_t DeviceId;
  uint32_t SizeInBytes;
  uint8_t Detected;
  uint8_t OwnershipHeld;
} HWQ_PHY_FLASH_INFO;
static_assert(sizeof(HWQ_PHY_FLASH_INFO) == 16);

typedef struct _HWQ_PHY_EEPROM_INFO {
  uint32_t FamilyWord;
  uint32_t Size;
  uint8_t Detected;
  uint32_t FamilyValue;
} HWQ_PHY_EEPROM_INFO;
static_assert(sizeof(HWQ_PHY_EEPROM_INFO) == 16);

// ---------------------------------------------------------------------------------------------
// Settings records kept in the adapter record.

// Data-path settings stored by slot StoreAdapterSettings; the families own the layout
// (one of its bytes marks it changed).
typedef struct _HWQ_DATA_PATH_SETTINGS {
  uint8_t Bytes[36];
} HWQ_DATA_PATH_SETTINGS;
static_assert(sizeof(HWQ_DATA_PATH_SETTINGS) == 36);

// Per-packet offload settings that the diagnostic transmit engines read.
typedef struct _HWQ_PACKET_OFFLOAD_SETTINGS {
  uint8_t Bytes[220];
} HWQ_PACKET_OFFLOAD_SETTINGS;
static_assert(sizeof(HWQ_PACKET_OFFLOAD_SETTINGS) == 220);

// One IPsec security association (56 bytes); word 10 is the mode (2 ESP with encryption,
// 1 authentication only).
typedef struct _HWQ_IPSEC_SA {
  uint32_t Words[13];
  uint8_t Tail[4];  // bytes 52-55
} HWQ_IPSEC_SA;
static_assert(sizeof(HWQ_IPSEC_SA) == 56);

typedef struct _HWQ_IPSEC_SA_TABLE {
  HWQ_IPSEC_SA* Entries;
  uint8_t CurrentIndex;
  uint8_t FamilyBytes[7];
} HWQ_IPSEC_SA_TABLE;
static_assert(sizeof(HWQ_IPSEC_SA_TABLE) == 16);

typedef struct _HWQ_TUPLE_FILTER {
  uint32_t SourceAddress;
  uint32_t DestinationAddress;
  uint16_t SourcePort;
  uint16_t DestinationPort;
  uint8_t Queue;
  uint8_t Options[7];
} HWQ_TUPLE_FILTER;
static_assert(sizeof(HWQ_TUPLE_FILTER) == 20);

typedef struct _HWQ_TUPLE_FILTER_CONFIGURATION {
  HWQ_TUPLE_FILTER* Entries;  // the filters (count: HwqGetMaxFilterCount kind 1)
  uint8_t Settings[24];
  HWQ_TUPLE_FILTER Generated[10];
} HWQ_TUPLE_FILTER_CONFIGURATION;
static_assert(sizeof(HWQ_TUPLE_FILTER_CONFIGURATION) == 232);

typedef struct _HWQ_FLOW_FILTER {
  uint32_t Valid;
  uint32_t SourceAddress[4];
  uint32_t DestinationAddress[4];
  uint16_t SourcePort;
  uint16_t DestinationPort;
  uint16_t EtherType;
  uint8_t Untouched;
  uint8_t Queue;
  uint8_t Options[8];
} HWQ_FLOW_FILTER;
static_assert(sizeof(HWQ_FLOW_FILTER) == 52);

typedef struct _HWQ_FLOW_FILTER_CONFIGURATION {
  HWQ_FLOW_FILTER* Entries;  // the filters (count: HwqGetMaxFilterCount kind 2)
  uint8_t Settings[16];
  HWQ_FLOW_FILTER Generated[10];
} HWQ_FLOW_FILTER_CONFIGURATION;
static_assert(sizeof(HWQ_FLOW_FILTER_CONFIGURATION) == 544);

typedef struct _HWQ_RSS_SETTINGS {
  uint8_t Enabled;
  uint32_t Mode;   // 0, 2 or 4
  uint32_t Queue;  // written by the transmit engines
} HWQ_RSS_SETTINGS;
static_assert(sizeof(HWQ_RSS_SETTINGS) == 12);

typedef struct _HWQ_TIME_SYNC_SETTINGS {
  uint32_t Mode;
  HWQ_SCALED_VALUE ClockPeriod;
  HWQ_SCALED_VALUE SdpPulsePeriod;
  uint64_t SdpDelay;
  uint8_t SdpPin;
} HWQ_TIME_SYNC_SETTINGS;
static_assert(sizeof(HWQ_TIME_SYNC_SETTINGS) == 56);
static_assert(offsetof(HWQ_TIME_SYNC_SETTINGS, ClockPeriod) == 8);
static_assert(offsetof(HWQ_TIME_SYNC_SETTINGS, SdpDelay) == 40);
