// The 10 GbE driver update of one family and the result lines: selections, no hardware IDs, the
// setup API's error codes with their texts, and the engine's message.
#include <memory>

#include "nic_fixture.h"
#include "nic_install.h"
#include "support.h"

namespace {

using namespace nictest;

// Drives UpdateDriver4OrvikDevice and ReportFamilyInstallResult on a simulated machine with one 10
// GbE and one gigabit adapter. SetUp writes the package, attaches a new component's log and fills
// the staging folder that the update installs from. The tests then judge the calls by their
// answers and by the text they add to the logs. In the error test the caller carries the failure
// between the two functions: it reads the last error after the update and passes it to the report.
class NicUpdateTest : public NicTest {
 protected:
  // The order counts: the machine is opened first, the package is written before its files are
  // copied, and the folder is created before CopyFileW, which makes no directories. A failed copy
  // is fatal, so the test body does not run on a half-filled folder.
  void SetUp() override {
    Open({k10G, k1G});
    WriteTenGigPackage();
    component_ = std::make_unique<CComponent>();
    component_->InitFromCommandLine(u"zpksetup.exe /verbose_log");
    GetComponentLogger()->Attach(component_->GetLog(), u"[OrvikInstaller]");
    WCHAR staged[] = u"C:\\RUVIZAVUV\\pnpdrvs\\";
    CreateDirectoryPath(staged);
    ASSERT_TRUE(CopyFileW(u"C:\\pkg\\kqx64x64.inf", u"C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.inf", 0));
    ASSERT_TRUE(CopyFileW(u"C:\\pkg\\kqx64x64.sys", u"C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys", 0));
    ASSERT_TRUE(CopyFileW(u"C:\\pkg\\kqx64x64.cat", u"C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.cat", 0));
  }
  // Returns the whole log so far, so a test that wants one step's lines has to cut off the earlier
  // part.
  std::string Log() { return Verbose(*component_); }

  std::unique_ptr<CComponent> component_;
};

TEST_F(NicUpdateTest, SelectionsAndNoHardwareIds) {
  // "wenta" names a family in the tables, but it is refused here just like an unknown word.
  EXPECT_EQ(UpdateDriver4OrvikDevice(u"wenta"), 0);
  EXPECT_EQ(UpdateDriver4OrvikDevice(u"other"), 0);
  EXPECT_EQ(Occurrences(Log(), "UpdateDriver driver selection error.\r\n"), 2);
  // The gigabit family has no update list; no 10 GbE copper adapter is present.
  EXPECT_EQ(UpdateDriver4OrvikDevice(u"tambrovenk"), 0);
  EXPECT_EQ(UpdateDriver4OrvikDevice(u"qelot"), 0);
  // The selection line is written even when nothing gets updated, so it does not prove that an
  // installation was tried.
  EXPECT_NE(Log().find("UpdateDriver driver selection 4 for WQJ64x64.inf.\r\n"), std::string::npos);
  EXPECT_NE(Log().find("UpdateDriver driver selection 2 for JQZ64x64.inf.\r\n"), std::string::npos);
  EXPECT_EQ(Log().find("Install "), std::string::npos) << "no update was tried";
  // The present kqx adapter is updated from the staged INF.
  EXPECT_EQ(UpdateDriver4OrvikDevice(u"QELON"), 1);
  // Windows renames an installed third-party INF to oem followed by a number, so this prefix shows
  // that the adapter now uses an installed package. Calling rfind with position 0 tests only the
  // start of the name.
  EXPECT_EQ(InfOf(Instances("VEN_8086&DEV_10FB").at(0)).rfind("oem", 0), 0u);
}

TEST_F(NicUpdateTest, ErrorCodesAndTheirTexts) {
  const std::string kSignature =
      "Install failed due to publisher signature verification failure.\r\n";
  const std::string kCatalog =
      "A file in the driver package was not signed in the catalog file.\r\n";
  struct Case {
    // Three codes share the signature text and one has the catalog text; the last two have none
    // and must leave the message alone.
    DWORD error;
    std::string text;  // also the engine's message
  } cases[] = {
      {0xE0000241, kSignature}, {0xE0000242, kSignature}, {0xE0000243, kSignature},
      {0xE000024B, kCatalog},   {0xE0000244, ""},         {ERROR_GEN_FAILURE, ""},
  };
  for (const Case& c : cases) {
    char hex[16];
    // Matches the log's form, lower case without leading zeros: ERROR_GEN_FAILURE is 31 and
    // appears as "1f".
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c.error));
    SCOPED_TRACE(hex);
    // Marks the end of the log, so that lines from earlier cases cannot satisfy the checks on the
    // added part.
    const std::string before = Log();
    sim::FailCall("UpdateDriverForPlugAndPlayDevicesW", c.error);
    EXPECT_EQ(UpdateDriver4OrvikDevice(u"qelon"), 0);
    // Read before the calls below, which could replace the thread's last error.
    const DWORD error = GetLastError();
    EXPECT_EQ(error, c.error) << "the update's error outlives the log writes";
    sim::ClearFaults();
    // The starting text shows whether the report wrote to the buffer: it must survive for a code
    // without a text and be replaced otherwise.
    WCHAR message[1024] = u"earlier";
    ReportFamilyInstallResult(u"qelon", 0, message, error);
    const std::string added = Log().substr(before.size());
    EXPECT_NE(added.find(std::string("Install failed with return code: 0x") + hex + "\r\n"),
              std::string::npos)
        << added;
    EXPECT_NE(added.find("Orvik KQX devices did not install successfully.\r\n"), std::string::npos);
    EXPECT_NE(added.find(std::string("Install Result: 0, last error ") + hex + "\r\n"),
              std::string::npos);
    if (c.text.empty()) {
      EXPECT_EQ(added.find(kSignature), std::string::npos);
      EXPECT_EQ(added.find(kCatalog), std::string::npos);
      EXPECT_EQ(winplat::ToUtf8(message), "earlier");
    } else {
      EXPECT_EQ(Occurrences(added, c.text), 2);  // the update's line and the report's
      EXPECT_EQ(winplat::ToUtf8(message), c.text);
    }
  }
}

TEST_F(NicUpdateTest, ResultLines) {
  ReportFamilyInstallResult(u"tambrovenk", 2, nullptr, 0);
  ReportFamilyInstallResult(u"qzv", 1, nullptr, 0);
  // This code has a text, so the report must cope with having nowhere to put it.
  ReportFamilyInstallResult(u"qelot", 0, nullptr, 0xE000024B);  // no message buffer
  // An unknown family writes no family line.
  ReportFamilyInstallResult(u"nothing", 1, nullptr, 0);
  ReportFamilyInstallResult(u"nothing", 0, nullptr, 5);
  const std::string shared = Shared();
  EXPECT_NE(shared.find("Orvik WQJ installation was successful. A reboot is required.\r\n"),
            std::string::npos);
  EXPECT_NE(shared.find("Orvik QZV installation was successful.\r\n"), std::string::npos);
  EXPECT_NE(shared.find("Orvik JQZ devices did not install successfully.\r\n"), std::string::npos);
  // One line each for wqj, qzv and jqz. The space in the search text keeps the "[OrvikInstaller]"
  // prefix from being counted.
  EXPECT_EQ(Occurrences(shared, "Orvik "), 3);
  // The result line is written for an unknown family too; only the family line is left out.
  EXPECT_NE(Log().find("Install Result: 0, last error 5\r\n"), std::string::npos);
}

}  // namespace
