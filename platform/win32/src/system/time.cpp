// Performance counter, tick count and system time, all on the machine clock.
#include "core/platform_internal.h"
#include "sim/machine/clock.h"

namespace {

constexpr int64_t kCountsPerSecond = 10000000;  // 100 ns per count

// The calendar record of a FILETIME count (file_times.cpp does the arithmetic).
void ToSystemTime(uint64_t filetime, LPSYSTEMTIME out) {
  // The initializer order matters: FILETIME holds the low half first, then the high half.
  FILETIME ft = {static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
  FileTimeToSystemTime(&ft, out);
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* performance_count) {
  WINPLAT_FAULT_POINT("QueryPerformanceCounter", FALSE);
  if (!performance_count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Dividing by 100 must agree with kCountsPerSecond, which callers get from
  // QueryPerformanceFrequency: one second is 10000000 counts.
  performance_count->QuadPart = static_cast<LONGLONG>(sim::Clock::Current().NowNanoseconds() / 100);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  WINPLAT_FAULT_POINT("QueryPerformanceFrequency", FALSE);
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = kCountsPerSecond;
  return TRUE;
}

DWORD GetTickCount() {
  // Keeps the low 32 bits, so the value wraps to zero after 2^32 ms, about 49.7 days;
  // GetTickCount64 does not.
  return static_cast<DWORD>(sim::Clock::Current().NowMilliseconds());
}

ULONGLONG GetTickCount64() {
  return sim::Clock::Current().NowMilliseconds();
}

void GetSystemTimeAsFileTime(LPFILETIME system_time_as_file_time) {
  if (!system_time_as_file_time) return;
  uint64_t now = sim::Clock::Current().SystemTimeAsFileTime();
  system_time_as_file_time->dwLowDateTime = static_cast<DWORD>(now);
  system_time_as_file_time->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

void GetSystemTimePreciseAsFileTime(LPFILETIME system_time_as_file_time) {
  // Both calls read the same clock, so this one is no finer than the other.
  GetSystemTimeAsFileTime(system_time_as_file_time);
}

void GetSystemTime(LPSYSTEMTIME system_time) {
  if (!system_time) return;
  ToSystemTime(sim::Clock::Current().SystemTimeAsFileTime(), system_time);
}

void GetLocalTime(LPSYSTEMTIME local_time) {
  if (!local_time) return;
  sim::Clock& clock = sim::Clock::Current();
  // FILETIME also counts in 100 ns steps, so the same constant serves here. The cast widens before
  // multiplying, as an offset of 60 minutes is already 36000000000 counts.
  int64_t offset = static_cast<int64_t>(clock.UtcOffsetMinutes()) * 60 * kCountsPerSecond;
  // The sum is signed so that a negative offset moves the time back.
  ToSystemTime(static_cast<uint64_t>(static_cast<int64_t>(clock.SystemTimeAsFileTime()) + offset),
               local_time);
}
