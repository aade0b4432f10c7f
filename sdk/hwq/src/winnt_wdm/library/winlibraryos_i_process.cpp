// Process services of the operating-system layer: memory, time stamps, atomics, the spin lock,
// processor count, debugger output, console, reboot and total memory.
#include <cstdlib>
#include <windows.h>

#include "winhwqlibrary.h"

namespace {

// Blocks handed out and not yet freed, for leak diagnostics.
volatile LONG g_OutstandingBlocks = 0;

// Zero in either of these two caches stands for "not measured yet": the first call that gets a
// nonzero figure stores it, and later calls return it without measuring.
uint64_t g_StampsPerMillisecond = 0;
uint64_t g_DelayCalibration = 0;

// LONG and int32_t are both 32 bits wide on Windows but are distinct types, so the Interlocked
// functions accept the pointer only after this cast.
LONG volatile* AsLong(volatile int32_t* value) {
  return reinterpret_cast<LONG volatile*>(value);
}

}  // namespace

extern "C" {

// ---- Memory -----------------------------------------------------------------------------------
void* HwqAllocateMemory(uint32_t Size, const char* SourceFile, uint32_t Line) {
  (void)SourceFile;
  (void)Line;
  // Blocks arrive zero-filled, and they belong to the process heap: HwqFreeMemory is their
  // counterpart, both for the heap and for the count.
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Size);
  if (block != nullptr) InterlockedIncrement(&g_OutstandingBlocks);
  return block;
}

void HwqFreeMemory(void* Block, const char* SourceFile, uint32_t Line) {
  (void)SourceFile;
  (void)Line;
  if (Block == nullptr) return;
  // The count falls only when the heap confirms the free, so a refused block still shows as
  // outstanding.
  if (HeapFree(GetProcessHeap(), 0, Block)) InterlockedDecrement(&g_OutstandingBlocks);
}

uint32_t _HwqGetOutstandingAllocations(void) {
  // Comparing with 0 and storing 0 leaves the value as it is, whatever it is; the call serves as
  // an atomic read.
  return static_cast<uint32_t>(InterlockedCompareExchange(&g_OutstandingBlocks, 0, 0));
}

// ---- Time stamps ------------------------------------------------------------------------------
uint64_t HwqGetTimeStamp(void) {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  return static_cast<uint64_t>(counter.QuadPart);
}

uint64_t HwqGetTimeStampsPerMillisecond(void) {
  if (g_StampsPerMillisecond == 0) {
    LARGE_INTEGER frequency = {};
    if (QueryPerformanceFrequency(&frequency)) {
      // Whole stamps only: a counter of 10,000,000 per second gives 10,000, and a remainder is
      // dropped. When the query fails the cache stays 0 and the next call asks again.
      g_StampsPerMillisecond = static_cast<uint64_t>(frequency.QuadPart) / 1000;
    }
  }
  return g_StampsPerMillisecond;
}

uint64_t HwqCalibrateDelay(void) {
  if (g_DelayCalibration == 0) {
    // 30 samples of a 50 us driver delay; the first 10 warm up and are not counted.
    uint64_t sum = 0;
    for (int sample = 0; sample < 30; ++sample) {
      uint64_t before = HwqGetTimeStamp();
      HwqDelayMicroseconds(50);
      uint64_t elapsed = HwqGetTimeStamp() - before;
      if (sample >= 10) sum += elapsed;
    }
    // 30 samples less 10 for warming up leave the 20 that were summed. The result is the mean
    // length of one 50 us delay in time stamps, call overhead included: about 500 with a 10 MHz
    // counter.
    g_DelayCalibration = sum / 20;
  }
  return g_DelayCalibration;
}

// ---- Atomics and the spin lock ---------------------------------------------------------------
int32_t HwqAtomicIncrement(volatile int32_t* Counter) {
  // Answers the value after the change. A null counter answers 0, which a real counter can also
  // reach.
  return Counter != nullptr ? InterlockedIncrement(AsLong(Counter)) : 0;
}

