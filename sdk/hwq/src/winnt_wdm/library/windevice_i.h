// The Windows binding of an opened adapter: its per-adapter record, the NIC driver's device
// and registry data, the NIC driver's stop and start through its private requests or WMI, and
// the names the binding accepts before it makes a path of them. The NIC driver's requests are
// those of its public header (nic_miniport.h).
#pragma once
#include "hwq_platform.h"

inline constexpr uint32_t HWQ_OS_DEVICE_NAME_SIZE = 260;  // 259 characters and a terminator
inline constexpr uint32_t HWQ_NETCFG_TEXT_SIZE = 260;

// The adapter record's OsDeviceContext.
typedef struct _OsDeviceDetails {
  char DeviceName[HWQ_OS_DEVICE_NAME_SIZE];  // the NIC driver's device, empty when none found
  uint8_t DriverStopped;                     // 1 while the library holds the adapter
  uint64_t DeviceContext;                    // the kernel driver's context for the adapter
} OsDeviceDetails;

extern "C" {

HWQ_STATUS _HwqStopOsDriver(HWQ_ADAPTER_STRUCTURE* Adapter);
bool _HwqStartOsDriver(HWQ_ADAPTER_STRUCTURE* Adapter);
HWQ_STATUS _HwqStopNdisDriver(HWQ_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details);
HWQ_STATUS _HwqStartNdisDriver(HWQ_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details);
// Sends a query to the NIC driver: the standard query first, then the private request on the
// device the driver names. 0 also when the driver cannot be opened at all.
HWQ_STATUS _HwqIssueWindowsOid(HWQ_ADAPTER_STRUCTURE* Adapter, const char* DriverName,
                               uint32_t QueryCode, uint32_t* Value);
bool _HwqIsNdisLinkUp(HWQ_ADAPTER_STRUCTURE* Adapter, const char* DriverName);
HWQ_STATUS _HwqWmiStopStartDriver(HWQ_ADAPTER_STRUCTURE* Adapter, bool Stop);

// Registry and SetupAPI data of the NIC driver. Texts are HWQ_NETCFG_TEXT_SIZE buffers.
HWQ_STATUS _HwqGetAdapterNetCfgInstanceFromRegistry(const char* Instance, char* NetCfgInstanceId,
                                                    char* DriverDescription, char* FriendlyName);
HWQ_STATUS _HwqGetDriverSymbolicLink(const HWQ_DEVICE_LOCATION* Location, char* Name);
HWQ_STATUS _HwqGetConnectionName(const HWQ_DEVICE_LOCATION* Location, char* Buffer, uint32_t* Size);
// A string value under HKEY_LOCAL_MACHINE, read as UTF-16 and handed out as UTF-8 in a
// 256-byte buffer; 1 on any failure.
HWQ_STATUS _HwqReadRegistryString(const char* KeyPath, const char* ValueName, char* Text);

// Names that come from a driver or the registry, accepted before they become part of a path:
// at most MaxLength characters in at most MaxComponents backslash-separated parts, none of them
// empty, "." or "..", and without '/', ':', '*', '?', '"' or control characters.
bool _HwqIsPlainName(const char* Text, size_t MaxLength, uint32_t MaxComponents);
// "\\.\<name>" or "\\?\<name>[\<reference>]" with a plain rest of at most two parts.
bool _HwqIsPlainDevicePath(const char* Path);

HWQ_STATUS _HwqInitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter);
HWQ_STATUS _HwqUninitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
