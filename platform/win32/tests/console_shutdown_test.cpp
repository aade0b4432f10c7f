// Console control handlers with Ctrl+C, and the withdrawal of a timed shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "sim/machine/identity.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

// Atomic because the system calls the handlers on another thread while the test thread polls these
// counts. They are not reset between steps, so later expectations are running totals.
std::atomic<int> g_firstCalls{0}, g_secondCalls{0};
std::atomic<DWORD> g_handlerThread{0};
HANDLE g_handled = nullptr;

// Counts before signalling, so a waiter woken by this event finds the new count. TRUE for Ctrl+C
// ends the chain; for other events FALSE passes them on.
BOOL WINAPI FirstHandler(DWORD type) {
  ++g_firstCalls;
  g_handlerThread = GetCurrentThreadId();
  SetEvent(g_handled);
  return type == CTRL_C_EVENT;
}

BOOL WINAPI SecondHandler(DWORD) {
  ++g_secondCalls;
  SetEvent(g_handled);
  return FALSE;  // passes the event on to the handler installed before it
}

class ConsoleAndShutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("console-shutdown", simtest::MachineDescription().VirtualClock());
    // Auto-reset and initially unsignalled. Two SetEvent calls before a wait merge into one
    // wake-up, so the tests loop on a count rather than count wake-ups.
    g_handled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override { CloseHandle(g_handled); }
  simtest::MachineFolder folder_;
};

TEST_F(ConsoleAndShutdown, CtrlCRunsTheHandlersLastFirstOnAThreadOfTheirOwn) {
  ASSERT_TRUE(SetConsoleCtrlHandler(FirstHandler, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(SecondHandler, TRUE));
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // Both run: the second declines, the first takes it.
  while (g_firstCalls < 1) WaitForSingleObject(g_handled, INFINITE);
  // The second handler was installed last and so runs first; once the first handler has counted,
  // the second has already returned.
  EXPECT_EQ(g_secondCalls, 1);
  EXPECT_EQ(g_firstCalls, 1);
  EXPECT_NE(g_handlerThread.load(), GetCurrentThreadId());
  EXPECT_TRUE(SetConsoleCtrlHandler(SecondHandler, FALSE));
  // The handler is no longer in the list, so a second removal fails.
  EXPECT_FALSE(SetConsoleCtrlHandler(SecondHandler, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Ctrl+C as the terminal sends it.
  raise(SIGINT);
  while (g_firstCalls < 2) WaitForSingleObject(g_handled, INFINITE);
  // Only FirstHandler was still installed for this signal: its count reached 2 while this one
  // stayed at 1.
  EXPECT_EQ(g_secondCalls, 1);
  EXPECT_TRUE(SetConsoleCtrlHandler(FirstHandler, FALSE));
  // Only Ctrl+C and Ctrl+Break can be generated; a close event is refused.
  EXPECT_FALSE(GenerateConsoleCtrlEvent(CTRL_CLOSE_EVENT, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ConsoleAndShutdown, AnAbortNeedsThePrivilegeAndAShutdownCountingDown) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES p = {};
  p.PrivilegeCount = 1;
  LookupPrivilegeValueW(nullptr, u"SeShutdownPrivilege", &p.Privileges[0].Luid);
  // Zero attributes disable the privilege in the process token, so the abort fails on the
  // privilege before any shutdown matters.
  p.Privileges[0].Attributes = 0;
  AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
  EXPECT_FALSE(AbortSystemShutdownW(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
  CloseHandle(token);
  EXPECT_FALSE(AbortSystemShutdownW(nullptr));
  EXPECT_EQ(GetLastError(), 1116u);  // ERROR_NO_SHUTDOWN_IN_PROGRESS
  // The 60 second delay keeps the shutdown pending long enough to be withdrawn.
  ASSERT_TRUE(
      InitiateSystemShutdownExW(nullptr, const_cast<LPWSTR>(u"Going."), 60, TRUE, TRUE, 0x5000C));
  // An unknown machine name fails and leaves the local countdown running, as the next abort shows.
  EXPECT_FALSE(AbortSystemShutdownW(const_cast<LPWSTR>(u"\\\\OTHER")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
  EXPECT_TRUE(AbortSystemShutdownW(nullptr));
  EXPECT_FALSE(AbortSystemShutdownW(nullptr)) << "withdrawn already";
  auto calls = sim::ReadShutdownRequests();
  // Five aborts were tried and one succeeded; the two entries are the shutdown and that abort, so
  // refused calls leave no record.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, "AbortSystemShutdownW");
}

}  // namespace
