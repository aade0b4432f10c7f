// LinkSec (802.1AE) offload of the gigabit module: the settings it keeps in the adapter's packet
// offload settings, behind the test packet's head, so that a library caller can change them
// between set-ups (HwqGetPacketOffloadSettings, HwqSetPacketOffloadSettings).
#pragma once
#include <cstddef>
#include <cstdint>

#include "belmu_i.h"

// Where the LinkSec settings lie in the 220-byte packet offload settings.
inline constexpr uint32_t BELMU_LINKSEC_SETTINGS_OFFSET = 32;

typedef struct _BELMU_LINKSEC_SETTINGS {
  uint32_t StationAddressLow;     // bytes 0-3 of the station address, byte 0 lowest
  uint32_t StationAddressHigh;    // bytes 4 and 5
  uint32_t TransmitKey[4];        // registers 0xB020-0xB02C
  uint32_t ReceiveKey[4];         // registers 0xB350-0xB35C
  uint32_t FirstTransmitValue;    // 0xB018, byte-swapped
  uint32_t SecondTransmitValue;   // 0xB01C, byte-swapped
  uint32_t TransmitSelect;        // 2: bit 4 of 0xB010
  uint32_t ReceiveOption;         // 1: bit 2 of 0xB310
  uint32_t ReceiveField;          // bits 0-1 of 0xB310
  uint32_t TransmitHighField;     // 24 bits for bits 8-31 of 0xB004
  uint32_t ReceiveChannelField;   // bits 16-31 of 0xB3E0
  uint32_t ReceiveControlField;   // bits 2-3 of 0xB304
  uint32_t TransmitControlField;  // bits 0-1 of 0xB004
  uint8_t TransmitFlag;           // 1: bit 5 of 0xB004
  uint8_t ReceiveFlagA;           // 1: bit 6 of 0xB304
  uint8_t ReceiveFlagB;           // bit 7 of 0xB304
  uint8_t Skip;                   // 1: the set-up programs nothing
} BELMU_LINKSEC_SETTINGS;
static_assert(sizeof(BELMU_LINKSEC_SETTINGS) == 80);
static_assert(offsetof(BELMU_LINKSEC_SETTINGS, TransmitFlag) == 76);
static_assert(BELMU_LINKSEC_SETTINGS_OFFSET + sizeof(BELMU_LINKSEC_SETTINGS) <=
              sizeof(HWQ_PACKET_OFFLOAD_SETTINGS));

// The adapter's LinkSec settings, copied out and back (the record has no alignment of its own).
BELMU_LINKSEC_SETTINGS BelmuGetLinkSecSettings(HWQ_ADAPTER_HANDLE adapter);
void BelmuPutLinkSecSettings(HWQ_ADAPTER_HANDLE adapter, const BELMU_LINKSEC_SETTINGS& settings);

extern "C" {

// Zeroes the LinkSec settings, sets their defaults and the adapter's station address.
void _HwqBelmuSetDefaultLinkSecSettings(HWQ_ADAPTER_HANDLE Adapter);
// Loads the defaults when LoadDefaults is 1; programs the registers (Enable 1) or switches
// LinkSec off (Enable 0). Always 0.
HWQ_STATUS _HwqBelmuSetupLinkSec(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);

}  // extern "C"
