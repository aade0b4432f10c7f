// CreateProcess of programs on the machine's file system, process handles and exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

// Starts child programs on a simulated machine and checks how they are found, how they end, what
// they share with the parent and which errors a failed start gives. SetUp installs one helper
// under three Windows paths, so tests can reach it by full path, by a path with blanks or by bare
// name through the system folder. Most tests pass a command line to Start and the result to
// Finish, and the child reports back through its exit code. Tests that need a special environment
// or a failing start call CreateProcess directly.
class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Children run on scaled time; a high speed keeps their sleeps short.
    folder_.Open("process-test",
                 simtest::MachineDescription().Account("administrator").ClockSpeed("1000"));
    const std::string child = std::string(TEST_PROGRAM_DIR) + "/sync_child";
    sim::InstallFile(child, "C:\\Tools\\sync_child.exe");
    sim::InstallFile(child, "C:\\Program Files\\Orvik Tools\\sync_child.exe");
    sim::InstallFile(child, "C:\\Windows\\System32\\sync_child.exe");
  }
  // Faults set with FailCall are removed here even when a test fails, so they do not reach the
  // next one.
  void TearDown() override { sim::ClearFaults(); }

  // Starts a command line; answers the process information (handles closed by Finish).
  PROCESS_INFORMATION Start(const std::u16string& command_line,
                            const WCHAR* application = nullptr) {
    // CreateProcessW may write into the command line, so it gets a private copy.
    std::u16string writable = command_line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // zeroed structure is returned, and callers can test hProcess for null.
    EXPECT_TRUE(CreateProcessW(application, writable.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        << winplat::ToUtf8(command_line) << ": error " << GetLastError();
    return pi;
  }
  // Waits without limit, so a child that blocks must be terminated first. The handle values in pi
  // are stale afterwards and must not be used again.
  static DWORD Finish(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // A value no test expects, so a code that was never filled in does not pass for a real one.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }

  simtest::MachineFolder folder_;
};

TEST_F(Processes, ExitCodeIsReadAfterTheWait) {
  PROCESS_INFORMATION pi = Start(u"C:\\Tools\\sync_child.exe exit 1066");
  ASSERT_NE(pi.hProcess, nullptr);
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE),
            WAIT_OBJECT_0);  // the main thread ends with it
  DWORD thread_code = 0;
  EXPECT_TRUE(GetExitCodeThread(pi.hThread, &thread_code));
  EXPECT_EQ(thread_code, 1066u);
  // Cut to 8 bits, 1066 would arrive as 42. The process has already ended, so the wait inside
  // Finish returns at once.
  EXPECT_EQ(Finish(pi), 1066u);  // a full 32-bit code, not the host's 8 bits
}

