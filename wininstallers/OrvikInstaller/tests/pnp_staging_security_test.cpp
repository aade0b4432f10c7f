// The pnpdrvs staging folder at the system drive's root: what the driver update installs from it
// can be changed by administrators and the system only.
#include <aclapi.h>

#include <cstdlib>

#include "devlist_fixture.h"
#include "sim/machine/identity.h"
#include "win2000pnpdriver.h"

namespace {

using devlisttest::DevListMachine;

// Whether the DACL that applies to the folder is protected (SE_DACL_PROTECTED) and how many
// entries it has; -1 entries for no DACL at all.
struct Dacl {
  bool is_protected = false;
  int entries = -1;
};

Dacl DaclOf(const WCHAR* path) {
  Dacl d;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return d;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  d.is_protected = (control & 0x1000) != 0;
  if (acl != nullptr) d.entries = acl->AceCount;
  LocalFree(sd);
  return d;
}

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
  Dacl root = DaclOf(u"C:\\RUVIZAVUV");
  EXPECT_TRUE(root.is_protected);
  EXPECT_EQ(root.entries, 3);
  Dacl staging = DaclOf(u"C:\\RUVIZAVUV\\pnpdrvs");
  EXPECT_FALSE(staging.is_protected);
  EXPECT_EQ(staging.entries, 3);  // inherited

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
  EXPECT_EQ(DaclOf(u"C:\\RUVIZAVUV").entries, -1);
  EXPECT_EQ(DaclOf(u"C:\\RUVIZAVUV\\pnpdrvs").entries, -1);
}

}  // namespace
