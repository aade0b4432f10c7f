// The system's own libraries: SetupAPI.dll's text log and msi.dll's session property read,
// reached by name and ordinal as programs and co-installers reach them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <msiquery.h>
#include <setupapi.h>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/standins/msi_host.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace {

// Each test starts on a newly opened machine with the default description. TearDown runs even
// after a failed ASSERT, so a fault planted by one test does not reach the next.
class SystemModulesTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.Open("sysmods", simtest::MachineDescription()); }
  void TearDown() override { sim::ClearFaults(); }

  // A log file of the Windows\INF folder, "" when it does not exist.
  static std::string ReadLog(const char* name) {
    // The Windows path is first mapped to the host file that stands for it. Binary mode keeps
    // "\r\n" as written, which the expected log texts spell out, and a stream that could not be
    // opened yields no characters, hence "".
    auto host =
        sim::MapWindowsPath(sim::Machine::Current(), std::string("C:\\Windows\\INF\\") + name);
    std::ifstream in(*host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  simtest::MachineFolder machine_;
};

using WriteTextLog = void (*)(SP_LOG_TOKEN, DWORD, DWORD, PCSTR, ...);
using GetPropertyW = UINT (*)(MSIHANDLE, LPCWSTR, LPWSTR, DWORD*);

TEST_F(SystemModulesTest, SystemLibrariesLoadByNameAndPathAndExportByNameAndOrdinal) {
  HMODULE setup = LoadLibraryW(u"SetupAPI.dll");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(LoadLibraryW(u"setupapi"), setup);  // ".dll" added, case ignored
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\SETUPAPI.DLL"), setup);
  // GetModuleHandleW finds a module only when it is already loaded, so this relies on the loads
  // above.
  EXPECT_EQ(GetModuleHandleW(u"setupapi.dll"), setup);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(setup, path, MAX_PATH), 0u);
  // The module reports its full path in one fixed spelling, although the last load asked for it in
  // capitals.
  EXPECT_EQ(winplat::ToUtf8(path), "C:\\Windows\\System32\\SetupAPI.dll");
  for (const char* name : {"SetupGetThreadLogToken", "SetupSetThreadLogToken", "SetupWriteTextLog",
                           "SetupWriteTextLogError", "SetupGetInfPublishedNameW"})
    EXPECT_NE(GetProcAddress(setup, name), nullptr) << name;
  // The last error is zeroed first, so that the value checked below can only come from the failed
  // lookup.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(setup, "SetupWriteTextLogInfLine"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(setup));

  HMODULE msi = LoadLibraryW(u"msi.dll");
  ASSERT_NE(msi, nullptr);
  EXPECT_NE(msi, setup);
  // MAKEINTRESOURCEA puts the ordinal where a name pointer is expected. Ordinal 74, the name and
  // the function this program links to must all give the same address; 75 has no export.
  auto by_ordinal = reinterpret_cast<GetPropertyW>(GetProcAddress(msi, MAKEINTRESOURCEA(74)));
  EXPECT_EQ(by_ordinal, reinterpret_cast<GetPropertyW>(GetProcAddress(msi, "MsiGetPropertyW")));
  EXPECT_EQ(by_ordinal, &MsiGetPropertyW);
  EXPECT_EQ(GetProcAddress(msi, MAKEINTRESOURCEA(75)), nullptr);
  // Not in another folder than the system's.
  EXPECT_EQ(LoadLibraryW(u"C:\\Temp\\SetupAPI.dll"), nullptr);
}

TEST_F(SystemModulesTest, AnExportMadeMissingIsNotFound) {
  HMODULE setup = LoadLibraryW(u"SetupAPI.dll");
  // The text after the colon limits the fault to one export. It is matched as a whole name:
  // SetupWriteTextLogError, which begins with the same letters, is still found.
  sim::FailCall("GetProcAddress:SetupWriteTextLog", ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(setup, "SetupWriteTextLog"), nullptr);
  EXPECT_NE(GetProcAddress(setup, "SetupWriteTextLogError"), nullptr);
}