// Texts reach the log in batches: what the parent wrote before starting the child comes first,
// and the child's line survives its ExitProcess, which runs no exit handlers.
// "Global\" events are the machine's: another process opens, sets and waits for them, a set in
// another process wakes a waiter here, and a name goes with the last process that held it.
// "Local\" names stay within their process.
TEST_F(Processes, GlobalEventsReachTheMachinesOtherProcesses) {
  // Manual reset, initially unset: a successful wait does not consume the signal, so one set can
  // be seen both here and in a later child.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "Global\\ProcessTestEvent");
  ASSERT_NE(event, nullptr);
  // Success rather than ERROR_ALREADY_EXISTS shows that the name was new.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  PROCESS_INFORMATION pi = Start(u"C:\\Tools\\sync_child.exe event-wait Global\\ProcessTestEvent 0");
  // The helper's wait exits with 1 when the time runs out and 0 when the event is set.
  EXPECT_EQ(Finish(pi), 1u) << "not set yet";
  pi = Start(u"C:\\Tools\\sync_child.exe event-set Global\\ProcessTestEvent 0");
  EXPECT_EQ(Finish(pi), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "set by the other process";
  pi = Start(u"C:\\Tools\\sync_child.exe event-wait Global\\ProcessTestEvent 0");
  EXPECT_EQ(Finish(pi), 0u) << "seen set there";
  // Without this the next wait would be satisfied by the earlier set.
  ASSERT_TRUE(ResetEvent(event));

  // A waiter here, woken by the other process's set (machine time runs fast: a long time-out).
  pi = Start(u"C:\\Tools\\sync_child.exe event-set Global\\ProcessTestEvent 50");
  // The limit is 10,000 seconds of machine time, nearly three hours, which the fast clock
  // shortens.
  EXPECT_EQ(WaitForSingleObject(event, 10000000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(Finish(pi), 0u);
  CloseHandle(event);

  HANDLE local = CreateEventA(nullptr, TRUE, FALSE, "Local\\ProcessTestEvent");
  ASSERT_NE(local, nullptr);
  pi = Start(u"C:\\Tools\\sync_child.exe event-set Local\\ProcessTestEvent 0");
  EXPECT_EQ(Finish(pi), 3u) << "a local name is not the machine's";
  CloseHandle(local);

  pi = Start(u"C:\\Tools\\sync_child.exe event-hold Global\\ProcessTestHeld");
  ASSERT_NE(pi.hProcess, nullptr);
  HANDLE held = nullptr;
  // The parent cannot know when the child has created the event, so it polls: up to 2000 tries
  // with 2 ms pauses, about four seconds in all.
  for (int i = 0; i < 2000 && !held; ++i) {
    held = OpenEventA(SYNCHRONIZE, FALSE, "Global\\ProcessTestHeld");
    if (!held) usleep(2000);
  }
  ASSERT_NE(held, nullptr) << "created by the other process";
  // This handle would keep the name alive after the child's end and spoil the last check.
  CloseHandle(held);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
  EXPECT_EQ(Finish(pi), 9u);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\ProcessTestHeld"), nullptr) << "gone with its holder";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Processes, DebugOutputOfParentAndChildKeepsItsOrder) {
  // The comparison below is exact, so text left from earlier must go first.
  sim::ClearDebugOutput();
  OutputDebugStringA("parent before\n");
  PROCESS_INFORMATION pi = Start(u"C:\\Tools\\sync_child.exe trace 7");
  ASSERT_NE(pi.hProcess, nullptr);
  // Waiting for the child before writing again is what fixes the order of the last two lines.
  EXPECT_EQ(Finish(pi), 7u);
  OutputDebugStringA("parent after\n");
  EXPECT_EQ(sim::ReadDebugOutput(), "parent before\nchild line\nparent after\n");
}

TEST_F(Processes, FindsTheProgramAsWindowsDoes) {
  struct Case {
    const char* what;
    std::u16string command_line;
    const WCHAR* application;
    DWORD expected;
  };
  // In the unquoted case CreateProcess tries longer and longer prefixes, ending at each blank,
  // until one names a program. The child still sees "Files\Orvik" as its first argument, hence
  // code 2 instead of 4. Where an application name is given, it alone picks the program, and the
  // word "anything" only fills the program's place in the command line.
  const Case cases[] = {
      {"quoted path with blanks", u"\"C:\\Program Files\\Orvik Tools\\sync_child.exe\" return 3",
       nullptr, 3},
      // Found; the child's C runtime then splits its arguments at the blanks, as on Windows, and
      // the child answers its usage error.
      {"unquoted path with blanks", u"C:\\Program Files\\Orvik Tools\\sync_child.exe return 4",
       nullptr, 2},
      {"no extension, found in the system folder", u"sync_child return 5", nullptr, 5},
      {"other letter case", u"c:\\TOOLS\\Sync_Child.EXE return 6", nullptr, 6},
      {"application name and command line", u"anything return 7", u"C:\\Tools\\sync_child.exe", 7},
      {"return code from main", u"C:\\Tools\\sync_child.exe return 200", nullptr, 200},
      {"machine-clock sleep in the child", u"C:\\Tools\\sync_child.exe sleep 500", nullptr, 0},
  };
  for (const auto& c : cases) {
    PROCESS_INFORMATION pi = Start(c.command_line, c.application);
    // Start has already recorded the failure, and there is no handle to wait on.
    if (!pi.hProcess) continue;
    EXPECT_EQ(Finish(pi), c.expected) << c.what;
  }
}

TEST_F(Processes, StillActiveUntilTerminated) {
  PROCESS_INFORMATION pi = Start(u"C:\\Tools\\sync_child.exe block");
  ASSERT_NE(pi.hProcess, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // STILL_ACTIVE is the ordinary number 259, so a child that exits with 259 looks as if it were
  // running; the wait that follows is the clearer proof.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 0xC0000001u));
  // TerminateProcess may return before the process has ended, so the second call must come after
  // this wait.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // it has ended
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The refused second call did not replace the first exit code.
  EXPECT_EQ(Finish(pi), 0xC0000001u);
}

TEST_F(Processes, ChildRunsAsThePlainUserTheEnvironmentNames) {
  // The block must end in two nulls: the one written after OTHER=1 and the one the compiler adds
  // to the literal.
  char environment[] = "SIM_ACCOUNT=user\0OTHER=1\0";
  char command_line[] = "C:\\Tools\\sync_child.exe account";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0, environment,
                             nullptr, &si, &pi));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(pi.hProcess, TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length));
  EXPECT_EQ(elevation.TokenIsElevated, 0u);
  CloseHandle(token);
  EXPECT_EQ(Finish(pi), 0u);  // not a member of Administrators

  // The same command without its own environment runs as the administrator chosen in SetUp, which
  // shows that the 0 above came from SIM_ACCOUNT.
  PROCESS_INFORMATION admin = Start(u"C:\\Tools\\sync_child.exe account");
  EXPECT_EQ(Finish(admin), 1u);  // the machine's account
}

TEST_F(Processes, FailuresGiveTheWindowsErrors) {
  // The file exists and has the right extension but no program inside, so it gives a format error
  // and not a missing file.
  std::ofstream(*sim::MapWindowsPath(sim::Machine::Current(), "C:\\Tools\\notes.exe"))
      << "just text\n";
  struct Case {
    const char* what;
    const WCHAR* application;
    std::u16string command_line;
    const WCHAR* directory;
    DWORD error;
  };
  // An application name is taken as it stands: "C:\Tools\sync_child" fails although sync_child.exe
  // is there, while a bare name in the command line does get the extension.
  const Case cases[] = {
      {"missing program", nullptr, u"C:\\Tools\\missing.exe", nullptr, ERROR_FILE_NOT_FOUND},
      {"missing bare name", nullptr, u"nosuchprogram -x", nullptr, ERROR_FILE_NOT_FOUND},
      {"application names no file", u"C:\\Tools\\sync_child", u"x", nullptr, ERROR_FILE_NOT_FOUND},
      {"not a program", nullptr, u"C:\\Tools\\notes.exe", nullptr, ERROR_BAD_EXE_FORMAT},
      {"missing current directory", nullptr, u"C:\\Tools\\sync_child.exe return 0", u"C:\\Nowhere",
       ERROR_DIRECTORY},
      {"device path", nullptr, u"\\\\.\\HWQ", nullptr, ERROR_FILE_NOT_FOUND},
      {"empty command line", nullptr, u"   ", nullptr, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    std::u16string writable = c.command_line;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Clears any older error, so the code checked below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.application, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                c.directory, &si, &pi))
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(pi.hProcess, nullptr) << c.what;
  }
  PROCESS_INFORMATION pi{};
  // With neither an application nor a command line there is nothing to start.
  EXPECT_FALSE(
      CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The command line below would otherwise work, so the error can only come from this injected
  // fault.
  sim::FailCall("CreateProcessW", ERROR_NOT_ENOUGH_MEMORY);
  std::u16string line = u"C:\\Tools\\sync_child.exe return 0";
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              nullptr, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// GetCurrentProcess gives a constant that stands for the caller, so it needs no CloseHandle.
TEST_F(Processes, CurrentProcessPseudoHandle) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
  // Simulated process ids are the host's own.
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  // A running process is not signalled, and a zero time-out makes the wait return at once instead
  // of blocking on itself.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
