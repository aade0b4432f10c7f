// Devices created with a security descriptor in SDDL form, checked against the caller on every
// open.
#pragma once
#include "wdm.h"

// The descriptors the kernel understands: "D:P" followed by access entries "(A;;GA;;;SY)" for the
// SIDs SY (local system), BA (administrators), WD (everyone), BU (users) with GA, GR, GW or GRGW.
#define SDDL_DEVOBJ_KERNEL_ONLY u"D:P"
#define SDDL_DEVOBJ_SYS_ALL u"D:P(A;;GA;;;SY)"
#define SDDL_DEVOBJ_SYS_ALL_ADM_ALL u"D:P(A;;GA;;;SY)(A;;GA;;;BA)"
#define SDDL_DEVOBJ_SYS_ALL_ADM_RWX_WORLD_RW_RES_R \
  u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGW;;;WD)(A;;GR;;;RC)"
#define SDDL_DEVOBJ_SYS_ALL_WORLD_RWX_RES_RWX u"D:P(A;;GA;;;SY)(A;;GRGWGX;;;WD)(A;;GRGWGX;;;RC)"

NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                              PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                              ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                              PCUNICODE_STRING DefaultSDDLString, const GUID* DeviceClassGuid,
                              PDEVICE_OBJECT* DeviceObject);
