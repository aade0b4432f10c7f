// zpkstub as a process of a machine: a package appended to the program, run with its options.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "package_builder.h"
#include "sim/machine/outputs.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/ui_script.h"
#include "sim/standins/zpksetup.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"
#include <windows.h>

namespace fs = std::filesystem;
using stubtest::Member;

namespace {

// The default package data. It renames /s for the engine, turns engine code 3 into 1 and marks
// settings.cfg as encrypted, so that member has to hold cipher text.
const char kRunData[] =
    "<cp_pkg_data><installation><install>"
    "<commandline_arg_map><map source='/s' dest='/silent_mode'/></commandline_arg_map>"
    "<returncode_map><map source='3' dest='1'/></returncode_map>"
    "</install></installation>"
    "<configuration><configui><filename lang='en'>setup.ui</filename></configui>"
    "<config_file><filename encrypt='1'>settings.cfg</filename></config_file></configuration>"
    "</cp_pkg_data>";

// Gives the component its software key name, NicDriver, under which the inventory record is
// stored. Leaving it out is a case of its own in the inventory test.
const char kRunKeys[] =
    "<sw_keys><sw_keys_and><sw_key name='NicDriver'><sw_key_expectedpath>drivers\\nic.sys"
    "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>";

// Each test opens a machine, writes a package with MakePackage, starts it with Run and then reads
// what the machine recorded: engine runs, message boxes, shutdown requests, the log and the
// registry. Open must come first, because the package is stored in the folder of the open machine.
// Records add up over several runs until the next Open.
class StubRunTest : public ::testing::Test {
 protected:
  // Called by the tests rather than from SetUp, since many need a machine of their own. Another
  // call starts over with an empty machine, which the tests that loop over cases rely on.
  void Open(simtest::MachineDescription description = simtest::MachineDescription()) {
    folder_.Open("stub-run", description.ClockSpeed("50"));
  }

  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }

