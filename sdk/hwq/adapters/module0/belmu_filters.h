// Offloads, receive addresses and receive filtering of the gigabit module: the offload bits, the
// head of the packet offload settings that the transmit engine reads, and the set-up routines of
// the offloads that other parts of the module program.
#pragma once
#include "belmu_diag.h"

// Offload bits of the adapter's EnabledOffloads and Capabilities words.
inline constexpr uint32_t BELMU_OFFLOAD_IP_CHECKSUM = 0x1;
inline constexpr uint32_t BELMU_OFFLOAD_L4_CHECKSUM = 0x4;
inline constexpr uint32_t BELMU_OFFLOAD_SEGMENTATION = 0x2000;
inline constexpr uint32_t BELMU_OFFLOAD_LINKSEC = 0x4000;
inline constexpr uint32_t BELMU_OFFLOAD_IPSEC = 0x8000;
inline constexpr uint32_t BELMU_OFFLOAD_TIME_SYNC = 0x10000;
inline constexpr uint32_t BELMU_OFFLOAD_BCN = 0x80000;
inline constexpr uint32_t BELMU_OFFLOAD_CHECKSUM_VARIANT = 0x200000;

// The head of the adapter's packet offload settings: the test packet the engine sends.
typedef struct _BELMU_PACKET_SETTINGS {
  uint16_t PacketFlags;
  uint16_t MacHeaderLength;
  uint16_t IpHeaderLength;
  uint16_t IpVersion;  // 1: IPv4
  uint16_t L4HeaderLength;
  uint16_t L4Type;  // 1 TCP, 2 the second L4 kind
  uint8_t HeaderFormat;
  uint16_t L4ChecksumOffset;
  uint16_t L4ChecksumStart;
  uint32_t MaximumSegmentSize;
  uint16_t PayloadLength;
  uint16_t IpChecksumOffset;
  uint8_t IpsecCommand;
} BELMU_PACKET_SETTINGS;
static_assert(sizeof(BELMU_PACKET_SETTINGS) <= sizeof(HWQ_PACKET_OFFLOAD_SETTINGS));

// Set-up routines of the offloads that the security, time-sync, congestion-notification, RSS and
// filter code provide; an empty entry answers HWQ_NOT_IMPLEMENTED.
typedef struct _BELMU_OFFLOAD_SETUPS {
  HWQ_STATUS (*LinkSec)(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);
  HWQ_STATUS (*Ipsec)(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);
  HWQ_STATUS (*TimeSync)(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);
  HWQ_STATUS (*Bcn)(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
  HWQ_STATUS (*Rss)(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
  HWQ_STATUS (*TupleFilters)(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
} BELMU_OFFLOAD_SETUPS;
extern BELMU_OFFLOAD_SETUPS BelmuOffloadSetups;

extern "C" {

HWQ_STATUS _HwqBelmuSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Offloads);
HWQ_STATUS _HwqBelmuSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index);
HWQ_STATUS _HwqBelmuGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                      uint64_t* Pool, uint8_t* Valid);
bool _HwqBelmuIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t VlanId);
HWQ_STATUS _HwqBelmuSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Count);
HWQ_STATUS _HwqBelmuSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint8_t* MaskMode);
HWQ_STATUS _HwqBelmuSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);

}  // extern "C"
