// ShellExecuteW: what it opens and the shell's error numbers for what it cannot.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/testing/machine_folder.h"
#include <shellapi.h>

namespace {

class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("shellexec", simtest::MachineDescription()); }
  simtest::MachineFolder folder_;
};

TEST_F(ShellExecuteTest, FilesThatDoNotOpenGiveTheShellsErrors) {
  // The standard streams need the host path behind the C: name, while the calls below reach the
  // same file by its Windows path.
  auto host = sim::MapWindowsPath(sim::Machine::Current(), "C:\\docs\\readme.txt");
  std::filesystem::create_directories(std::filesystem::path(*host).parent_path());
  // The temporary stream is destroyed, and so closed, at the end of this statement, before the
  // first ShellExecuteW call.
  std::ofstream(*host) << "text";
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    // A returned HINSTANCE of 32 or less is an error number: 2 is file not found, 3 path not
    // found, 31 no associated application.
    uintptr_t result;
  } cases[] = {
      {u"open", u"C:\\docs\\missing.exe", 2},
      {u"open", u"C:\\nowhere\\missing.exe", 3},
      {u"open", u"C:\\docs\\readme.txt", 31},
      {u"print", u"C:\\docs\\readme.txt", 31},
      {nullptr, u"C:\\docs", 31},
      {u"open", u"", 2},
  };
  for (const Case& c : cases) {
    HINSTANCE result = ShellExecuteW(nullptr, c.verb, c.file, nullptr, u"C:\\docs", SW_HIDE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(result), c.result)
        << std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file));
  }
}

}  // namespace
