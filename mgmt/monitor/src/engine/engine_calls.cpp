// The engine's side of the callback table.
#include "engine_calls.h"

// Wraps the host's callback table so that engine code can call it without testing slots: an empty
// slot makes a command fail, an allocation return null and the other calls do nothing.
// EngineCommand packs its arguments into one request, substituting locals for a null replyLength
// or completion so that the host gets valid pointers for both.
bool EngineCommand(HealthEngineState* engine, BYTE netFn, BYTE command, const void* data,
                   WORD dataLength, void* reply, WORD capacity, WORD* replyLength,
                   BYTE* completion) {
  if (!g_HealthEngineCallbacks.SendIpmiRequest) return false;
  WORD length = 0;
  EngineIpmiRequest r = {
      netFn,     command, data, dataLength, reply, capacity, replyLength ? replyLength : &length,
      completion};
  BYTE code = 0;
  if (!r.completionCode) r.completionCode = &code;
  return g_HealthEngineCallbacks.SendIpmiRequest(engine, &r);
}

void EngineRaise(HealthEngineState* engine, DWORD type, DWORD code) {
  if (g_HealthEngineCallbacks.RaiseEngineEvent)
    g_HealthEngineCallbacks.RaiseEngineEvent(engine, nullptr, code, type);
}

void EngineDelayMs(DWORD milliseconds) {
  if (g_HealthEngineCallbacks.DelayMicroseconds)
    g_HealthEngineCallbacks.DelayMicroseconds(milliseconds * 1000);
}

void* EngineAllocate(DWORD size) {
  return g_HealthEngineCallbacks.AllocateMemory ? g_HealthEngineCallbacks.AllocateMemory(size)
                                                : nullptr;
}

// The host receives the size with the block, so pass the size used to allocate it, as FreeList
// does for sensor nodes.
void EngineFree(void* block, DWORD size) {
  if (block && g_HealthEngineCallbacks.FreeMemory) g_HealthEngineCallbacks.FreeMemory(block, size);
}

void EngineEnter(void* lock) {
  if (g_HealthEngineCallbacks.EnterLock) g_HealthEngineCallbacks.EnterLock(lock);
}

void EngineLeave(void* lock) {
  if (g_HealthEngineCallbacks.LeaveLock) g_HealthEngineCallbacks.LeaveLock(lock);
}

void EngineSignalDataChanged(DWORD argument) {
  if (g_HealthEngineCallbacks.SignalDataChanged)
    g_HealthEngineCallbacks.SignalDataChanged(argument);
}
