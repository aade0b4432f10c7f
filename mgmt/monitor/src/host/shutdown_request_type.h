// The shutdown order that the engine's alert decoder fills for the shutdown service; the
// engine's callback table defines it, and this form stands in while the engine is not in the
// tree (the same fields in the same order).
#pragma once
#include <windows.h>

#if __has_include("engine/health_engine_callbacks.h")
#include "engine/health_engine_callbacks.h"
#else
struct ShutdownRequest {
  DWORD reason;     // 1 lost cooling, 2 too hot, 3 shutdown requested, 4 too few supplies
  DWORD alertCode;  // 0x82, 0x83, 0x84, 0x88
  BYTE abortable;
  WORD timeoutSeconds;
  BYTE reboot;
};
#endif
