// Link, loopback, link-mode and LED slots of a 10 GbE physical function.
#pragma once
#include <cstdint>

#include "hwq_adapter_services.h"

extern "C" {

HWQ_STATUS HwqTarvoResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State);
HWQ_STATUS HwqTarvoGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS _HwqTarvoGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
// The pause timer of the current transmit queue n (0-7; a larger index is refused with 1).
HWQ_STATUS _HwqTarvoGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS _HwqTarvoSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
HWQ_STATUS _HwqTarvoGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
bool _HwqTarvoIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetMediaType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers);
uint32_t _HwqTarvoGetSfpType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqTarvoBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t PeriodMs);
void _HwqTarvoIdentifyAndInitPhy(HWQ_ADAPTER_HANDLE Handle);

// Loopback modes: 0 none, 1 MAC, 2 PHY, 3 transceiver, 4 external.
HWQ_STATUS _HwqTarvoSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
HWQ_STATUS _HwqTarvoGetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode);
HWQ_STATUS _HwqTarvoApplyLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqTarvoRevertLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqTarvoSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t On);

// Link modes of the T101 and T102 (values 6-25, named through the library's value names).
uint32_t _HwqTarvoGetLinkMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
// `Modes` must hold 15 entries; without it only the count is given.
HWQ_STATUS _HwqTarvoGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count);

}  // extern "C"