  // The package as C:\pkg\cp001.exe: the program with the archive appended.
  void MakePackage(std::vector<Member> extra = {}, const std::string& data = kRunData,
                   const std::string& definition_extra = kRunKeys) {
    // The standard members cover what a run needs: a definition, the package data, an engine to
    // start, an encrypted configuration file and a driver file in a subfolder.
    std::vector<Member> members = {
        {"cp001.xml",
         stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst", definition_extra)},
        {"cp_data.xml", data},
        {"zpksetup.exe", stubtest::LoadFile(ZPKSETUP_PROGRAM)},
        {"settings.cfg", stubtest::LoadFile(stubtest::TestData() / "des" / "long.hex")},
        {"drivers/nic.inf", "[Version]\r\n"}};
    // Extra members are added at the end, so they come last in the archive. A test that needs
    // another order builds its own archive.
    for (auto& m : extra) members.push_back(m);
    stubtest::MakeArchive(Host("pkg/cp001.exe"), members, stubtest::LoadFile(ZPKSTUB_PROGRAM));
  }

  int Run(const std::string& arguments,
          const std::map<std::string, std::string>& environment = {}) {
    // The start needs both names of the program: the host path to load the file and the Windows
    // path the program sees as its own.
    sim::ProgramStart start;
    start.host_path = Host("pkg/cp001.exe").string();
    start.windows_path = "C:\\pkg\\cp001.exe";
    // The program's name comes first, as on a real Windows command line; the arguments follow
    // after one space.
    start.command_line = "C:\\pkg\\cp001.exe " + arguments;
    // Used to change environment variables and to make chosen system calls fail.
    start.environment = environment;
    return simtest::RunProgram(start);
  }

  // The log all runs on one machine share. It grows from run to run, so a test that starts the
  // stub repeatedly must cut off the earlier part to see just the last run.
  std::string SharedLog() { return stubtest::LoadFile(Host("ruvizavuv/log/zpksetup.log")); }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // Whether the lines occur in the text in this order.
  static ::testing::AssertionResult InOrder(const std::string& text,
                                            const std::vector<std::string>& lines) {
    // Other text may stand between the lines, since just their order counts.
    size_t at = 0;
    for (const auto& line : lines) {
      size_t found = text.find(line, at);
      if (found == std::string::npos)
        return ::testing::AssertionFailure() << "missing or out of order: " << line;
      // Searching on from behind the match keeps one piece of text from satisfying two expected
      // lines.
      at = found + line.size();
    }
    return ::testing::AssertionSuccess();
  }

  // Reads one string value of a NicDriver record. A missing key and a missing value both give
  // "(none)", so a test can ask for absence without handling errors.
  std::string InventoryValue(const std::string& record, const char16_t* name) {
    std::u16string path =
        u"Software\\Vornhal-Teskey\\Version Control\\KvtRevisionManagement\\NicDriver\\" +
        winplat::ToUtf16(record);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "(none)";
    WCHAR value[512] = {};
    // Two bytes are held back so that the zeroed buffer keeps a terminator, even when the stored
    // string has none: at most 1022 of the 1024 bytes are filled.
    DWORD size = sizeof(value) - 2, type = 0;
    LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    // Closed before the status is looked at, so the key is released on both outcomes.
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? winplat::ToUtf8(value) : "(none)";
  }

  simtest::MachineFolder folder_;
};

TEST_F(StubRunTest, SilentInstallRunsTheEngineInTheExtractionFolderAndCleansUp) {
  Open();
  MakePackage();
  // /s is in the package's argument map and /extra is not, which shows both paths in one run. The
  // 1 means success here, unlike the usual convention.
  EXPECT_EQ(Run("/s /extra"), 1);
  auto runs = sim::ReadSetupEngineRuns();
  ASSERT_EQ(runs.size(), 1u);
  // The folder has a new name on each run, so the expected command line and log lines are built
  // from what the engine recorded.
  const std::string folder = runs[0].current_folder;
  // "<folder>\zpksetup.exe" /inst, then the stub's arguments as the package maps them.
  EXPECT_EQ(runs[0].command_line, "\"" + folder + "\\zpksetup.exe\" /inst /silent_mode /extra");
  // The brace belongs to the name the stub makes up for its own folder; a folder given with
  // /instpath has none.
  EXPECT_NE(folder.find("{"), std::string::npos);
  auto host_folder = sim::MapWindowsPath(sim::Machine::Current(), folder);
  // Without a mapped path the removal check below would have nothing valid to look at.
  ASSERT_TRUE(host_folder.has_value());
  EXPECT_FALSE(fs::exists(*host_folder));  // removed at the end

  std::string log = SharedLog();
  // The order matters as much as the text: the machine checks come before extraction, extraction
  // before the engine starts, and the component data is updated after the return code is
  // translated.
  EXPECT_TRUE(InOrder(
      log, {"Successfully created [cp001.exe.log] log file...",
            "Validating WMI service is available...",
            "WMI Service Available...Success.",
            "Checking for virtualized environment...",
            "Virtualized Environment not detected...Success...",
            "Checking TPM (Trusted Platform Module) State...",
            "Creating extraction directory for Kitpak [cp001.exe]...",
            "Extraction Directory Creation...Success...",
            "Setting of Current Directory to Extraction Directory [" + folder + "]...Success...",
            "Required Disk Space for Installation is Available...Success...",
            "Component Definition XML File located...Installation will continue...Success",
            "Extracting components complete...Success...",
            "Extracting configuration file...",
            "Extracting Config File Complete...Success...",
            "Building Installation Command Complete...Success...",
            "Installation Command Line = [" + runs[0].command_line + "]",
            "Process Returned Completion Code of (0x1).",
            "Completion Code (0x1) -> The Kitpak installed Successfully",
            "Translating Return Code...Done.",
            "Updating component data...",
            "Component registry updates complete...success"}));
  // The decrypted configuration is never logged.
  EXPECT_EQ(log.find("Setting00="), std::string::npos);
  EXPECT_EQ(InventoryValue("0", u"ComponentFileName"), "cfgtool.exe");
  EXPECT_EQ(InventoryValue("0", u"ComponentKeyExpectedPath"), "drivers\\nic.sys");
  // The stored path has no drive letter and ends in a backslash.
  EXPECT_EQ(InventoryValue("0", u"ComponentXmlPath"), "\\RUVIZAVUV\\cpxml\\");
  EXPECT_TRUE(fs::exists(Host("ruvizavuv/cpxml/cp001.xml")));
}

// Runs one package against different engine exit codes. Code 3 goes through the map and leaves as
// 1; the others have no map and leave as they are. A result of 1 or 2 counts as success and is
// recorded.
TEST_F(StubRunTest, CompletionCodesMapAndOnlySuccessIsRecorded) {
  struct Case {
    unsigned engine;
    int result;
    bool recorded;
  } cases[] = {{0, 0, false}, {1, 1, true},  {2, 2, true},
               {3, 1, true},  {4, 4, false}, {7, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    // A fresh machine for each case, or the record from code 3 would still be there when code 4 is
    // checked.
    Open(simtest::MachineDescription().SetupEngineExitCode(c.engine));
    MakePackage();
    EXPECT_EQ(Run("/silent"), c.result);
    EXPECT_EQ(InventoryValue("0", u"ComponentFileName") != "(none)", c.recorded);
    // The registry record and the saved definition go together: both exist or neither does.
    EXPECT_EQ(fs::exists(Host("ruvizavuv/cpxml/cp001.xml")), c.recorded);
    // A code outside the known ones is named in the log in hexadecimal.
    if (c.engine == 7) {
      EXPECT_NE(SharedLog().find("Completion Code (0x7) -> The Kitpak Encountered an unknown "
                                 "error code of (0x7)."),
                std::string::npos);
    }
  }
}

// All three runs share one machine, so the engine runs and shutdown requests counted here are
// totals.
TEST_F(StubRunTest, ExitCodeInversionDryRunAndRebootRequest) {
  Open(simtest::MachineDescription().SetupEngineExitCode(2));
  MakePackage();
  // The engine ends with 2, which is a success and is inverted to 0.
  EXPECT_EQ(Run("/s /dosretcode"), 0);
  EXPECT_EQ(Run("/s /dryrun"), 1);
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);  // the dry run started none
  // /reboot_message comes last without a value and is ignored, so the default message below is
  // used. The exit code stays the engine's 2.
  EXPECT_EQ(Run("/s /reboot /t 30 /reboot_message"), 2);
  auto shutdowns = sim::ReadShutdownRequests();
  // One request after three runs: the engine's code 2 alone does not restart the machine, /reboot
  // does.
  ASSERT_EQ(shutdowns.size(), 1u);
  EXPECT_EQ(shutdowns[0].kind, "InitiateSystemShutdownExW");
  EXPECT_EQ(shutdowns[0].timeout, 30u);
  EXPECT_EQ(shutdowns[0].message, "Kvte Setup is initiating a reboot of your system.");
  // Masking tests the one bit and allows other flags to be set beside it.
  EXPECT_EQ(shutdowns[0].flags & EWX_REBOOT, static_cast<DWORD>(EWX_REBOOT));
}

// Each machine has one defect that stops the run before the engine starts. The exit code is 0 in
// each case, so the log line is what tells the causes apart.
TEST_F(StubRunTest, ChecksThatHaltTheInstall) {
  struct Case {
    const char* what;
    simtest::MachineDescription description;
    const char* line;
  } cases[] = {
      {"wmi stopped", simtest::MachineDescription().WmiService("stopped"),
       "No WMI Service Available...Installation Software requires WMI Service "
       "Availability...FAILURE CODE (0) ..."},
      {"vmware", simtest::MachineDescription().VirtualMachine("vmware"),
       "Virtualized Environment Issue...Not a supported feature...Installation Halted...FAILURE "
       "CODE (0)..."},
      {"no space", simtest::MachineDescription().DriveFreeSpace('C', "10K"),
       "Installation Halted...ERROR CODE (0)..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.description);
    MakePackage();
    EXPECT_EQ(Run("/s"), 0);
    EXPECT_NE(SharedLog().find(c.line), std::string::npos);
    EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
    // With /s the reason goes to the log alone, so an unattended run does not hang on a dialog.
    EXPECT_TRUE(sim::ReadMessageBoxes().empty());  // silent
  }
}

// /noprompt drops the questions but not this warning; /s in the test above drops the warning too.
TEST_F(StubRunTest, NotEnoughSpaceShowsTheCountsWithoutPrompting) {
  Open(simtest::MachineDescription().DriveFreeSpace('C', "10K"));
  MakePackage();
  EXPECT_EQ(Run("/noprompt"), 0);
  auto boxes = sim::ReadMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Kvte Package Setup");
  EXPECT_NE(boxes[0].text.find("Not enough disk space is available to extract the package:\n\n"),
            std::string::npos);
  // The 10K of the machine are shown as bytes: 10 * 1024 = 10240.
  EXPECT_NE(boxes[0].text.find("\n\n10240 bytes available\n\n"), std::string::npos);
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
}

// Installs into a folder that already has files. What the package brought must go, and what the
// user had must stay, even in a subfolder that both use.
TEST_F(StubRunTest, InstallPathKeepsWhatTheUserHadThere) {
  Open();
  MakePackage();
  stubtest::StoreFile(Host("target/mine.txt"), "user file");
  // Lies in the same drivers folder as the package's nic.inf, so removing that folder as a whole
  // would lose it.
  stubtest::StoreFile(Host("target/drivers/notes.txt"), "user notes");
  EXPECT_EQ(Run("/s /instpath:C:\\target"), 1);
  ASSERT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
  EXPECT_EQ(sim::ReadSetupEngineRuns()[0].current_folder, "C:\\target");
  EXPECT_EQ(stubtest::LoadFile(Host("target/mine.txt")), "user file");
  EXPECT_EQ(stubtest::LoadFile(Host("target/drivers/notes.txt")), "user notes");
  EXPECT_FALSE(fs::exists(Host("target/zpksetup.exe")));
  EXPECT_FALSE(fs::exists(Host("target/drivers/nic.inf")));
  EXPECT_FALSE(fs::exists(Host("target/settings.cfg")));
  // A folder the stub made goes with its contents.
  EXPECT_EQ(Run("/s /instpath:C:\\fresh\\place"), 1);
  EXPECT_FALSE(fs::exists(Host("fresh/place")));
}

TEST_F(StubRunTest, ExtractHelpAndBadOptions) {
  Open();
  MakePackage();
  fs::create_directories(Host("out"));  // extraction needs an existing folder
  // Extraction reports success as 1 even with /dosretcode, so the inversion does not apply to it.
  EXPECT_EQ(Run("/extract:C:\\out /dosretcode"), 1);
  EXPECT_EQ(stubtest::LoadFile(Host("out/drivers/nic.inf")), "[Version]\r\n");
  // The configuration file is written decrypted.
  std::string plain = stubtest::LoadFile(stubtest::TestData() / "des" / "long.txt");
  EXPECT_EQ(stubtest::LoadFile(Host("out/settings.cfg")).substr(0, plain.size()), plain);
  // The target does not exist, and the result is 0 for failure.
  EXPECT_EQ(Run("/extract:C:\\missing\\folder"), 0);
  EXPECT_EQ(Run("/?"), 1);
  // 300 characters are over the parser's limit of 260, so the value is a usage error and /s
  // installs nothing.
  EXPECT_EQ(Run("/instpath:C:\\" + std::string(300, 'x') + " /s"), 0);  // refused, not cut
  // One check for all the runs above: none of them may have started the engine.
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
  // A licence keeps /extract from extracting.
  MakePackage({{"license.txt", "Terms\n"}},
              std::string(kRunData).replace(std::string(kRunData).find("</cp_pkg_data>"), 0,
                                            "<license><filename lang='en'>license.txt</filename>"
                                            "</license>"));
  fs::create_directories(Host("out2"));
  // The result 3 differs from both success and failure, and the target folder stays without the
  // package's files.
  EXPECT_EQ(Run("/extract:C:\\out2"), 3);
  EXPECT_FALSE(fs::exists(Host("out2/zpksetup.exe")));
}

TEST_F(StubRunTest, ProgramWithoutPackage) {
  Open();
  // The bare stub without an archive behind it.
  stubtest::StoreFile(Host("pkg/cp001.exe"), stubtest::LoadFile(ZPKSTUB_PROGRAM));
  EXPECT_EQ(Run("/s"), 0);
  auto boxes = sim::ReadMessageBoxes();
  // The box appears in spite of /s, unlike the halts caused by the machine's state.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "A package definition file was not found.  The file is not a valid Package.");
  EXPECT_EQ(boxes[0].caption, "Kvte Package Setup");
}

// Whether a TPM stops the install depends on what the package updates. The software key's path
// tells: a firmware path makes an active TPM matter, and a driver path does not. The virtual
// machine cases follow the same pattern, with the package data deciding whether one is allowed.
TEST_F(StubRunTest, TpmStatesAndVirtualMachines) {
  const std::string system_rom =
      "<sw_keys><sw_keys_and><sw_key name='Rom'><sw_key_expectedpath>firmware:system\\rom"
      "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>";
  // The capital letter is deliberate: the case expecting a halt passes only if the prefix is
  // recognised in any case.
  const std::string option_rom =
      "<sw_keys><sw_keys_and><sw_key name='Rom'><sw_key_expectedpath>Firmware:option"
      "</sw_key_expectedpath></sw_key></sw_keys_and></sw_keys>";
  // Inserts the permission in front of the closing tag; length 0 means nothing is replaced.
  const std::string allow_vm = std::string(kRunData).replace(
      std::string(kRunData).find("</cp_pkg_data>"), 0, "<virtualization allow='1'/>");
  struct Case {
    const char* what;
    simtest::MachineDescription description;
    std::string keys, data, arguments;
    int result;
    const char* line;
  } cases[] = {
      {"active TPM 2.0, system ROM", simtest::MachineDescription().Tpm("tpm2.0"), system_rom,
       kRunData, "/s", 0,
       "TPM (Trusted Platform Module) issue...TPM needs to be disabled...Installation "
       "Halted...FAILURE CODE (0)..."},
      {"bypassed", simtest::MachineDescription().Tpm("tpm2.0"), system_rom, kRunData,
       "/s /tpmbypass", 1, "SMBIOS table (224) - (UEFI) TPM 2.0 is installed"},
      {"driver package", simtest::MachineDescription().Tpm("tpm1.2"), kRunKeys, kRunData, "/s", 1,
       "TPM (Trusted Platform Module) is in a CORRECT Setting...Installation will "
       "Continue...Success"},
      {"legacy record", simtest::MachineDescription().Tpm("legacy"), system_rom, kRunData, "/s", 0,
       "SMBIOS table (224) - (Legacy) TPM Status is active..."},
      {"option ROM measured", simtest::MachineDescription().Tpm("tpm1.2", true, true), option_rom,
       kRunData, "/s", 0,
       "TPM (Trusted Platform Module) Check Completed...TPM Enabled...TPM needs to be "
       "disabled...Installation Halted...FAILURE CODE (0)..."},
      {"TCM", simtest::MachineDescription().Tpm("tcm"), system_rom, kRunData, "/s", 1,
       "CAUTION:  A Trusted Cryptography Module (TCM) is detected in this system."},
      {"hyper-v", simtest::MachineDescription().VirtualMachine("hyper-v"), kRunKeys, kRunData, "/s",
       0, "Execution currently not supported in Server Virtualized Guest operating systems."},
      {"xen allowed", simtest::MachineDescription().VirtualMachine("xen"), kRunKeys, allow_vm, "/s",
       1, "Virtualized Environment not detected...Success..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.description);
    MakePackage({}, c.data, c.keys);
    EXPECT_EQ(Run(c.arguments), c.result);
    // The whole log is printed on failure, because the exit code alone does not show which check
    // decided.
    EXPECT_NE(SharedLog().find(c.line), std::string::npos) << SharedLog();
  }
}

// Fills the inventory with an unrelated record, two for this component and another unrelated one,
// to see which survive an install.
TEST_F(StubRunTest, InventoryKeepsOneRecordPerComponent) {
  Open();
  MakePackage();
  const std::u16string base =
      u"Software\\Vornhal-Teskey\\Version Control\\KvtRevisionManagement\\NicDriver\\";
  for (const auto& [record, file] : {std::pair<const char16_t*, const char16_t*>{u"0", u"old.exe"},
                                     {u"1", u"cfgtool.exe"},
                                     {u"2", u"cfgtool.exe"},
                                     {u"3", u"other.exe"}}) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + record).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "old.exe" has 7 characters, so (7 + 1) * 2
    // = 16.
    RegSetValueExW(key, u"ComponentFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(file),
                   static_cast<DWORD>((std::u16string(file).size() + 1) * 2));
    RegCloseKey(key);
  }
  EXPECT_EQ(Run("/s"), 1);
  // Matches after the first are deleted; the first subkey's name is the record.
  EXPECT_EQ(InventoryValue("0", u"ComponentFileName"), "cfgtool.exe");
  EXPECT_EQ(InventoryValue("1", u"ComponentFileName"), "(none)");
  EXPECT_EQ(InventoryValue("2", u"ComponentFileName"), "(none)");
  EXPECT_EQ(InventoryValue("3", u"ComponentFileName"), "other.exe");

  // Without a software key name nothing is written, and the log says so.
  Open();
  MakePackage({}, kRunData, "");
  // The install itself still succeeds; a failed inventory update does not change the exit code.
  EXPECT_EQ(Run("/s"), 1);
  EXPECT_NE(SharedLog().find("Failed to update component data..."), std::string::npos);
  HKEY root;
  // An empty name would drop out of the path and put the record directly under the common key,
  // which is the place checked here.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"Software\\Vornhal-Teskey\\Version Control\\KvtRevisionManagement\\0", 0,
                          KEY_READ, &root),
            ERROR_SUCCESS);
}

