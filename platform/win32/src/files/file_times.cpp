// File times: setting them on a file, local time, and the SYSTEMTIME and DOS forms.
#include <sys/stat.h>

#include <cerrno>

#include "core/platform_internal.h"
#include "files/io_object.h"
#include "sim/machine/clock.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;

// Joins the halves into one count of 100-nanosecond ticks; Make splits it again.
uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME Make(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Days since 1601-01-01 of a date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts a leap day at the end of
  // the counted year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The adjustment makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year that starts on March 1. March gives month 0, so March 1 is day 0; February gives
  // month 11, so February 1 is day (153 * 11 + 2) / 5 = 337.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, with 135080 days into it: 584388 + 135080 - 719468 =
  // 0, and the function returns 134774.
  int64_t days_since_1970 = era * 146097 + static_cast<int64_t>(doe) - 719468;
  return days_since_1970 + 134774;  // 1601-01-01 to 1970-01-01
}

// The inverse of DaysFromCivil, with the same eras and years starting in March.
void CivilFromDays(int64_t days_since_1601, int64_t* y, unsigned* m, unsigned* d) {
  int64_t z = days_since_1601 - 134774 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March and 11 is February. Values 10 and 11 become January and February, and the
  // year then goes up by one, so the month must be set before the year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Checks the month before it indexes the table. February 29 passes in 2000 but not in 1900.
bool ValidDate(unsigned year, unsigned month, unsigned day) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The clock's UTC offset at the time of the call, not at the time being converted. An offset of 60
// minutes is 36000000000 ticks, added for local time and subtracted for UTC.
int64_t OffsetTicks() {
  return static_cast<int64_t>(sim::Clock::Current().UtcOffsetMinutes()) * 60 * kTicksPerSecond;
}

bool FailInvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

// Needs FILE_WRITE_ATTRIBUTES on the handle; write access to the data is not enough by itself.
BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  WINPLAT_FAULT_POINT("SetFileTime", FALSE);
  (void)lpCreationTime;
  auto file = winplat::LookupHandleAs<winplat::FileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(file->access() & FILE_WRITE_ATTRIBUTES)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto to_timespec = [](const FILETIME* t) {
    // A null or all-zero time keeps UTIME_OMIT, so futimens leaves that time as it is.
    struct timespec ts = {0, UTIME_OMIT};
    if (t == nullptr || (t->dwLowDateTime == 0 && t->dwHighDateTime == 0)) return ts;
    int64_t since_1970 = static_cast<int64_t>(Ticks(*t)) - static_cast<int64_t>(kFileTimeOf1970);
    // Rounds down so that the nanoseconds are not negative. One tick before 1970 gives -1 second
    // and 999999900 nanoseconds, where plain division would give 0 seconds and -100.
    int64_t seconds =
        since_1970 >= 0 ? since_1970 / kTicksPerSecond : (since_1970 - 9999999) / kTicksPerSecond;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((since_1970 - seconds * kTicksPerSecond) * 100);
    return ts;
  };
  // futimens expects the access time first and the modification time second.
  struct timespec times[2] = {to_timespec(lpLastAccessTime), to_timespec(lpLastWriteTime)};
  if (::futimens(file->fd(), times) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (lpLocalFileTime == nullptr || lpFileTime == nullptr) return FailInvalidParameter();
  *lpFileTime =
      Make(static_cast<uint64_t>(static_cast<int64_t>(Ticks(*lpLocalFileTime)) - OffsetTicks()));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr) return FailInvalidParameter();
  *lpLocalFileTime =
      Make(static_cast<uint64_t>(static_cast<int64_t>(Ticks(*lpFileTime)) + OffsetTicks()));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return FailInvalidParameter();
  uint64_t ticks = Ticks(*lpFileTime);
  // A tick count with the top bit set would be negative as a signed value, so it is refused.
  if (ticks >= 0x8000000000000000ull) return FailInvalidParameter();
  int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
  uint64_t in_day = ticks % kTicksPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  lpSystemTime->wYear = static_cast<WORD>(year);
  lpSystemTime->wMonth = static_cast<WORD>(month);
  lpSystemTime->wDay = static_cast<WORD>(day);
  lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  lpSystemTime->wHour = static_cast<WORD>(in_day / (3600 * kTicksPerSecond));
  lpSystemTime->wMinute = static_cast<WORD>(in_day / (60 * kTicksPerSecond) % 60);
  lpSystemTime->wSecond = static_cast<WORD>(in_day / kTicksPerSecond % 60);
  // A millisecond is 10000 ticks. Anything finer is dropped, so converting back can give up to
  // 9999 ticks less.
  lpSystemTime->wMilliseconds = static_cast<WORD>(in_day / 10000 % 1000);
  return TRUE;
}

// Checks each field but the day of the week, which plays no part in the result. The year limits
// keep the day count from being negative and the ticks within range.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return FailInvalidParameter();
  const SYSTEMTIME& t = *lpSystemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || !ValidDate(t.wYear, t.wMonth, t.wDay) || t.wHour > 23 ||
      t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
    return FailInvalidParameter();
  uint64_t ticks =
      static_cast<uint64_t>(DaysFromCivil(t.wYear, t.wMonth, t.wDay)) * kTicksPerDay +
      (static_cast<uint64_t>(t.wHour) * 3600 + t.wMinute * 60 + t.wSecond) * kTicksPerSecond +
      static_cast<uint64_t>(t.wMilliseconds) * 10000;
  *lpFileTime = Make(ticks);
  return TRUE;
}

// Unpacks the DOS fields: date 0x5821 holds 44, 1 and 1, which is 2024-01-01. Impossible values,
// such as month 0 or a seconds field of 31 that doubles to 62, are refused by
// SystemTimeToFileTime.
BOOL DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime) {
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
  t.wMonth = static_cast<WORD>((wFatDate >> 5) & 0x0F);
  t.wDay = static_cast<WORD>(wFatDate & 0x1F);
  t.wHour = static_cast<WORD>(wFatTime >> 11);
  t.wMinute = static_cast<WORD>((wFatTime >> 5) & 0x3F);
  t.wSecond = static_cast<WORD>((wFatTime & 0x1F) * 2);
  return SystemTimeToFileTime(&t, lpFileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime) {
  SYSTEMTIME t;
  if (lpFatDate == nullptr || lpFatTime == nullptr || !FileTimeToSystemTime(lpFileTime, &t))
    return FailInvalidParameter();
  // The year has seven bits counted from 1980, so 2107 is the last that fits. Seconds are stored
  // halved: 59 becomes 29 and reads back as 58.
  if (t.wYear < 1980 || t.wYear > 2107) return FailInvalidParameter();
  *lpFatDate = static_cast<WORD>(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  *lpFatTime = static_cast<WORD>((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
  return TRUE;
}
