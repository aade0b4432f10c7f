// IPsec offload of the gigabit module (the G127): the security-association table that the adapter
// record keeps, its programming into the receive and transmit tables, and the security slots.
#pragma once
#include <cstdint>

#include "belmu_i.h"

// The family bytes of the adapter's IPsec table description.
enum : uint32_t {
  BELMU_IPSEC_ENABLE_FIRST = 0,   // bit 0 of the IPsec control register 0xB430
  BELMU_IPSEC_ENABLE_SECOND = 1,  // bit 1
  BELMU_IPSEC_OPTION = 2,         // 1 sets bit 2
  BELMU_IPSEC_SKIP = 3,           // 1: the set-up programs nothing
};

// The fields of one security association as this family reads them.
enum : uint32_t {
  BELMU_SA_ADDRESS = 0,  // words 0-3
  BELMU_SA_SPI = 4,
  BELMU_SA_KEY = 5,   // words 5-8
  BELMU_SA_SALT = 9,  // the value for register 0xB40C
  BELMU_SA_MODE = 10,
  BELMU_SA_DELETE = 0,        // byte 52 (Tail[0]): 1 removes the association
  BELMU_SA_RECEIVE_FLAG = 1,  // byte 53 (Tail[1])
};

// Receive-command polls of 100 us before the set-up gives up on the busy bit.
inline constexpr uint32_t BELMU_IPSEC_BUSY_POLLS = 1000;

extern "C" {

// Loads the default table when LoadDefaults is 1; programs the associations (Enable 1) or
// switches IPsec off (Enable 0). 0xC86A2026 for an enable request on any part but the G127;
// 1 when a delete request finds no receive entry; 0xC86A0004 when the receive table stays busy.
HWQ_STATUS _HwqBelmuSetupIpsec(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);
// Bits 0 and 1 of the IPsec control register.
void _HwqBelmuSetIpsecEnableBits(HWQ_ADAPTER_HANDLE Adapter, uint8_t First, uint8_t Second);
uint32_t _HwqBelmuGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle);
bool _HwqBelmuIsFamilyFeatureSupported(HWQ_ADAPTER_HANDLE Handle);

// The security and OTP slots, by library MAC id, init flags and flash mode.
void _HwqBelmuInstallSecurityOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags);

}  // extern "C"