// The same agent program is installed under two names. Started by dremagent.exe the stub returns 0
// for a success, started by launcher.exe it returns 1, so the parent's file name decides. The
// agent passes on its child's exit code, which makes the stub's result visible here.
TEST_F(StubRunTest, DeploymentAgentParentInvertsTheExitCode) {
  Open();
  MakePackage();
  std::string agent = sim::InstallFile(DREMAGENT_PROGRAM, "C:\\agent\\dremagent.exe");
  EXPECT_EQ(simtest::RunProgram(agent, "C:\\agent\\dremagent.exe",
                                "C:\\agent\\dremagent.exe C:\\pkg\\cp001.exe /s"),
            0);
  // The engine ran, so the 0 is an inverted success and not a failure before the install.
  EXPECT_EQ(sim::ReadSetupEngineRuns().size(), 1u);
  std::string other = sim::InstallFile(DREMAGENT_PROGRAM, "C:\\agent\\launcher.exe");
  EXPECT_EQ(simtest::RunProgram(other, "C:\\agent\\launcher.exe",
                                "C:\\agent\\launcher.exe C:\\pkg\\cp001.exe /s"),
            1);
}

// Engine codes with the top bit set, as a crashed process leaves them, must count as failures and
// still go through the full clean-up.
TEST_F(StubRunTest, EngineEndingWithAFailureStatusFailsAndIsCleanedUp) {
  // 2147483648 is 0x80000000, one more than a signed 32-bit number can hold, so the map's source
  // must be read as unsigned to match.
  const std::string mapped = std::string(kRunData).replace(
      std::string(kRunData).find("</returncode_map>"), 0, "<map source='2147483648' dest='3'/>");
  // Without a map such a code leaves as 0, not as its own value, and /dosretcode turns that into
  // 1. With a map the mapped 3 is returned.
  struct Case {
    unsigned engine;
    std::string data, arguments, code_line;
    int exit;
  } cases[] = {
      {0xC0000005u, kRunData, "/s", "Completion Code (0xC0000005) -> The Kitpak Encountered an "
       "unknown error code of (0xC0000005).", 0},
      {0xC0000005u, kRunData, "/s /dosretcode", "(0xC0000005)", 1},
      {0x80000000u, kRunData, "/s", "unknown error code of (0x80000000).", 0},
      {0x80000000u, mapped, "/s", "unknown error code of (0x80000000).", 3},  // the map's word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " " + std::to_string(c.engine));
    Open(simtest::MachineDescription().SetupEngineExitCode(c.engine));
    MakePackage({}, c.data);
    EXPECT_EQ(Run(c.arguments), c.exit);
    auto runs = sim::ReadSetupEngineRuns();
    ASSERT_EQ(runs.size(), 1u);
    auto host_folder = sim::MapWindowsPath(sim::Machine::Current(), runs[0].current_folder);
    ASSERT_TRUE(host_folder.has_value());
    EXPECT_FALSE(fs::exists(*host_folder));  // the extraction folder went
    // The run goes on to its last steps after the failed engine instead of stopping at the code.
    EXPECT_TRUE(InOrder(SharedLog(), {c.code_line, "Translating Return Code...Done.",
                                      "Updating component data...", "Restoring current directory"}));
    // Holds for the mapped case too: an exit code of 3 from the map does not make the install a
    // success.
    EXPECT_EQ(InventoryValue("0", u"ComponentFileName"), "(none)");
  }
}

