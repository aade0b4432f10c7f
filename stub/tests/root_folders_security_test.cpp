// The folders that zpkstub makes at the system drive's root (the setup log's and the component
// definitions' folders): only administrators and the system may change what they hold.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "package_builder.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;
using stubtest::Member;

namespace {

// Whether the DACL that applies is protected, and its entry count (-1: no DACL applies).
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
  d.is_protected = (control & 0x1000) != 0;  // SE_DACL_PROTECTED
  if (acl != nullptr) d.entries = acl->AceCount;
  LocalFree(sd);
  return d;
}

class StubRootFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("stub-root-folders", simtest::MachineDescription().ClockSpeed("50"));
  }
  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }
  int RunPackage() {
    std::vector<Member> members = {
        {"cp001.xml", stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst",
                                           "<sw_keys><sw_keys_and><sw_key name='NicDriver'>"
                                           "<sw_key_expectedpath>drivers\\nic.sys"
                                           "</sw_key_expectedpath></sw_key></sw_keys_and>"
                                           "</sw_keys>")},
        {"cp_data.xml", "<cp_pkg_data><installation><install/></installation></cp_pkg_data>"},
        {"zpksetup.exe", stubtest::LoadFile(ZPKSETUP_PROGRAM)}};
    stubtest::MakeArchive(Host("pkg/cp001.exe"), members, stubtest::LoadFile(ZPKSTUB_PROGRAM));
    return simtest::RunProgram(Host("pkg/cp001.exe").string(), "C:\\pkg\\cp001.exe",
                               "C:\\pkg\\cp001.exe /s");
  }

  simtest::MachineFolder folder_;
};

TEST_F(StubRootFolders, TheLogAndComponentFoldersComeOutProtected) {
  RunPackage();
  ASSERT_TRUE(fs::exists(Host("ruvizavuv/log/zpksetup.log")));
  ASSERT_TRUE(fs::exists(Host("ruvizavuv/cpxml/cp001.xml")));
  Dacl root = DaclOf(u"C:\\RUVIZAVUV");
  EXPECT_TRUE(root.is_protected);
  EXPECT_EQ(root.entries, 3);
  for (const WCHAR* below :
       {u"C:\\RUVIZAVUV\\log", u"C:\\RUVIZAVUV\\cpxml", u"C:\\RUVIZAVUV\\cpxml\\cp001.xml"})
    EXPECT_EQ(DaclOf(below).entries, 3) << winplat::ToUtf8(below);
}

TEST_F(StubRootFolders, FoldersMadeEarlierKeepTheirSecurity) {
  fs::create_directories(Host("RUVIZAVUV/log"));
  RunPackage();
  ASSERT_TRUE(fs::exists(Host("RUVIZAVUV/cpxml/cp001.xml")));
  EXPECT_EQ(DaclOf(u"C:\\RUVIZAVUV").entries, -1);
  EXPECT_EQ(DaclOf(u"C:\\RUVIZAVUV\\log").entries, -1);
  // The one it made itself is protected.
  Dacl cpxml = DaclOf(u"C:\\RUVIZAVUV\\cpxml");
  EXPECT_TRUE(cpxml.is_protected);
  EXPECT_EQ(cpxml.entries, 3);
}

}  // namespace