TEST_F(SystemModulesTest, TextLogEntriesGoToTheTokensFileWithMarkerCategoryAndDepth) {
  auto write = reinterpret_cast<WriteTextLog>(
      GetProcAddress(LoadLibraryW(u"SetupAPI.dll"), "SetupWriteTextLog"));
  ASSERT_NE(write, nullptr);
  // The thread has no token of its own yet, and entries written with the unspecified token go to
  // setupapi.app.log.
  EXPECT_EQ(SetupGetThreadLogToken(), static_cast<SP_LOG_TOKEN>(LOGTOKEN_UNSPECIFIED));
  write(LOGTOKEN_UNSPECIFIED, TXTLOG_VENDOR, TXTLOG_DETAILS, "%hs", "to the application log");
  SetupSetThreadLogToken(LOGTOKEN_SETUPAPI_DEVLOG);
  const SP_LOG_TOKEN token = SetupGetThreadLogToken();
  // An entry with 0x20005 is itself written at the outer depth, and those after it stand five
  // blanks further in. The one with 0x40005 is already back at the outer depth.
  write(token, TXTLOG_VENDOR, 0x20005, "%hs", "{Begin}");
  write(token, TXTLOG_VENDOR, 1, "%hs", "failed (0x0000002A)");
  write(token, TXTLOG_VENDOR, 2, "%s %d", "warned", 7);
  write(token, TXTLOG_VENDOR, 0x40005, "%hs", "{End}");
  // The error call writes two lines: the formatted text, then "Error 5" with the system's message
  // for that code. %ws takes a wide string within the narrow format.
  SetupWriteTextLogError(token, TXTLOG_VENDOR, 1, ERROR_ACCESS_DENIED, "Delete failed: %ws",
                         u"C:\\x.sys");
  // With this token the entry appears in neither file.
  write(LOGTOKEN_NO_LOG, TXTLOG_VENDOR, 5, "%hs", "nowhere");
  // The token belongs to the thread, which outlives this test, so it is put back to the value
  // expected at the start.
  SetupSetThreadLogToken(LOGTOKEN_UNSPECIFIED);

  EXPECT_EQ(ReadLog("setupapi.app.log"), "     vnd: to the application log\r\n");
  EXPECT_EQ(ReadLog("setupapi.dev.log"),
            "     vnd: {Begin}\r\n"
            "!!!  vnd:      failed (0x0000002A)\r\n"
            "!    vnd:      warned 7\r\n"
            "     vnd: {End}\r\n"
            "!!!  vnd: Delete failed: C:\\x.sys\r\n"
            "!!!  vnd: Error 5: Access is denied.\r\n");
}

TEST_F(SystemModulesTest, SessionPropertiesReadAsTheInstallerAnswers) {
  // The length passed in counts the terminating zero, the length given back does not. It is
  // overwritten by the calls, so it has to be set again before the next one.
  const uint32_t session = sim::msi::OpenSession({{"MOFFILE", "C:\\a.mof"}, {"EMPTY", ""}});
  WCHAR none[1] = {0};
  DWORD length = 0;
  EXPECT_EQ(MsiGetPropertyW(session, u"MOFFILE", none, &length),
            static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(length, 8u);
  // Room for the eight characters of "C:\a.mof" and the terminating zero.
  WCHAR value[9];
  length = 9;
  EXPECT_EQ(MsiGetPropertyW(session, u"MOFFILE", value, &length), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(winplat::ToUtf8(value), "C:\\a.mof");
  EXPECT_EQ(length, 8u);
  // Four places hold the three characters "C:\" and the zero, while the length still reports the
  // full 8.
  length = 4;  // too small: what fits, terminated
  EXPECT_EQ(MsiGetPropertyW(session, u"MOFFILE", value, &length),
            static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(winplat::ToUtf8(value), "C:\\");
  EXPECT_EQ(length, 8u);
  // Even an empty value needs one place for its zero, so size 0 gives ERROR_MORE_DATA with length
  // 0, and size 1 succeeds.
  length = 0;
  EXPECT_EQ(MsiGetPropertyW(session, u"EMPTY", none, &length), static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(length, 0u);
  length = 1;
  EXPECT_EQ(MsiGetPropertyW(session, u"EMPTY", value, &length), static_cast<UINT>(ERROR_SUCCESS));
  EXPECT_EQ(value[0], 0);
  EXPECT_EQ(MsiGetPropertyW(session, u"moffile", value, &length),  // names match exactly
            static_cast<UINT>(ERROR_UNKNOWN_PROPERTY));
  EXPECT_EQ(MsiGetPropertyW(session, nullptr, value, &length),
            static_cast<UINT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MsiCloseHandle(session), static_cast<UINT>(ERROR_SUCCESS));
  // After the close the handle is refused, both for reading and for a second close.
  EXPECT_EQ(MsiGetPropertyW(session, u"MOFFILE", value, &length),
            static_cast<UINT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MsiCloseHandle(session), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

}  // namespace