// Three of the user's files have the names of package members. They must make way for the
// package's versions during the install and be back afterwards.
TEST_F(StubRunTest, InstallPathKeepsAsideAndPutsBackWhatExtractionReplaces) {
  Open();
  MakePackage();
  WCHAR temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  auto host_temp = sim::MapWindowsPath(sim::Machine::Current(), winplat::ToUtf8(temp));
  ASSERT_TRUE(host_temp.has_value());
  // The folder must exist before the run, since the stub moves the user's files to a place below
  // it and the test counts its entries.
  fs::create_directories(*host_temp);
  auto entries = [](const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  };
  const auto temp_entries = entries(*host_temp);
  stubtest::StoreFile(Host("target/drivers/nic.inf"), "user inf");
  stubtest::StoreFile(Host("target/settings.cfg"), "user settings");
  // Has the engine's own name. Its text is no program, so a recorded engine run means the
  // package's version was in place.
  stubtest::StoreFile(Host("target/zpksetup.exe"), "user program");
  stubtest::StoreFile(Host("target/mine.txt"), "user file");
  // An empty folder that no member uses, to show that the clean-up does not sweep up empty
  // folders.
  fs::create_directories(Host("target/empty"));
  EXPECT_EQ(Run("/s /instpath:C:\\target"), 1);
  ASSERT_EQ(sim::ReadSetupEngineRuns().size(), 1u);  // the package's engine ran, not the user's
  EXPECT_EQ(stubtest::LoadFile(Host("target/drivers/nic.inf")), "user inf");
  EXPECT_EQ(stubtest::LoadFile(Host("target/settings.cfg")), "user settings");
  EXPECT_EQ(stubtest::LoadFile(Host("target/zpksetup.exe")), "user program");
  EXPECT_EQ(stubtest::LoadFile(Host("target/mine.txt")), "user file");
  EXPECT_TRUE(fs::is_directory(Host("target/empty")));
  // The user had no file of this name, so the member is removed and nothing is put back.
  EXPECT_FALSE(fs::exists(Host("target/cp001.xml")));
  EXPECT_FALSE(fs::exists(Host("target/cp_data.xml")));
  // Compares counts, so other entries already in the temporary folder do not matter.
  EXPECT_EQ(entries(*host_temp), temp_entries);  // nothing left aside

  // A folder of the user's that a member lies in stays, empty or not.
  fs::create_directories(Host("second/drivers"));
  EXPECT_EQ(Run("/s /instpath:C:\\second"), 1);
  EXPECT_TRUE(fs::is_directory(Host("second/drivers")));
  // The member is gone but its folder stays, because it was there before the run.
  EXPECT_TRUE(fs::is_empty(Host("second/drivers")));
}

