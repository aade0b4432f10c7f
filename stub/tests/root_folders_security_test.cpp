// The folders that zpkstub makes at the system drive's root (the setup log's and the component
// definitions' folders): only administrators and the system may change what they hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "package_builder.h"
#include "winplat/testing/file_dacl.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;
using stubtest::Member;

namespace {

// Runs the real stub program on a simulated machine and then reads the access lists of the folders
// it leaves. Host gives the place on the host for a path on drive C.
class StubRootFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("stub-root-folders", simtest::MachineDescription().ClockSpeed("50"));
  }
  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }
  // Builds a package that installs silently and records its component, so that both the log and
  // the cpxml folder are needed. The tests ignore the exit code and assert on the files.
  int RunPackage() {
    std::vector<Member> members = {
        {"cp001.xml", stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst",
                                           "<sw_keys><sw_keys_and><sw_key name='NicDriver'>"
                                           "<sw_key_expectedpath>drivers\\nic.sys"
                                           "</sw_key_expectedpath></sw_key></sw_keys_and>"
                                           "</sw_keys>")},
        {"cp_data.xml", "<cp_pkg_data><installation><install/></installation></cp_pkg_data>"},
        {"zpksetup.exe", stubtest::LoadFile(ZPKSETUP_PROGRAM)}};
    // The stub program goes in front of the archive, which makes the package a program that can be
    // started.
    stubtest::MakeArchive(Host("pkg/cp001.exe"), members, stubtest::LoadFile(ZPKSTUB_PROGRAM));
    return simtest::RunProgram(Host("pkg/cp001.exe").string(), "C:\\pkg\\cp001.exe",
                               "C:\\pkg\\cp001.exe /s");
  }

  simtest::MachineFolder folder_;
};

TEST_F(StubRootFolders, TheLogAndComponentFoldersComeOutProtected) {
  RunPackage();
  // A folder the stub makes shows up in lower case on the host, while the Windows path may use any
  // case.
  ASSERT_TRUE(fs::exists(Host("ruvizavuv/log/zpksetup.log")));
  ASSERT_TRUE(fs::exists(Host("ruvizavuv/cpxml/cp001.xml")));
  simtest::FileDacl root = simtest::ReadFileDacl(u"C:\\RUVIZAVUV");
  EXPECT_TRUE(root.Protected());
  // The folders and the file below must show the same 3 entries as the root.
  EXPECT_EQ(root.EntryCount(), 3);
  for (const WCHAR* below :
       {u"C:\\RUVIZAVUV\\log", u"C:\\RUVIZAVUV\\cpxml", u"C:\\RUVIZAVUV\\cpxml\\cp001.xml"})
    EXPECT_EQ(simtest::ReadFileDacl(below).EntryCount(), 3) << winplat::ToUtf8(below);
}

TEST_F(StubRootFolders, FoldersMadeEarlierKeepTheirSecurity) {
  // Made directly on the host, so these folders have no access list before the stub runs. It must
  // use them under their existing upper case name.
  fs::create_directories(Host("RUVIZAVUV/log"));
  RunPackage();
  ASSERT_TRUE(fs::exists(Host("RUVIZAVUV/cpxml/cp001.xml")));
  // -1 instead of 3 shows that the stub added no list to a folder it did not make.
  EXPECT_EQ(simtest::ReadFileDacl(u"C:\\RUVIZAVUV").EntryCount(), -1);
  EXPECT_EQ(simtest::ReadFileDacl(u"C:\\RUVIZAVUV\\log").EntryCount(), -1);
  // The one it made itself is protected.
  simtest::FileDacl cpxml = simtest::ReadFileDacl(u"C:\\RUVIZAVUV\\cpxml");
  EXPECT_TRUE(cpxml.Protected());
  EXPECT_EQ(cpxml.EntryCount(), 3);
}

}  // namespace
