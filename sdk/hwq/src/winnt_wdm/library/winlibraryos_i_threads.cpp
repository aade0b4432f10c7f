// Periodic callback threads (32 process-wide slots) and plain threads.
#include <cstring>
#include <windows.h>

#include "winhwqlibrary.h"

namespace {

// What a callback thread works on. It outlives its slot when the thread does not end within
// the unregistration's wait: the thread and the slot each hold a reference, and the last one
// frees it, so that a slot taken anew never feeds its callback to an old thread.
struct CallbackRecord {
  volatile LONG References;
  // 1 while calls are wanted. Unregistration sets it to 0 from another thread, so it is written
  // and read with interlocked operations.
  volatile LONG Running;
  HWQ_CALLBACK_ROUTINE Callback;
  uint32_t IntervalMs;
  uint64_t Context;
};

struct CallbackSlot {
  uint8_t InUse;
  HANDLE Thread;
  CallbackRecord* Record;
};

CallbackSlot g_Callbacks[HWQ_CALLBACK_SLOTS];

// Gives up one reference. The caller must not touch the record afterwards, since this call may
// have freed it.
void ReleaseCallbackRecord(CallbackRecord* record) {
  if (InterlockedDecrement(&record->References) == 0) {
    HwqFreeMemory(record, __FILE__, __LINE__);
  }
}

bool IsRunning(CallbackRecord* record) {
  return InterlockedCompareExchange(&record->Running, 0, 0) == 1;
}

DWORD WINAPI CallbackThread(LPVOID parameter) {
  auto* record = static_cast<CallbackRecord*>(parameter);
  while (IsRunning(record)) {
    // The wait comes before the call, so the first callback runs one interval after registration,
    // not at once.
    Sleep(record->IntervalMs);
    if (!IsRunning(record)) break;  // stopped while sleeping: no further call
    record->Callback(record->Context);
  }
  ReleaseCallbackRecord(record);
  return 0;
}

HWQ_STATUS Register(HWQ_CALLBACK_ROUTINE callback, const uint32_t* intervalMs, uint64_t context,
                    uint32_t* slotIndex) {
  // The slot search precedes the argument checks, so a full table answers
  // HWQ_TIMER_CALLBACK_FAILED even for null arguments.
  uint32_t index = 0;
  while (index < HWQ_CALLBACK_SLOTS && g_Callbacks[index].InUse) ++index;
  if (index == HWQ_CALLBACK_SLOTS) return HWQ_TIMER_CALLBACK_FAILED;
  if (intervalMs == nullptr || slotIndex == nullptr || callback == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  auto* record =
      static_cast<CallbackRecord*>(HwqAllocateMemory(sizeof(CallbackRecord), __FILE__, __LINE__));
  if (record == nullptr) return HWQ_TIMER_CALLBACK_FAILED;
  // Both references are counted before the thread exists, because it may already be running when
  // CreateThread returns.
  record->References = 2;
  record->Running = 1;
  record->Callback = callback;
  record->IntervalMs = *intervalMs;
  record->Context = context;
  CallbackSlot& slot = g_Callbacks[index];
  slot.InUse = 1;
  slot.Record = record;
  DWORD threadId = 0;
  slot.Thread = CreateThread(nullptr, 0, CallbackThread, record, 0, &threadId);
  if (slot.Thread == nullptr) {
    // No thread took its reference, so the record is freed directly; ReleaseCallbackRecord would
    // only lower the count from 2 to 1. Clearing the slot makes it available again.
    HwqFreeMemory(record, __FILE__, __LINE__);
    memset(&slot, 0, sizeof(slot));
    return HWQ_TIMER_CALLBACK_FAILED;
  }
  *slotIndex = index;
  return HWQ_SUCCESS;
}

struct ThreadStart {
  HWQ_THREAD_ROUTINE Routine;
  void* Parameter;
};

DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  // The start data is copied to the stack so that the heap block can be freed before the routine
  // runs, however long it runs or however it ends.
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  HwqFreeMemory(parameter, __FILE__, __LINE__);
  return start.Routine(start.Parameter);
}

}  // namespace

extern "C" {

void _HwqClearCallbackTable(void) {
  // This only empties the table. It stops no thread and closes no handle, so live registrations
  // have to be ended through HwqUnregisterCallback beforehand.
  memset(g_Callbacks, 0, sizeof(g_Callbacks));
}

HWQ_STATUS HwqRegisterCallback(HWQ_CALLBACK_ROUTINE Callback, const uint32_t* IntervalMs,
                               uint64_t Context, uint32_t* SlotIndex) {
  HWQ_STATUS status = Register(Callback, IntervalMs, Context, SlotIndex);
  HwqDebugPrint(0x4000, "Callback registration return code: %x\n", status);
  return status;
}

HWQ_STATUS HwqUnregisterCallback(uint32_t SlotIndex) {
  if (SlotIndex >= HWQ_CALLBACK_SLOTS || !g_Callbacks[SlotIndex].InUse) {
    return HWQ_INVALID_PARAMETER;
  }
  CallbackSlot& slot = g_Callbacks[SlotIndex];
  CallbackRecord* record = slot.Record;
  // The flag is cleared before the wait, so a sleeping thread finds it on waking and ends without
  // another call.
  InterlockedExchange(&record->Running, 0);
  // Three intervals, worked out in 64 bits: 100 ms waits up to 300 ms, and 0x60000000 ms does not
  // wrap. The cap of INFINITE - 1 keeps a very long wait finite.
  const uint64_t wait = 3ull * record->IntervalMs;
  WaitForSingleObject(slot.Thread, wait >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(wait));
  CloseHandle(slot.Thread);
  // If the thread has ended, this is the last reference and frees the record; if the wait ran out,
  // the thread frees it later. The interval had to be read before this point.
  ReleaseCallbackRecord(record);
  memset(&slot, 0, sizeof(slot));
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqCreateThread(HWQ_THREAD_ROUTINE StartRoutine, void* Parameter, HWQ_THREAD* Thread) {
  if (StartRoutine == nullptr || Thread == nullptr) return HWQ_INVALID_PARAMETER;
  // Cleared before anything can fail, because the failures below answer HWQ_SUCCESS and show only
  // in the null handle.
  Thread->Handle = nullptr;
  Thread->ThreadId = 0;
  auto* start =
      static_cast<ThreadStart*>(HwqAllocateMemory(sizeof(ThreadStart), __FILE__, __LINE__));
  if (start == nullptr) return HWQ_SUCCESS;  // the record's null handle tells the failure
  start->Routine = StartRoutine;
  start->Parameter = Parameter;
  DWORD threadId = 0;
  // On success the start block belongs to ThreadTrampoline, which may already have freed it; it is
  // freed here only if no thread was created.
  HANDLE handle = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, &threadId);
  if (handle == nullptr) {
    HwqFreeMemory(start, __FILE__, __LINE__);
    return HWQ_SUCCESS;
  }
  Thread->Handle = handle;
  Thread->ThreadId = threadId;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqTerminateThread(HWQ_THREAD* Thread) {
  if (Thread == nullptr || Thread->Handle == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  return TerminateThread(Thread->Handle, 0) ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

bool HwqIsThreadRunning(const HWQ_THREAD* Thread) {
  if (Thread == nullptr || Thread->Handle == nullptr) return false;
  DWORD code = 0;
  // STILL_ACTIVE is the value 259, so a thread routine must not return 259 itself, or it would
  // read as running after its end.
  return GetExitCodeThread(Thread->Handle, &code) && code == STILL_ACTIVE;
}

}  // extern "C"
