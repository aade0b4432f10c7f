/*
 * Checks that calls of the Windows layer refuse handles that are unknown or of the wrong kind, and
 * that two text helpers convert and compare correctly. The handle test keeps one event, mutex and
 * semaphore alive over three rounds and leaves each in its starting state at the end of a round,
 * so every round expects the same answers.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "winplat/strings.h"

TEST(Handles, ClosingAnUnknownHandleFailsWithInvalidHandle) {
  // Clearing the last error first means the code checked below must come from CloseHandle.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffc))));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, EachCallTakesOnlyHandlesOfItsKindTimeAfterTime) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 4, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(semaphore, nullptr);
  // Kinds alternate, and each pair is tried more than once: the first answer for a kind must
  // not stand for another kind later.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The event is manual-reset, so it stays signaled until the ResetEvent below.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_FALSE(SetEvent(semaphore));
    EXPECT_TRUE(ResetEvent(event));

    EXPECT_FALSE(ReleaseMutex(event));
    // The zero-timeout wait makes this thread the owner, which ReleaseMutex requires.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseSemaphore(mutex, 1, nullptr));
    // The count goes from 0 to 1 here, and the wait below takes it back to 0, so it never nears
    // the limit of 4.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);

    char byte = 0;
    DWORD done = 7;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(event, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeviceIoControl(mutex, 0x222000, nullptr, 0, nullptr, 0, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_TRUE(CloseHandle(semaphore));
}

TEST(Text, Utf16RoundTripsThroughUtf8) {
  const std::u16string text = WSTR("Orvik\u00AE \u00E9t\u00E9 \U0001F600");
  EXPECT_EQ(winplat::ToUtf16(winplat::ToUtf8(text)), text);
  EXPECT_TRUE(winplat::EqualsNoCase(WSTR("NicTherm"), WSTR("NICTHERM")));
  EXPECT_FALSE(winplat::EqualsNoCase(WSTR("nictherm"), WSTR("nictherm2")));
}
