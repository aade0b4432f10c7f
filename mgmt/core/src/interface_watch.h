// Following another driver's interface through its device's arrival, query-remove, removal and
// cancelled removal. Users take the busy flag with one compare-exchange around each call of an
// interface routine and treat a taken flag, or no interface held, as an absent interface.
#pragma once
#include <ntddk.h>

#include "driver_text.h"

#define WATCH_POOL_TAG 0x336E6B45UL  // "Ekn3" in memory
#define WATCH_INTERFACE_MAX 64

typedef struct _INTERFACE_WATCH {
  PDRIVER_OBJECT DriverObject;
  GUID WatchedClass;
  UCHAR Closing;
  PVOID ArrivalRegistration;
  UNICODE_STRING Link;
  PFILE_OBJECT FileObject;
  PDEVICE_OBJECT DeviceObject;
  PVOID TargetRegistration;
  GUID InterfaceType;
  USHORT InterfaceSize;
  USHORT InterfaceVersion;
  volatile LONG Busy;
  // {size, version, context, reference, dereference, further routines}; zero while none is held.
  alignas(8) UCHAR Interface[WATCH_INTERFACE_MAX];
} INTERFACE_WATCH, *PINTERFACE_WATCH;

NTSTATUS RegisterInterfaceWatch(PDRIVER_OBJECT DriverObject, const GUID* WatchedClass,
                                const GUID* InterfaceType, USHORT Size, USHORT Version,
                                PINTERFACE_WATCH* Watch);
void UnregisterInterfaceWatch(PINTERFACE_WATCH Watch);

// Takes the busy flag once; TRUE with the flag taken and an interface held.
BOOLEAN TryUseWatchedInterface(PINTERFACE_WATCH Watch);
void EndUseWatchedInterface(PINTERFACE_WATCH Watch);
