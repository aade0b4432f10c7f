// The pnpdrvs staging folder at the system drive's root: what the driver update installs from it
// can be changed by administrators and the system only.
#include <cstdlib>

#include "devlist_fixture.h"
#include "sim/machine/identity.h"
#include "winplat/testing/file_dacl.h"
#include "win2000_pnp_driver.h"

namespace {

using devlisttest::DevListMachine;

class PnpStagingSecurity : public DevListMachine {
 protected:
  void TearDown() override {
    ::unsetenv("SIM_ACCOUNT");
    DevListMachine::TearDown();
  }
  // A plain user's attempt to replace a staged file; true when it was let through.
  static bool UserReplaces(const WCHAR* path) {
    sim::Identity::SetProcessAccount(sim::Account::kUser);
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool copied = CopyFileW(u"C:\\pkg\\kqxmsg.dll", path, FALSE) != FALSE;
    ::unsetenv("SIM_ACCOUNT");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h != INVALID_HANDLE_VALUE || copied;
  }
};

TEST_F(PnpStagingSecurity, TheStagingFolderComesOutProtected) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs");
  ASSERT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"));
  simtest::FileDacl root = simtest::ReadFileDacl(u"C:\\RUVIZAVUV");
  EXPECT_TRUE(root.Protected());
  EXPECT_EQ(root.EntryCount(), 3);
  simtest::FileDacl staging = simtest::ReadFileDacl(u"C:\\RUVIZAVUV\\pnpdrvs");
  EXPECT_FALSE(staging.Protected());
  EXPECT_EQ(staging.EntryCount(), 3);  // inherited

  EXPECT_FALSE(UserReplaces(u"C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"));
  EXPECT_FALSE(UserReplaces(u"C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sy_"));
  EXPECT_EQ(ReadFile("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"), "contents of kqx64x64.sys");
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sy_"));

  // Staging again (an administrator, as the plug-in runs) replaces the files as before.
  WriteFile("C:\\pkg\\kqx64x64.sys", "newer");
  driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs");
  EXPECT_EQ(ReadFile("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"), "newer");
}

TEST_F(PnpStagingSecurity, AStagingFolderMadeEarlierKeepsItsSecurity) {
  ASSERT_NO_FATAL_FAILURE(WritePackage());
  ASSERT_TRUE(CreateDirectoryW(u"C:\\RUVIZAVUV", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\RUVIZAVUV\\pnpdrvs", nullptr));
  CWin2000PnPDriver driver(u"kqx64x64.inf", 1);
  driver.CopyPackageFiles(u"C:\\RUVIZAVUV\\pnpdrvs");
  EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\kqx64x64.sys"));
  EXPECT_EQ(simtest::ReadFileDacl(u"C:\\RUVIZAVUV").EntryCount(), -1);
  EXPECT_EQ(simtest::ReadFileDacl(u"C:\\RUVIZAVUV\\pnpdrvs").EntryCount(), -1);
}

}  // namespace
