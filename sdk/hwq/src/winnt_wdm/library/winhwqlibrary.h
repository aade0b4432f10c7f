// Process-wide state of the library's Windows layer that start-up fixes and the other Windows
// files read.
#pragma once
#include <cstdint>

#include "hwq_platform.h"

typedef struct _HWQ_LIBRARY_STATE {
  uint32_t ProcessId;    // travels with every direct-mode mapping and DMA request
  uint32_t MapToUser;    // the "MapToUser" value
  uint8_t DirectAccess;  // MapToUser == 1
} HWQ_LIBRARY_STATE;

extern "C" {

// Set at start-up and read afterwards; only HwqDisableDirectAccessMode changes it later.
extern HWQ_LIBRARY_STATE g_HwqLibrary;

uint32_t _HwqReadMapToUserSwitch(void);
uint32_t _HwqReadDebugPrintSwitch(void);

// Forgets the 32 callback slots (library start-up).
void _HwqClearCallbackTable(void);

}  // extern "C"
