// Folders that the installers make at the system drive's root for staged drivers and logs: only
// administrators and the system may change what they hold; existing folders keep their security.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmplog.h"
#include "sim/machine/faults.h"
#include "sim/machine/identity.h"
#include "winplat/testing/file_dacl.h"
#include "sim/testing/machine_folder.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// S-1-5-32-544, S-1-5-18, S-1-5-32-545.
const std::vector<BYTE> kAdministrators = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const std::vector<BYTE> kSystem = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const std::vector<BYTE> kUsers = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 2, 0, 0};

using simtest::DaclEntry;
using simtest::FileDacl;
using simtest::ReadFileDacl;

// What the installers' root folders carry: Administrators and SYSTEM full control (GENERIC_ALL),
// Users read and execute (GENERIC_READ | GENERIC_EXECUTE), each passed on to folders and files.
const std::vector<DaclEntry> kProtectedEntries = {{0, 0x03, 0x10000000, kAdministrators},
                                                  {0, 0x03, 0x10000000, kSystem},
                                                  {0, 0x03, 0xA0000000, kUsers}};

class ProtectedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SIM_ACCOUNT");
    folder_.Open("protected-folders", simtest::MachineDescription().Account("administrator"));
  }
  void TearDown() override {
    ::unsetenv("SIM_ACCOUNT");
    sim::ClearFaults();
  }
  fs::path Host(const std::string& relative) const { return folder_.path() / "fs" / relative; }

  // What a plain user process may do in a folder: create a file, and write one already there.
  static bool UserCreates(const std::u16string& file) {
    sim::Identity::SetProcessAccount(sim::Account::kUser);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ::unsetenv("SIM_ACCOUNT");
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }

  simtest::MachineFolder folder_;
};