TEST_F(StubRunTest, InstallPathExtractionFailingEarlyLeavesTheUserFilesAlone) {
  Open();
  // The first member cannot be written (a user's file stands where its folder would be); the
  // user's files named like later members were never touched and stay.
  stubtest::MakeArchive(
      Host("pkg/cp001.exe"),
      {{"blocked/x.txt", "x"},
       {"cp001.xml", stubtest::Definition("cfgtool.exe", "zpksetup.exe", "/inst", kRunKeys)},
       {"cp_data.xml", kRunData},
       {"zpksetup.exe", stubtest::LoadFile(ZPKSETUP_PROGRAM)},
       {"drivers/nic.inf", "[Version]\r\n"}},
      stubtest::LoadFile(ZPKSTUB_PROGRAM));
  // A file with the name of the folder that blocked/x.txt needs.
  stubtest::StoreFile(Host("target/blocked"), "user blocker");
  stubtest::StoreFile(Host("target/cp_data.xml"), "user data");
  stubtest::StoreFile(Host("target/drivers/nic.inf"), "user inf");
  EXPECT_EQ(Run("/s /instpath:C:\\target"), 0);
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
  EXPECT_NE(SharedLog().find("Installation Halted...ERROR CODE (0)..."), std::string::npos);
  EXPECT_EQ(stubtest::LoadFile(Host("target/blocked")), "user blocker");
  // Cleaning up by member name alone would delete this file, although the package never got to
  // write its own version.
  EXPECT_EQ(stubtest::LoadFile(Host("target/cp_data.xml")), "user data");
  EXPECT_EQ(stubtest::LoadFile(Host("target/drivers/nic.inf")), "user inf");
  // The definition comes after the failing member, so it must not have been written.
  EXPECT_FALSE(fs::exists(Host("target/cp001.xml")));
}

