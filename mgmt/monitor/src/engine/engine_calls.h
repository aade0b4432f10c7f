// How the engine reaches its host: every call goes through the callback table, and an empty slot
// is never called.
#pragma once
#include <windows.h>

#include "health_engine_callbacks.h"
#include "health_engine_state.h"

inline constexpr BYTE kLogDebug = 0x10, kLogWarning = 0x30, kLogError = 0x40;

// One IPMI command; false when the exchange failed (the completion code is then untouched).
bool EngineCommand(HealthEngineState* engine, BYTE netFn, BYTE command, const void* data,
                   WORD dataLength, void* reply, WORD capacity, WORD* replyLength,
                   BYTE* completion);

#define ENGINE_LOG(level, ...)                                                  \
  do {                                                                          \
    if (g_HealthEngineCallbacks.EngineLog)                                      \
      g_HealthEngineCallbacks.EngineLog(static_cast<BYTE>(level), __VA_ARGS__); \
  } while (0)

void EngineRaise(HealthEngineState* engine, DWORD type, DWORD code);
void EngineDelayMs(DWORD milliseconds);
void* EngineAllocate(DWORD size);
void EngineFree(void* block, DWORD size);
void EngineEnter(void* lock);
void EngineLeave(void* lock);
void EngineSignalDataChanged(DWORD argument);

inline WORD ReadU16(const BYTE* p) {
  return static_cast<WORD>(p[0] | p[1] << 8);
}
inline void WriteU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline DWORD ReadU32(const BYTE* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24;
}
