/*
 * Checks the conversions between FILETIME, DOS dates, SYSTEMTIME and local time, and the times
 * stored with a file. Ticks and Make turn a FILETIME into one 64-bit number and back, so that
 * results can be compared with constants worked out beforehand. The last test opens a simulated
 * machine, because it needs a set clock offset and a file system.
 */
#include <gtest/gtest.h>

#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME Make(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// 2020-06-15 12:34:56 and 1980-01-01 00:00:00 as 100 ns ticks since 1601 (worked out apart).
constexpr uint64_t kJune2020 = 132366980960000000ull;
// The earliest moment a DOS date can express.
constexpr uint64_t kStartOf1980 = 119600064000000000ull;

TEST(FileTimes, DosDatesAndTimesConvertBothWays) {
  // A DOS date packs year - 1980, month and day; a time packs hour, minute and seconds halved. So
  // 2020 becomes 40, and 56 seconds become 28.
  struct Case {
    WORD date, time;
    uint64_t ticks;
  } cases[] = {
      {(40 << 9) | (6 << 5) | 15, (12 << 11) | (34 << 5) | 28, kJune2020},
      {(0 << 9) | (1 << 5) | 1, 0, kStartOf1980},
  };
  for (const Case& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(DosDateTimeToFileTime(c.date, c.time, &ft));
    EXPECT_EQ(Ticks(ft), c.ticks);
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  FILETIME ft;
  // Month 13, day 0, 30 February and hour 24 are refused.
  for (auto [date, time] : {std::pair<WORD, WORD>{(1 << 9) | (13 << 5) | 1, 0},
                            {(1 << 9) | (1 << 5) | 0, 0},
                            {(1 << 9) | (2 << 5) | 30, 0},
                            {(1 << 9) | (1 << 5) | 1, 24 << 11}}) {
    SetLastError(0);
    EXPECT_FALSE(DosDateTimeToFileTime(date, time, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Before 1980 there is no DOS date.
  FILETIME early = Make(kStartOf1980 - 1);
  // One tick before the start of 1980 is already out of range.
  WORD d, t;
  EXPECT_FALSE(FileTimeToDosDateTime(&early, &d, &t));
}

TEST(FileTimes, SystemTimeRecordsAndTheWeekday) {
  // 789 ms * 10,000 ticks per ms = 7,890,000.
  FILETIME ft = Make(kJune2020 + 7890000);  // 789 ms later
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wDayOfWeek, 1);  // a Monday
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 34);
  EXPECT_EQ(st.wSecond, 56);
  EXPECT_EQ(st.wMilliseconds, 789);
  FILETIME back;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
  EXPECT_EQ(Ticks(back), Ticks(ft));
  // FILETIME counts from 1601, so 1600 cannot be expressed.
  st.wYear = 1600;
  EXPECT_FALSE(SystemTimeToFileTime(&st, &back));
}

TEST(FileTimes, LocalTimeFollowsTheMachineOffsetAndFilesKeepTheirTimes) {
  simtest::MachineFolder folder;
  folder.Open("file-times",
              simtest::MachineDescription().Set({{"clock", "utc_offset_minutes", "-90"}}));
  FILETIME local = Make(kJune2020), utc;
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  // UTC is local time minus the offset: with -90 minutes it lies 90 minutes later, which is
  // 54,000,000,000 ticks.
  EXPECT_EQ(Ticks(utc), kJune2020 + 90ull * 60 * 10000000);
  FILETIME again;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &again));
  EXPECT_EQ(Ticks(again), kJune2020);

  HANDLE h = CreateFileW(u"C:\\times.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written = Make(kJune2020);
  // The null leaves the last access time alone.
  ASSERT_TRUE(SetFileTime(h, &written, nullptr, &written));
  CloseHandle(h);

  h = CreateFileW(u"C:\\times.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME last_write;
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &last_write));
  EXPECT_EQ(Ticks(last_write), kJune2020);
  // A handle opened for reading only may not change the times.
  SetLastError(0);
  EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

}  // namespace