// The user's files named like members must be moved aside before anything is written; when that
// cannot be done (no temporary folder, a move failing partway) the run stops and every one of
// them is where and as it was.
TEST_F(StubRunTest, KeepingAsideThatFailsStopsBeforeWritingAndLosesNothing) {
  // The environment is what makes a case fail; the package and the user's files are alike in all
  // of them.
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
  };
  // The number after the @ says which call fails. Three user files share a name with a member, so
  // three moves are needed: failing the second leaves one file to bring back, and failing the
  // third leaves two.
  const Case cases[] = {
      {"TMP and TEMP name a missing folder",
       {{"SIM_WINENV_TMP", "C:\\missing"}, {"SIM_WINENV_TEMP", "C:\\missing"}}},
      {"no temporary path", {{"SIM_FAULTS", "GetTempPathW=5"}}},
      {"the second move fails", {{"SIM_FAULTS", "MoveFileExW=5@2"}}},
      {"the third move fails", {{"SIM_FAULTS", "MoveFileExW=5@3"}}},
  };
  // One machine serves all the cases, so each gets a target folder of its own and reads its own
  // part of the log.
  Open();
  MakePackage({{"license.txt", "package licence"}});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "case" + std::to_string(n++);
    stubtest::StoreFile(Host(target + "/license.txt"), "user licence");
    stubtest::StoreFile(Host(target + "/settings.cfg"), "user settings");
    stubtest::StoreFile(Host(target + "/drivers/nic.inf"), "user inf");
    // Matches no member, so it should not be moved at all.
    stubtest::StoreFile(Host(target + "/mine.txt"), "user file");
    // Taken before the run so that the lines of earlier cases cannot satisfy the check below.
    const size_t log_before = SharedLog().size();
    EXPECT_EQ(Run("/silent /instpath:C:\\" + target, c.environment), 0);
    EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
    const std::string log = SharedLog().substr(log_before);
    EXPECT_TRUE(InOrder(log, {"Now extracting component contents...",
                              "Kvte Package Setup was unable to extract the package properly.",
                              "Installation Halted...ERROR CODE (0)..."}));
    EXPECT_EQ(stubtest::LoadFile(Host(target + "/license.txt")), "user licence");
    EXPECT_EQ(stubtest::LoadFile(Host(target + "/settings.cfg")), "user settings");
    EXPECT_EQ(stubtest::LoadFile(Host(target + "/drivers/nic.inf")), "user inf");
    EXPECT_EQ(stubtest::LoadFile(Host(target + "/mine.txt")), "user file");
    // No member may be written before all the user's files are safely aside.
    EXPECT_FALSE(fs::exists(Host(target + "/cp001.xml")));
    EXPECT_FALSE(fs::exists(Host(target + "/zpksetup.exe")));
  }
}

