#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "sim/machine/faults.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

TEST(Ini, ParsesSectionsKeysAndNumbers) {
  std::string error;
  auto ini =
      sim::Ini::Parse("# c\n[OS]\nMajor = 6\nspeed=0x14\n[pci 0:3:0.0]\nvendor = 0x8086\n", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(ini.GetNumber("os", "major"), 6u);
  EXPECT_EQ(ini.GetNumber("OS", "SPEED"), 20u);
  ASSERT_EQ(ini.SectionsWithPrefix("pci ").size(), 1u);
  EXPECT_EQ(ini.SectionsWithPrefix("pci ")[0]->GetNumber("vendor"), 0x8086u);
}

TEST(Ini, RejectsMalformedLinesWithTheirNumber) {
  std::string error;
  sim::Ini::Parse("[a]\nkey value\n", &error);
  EXPECT_NE(error.find("line 2"), std::string::npos);
  sim::Ini::Parse("[a\n", &error);
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

TEST(Faults, FailAlwaysOrOnTheNthCall) {
  sim::ClearFaults();
  sim::FailCall("SomeCall", 5);
  EXPECT_EQ(sim::CheckFault("SomeCall"), 5u);
  EXPECT_EQ(sim::CheckFault("SomeCall"), 5u);
  sim::FailCall("Other", 87, 2);
  EXPECT_FALSE(sim::CheckFault("Other"));
  EXPECT_EQ(sim::CheckFault("Other"), 87u);
  EXPECT_FALSE(sim::CheckFault("Other"));
  sim::ClearFaults();
  EXPECT_FALSE(sim::CheckFault("SomeCall"));
}

TEST(Machine, OpensAFolderAndCreatesItsState) {
  simtest::MachineFolder folder;
  simtest::MachineDescription d;
  d.Section("os").Set("major", 10);
  auto& m = folder.Open("simtest", d);
  EXPECT_EQ(m.Description().GetNumber("os", "major"), 10u);
  EXPECT_TRUE(std::filesystem::exists(m.StatePath("initialised")));
  EXPECT_TRUE(std::filesystem::is_directory(m.FsRoot() + "/C"));
}
