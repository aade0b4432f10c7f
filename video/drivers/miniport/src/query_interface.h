// The interfaces the miniport hands other kernel components by GUID (query_interface.cpp): each
// begins with the platform's interface header, its routines follow.
#pragma once
#include "miniport.h"

extern const GUID kV310InterruptInterface;    // {8885DA7E-CAD5-4D14-A21C-C2BA707E3890}
extern const GUID kV310DisplayPathInterface;  // {01F76F4A-D05E-450B-9B85-B179B718B5A0}
extern const GUID kV310RecordCallbackInterface;  // {98E80FD0-A3E2-42A0-ADB3-D29B6B2CE8C3}
extern const GUID kV310EngineLockInterface;   // {6DDD7A31-FD63-4B97-9DE6-A545ED72DB57}
extern const GUID kV310I2cInterface;          // {02295E86-BB3F-11D0-80CE-0020AFF7491E}
extern const GUID kV310GpioInterface;         // {02295E87-BB3F-11D0-80CE-0020AFF7491E}
extern const GUID kV310DxApiInterface;        // {8A79BEF0-B915-11D0-9144-080036D2EF02}

struct _VIDEO_PRIV_INTERRUPT_REGISTRATION;
typedef struct _VIDEO_PRIV_INTERRUPT_INTERFACE {
  INTERFACE Header;  // 40 bytes, version 1
  ULONG (*SourceService)(PVOID context, ULONG operation,
                         const struct _VIDEO_PRIV_INTERRUPT_REGISTRATION* registration);
} VIDEO_PRIV_INTERRUPT_INTERFACE;
static_assert(sizeof(VIDEO_PRIV_INTERRUPT_INTERFACE) == 40);

// Display path (version 2) and engine lock (version 1): acquire answers 256 when held.
typedef struct _VIDEO_PRIV_OWNERSHIP_INTERFACE {
  INTERFACE Header;  // 48 bytes
  ULONG (*Acquire)(PVOID context);
  ULONG (*Release)(PVOID context);
} VIDEO_PRIV_OWNERSHIP_INTERFACE;
static_assert(sizeof(VIDEO_PRIV_OWNERSHIP_INTERFACE) == 48);

typedef struct _VIDEO_PRIV_RECORD_CALLBACK_INTERFACE {
  INTERFACE Header;  // 48 bytes, version 1
  ULONG (*Install)(PVOID context, V310_RECORD_CALLBACK routine, PVOID routine_context);
  ULONG (*Remove)(PVOID context, V310_RECORD_CALLBACK routine);
} VIDEO_PRIV_RECORD_CALLBACK_INTERFACE;
static_assert(sizeof(VIDEO_PRIV_RECORD_CALLBACK_INTERFACE) == 48);

#define V310_E_NOTIMPL static_cast<VP_STATUS>(0x80004001)
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
