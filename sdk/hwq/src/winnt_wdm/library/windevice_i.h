// The Windows binding of an opened adapter: its per-adapter record, the NIC driver's device
// and registry data, the NIC driver's stop and start through its private requests or WMI, and
// the names the binding accepts before it makes a path of them.
#pragma once
#include "hwq_platform.h"

inline constexpr uint32_t HWQ_OS_DEVICE_NAME_SIZE = 260;  // 259 characters and a terminator
inline constexpr uint32_t HWQ_NETCFG_TEXT_SIZE = 260;

// Query codes of the NIC maker's private requests and the standard link query.
inline constexpr uint32_t OID_ORVIK_DRIVER_START = 0xFF0201F5u;
inline constexpr uint32_t OID_ORVIK_DRIVER_STOP = 0xFF0201F6u;
inline constexpr uint32_t OID_ORVIK_DEVICE_NAME = 0xFF0201A9u;
inline constexpr uint32_t OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114u;
inline constexpr uint32_t IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002u;
inline constexpr uint32_t IOCTL_ORVIK_PRIVATE_REQUEST = 0x00172800u;

// The adapter record's OsDeviceContext.
typedef struct _OsDeviceDetails {
  char DeviceName[HWQ_OS_DEVICE_NAME_SIZE];  // the NIC driver's device, empty when none found
  uint8_t DriverStopped;                      // 1 while the library holds the adapter
  uint64_t DeviceContext;                     // the kernel driver's context for the adapter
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
HWQ_STATUS _HwqGetConnectionName(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                 uint32_t* Size);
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
