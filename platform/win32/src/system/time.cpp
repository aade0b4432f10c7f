// Performance counter, tick count and system time, all on the machine clock.
#include "core/platform_internal.h"
#include "sim/machine/clock.h"

namespace {

constexpr int64_t kCountsPerSecond = 10000000;  // 100 ns per count

// The date of a day counted from 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days_since_1970, int64_t* y, unsigned* m, unsigned* d) {
  int64_t z = days_since_1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

void ToSystemTime(uint64_t filetime, LPSYSTEMTIME out) {
  constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;
  int64_t since_1970 = static_cast<int64_t>(filetime) - static_cast<int64_t>(kFileTimeOf1970);
  int64_t seconds = since_1970 >= 0 ? since_1970 / 10000000 : (since_1970 - 9999999) / 10000000;
  int64_t remainder_100ns = since_1970 - seconds * 10000000;
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t second_of_day = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<WORD>(second_of_day / 3600);
  out->wMinute = static_cast<WORD>(second_of_day / 60 % 60);
  out->wSecond = static_cast<WORD>(second_of_day % 60);
  out->wMilliseconds = static_cast<WORD>(remainder_100ns / 10000);
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* performance_count) {
  WINPLAT_FAULT_POINT("QueryPerformanceCounter", FALSE);
  if (!performance_count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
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
  GetSystemTimeAsFileTime(system_time_as_file_time);
}

void GetSystemTime(LPSYSTEMTIME system_time) {
  if (!system_time) return;
  ToSystemTime(sim::Clock::Current().SystemTimeAsFileTime(), system_time);
}

void GetLocalTime(LPSYSTEMTIME local_time) {
  if (!local_time) return;
  sim::Clock& clock = sim::Clock::Current();
  int64_t offset = static_cast<int64_t>(clock.UtcOffsetMinutes()) * 60 * kCountsPerSecond;
  ToSystemTime(static_cast<uint64_t>(static_cast<int64_t>(clock.SystemTimeAsFileTime()) + offset),
               local_time);
}
