// wnxekon3whea: the platform error plug-in. Its device extension and the routines its files
// offer each other.
#pragma once
#include <ntddk.h>

#include "driver_text.h"
#include "health_core.h"
#include "health_whea.h"
#include "interface_watch.h"

typedef struct _WHEA_EXTENSION {
  PDEVICE_OBJECT Device;
  UCHAR Registered;
  UCHAR LinkCreated;
  PINTERFACE_WATCH CoreWatch;
} WHEA_EXTENSION, *PWHEA_EXTENSION;

// Driver-wide: the error status block shared by both sources.
extern PUCHAR StatusBlock;
extern PHYSICAL_ADDRESS StatusBlockPhysical;

// whea_pshed.cpp
BOOLEAN CheckWheaSupport(PWHEA_EXTENSION Extension);
