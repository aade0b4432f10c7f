// The 10 GbE family's security offloads, filters and time sync: LinkSec, IPsec security
// associations, 5-tuple and flow-director filters, congestion notification, FCoE receive
// filtering, IEEE 1588 time sync and the extended filters. The set-ups are called by the
// engine's offload switch; the slot functions are installed from code 0x30002 on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tarvo_diag.h"

// ---- LinkSec settings: kept in the adapter's packet offload settings from byte 32 on ----------
inline constexpr uint32_t TARVO_LINKSEC_SETTINGS_OFFSET = 32;

typedef struct _TARVO_LINKSEC_SETTINGS {
  uint32_t ReceiveSciLow;     // 0x8F08
  uint32_t ReceiveSciHigh;    // low half of 0x8F0C
  uint32_t TransmitKey[4];    // 0x8A1C-0x8A28
  uint32_t ReceiveKey[4];     // 0x8F20-0x8F2C
  uint32_t TransmitPacketNumber;  // 0x8A14, byte-swapped
  uint32_t SecondCounter;     // not written to the MAC
  uint32_t TransmitSaSelector;  // 2 sets bit 4 of 0x8A10
  uint32_t ReceiveSaValid;    // 1 sets bit 2 of 0x8F10
  uint32_t ReceiveAssociation;  // bits 0-1 of 0x8F10
  uint32_t TransmitThreshold;   // bits 8-31 of 0x8A04
  uint32_t ReceivePortId;       // high half of 0x8F0C
  uint32_t ReceiveMode;         // bits 2-3 of 0x8F04
  uint32_t TransmitMode;        // bits 0-1 of 0x8A04; 0 off
  uint8_t AddSci;               // bit 5 of 0x8A04
  uint8_t ReceiveBit6;
  uint8_t ReceiveBit7;
  uint8_t Skip;  // nonzero: only 0x8800 and 0x8D00 are written
} TARVO_LINKSEC_SETTINGS;
static_assert(sizeof(TARVO_LINKSEC_SETTINGS) == 80);
static_assert(TARVO_LINKSEC_SETTINGS_OFFSET + sizeof(TARVO_LINKSEC_SETTINGS) <=
              sizeof(HWQ_PACKET_OFFLOAD_SETTINGS));

// The library switch that holds the key pattern of the LinkSec defaults (the loopback's both
// ends use the same record, so any constant serves), and its default.
inline constexpr char TARVO_LINKSEC_KEY_SWITCH[] = "TengeLinkSecTestKey";
inline constexpr uint32_t TARVO_LINKSEC_DEFAULT_KEY = 0x3C5A96E1;

// ---- IPsec: fields of one security association (HWQ_IPSEC_SA) as this family reads them -------
enum : uint32_t {
  TARVO_SA_KEY = 0,      // words 0-3
  TARVO_SA_SALT = 4,
  TARVO_SA_ADDRESS = 5,  // words 5-8
  TARVO_SA_SPI = 9,
  TARVO_SA_MODE = 10,
  TARVO_SA_REMOVE = 0,  // Tail[0] (byte 52): 1 removes the association
  TARVO_SA_BIT4 = 1,    // Tail[1] (byte 53): bit 4 of the key-table mode register
};
// The family bytes of the adapter's IPsec table description.
enum : uint32_t {
  TARVO_IPSEC_TX_ENABLE = 0,
  TARVO_IPSEC_RX_ENABLE = 1,
  TARVO_IPSEC_CLEAR_FIRST = 2,
  TARVO_IPSEC_SKIP = 3,
};
inline constexpr uint32_t TARVO_IPSEC_SA_ENTRIES = 1024;
inline constexpr uint32_t TARVO_IPSEC_IP_ENTRIES = 128;
inline constexpr uint32_t TARVO_IPSEC_COMMAND_POLLS = 10000;

// ---- 5-tuple filters: the options of one HWQ_TUPLE_FILTER (its Queue byte is the protocol) ---
enum : uint32_t {
  TARVO_TUPLE_QUEUE = 0,
  TARVO_TUPLE_PRIORITY = 1,
  TARVO_TUPLE_MASK = 2,
  TARVO_TUPLE_BIT31 = 3,
  TARVO_TUPLE_CLEAR = 4,
};
inline constexpr uint32_t TARVO_TUPLE_CLEAR_ALL_FIRST = 0;  // settings byte

// ---- Flow-director filters: HWQ_FLOW_FILTER as this family reads it ---------------------------
// The valid word (nonzero: the filter is used; 0x400000 in the first filter: cloud mode), the
// flow type in the byte after the VLAN word, the action in the first option byte.
inline constexpr uint32_t TARVO_FLOW_CLOUD_MODE_WORD = 0x400000;
enum : uint32_t {
  TARVO_FLOW_ACTION = 0,        // option byte: 0 through the shared code, 1 direct
  TARVO_FLOW_PERFECT = 0,       // settings byte: 1 perfect filters, else signature
  TARVO_FLOW_REINITIALIZE = 1,  // settings byte: re-initialise the tables first
};
inline constexpr uint32_t TARVO_FDIR_ALLOCATION = 3;

extern "C" {

// ---- LinkSec (tarvo_diag_linksec.cpp) ----------------------------------------------------------
TARVO_LINKSEC_SETTINGS TarvoGetLinkSecSettings(HWQ_ADAPTER_HANDLE Handle);
void TarvoPutLinkSecSettings(HWQ_ADAPTER_HANDLE Handle, const TARVO_LINKSEC_SETTINGS& Settings);

// ---- IPsec (tarvo_diag_ipsec.cpp) --------------------------------------------------------------
uint32_t _HwqTarvoGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle);
bool _HwqTarvoGetSecurityOffloadCapability(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle);

// ---- 5-tuple and flow-director filters (tarvo_diag_flow_filters.cpp) ------------------------
uint32_t _HwqTarvoGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);

// ---- Congestion notification, FCoE, extended filters, adapter settings
//      (tarvo_diag_ext_filters.cpp) ------------------------------------------------------------
HWQ_STATUS _HwqTarvoSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Filter,
                                   uint16_t EtherType, uint8_t Enable);
HWQ_STATUS HwqTarvoEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqTarvoEnableFcoeLegacyMode(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqTarvoReadExtendedFilterState(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint32_t* First, uint32_t* Second,
                                            uint32_t* Position0, uint32_t* Position1,
                                            uint32_t* Position2);
HWQ_STATUS _HwqTarvoSetExtendedFilterMode(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqTarvoWriteExtendedFilterControl(HWQ_ADAPTER_HANDLE Handle, uint32_t First,
                                               uint32_t Second);
HWQ_STATUS _HwqTarvoStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings);

// ---- Time sync (tarvo_diag_timesync.cpp) ------------------------------------------------------
HWQ_STATUS _HwqTarvoVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqTarvoReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqTarvoReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqTarvoUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id);
HWQ_STATUS _HwqTarvoSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Base,
                                     int64_t Adjustment);
HWQ_STATUS _HwqTarvoAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Offset);
// Sets the system time (auxiliary control bit 31 held while the two words are written).
HWQ_STATUS _HwqTarvoWriteSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t Time);
HWQ_STATUS _HwqTarvoWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
HWQ_STATUS _HwqTarvoResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);

// ---- Slots (tarvo_diag_security_slots.cpp) ----------------------------------------------------
void _HwqTarvoInstallSecurityOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