// A kept file that cannot be put back at the end is not removed with the keep-aside folder.
TEST_F(StubRunTest, KeptFileThatCannotGoBackStaysWhereItWaits) {
  Open();
  MakePackage({{"license.txt", "package licence"}});
  // The three files named like members, which take moves 1 to 3 on the way out. Move 4 is then the
  // first on the way back.
  stubtest::StoreFile(Host("target/license.txt"), "user licence");
  stubtest::StoreFile(Host("target/settings.cfg"), "user settings");
  stubtest::StoreFile(Host("target/drivers/nic.inf"), "user inf");
  // Three moves aside, then the first move back fails.
  EXPECT_EQ(Run("/s /instpath:C:\\target", {{"SIM_FAULTS", "MoveFileExW=5@4"}}), 1);
  // One failed move must not stop the others: the two remaining files are back in place.
  EXPECT_EQ(stubtest::LoadFile(Host("target/drivers/nic.inf")), "user inf");
  EXPECT_EQ(stubtest::LoadFile(Host("target/license.txt")), "user licence");
  std::vector<fs::path> waiting;
  // The keep-aside folder has a generated name, so the file is looked for by its content over the
  // whole drive.
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "fs"))
    if (entry.is_regular_file() && stubtest::LoadFile(entry.path()) == "user settings")
      waiting.push_back(entry.path());
  // Exactly one copy: neither lost nor left in two places.
  ASSERT_EQ(waiting.size(), 1u);
  // The brace shows that the copy lies in the stub's own folder and not in the target.
  EXPECT_NE(waiting[0].parent_path().filename().string().find('{'), std::string::npos);
  // The log has to tell the user that a file was not restored.
  EXPECT_NE(SharedLog().find("Unable to restore ["), std::string::npos);
}