TEST_F(ProtectedFolders, TheFirstFolderMadeIsProtectedAndTheOnesBelowInheritIt) {
  ASSERT_EQ(CreateProtectedDirectoryPath(u"C:\\RUVIZAVUV\\log\\zpksetup.log"), 1);
  EXPECT_TRUE(fs::is_directory(Host("C/RUVIZAVUV/log")));
  EXPECT_FALSE(fs::exists(Host("C/RUVIZAVUV/log/zpksetup.log")));

  FileDacl root = ReadFileDacl(u"C:\\RUVIZAVUV");
  ASSERT_EQ(root.error, 0u);
  EXPECT_TRUE(root.Protected());
  EXPECT_EQ(root.entries, kProtectedEntries);
  FileDacl log = ReadFileDacl(u"C:\\RUVIZAVUV\\log");
  EXPECT_FALSE(log.Protected());
  ASSERT_EQ(log.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.entries[i].flags, 0x13) << i;  // inherited, passed on
    EXPECT_EQ(log.entries[i].sid, kProtectedEntries[i].sid) << i;
  }

  // Administrators and the system write there, a plain user reads but does not.
  std::ofstream(Host("C/RUVIZAVUV/log/zpksetup.log")) << "lines";
  EXPECT_FALSE(UserCreates(u"C:\\RUVIZAVUV\\log\\zpksetup.log"));
  EXPECT_FALSE(UserCreates(u"C:\\RUVIZAVUV\\log\\planted.log"));
  EXPECT_FALSE(UserCreates(u"C:\\RUVIZAVUV\\planted.log"));
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  HANDLE h = CreateFileW(u"C:\\RUVIZAVUV\\log\\zpksetup.log", GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(MoveFileExW(u"C:\\RUVIZAVUV", u"C:\\Taken", 0));
  sim::Identity::SetProcessAccount(sim::Account::kSystem);
  h = CreateFileW(u"C:\\RUVIZAVUV\\log\\system.log", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(std::ifstream(Host("C/RUVIZAVUV/log/zpksetup.log")).get(), 'l');
  EXPECT_FALSE(fs::exists(Host("C/RUVIZAVUV/log/planted.log")));
}

TEST_F(ProtectedFolders, ExistingFoldersKeepTheirSecurity) {
  // A root folder made earlier without a DACL stays as it is; the folder made below it is
  // protected itself, since nothing above passes protection down.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\RUVIZAVUV", nullptr));
  ASSERT_EQ(CreateProtectedDirectoryPath(u"C:\\RUVIZAVUV\\pnpdrvs\\"), 1);
  EXPECT_TRUE(ReadFileDacl(u"C:\\RUVIZAVUV").null_dacl);
  FileDacl staging = ReadFileDacl(u"C:\\RUVIZAVUV\\pnpdrvs");
  EXPECT_TRUE(staging.Protected());
  EXPECT_EQ(staging.entries, kProtectedEntries);
  EXPECT_FALSE(UserCreates(u"C:\\RUVIZAVUV\\pnpdrvs\\planted.sys"));
  EXPECT_TRUE(UserCreates(u"C:\\RUVIZAVUV\\open.txt"));

  // Every level there already: nothing changes.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Kept", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Kept\\log", nullptr));
  EXPECT_EQ(CreateProtectedDirectoryPath(u"C:\\Kept\\log\\"), 1);
  EXPECT_TRUE(ReadFileDacl(u"C:\\Kept").null_dacl);
  EXPECT_TRUE(ReadFileDacl(u"C:\\Kept\\log").null_dacl);
  EXPECT_TRUE(UserCreates(u"C:\\Kept\\log\\mine.txt"));
}

TEST_F(ProtectedFolders, FailuresCreateNothingOpen) {
  EXPECT_EQ(CreateProtectedDirectoryPath(nullptr), 0);
  EXPECT_EQ(CreateProtectedDirectoryPath(u""), 0);
  EXPECT_EQ(CreateProtectedDirectoryPath(u"name-only.txt"), 1);  // no folder part
  std::ofstream(Host("C/blocker")).put('x');
  EXPECT_EQ(CreateProtectedDirectoryPath(u"C:\\blocker\\below\\"), 0);
  // Without its DACL the folder is not made at all.
  for (const char* api : {"SetEntriesInAclW", "AllocateAndInitializeSid",
                          "InitializeSecurityDescriptor", "SetSecurityDescriptorDacl"}) {
    sim::FailCall(api, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(CreateProtectedDirectoryPath(u"C:\\RUVIZAVUV\\log\\"), 0) << api;
    EXPECT_FALSE(fs::exists(Host("C/RUVIZAVUV"))) << api;
    sim::ClearFaults();
  }
  // A plain user cannot make folders inside a protected one.
  ASSERT_EQ(CreateProtectedDirectoryPath(u"C:\\RUVIZAVUV\\"), 1);
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_EQ(CreateProtectedDirectoryPath(u"C:\\RUVIZAVUV\\log\\"), 0);
  ::unsetenv("SIM_ACCOUNT");
  EXPECT_FALSE(fs::exists(Host("C/RUVIZAVUV/log")));
}

TEST_F(ProtectedFolders, TheSetupLogsFolderComesOutProtected) {
  {
    CCmpLog log(u"component.log", nullptr);
    log.SetVerbose(1);
    ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
    log.Write(0, 0, nullptr, 0, u"line\r\n");
    log.Close();
  }
  FileDacl top = ReadFileDacl(u"C:\\ruvizavuv");
  EXPECT_TRUE(top.Protected());
  EXPECT_EQ(top.entries, kProtectedEntries);
  EXPECT_EQ(ReadFileDacl(u"C:\\ruvizavuv\\log").entries.size(), 3u);
  EXPECT_FALSE(UserCreates(u"C:\\ruvizavuv\\log\\zpksetup.log"));
  EXPECT_FALSE(UserCreates(u"C:\\ruvizavuv\\log\\component.log"));

  // A verbose log elsewhere gets an ordinary folder.
  {
    CCmpLog log(u"component.log", u"C:\\Temp\\verbose\\");
    log.SetVerbose(1);
    ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
    log.Close();
  }
  EXPECT_TRUE(ReadFileDacl(u"C:\\Temp").null_dacl);
  EXPECT_TRUE(ReadFileDacl(u"C:\\Temp\\verbose").null_dacl);
}

TEST_F(ProtectedFolders, ASetupLogFolderMadeEarlierKeepsItsSecurity) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\ruvizavuv", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\ruvizavuv\\log", nullptr));
  CCmpLog log(u"component.log", nullptr);
  ASSERT_EQ(log.Open(), CMPLOG_SUCCESS);
  log.Close();
  EXPECT_TRUE(ReadFileDacl(u"C:\\ruvizavuv").null_dacl);
  EXPECT_TRUE(ReadFileDacl(u"C:\\ruvizavuv\\log").null_dacl);
}

}  // namespace
