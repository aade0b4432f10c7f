// Devices created with a security descriptor in SDDL form, checked against the caller on every
// open.
#pragma once
#include "wdm.h"

// The descriptors the kernel understands: "D:P" followed by access entries "(A;;GA;;;SY)" for the
// SIDs SY (local system), BA (administrators), WD (everyone), BU (users) with GA, GR, GW or GRGW.
// Counted strings, as a driver passes them (&SDDL_DEVOBJ_SYS_ALL_ADM_ALL).
inline const UNICODE_STRING SDDL_DEVOBJ_KERNEL_ONLY = RTL_CONSTANT_STRING(u"D:P");
inline const UNICODE_STRING SDDL_DEVOBJ_SYS_ALL = RTL_CONSTANT_STRING(u"D:P(A;;GA;;;SY)");
inline const UNICODE_STRING SDDL_DEVOBJ_SYS_ALL_ADM_ALL =
    RTL_CONSTANT_STRING(u"D:P(A;;GA;;;SY)(A;;GA;;;BA)");
inline const UNICODE_STRING SDDL_DEVOBJ_SYS_ALL_ADM_RWX_WORLD_RW_RES_R =
    RTL_CONSTANT_STRING(u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;WD)(A;;GR;;;RC)");
inline const UNICODE_STRING SDDL_DEVOBJ_SYS_ALL_WORLD_RWX_RES_RWX =
    RTL_CONSTANT_STRING(u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;WD)(A;;GRGWGX;;;RC)");

NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                              PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                              ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                              PCUNICODE_STRING DefaultSDDLString, const GUID* DeviceClassGuid,
                              PDEVICE_OBJECT* DeviceObject);
