// The adapter's run-time state beside the shared command block: the interrupt sources and their
// handlers, the buffer service's allocations and page pool, the record callback and the hot-plug
// notification.
#pragma once
#include "miniport_os.h"

#define V310_SOURCES 10
#define V310_SOURCE_HANDLERS 10
#define V310_POOL_PAGES 4096
#define V310_STORED_BLOBS 16

typedef void (*V310_SOURCE_HANDLER)(ULONG status, ULONG mask, PVOID context, PVOID data);
typedef struct _V310_SOURCE_ENTRY {
  ULONG Flags;  // bit 0 enabled
  V310_SOURCE_HANDLER Handler;
  PVOID Context;
  PVOID Data;
} V310_SOURCE_ENTRY;
typedef struct _V310_SOURCE {
  ULONG Registered;
  ULONG Enabled;
  V310_SOURCE_ENTRY Entries[V310_SOURCE_HANDLERS];
} V310_SOURCE;
typedef struct _V310_SOURCE_TABLE {
  ULONG Total;
  ULONG Spare;
  ULONG VideoInputPresent;
  V310_SOURCE Sources[V310_SOURCES];
} V310_SOURCE_TABLE;

// What a client hands the source service.
typedef struct _VIDEO_PRIV_INTERRUPT_REGISTRATION {
  ULONG SourceMask;
  V310_SOURCE_HANDLER Handler;
  PVOID Context;
  PVOID Data;
} VIDEO_PRIV_INTERRUPT_REGISTRATION;

// One buffer the buffer service handed out (newest first in the adapter's list).
typedef struct _V310_BUFFER_ALLOCATION {
  ULONG Pages;
  ULONG Kind;  // bit 0 from the AGP aperture, bit 2 uncached
  PVOID Kernel;
  ULONG Physical;
  PVOID PhysicalContext;  // AGP reservations
  PVOID VirtualContext;
  struct _V310_BUFFER_ALLOCATION *Next, *Previous;
} V310_BUFFER_ALLOCATION;

// The command-buffer page pool over one AGP reservation (interface level 0x500).
typedef struct _V310_PAGE_POOL {
  BOOLEAN Reserved;
  PHYSICAL_ADDRESS Physical;
  PVOID PhysicalContext;
  PVOID Kernel;
  PVOID VirtualContext;
  ULONG* Map;  // per page: pages left in its run from it on; 0 free
  ULONG InUse;
  ULONG End;  // the page after the highest run
} V310_PAGE_POOL;

typedef void (*V310_RECORD_CALLBACK)(PVOID context, ULONGLONG value);

// The video input's capture state that the capture requests keep and the field routine reads.
typedef struct _V310_CAPTURE {
  BOOLEAN Running;
  ULONG StatusWord;  // the last field's video-input status
  ULONG Fields;      // fields seen
  ULONG ValueWord;
} V310_CAPTURE;

// The TV encoder's selections that the TV requests keep.
typedef struct _V310_TV {
  ULONG Standard;
  ULONG ParameterSet;
  ULONG CableType;
} V310_TV;

typedef struct _V310_RUNTIME {
  ULONG InterruptCount;
  V310_SOURCE_TABLE Sources;
  V310_BUFFER_ALLOCATION* Allocations;
  V310_PAGE_POOL Pool;
  V310_RECORD_CALLBACK RecordCallback;
  PVOID RecordCallbackContext;
  BOOLEAN SurfaceActive;
  ULONG VideoInputMask;  // the video-input sources armed in 0x3E38
  // Hot-plug notification: the display driver's event and whether the interrupt is armed.
  PVOID NotifyEvent;
  BOOLEAN HotPlugArmed;
  BOOLEAN NotifyRegistered;
  BOOLEAN NotifyEnabled;  // the device is powered
  V310_CAPTURE Capture;
  V310_TV Tv;
} V310_RUNTIME;
