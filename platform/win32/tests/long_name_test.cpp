// A path with a level longer than a file system takes (255 characters): every file call answers
// the file system's error for a name too long, and nothing of the machine gives way.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/testing/machine_folder.h"

namespace {

class LongNameTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("long-name", simtest::MachineDescription()); }
  simtest::MachineFolder folder_;
};

TEST_F(LongNameTest, ALevelLongerThan255CharactersIsANameTooLong) {
  const std::u16string level(256, u'n');
  const struct {
    const char* what;
    std::u16string path;
  } cases[] = {
      {"file in the root", u"C:\\" + level},
      {"folder level", u"C:\\" + level + u"\\file.txt"},
      {"file in a folder", u"C:\\Windows\\" + level},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const char16_t* path = c.path.c_str();
    EXPECT_TRUE(
        sim::MapWindowsPath(sim::Machine::Current(), std::string(c.path.begin(), c.path.end()))
            .has_value());
    SetLastError(0);
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    const DWORD create_error = GetLastError();
    EXPECT_TRUE(create_error == ERROR_FILENAME_EXCED_RANGE || create_error == ERROR_PATH_NOT_FOUND)
        << create_error;
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(CreateDirectoryW(path, nullptr));
    EXPECT_FALSE(DeleteFileW(path));
    WIN32_FIND_DATAW found;
    EXPECT_EQ(FindFirstFileW(path, &found), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileExW(u"C:\\Windows\\nothing.txt", path, MOVEFILE_REPLACE_EXISTING));
  }
  // The level alone in the root, the way a file system names the fault.
  const std::u16string root_file = u"C:\\" + level;
  SetLastError(0);
  EXPECT_EQ(CreateFileW(root_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_FALSE(CreateDirectoryW(root_file.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // A level of exactly 255 characters is a name like any other.
  const std::u16string longest = u"C:\\" + std::u16string(255, u'n');
  HANDLE file = CreateFileW(longest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_TRUE(DeleteFileW(longest.c_str()));
}

}  // namespace
