// How the instance classes read the health engine: they copy what a request needs under the
// engine's table lock, so no record shows half of an update, and build instances from the copy.
#pragma once
#include <windows.h>

#include "engine/engine_calls.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"

template <typename Copy>
void CopyUnderTableLock(Copy copy) {
  EngineEnter(g_HealthEngine.tableLock);
  copy(static_cast<const HealthEngineState&>(g_HealthEngine));
  EngineLeave(g_HealthEngine.tableLock);
}

// The fields of a redundancy word: bit 0 capable, bits 1-5 minimum count for redundancy, bits
// 6-10 group, bits 11-15 minimum count to run.
struct RedundancyFields {
  BYTE capable, minimumForRedundancy, group, minimumToRun;
};
inline RedundancyFields DecodeRedundancy(WORD word) {
  return {static_cast<BYTE>(word & 1), static_cast<BYTE>(word >> 1 & 0x1F),
          static_cast<BYTE>(word >> 6 & 0x1F), static_cast<BYTE>(word >> 11 & 0x1F)};
}
