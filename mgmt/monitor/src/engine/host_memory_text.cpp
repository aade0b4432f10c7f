// The engine's byte, text, memory, lock and time services.
#include <cstdlib>
#include <cstring>

#include "host_services.h"

// Gives the engine its byte, text, time, memory and lock services as thin wrappers over the C
// runtime and Windows. The byte services accept a count of zero without touching their pointers,
// while the text services need terminated strings and a large enough destination. Locks are
// heap-allocated critical sections passed around as opaque pointers.
DWORD HostDelayMicroseconds(DWORD microseconds) {
  if (microseconds / 1000) Sleep(microseconds / 1000);
  return microseconds;
}

DWORD HostCopyBytes(void* destination, const void* source, DWORD count) {
  // memmove lets the two ranges overlap.
  if (count) memmove(destination, source, count);
  return count;
}

int HostCompareBytes(const void* a, const void* b, DWORD count) {
  return count ? memcmp(a, b, count) : 0;
}

void* HostFillBytes(void* destination, int value, DWORD count) {
  return count ? memset(destination, value, count) : destination;
}

char* HostCopyText(char* destination, const char* source) {
  return strcpy(destination, source);
}
char* HostAppendText(char* destination, const char* source) {
  return strcat(destination, source);
}
DWORD HostTextLength(const char* text) {
  return static_cast<DWORD>(strlen(text));
}

DWORD HostZeroBytes(void* destination, DWORD count) {
  if (count) memset(destination, 0, count);
  return count;
}

bool HostGetLocalDateTime(BYTE* dateTime) {
  if (!dateTime) return true;
  SYSTEMTIME t;
  GetLocalTime(&t);
  // The year is split into century and remainder: 2024 gives 20 and 24.
  dateTime[0] = static_cast<BYTE>(t.wYear / 100);
  dateTime[1] = static_cast<BYTE>(t.wYear % 100);
  dateTime[2] = static_cast<BYTE>(t.wMonth);
  dateTime[3] = static_cast<BYTE>(t.wDay);
  dateTime[4] = static_cast<BYTE>(t.wHour);
  dateTime[5] = static_cast<BYTE>(t.wMinute);
  return true;
}

void* HostAllocateMemory(DWORD size) {
  // Zero is raised to one byte, so a null result means that the allocation failed.
  return malloc(size ? size : 1);
}
void HostFreeMemory(void* block, DWORD) {
  free(block);
}

void* HostCreateLock() {
  auto* lock = static_cast<CRITICAL_SECTION*>(malloc(sizeof(CRITICAL_SECTION)));
  // Null when memory runs out; entering, leaving and destroying a null lock then do nothing.
  if (lock) InitializeCriticalSection(lock);
  return lock;
}
void HostEnterLock(void* lock) {
  if (lock) EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}
void HostLeaveLock(void* lock) {
  if (lock) LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}
void HostDestroyLock(void* lock) {
  if (!lock) return;
  // Must come before the free, and no thread may still hold or wait on the lock.
  DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
  free(lock);
}

bool HostStartMemoryData() {
  // Only raises the request flag, interlocked because threads share it; no work is done here.
  InterlockedExchange(&g_MonitorHostFlags.memoryDataRequest, 1);
  return true;
}