int32_t HwqAtomicDecrement(volatile int32_t* Counter) {
  return Counter != nullptr ? InterlockedDecrement(AsLong(Counter)) : 0;
}

int32_t HwqAtomicCompareExchange(volatile int32_t* Target, int32_t Comparand, int32_t Exchange) {
  // The Win32 call takes the exchange value before the comparand, the reverse of this function's
  // order. It answers the previous value, so the swap took place exactly when the result equals
  // Comparand.
  return Target != nullptr ? InterlockedCompareExchange(AsLong(Target), Exchange, Comparand) : 0;
}

void HwqInitializeSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr) return;
  Lock->LockWord = 0;
  Lock->Initialized = 1;
  Lock->Held = 0;
}

// Takes the lock by changing the word from 0 to 1 and pauses a microsecond between tries. The lock
// is not recursive: a holder that calls again waits for a word that only its own release would
// clear.
void HwqAcquireSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr || !Lock->Initialized) return;
  auto* word = reinterpret_cast<volatile int32_t*>(&Lock->LockWord);
  while (InterlockedCompareExchange(AsLong(word), 1, 0) != 0) HwqDelayMicroseconds(1);
  Lock->Held = 1;
}

void HwqReleaseSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr || !Lock->Initialized || !Lock->Held) return;
  // Held is cleared while the word is still owned. In the other order the next owner could set
  // Held first and have it wiped here, and its own release would then return early.
  Lock->Held = 0;
  auto* word = reinterpret_cast<volatile int32_t*>(&Lock->LockWord);
  InterlockedExchange(AsLong(word), 0);
}

void HwqDestroySpinLock(HWQ_SPIN_LOCK* Lock) {
  // Once Initialized is 0, acquire and release return without effect until the lock is initialized
  // again.
  if (Lock == nullptr || !Lock->Initialized) return;
  Lock->LockWord = 0;
  Lock->Held = 0;
  Lock->Initialized = 0;
}

// ---- System -----------------------------------------------------------------------------------
uint32_t HwqGetProcessorCount(void) {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 1;
  uint32_t mask = static_cast<uint32_t>(systemMask);
  // Counts the set bits from bit 0 up to the first clear one, so 0x0F gives 4. The bound is tested
  // before the shift, which keeps the shift below the mask's 32 bits.
  uint32_t count = 0;
  while (count < 32 && (mask & (1u << count)) != 0) ++count;
  return count;
}

HWQ_STATUS HwqGetOsType(uint32_t* Code) {
  if (Code != nullptr) *Code = HWQ_OS_IA64;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqOutputDebugString(const char* Text) {
  if (Text != nullptr) OutputDebugStringA(Text);
  return HWQ_SUCCESS;
}

void HwqClearScreen(void) {
  (void)system("cls");
}

bool HwqRebootSystem(void) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // If the version query fails this is false, and the privilege is requested as on an NT system.
  const bool win9x = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  if (!win9x) {
    // The shutdown privilege; any failure here is left to the reboot request to report.
    HANDLE token = nullptr;
    const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    // A thread that impersonates has a token of its own, which is the one that counts for it.
    // ERROR_NO_TOKEN means it has none, and only then is the process token taken.
    if (OpenThreadToken(GetCurrentThread(), access, FALSE, &token) ||
        (GetLastError() == ERROR_NO_TOKEN &&
         OpenProcessToken(GetCurrentProcess(), access, &token))) {
      TOKEN_PRIVILEGES privileges = {};
      if (LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        (void)AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
      }
      CloseHandle(token);
    }
  }
  // True says that the shutdown was started, not that it has finished.
  return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

uint64_t HwqGetTotalPhysicalMemory(void) {
  MEMORYSTATUSEX status = {};
  // GlobalMemoryStatusEx fails unless the length is set first. A failure answers 0, which
  // HwqFindAcpi20Table takes as nothing to search.
  status.dwLength = sizeof(status);
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // extern "C"
