// Process-wide state of the debug print: the masks and their stack, the log file, the caller's
// debug file, the time base of timed lines and the lock that serialises printing.
#pragma once
#include <cstdio>

#include "hwq_platform.h"

inline constexpr uint32_t HWQ_DEBUG_STACK_ENTRIES = 256;
inline constexpr uint32_t HWQ_DEBUG_DRIVER_SWITCH = 0x20000;  // switches the driver's output on

typedef struct _HWQ_DEBUG_STATE {
  uint32_t CurrentMask;
  uint32_t Stack[HWQ_DEBUG_STACK_ENTRIES];
  uint32_t Index;  // the entry at the index is the base for the next pop
  uint32_t LogMask;
  uint8_t LogEnabled;
  FILE* LogFile;
  uint8_t DebugFileOpen;
  FILE* DebugFile;
  uint64_t TimeBase;  // time stamp of the first timed line, 0 until then
  HWQ_SPIN_LOCK Lock;
} HWQ_DEBUG_STATE;

extern "C" {
extern HWQ_DEBUG_STATE g_HwqDebug;
}
