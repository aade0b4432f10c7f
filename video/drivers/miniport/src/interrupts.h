// The interrupt path beyond the command records: the sources other components register
// handlers for, the deferred hot-plug work and the diagnostics.
#pragma once
#include "shared_block.h"

#define V310_VIDEO_INPUT_STATUS 0x3E30u
#define V310_VIDEO_INPUT_CLEAR 0x3E34u
#define V310_VIDEO_INPUT_ENABLE 0x3E38u

#define V310_SOURCE_REGISTER 256u
#define V310_SOURCE_UNREGISTER 257u
#define V310_SOURCE_ENABLE 258u
#define V310_SOURCE_DISABLE 259u

// Answers 0 or one of the 0x800000xx codes.
ULONG InterruptSourceService(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG operation,
                             const VIDEO_PRIV_INTERRUPT_REGISTRATION* registration);
// Calls the source's enabled handlers; answers whether it has any registration.
BOOLEAN DispatchSource(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG source, ULONG status);
void ResetInterruptSources(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void HandleVerticalSync(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void HotPlugDpc(PVOID extension, PVOID context);
// The dump the port driver's bug check collects (504 bytes).
void WriteBugcheckDump(PVOID extension, ULONG code, PUCHAR buffer, ULONG length);
