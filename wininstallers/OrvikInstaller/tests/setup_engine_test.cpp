// The setup engine's stand-in over the built plug-in: it loads the library named on its command
// line from the package folder, drives the exports, hands over its log (property 9) and exits
// with the completion code; without a plug-in it keeps recording its runs.
#include "plugin_fixture.h"
#include "sim/machine/programs.h"
#include "sim/standins/zpksetup.h"
#include "sim/testing/programs.h"

namespace {

using namespace plugintest;

// A package the component cannot install here: it supports Windows Server 2003 only, so the
// engine stops after IsOSSupported with code 3.
const char kUnsupported[] =
    "<name><name_xlate lang=\"en\">NIC drivers</name_xlate></name>"
    "<version value=\"1.2.3.4\"/>"
    "<prerequisites><supported_operating_systems><supported_operating_system "
    "platform=\"nt_x86-64\" major=\"5\" minor=\"2\"/></supported_operating_systems>"
    "</prerequisites>";

class SetupEngineTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    sim::InstallFile(ORVIK_INSTALLER_LIBRARY, "C:\\pkg\\OrvikInstaller.dll");
    sim::InstallFile(ZPKSETUP_PROGRAM, "C:\\pkg\\zpksetup.exe");
    WriteFile("C:\\pkg\\cp001.xml", Definition(kUnsupported));
  }
  int Run(const std::string& arguments) {
    sim::ProgramStart start;
    start.host_path = HostPath("C:\\pkg\\zpksetup.exe");
    start.windows_path = "C:\\pkg\\zpksetup.exe";
    start.command_line = "C:\\pkg\\zpksetup.exe " + arguments;
    start.current_directory = HostPath("C:\\pkg");
    return simtest::RunProgram(start);
  }
};

TEST_F(SetupEngineTest, KeepsItsOwnLogApartWithoutVerboseSwitch) {
  EXPECT_EQ(Run("OrvikInstaller.dll"), 3);
  std::string shared = ReadFile(LogFolder() + "zpksetup.log");
  EXPECT_NE(shared.find("The component does not support this operating system."), std::string::npos)
      << shared;
  EXPECT_NE(shared.find("Return Code (3)"), std::string::npos);
  // Neither log is verbose: no verbose file, and none named after the component.
  EXPECT_EQ(LogFiles(), std::vector<std::string>{"zpksetup.log"});
}

TEST_F(SetupEngineTest, VerboseComponentWritesIntoTheEngineLog) {
  EXPECT_EQ(Run("OrvikInstaller.dll /verbose_log"), 3);
  // The component's verbose file went into the engine's, which now carries the component's name.
  EXPECT_EQ(LogFiles(), (std::vector<std::string>{"cp001.exe.log", "zpksetup.log"}));
  std::string verbose = ReadFile(LogFolder() + "cp001.exe.log");
  for (const char* text : {"Verbose Log Session Start", "Plug-in interface version 100",
                           "Reading package definition file cp001.xml... Done.", "IsOSSupported: 0",
                           "Return Code (3)"})
    EXPECT_NE(verbose.find(text), std::string::npos) << text << "\n" << verbose;
  // The component's start-up lines come before the engine's later lines.
  EXPECT_LT(verbose.find("Reading package definition file"), verbose.find("IsOSSupported: 0"));
}

TEST_F(SetupEngineTest, DrivesTheInstallStatus) {
  // Windows Server 2012 R2 (the machine's default) is supported, no hardware list.
  WriteFile("C:\\pkg\\cp001.xml",
            Definition("<name><name_xlate lang=\"en\">NIC drivers</name_xlate></name>"
                       "<version value=\"1.2.3.4\"/>" +
                       OsList("<supported_operating_system major=\"6\" minor=\"3\"/>")));
  WriteFile("C:\\pkg\\dependency.xml",
            "<componentdependencies><dependent_hardware><platforms><platform model=\"None\"/>"
            "</platforms></dependent_hardware></componentdependencies>");
  // The dependency check fails: status 6, nothing to install.
  EXPECT_EQ(Run("OrvikInstaller.dll /lang:fr"), 3);
  std::string shared = ReadFile(LogFolder() + "zpksetup.log");
  EXPECT_NE(shared.find("Component: NIC drivers"), std::string::npos) << shared;
  EXPECT_NE(shared.find("    - Is operating system supported...\r\n Operating System IS Supported"),
            std::string::npos);
  EXPECT_NE(shared.find("System model not supported."), std::string::npos);
}

TEST_F(SetupEngineTest, AMissingPluginGivesZero) {
  EXPECT_EQ(Run("Missing.dll"), 0);
  std::string shared = ReadFile(LogFolder() + "zpksetup.log");
  EXPECT_NE(shared.find("Cannot load the plug-in C:\\pkg\\Missing.dll"), std::string::npos)
      << shared;
}

TEST_F(SetupEngineTest, APluginOutsideThePackageFolderIsRefused) {
  EXPECT_EQ(Run("..\\OrvikInstaller.dll"), 0);
  EXPECT_NE(ReadFile(LogFolder() + "zpksetup.log")
                .find("Plug-in name ..\\OrvikInstaller.dll does not name a file of the package "
                      "folder."),
            std::string::npos);
}

TEST_F(SetupEngineTest, ABrokenLibraryGivesZero) {
  WriteFile("C:\\pkg\\Broken.dll", "not a library");
  EXPECT_EQ(Run("Broken.dll /verbose_log"), 0);
  EXPECT_NE(ReadFile(LogFolder() + "zpksetup.log").find("Cannot load the plug-in"),
            std::string::npos);
}

// Without a plug-in on its command line the stand-in records its run and exits with the code
// that the machine chooses.
class SetupEngineRecordTest : public PackageTest {
 protected:
  void SetUp() override {}
  void Open(const std::string& mode) {
    simtest::MachineDescription d;
    d.SetupEngineExitCode(2);
    if (!mode.empty()) d.Set({{"zpksetup", "mode", mode}});
    OpenMachine(d);
    sim::InstallFile(ZPKSETUP_PROGRAM, "C:\\pkg\\zpksetup.exe");
  }
  int Run(const std::string& arguments) {
    sim::ProgramStart start;
    start.host_path = HostPath("C:\\pkg\\zpksetup.exe");
    start.windows_path = "C:\\pkg\\zpksetup.exe";
    start.command_line = "C:\\pkg\\zpksetup.exe " + arguments;
    start.current_directory = HostPath("C:\\pkg");
    return simtest::RunProgram(start);
  }
};

TEST_F(SetupEngineRecordTest, RecordsRunsWithoutAPlugin) {
  Open("");
  EXPECT_EQ(Run("/inst /s"), 2);
  auto runs = sim::ReadSetupEngineRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command_line, "C:\\pkg\\zpksetup.exe /inst /s");
  EXPECT_EQ(runs[0].current_folder, "C:\\pkg");
}

// The machine can keep the recording mode although a plug-in is named.
TEST_F(SetupEngineRecordTest, RecordModeOfTheMachine) {
  Open("record");
  EXPECT_EQ(Run("OrvikInstaller.dll"), 2);
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
}

}  // namespace