// Covers the one length that the parser still takes but a path buffer does not: 260 characters
// leave no room for the terminator.
TEST_F(StubRunTest, FolderValuesThatDoNotFitArePassedOverNotCut) {
  Open();
  MakePackage();
  // 260 characters in levels a file system takes: the whole path does not fit a path buffer,
  // and its first 259 characters name a sibling folder.
  const std::string a(100, 'a'), b(100, 'b');
  // 3 + 100 + 1 + 100 + 1 + 55 = 260. Cut by one character, the path would end in 54 letters
  // instead of 55.
  const std::string path = "C:\\" + a + "\\" + b + "\\" + std::string(55, 'c');
  ASSERT_EQ(path.size(), 260u);
  EXPECT_EQ(Run("/s /instpath:" + path), 0);
  EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
  // Not even the first level may be made, or a refused path would leave folders behind.
  EXPECT_FALSE(fs::exists(Host(a)));
  EXPECT_NE(SharedLog().find("Unable to create extraction directory for Kitpak [cp001.exe]..."),
            std::string::npos);
  // The folder a cut path would name. It exists, so /extract would succeed there if the value were
  // shortened.
  fs::create_directories(Host(a + "/" + b + "/" + std::string(54, 'c')));
  EXPECT_EQ(Run("/extract:" + path), 0);
  // Still empty, so nothing was extracted to the wrong place.
  EXPECT_TRUE(fs::is_empty(Host(a + "/" + b + "/" + std::string(54, 'c'))));
}

// The exit code is the failure 0, or 1 when /dosretcode inverts it, and does not depend on whether
// the usage is shown.
TEST_F(StubRunTest, OptionValueTooLongFailsAndShowsTheUsageOnlyWhenDialogsMayAppear) {
  Open();
  MakePackage();
  const std::string too_long = "/instpath:C:\\" + std::string(300, 'x');
  // /s, /silent and /noprompt each keep the usage away; the last case has none of them and shows
  // it. The options after the bad value must therefore still be read.
  struct Case {
    std::string arguments;
    int exit;
    bool usage;
  } cases[] = {{too_long + " /s", 0, false},
               {too_long + " /silent /dosretcode", 1, false},
               {too_long + " /noprompt", 0, false},
               {"/config_file C:\\" + std::string(300, 'y') + " /s", 0, false},
               {too_long, 0, true}};
  for (const Case& c : cases) {
    // The last 20 characters tell the cases apart without printing the long value. Each argument
    // string has over 300 characters, so the subtraction cannot go below zero.
    SCOPED_TRACE(c.arguments.substr(c.arguments.size() - 20));
    Open();
    MakePackage();
    EXPECT_EQ(Run(c.arguments), c.exit);
    EXPECT_TRUE(sim::ReadSetupEngineRuns().empty());
    // Holds even when the usage is shown, because that is a dialog found in the UI log and not a
    // message box.
    EXPECT_TRUE(sim::ReadMessageBoxes().empty());
    EXPECT_EQ(sim::ReadUiLog().find("dialog 108") != std::string::npos, c.usage);
  }
}

}  // namespace
