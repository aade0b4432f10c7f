// The thermal service installation: the driver file and the service program copied with version
// checking, the program's own registration, the service start and what each outcome logs; a
// program in use moved aside and deleted at the next restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <windows.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmplog.h"
#include "component_logger.h"
#include "plugin_fixture.h"
#include "sim/machine/faults.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/programs.h"
#include "sim/machine/restart.h"
#include "sim/machine/services.h"
#include "sim/testing/pci_machine.h"
#include "thermal_service.h"

namespace {

using namespace plugintest;

const char kSystem[] = "C:\\Windows\\System32";
const char kProgram[] = "C:\\Windows\\System32\\nictherm.exe";
const char kDriver[] = "C:\\Windows\\System32\\drivers\\zrtw64e.sys";

// A log that keeps each line with its destination (0 shared, 1 verbose).
class RecordingLog : public CCmpLog {
 public:
  RecordingLog() : CCmpLog(u"thermal.log", nullptr) {}
  void Write(int destination, int, const char*, int, const WCHAR* format, ...) override {
    WCHAR text[2048];
    va_list arguments;
    va_start(arguments, format);
    _vsnwprintf_s(text, 2048, _TRUNCATE, format, arguments);
    va_end(arguments);
    lines.emplace_back(destination, winplat::ToUtf8(text));
  }
  std::vector<std::string> At(int destination) const {
    std::vector<std::string> texts;
    for (const auto& [d, text] : lines)
      if (d == destination) texts.push_back(text);
    return texts;
  }
  std::vector<std::string> Shared() const { return At(0); }
  std::vector<std::string> Verbose() const { return At(1); }
  bool HasVerbose(const std::string& text) const {
    for (const auto& line : At(1))
      if (line == "[OrvikInstaller] " + text) return true;
    return false;
  }

  std::vector<std::pair<int, std::string>> lines;
};

// What the logs say of the four steps when everything works.
const std::vector<std::string> kInstalledAndStarted = {
    "Orvik diagnostic driver installed successfully.\r\n",
    "Orvik OCD Agent file installed successfully.\r\n",
    "Orvik OCD Agent /install processed with return code : 0\r\n",
    "Orvik OCD Agent service started.\r\n"};

std::vector<std::string> Prefixed(std::vector<std::string> lines) {
  for (auto& line : lines) line = "[OrvikInstaller] " + line;
  return lines;
}

// The files of a folder whose names begin with the prefix (ignoring case).
std::vector<std::string> FilesStartingWith(const std::string& windows_folder,
                                           const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostPath(windows_folder))) {
    std::string name = entry.path().filename().string();
    if (name.size() >= prefix.size() &&
        winplat::ToLowerAscii(name.substr(0, prefix.size())) == winplat::ToLowerAscii(prefix))
      names.push_back(name);
  }
  return names;
}

// Whether two files of the machine hold the same bytes (read whole: programs are megabytes).
bool SameContent(const std::string& a, const std::string& b) {
  auto read = [](const std::string& windows_path) {
    std::ifstream in(HostPath(windows_path), std::ios::binary);
    std::string bytes(static_cast<size_t>(fs::file_size(HostPath(windows_path))), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  return read(a) == read(b);
}

// A machine whose services run as their own processes, on machine time `speed` times real time.
// The start wait of 60 machine seconds is 600 status queries whatever the speed; a program has 6 s
// of real time to reach its dispatcher, enough for one built with the sanitizers on a busy
// machine.
simtest::MachineDescription ProcessMachine(int speed) {
  simtest::MachineDescription d;
  d.Set({{"clock", "mode", "scaled"}, {"clock", "speed", std::to_string(speed)}});
  d.Set({{"services", "start timeout", std::to_string(6000 * speed)}});
  return d;
}

class ThermalServiceTest : public PackageTest {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = ProcessMachine(1000);
    d.Set({{"file C:\\pkg\\zrtw64e.sys", "version", "1.3.1.0"}});
    Start(d);
  }
  void Start(const simtest::MachineDescription& d) {
    OpenMachine(d);
    // The host program is the setup engine in the package folder.
    ::setenv("SIM_IMAGE_PATH", "C:\\pkg\\zpksetup.exe", 1);
    GetComponentLogger()->Attach(&log_, u"[OrvikInstaller]");
  }
  void TearDown() override {
    StopServiceIfRunning();
    GetComponentLogger()->Attach(nullptr, u"");
    ::unsetenv("SIM_IMAGE_PATH");
    ::unsetenv("THERMAL_AGENT_MODE");
    ::unsetenv("THERMAL_AGENT_EXIT");
    sim::ClearFaults();
  }
  // The scripted service program as the package's nictherm.exe.
  void PackageAgent(const char* mode, const char* exit_code = "0") {
    sim::InstallFile(THERMAL_AGENT_PROGRAM, "C:\\pkg\\nictherm.exe");
    ::setenv("THERMAL_AGENT_MODE", mode, 1);
    ::setenv("THERMAL_AGENT_EXIT", exit_code, 1);
  }
  // The shared log of an installation whose files went in, and the service line in the verbose
  // log as well.
  void ExpectOutcome(const std::string& exit_line, const std::string& service_line) {
    EXPECT_EQ(log_.Shared(),
              (std::vector<std::string>{kInstalledAndStarted[0], kInstalledAndStarted[1], exit_line,
                                        service_line}));
    EXPECT_TRUE(log_.HasVerbose(service_line));
  }
  // Runs the installation; the answer, with the reboot answer in `reboot_`.
  int Install() {
    reboot_ = -1;
    return ThermalServiceInstall(&reboot_);
  }

  RecordingLog log_;
  int reboot_ = -1;
};

TEST_F(ThermalServiceTest, CopiesRegistersByFullPathAndStarts) {
  PackageAgent("run");
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(), kInstalledAndStarted);
  std::vector<std::string> verbose = Prefixed(kInstalledAndStarted);
  verbose.insert(
      verbose.begin() + 2,
      "[OrvikInstaller] Executing: \"C:\\Windows\\System32\\nictherm.exe\" /install\r\n");
  EXPECT_EQ(log_.Verbose(), verbose);

  EXPECT_EQ(sim::ReadFileVersion(kDriver), (sim::FileVersion{1, 3, 1, 0}));
  EXPECT_TRUE(SameContent(kProgram, "C:\\pkg\\nictherm.exe"));
  // The installed program ran, named by its full path and quoted, in the package folder.
  EXPECT_EQ(ReadFile("C:\\agent-install.txt"),
            "\"C:\\Windows\\System32\\nictherm.exe\" /install\nC:\\Windows\\System32\\nictherm.exe"
            "\nC:\\pkg\n");
  EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  // Nothing temporary is left beside the installed files.
  EXPECT_TRUE(FilesStartingWith(kSystem, "VER").empty());
  EXPECT_TRUE(FilesStartingWith(kSystem, "TMP").empty());
  EXPECT_TRUE(FilesStartingWith("C:\\Windows\\System32\\drivers", "VER").empty());
}

// The registration's exit code and the start's outcome: the program file was installed whatever
// they were, so the answer is 1.
TEST_F(ThermalServiceTest, ExitCodeLoggedAndServiceNotFound) {
  PackageAgent("noregister", "42");
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  ExpectOutcome("Orvik OCD Agent /install processed with return code : 2a\r\n",
                "Orvik OCD Agent service not found.\r\n");
  EXPECT_EQ(ServiceState(), 0u);
}

// How the start ends: the program was installed, so the answer is 1 whatever the outcome; only a
// service that stops at once asks for a reboot.
struct StartCase {
  const char* mode;  // what the scripted service program does
  int reboot;
  const char* line;
  DWORD state;
};

class ThermalServiceStart : public ThermalServiceTest,
                            public ::testing::WithParamInterface<StartCase> {};

TEST_P(ThermalServiceStart, OutcomeLineRebootAndState) {
  const StartCase& c = GetParam();
  PackageAgent(c.mode);
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, c.reboot);
  ExpectOutcome(kInstalledAndStarted[2], c.line);
  EXPECT_EQ(ServiceState(), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ThermalServiceStart,
    ::testing::Values(
        StartCase{"disabled", 0, "Orvik OCD Agent service unable to start.\r\n", SERVICE_STOPPED},
        StartCase{"pending", 0, "Orvik OCD Agent service started.\r\n", SERVICE_START_PENDING},
        StartCase{"stop", 1, "Orvik OCD Agent service did not start.  A reboot is required.\r\n",
                  SERVICE_STOPPED}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.mode); });

TEST_F(ThermalServiceTest, AMissingDriverFileIsLoggedAndIgnored) {
  fs::remove_all(HostPath("C:\\pkg\\zrtw64e.sys"));
  PackageAgent("run");
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  std::vector<std::string> shared = kInstalledAndStarted;
  shared[0] = "Orvik diagnostic driver did not install successfully.\r\n";
  EXPECT_EQ(log_.Shared(), shared);
  EXPECT_EQ(log_.Verbose().front(),
            "[OrvikInstaller] InstallDriverFile failed for zrtw64e.sys\r\n");
  EXPECT_FALSE(Exists(kDriver));
}

TEST_F(ThermalServiceTest, AMissingProgramEndsTheInstallation) {
  EXPECT_EQ(Install(), 0);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(),
            (std::vector<std::string>{"Orvik diagnostic driver installed successfully.\r\n",
                                      "Orvik OCD Agent did not install successfully.\r\n"}));
  EXPECT_TRUE(log_.HasVerbose("InstallDriverFile failed for nictherm.exe\r\n"));
  EXPECT_FALSE(Exists(kProgram));
  EXPECT_EQ(ServiceState(), 0u);
}

TEST_F(ThermalServiceTest, AProgramThatCannotBeStartedGives15) {
  WriteFile("C:\\pkg\\nictherm.exe", "not a program");
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(),
            (std::vector<std::string>{"Orvik diagnostic driver installed successfully.\r\n",
                                      "Orvik OCD Agent file installed successfully.\r\n",
                                      "Orvik OCD Agent /install processed with return code : f\r\n",
                                      "Orvik OCD Agent service not found.\r\n"}));
  EXPECT_EQ(RunAndWait(u"C:\\nowhere\\nictherm.exe", u"\"C:\\nowhere\\nictherm.exe\" /install"),
            15u);
  sim::FailCall("CreateProcessW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(RunAndWait(u"C:\\Windows\\System32\\nictherm.exe",
                       u"\"C:\\Windows\\System32\\nictherm.exe\" /install"),
            15u);
}

TEST_F(ThermalServiceTest, AProgramInUseIsMovedAsideAndDeletedAtTheRestart) {
  PackageAgent("run");
  ASSERT_EQ(Install(), 1);
  ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  struct stat running;
  ASSERT_EQ(::stat(HostPath(kProgram).c_str(), &running), 0);

  // The running image cannot be replaced: it is renamed aside, the new file takes its name, and
  // the old one, still held by the service, goes at the next restart.
  log_.lines.clear();
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(), kInstalledAndStarted);
  std::vector<std::string> moved = FilesStartingWith(kSystem, "TMP");
  ASSERT_EQ(moved.size(), 1u);
  const std::string aside = std::string(kSystem) + "\\" + moved[0];
  struct stat old_file, new_file;
  ASSERT_EQ(::stat(HostPath(aside).c_str(), &old_file), 0);
  ASSERT_EQ(::stat(HostPath(kProgram).c_str(), &new_file), 0);
  EXPECT_EQ(old_file.st_ino, running.st_ino);
  EXPECT_NE(new_file.st_ino, running.st_ino);
  EXPECT_TRUE(SameContent(kProgram, "C:\\pkg\\nictherm.exe"));
  EXPECT_TRUE(FilesStartingWith(kSystem, "VER").empty());
  EXPECT_TRUE(log_.HasVerbose(aside + " is in use and will be deleted at the next restart.\r\n"));
  std::vector<sim::PendingFileOperation> pending =
      sim::PendingFileOperations(sim::Machine::Current());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(winplat::EqualsNoCase(winplat::ToUtf16(pending[0].from), winplat::ToUtf16(aside)));
  EXPECT_EQ(pending[0].to, "");

  sim::RestartMachine(sim::Machine::Current());
  EXPECT_TRUE(FilesStartingWith(kSystem, "TMP").empty());
  EXPECT_TRUE(Exists(kProgram));
}

// InstallDriverFile on its own: a forced installation, and the old file put back when the second
// installation fails.
class ThermalFilesTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    GetComponentLogger()->Attach(&log_, u"[OrvikInstaller]");
  }
  void TearDown() override {
    GetComponentLogger()->Attach(nullptr, u"");
    sim::ClearFaults();
  }
  RecordingLog log_;
};

TEST_F(ThermalFilesTest, AnOlderFileIsForcedIn) {
  sim::VersionDescription older, newer;
  older.file_version = {1, 3, 1, 0};
  newer.file_version = {2, 0, 0, 0};
  sim::CreateVersionedFile("C:\\pkg\\zrtw64e.sys", older);
  sim::CreateVersionedFile("C:\\out\\zrtw64e.sys", newer);
  EXPECT_EQ(InstallDriverFile(u"zrtw64e.sys", u"zrtw64e.sys", u"C:\\pkg", u"C:\\out"), 1);
  EXPECT_EQ(sim::ReadFileVersion("C:\\out\\zrtw64e.sys"), older.file_version);
  EXPECT_EQ(FilesStartingWith("C:\\out", ""), std::vector<std::string>{"zrtw64e.sys"});
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ThermalFilesTest, AFailedSecondInstallationPutsTheOldFileBack) {
  WriteFile("C:\\out\\a.sys", "old");
  // No source: both installations fail, and the target moved aside comes back.
  EXPECT_EQ(InstallDriverFile(u"a.sys", u"a.sys", u"C:\\pkg", u"C:\\out"), 0);
  EXPECT_EQ(ReadFile("C:\\out\\a.sys"), "old");
  EXPECT_EQ(FilesStartingWith("C:\\out", ""), std::vector<std::string>{"a.sys"});
  EXPECT_EQ(log_.Verbose(),
            std::vector<std::string>{"[OrvikInstaller] InstallDriverFile failed for a.sys\r\n"});

  // No unique name for the move aside: nothing moves.
  WriteFile("C:\\pkg\\a.sys", "new");
  sim::FailCall("VerInstallFileW", ERROR_ACCESS_DENIED);
  sim::FailCall("GetTempFileNameW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(InstallDriverFile(u"a.sys", u"a.sys", u"C:\\pkg", u"C:\\out"), 0);
  EXPECT_EQ(ReadFile("C:\\out\\a.sys"), "old");
  sim::ClearFaults();
  EXPECT_EQ(InstallDriverFile(u"a.sys", u"a.sys", u"C:\\pkg", u"C:\\out"), 1);
  EXPECT_EQ(ReadFile("C:\\out\\a.sys"), "new");
  EXPECT_EQ(FilesStartingWith("C:\\out", ""), std::vector<std::string>{"a.sys"});
}

// The real service program: it registers itself with "/install", runs, and keeps its own image
// and the library's driver image in use.
class ThermalServiceProgramTest : public ThermalServiceTest {
 protected:
  void SetUp() override {
    // The service's own cycles run on this clock too: a pace its own tests use.
    simtest::MachineDescription d = ProcessMachine(100);
    d.Section("hwq driver").Set("files", "zrtw64e.sys").Set("folder", "C:\\pkg");
    d.MemorySize("8M");
    simtest::pci::Root(d);
    d.Pci("0000:04:00.0").Vendor(0x8086).Device(0x1521).Class(0x020000).Subsystem(0x8086, 0x2003);
    d.Miniport("0000:04:00.0")
        .DeviceName("ORVKG0400")
        .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000040000}");
    d.Section("option card gigabit").Set("bus", 4).Set("device", 0);
    d.Set({{"option_cards", "sensor_interval", "10"}});
    Start(d);
    sim::InstallFile(NICTHERM_PROGRAM, "C:\\pkg\\nictherm.exe");
  }
};

TEST_F(ThermalServiceProgramTest, InstallsRunsAndReplacesItselfWhileRunning) {
  ASSERT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(), kInstalledAndStarted);
  ASSERT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  // The service loads the library's driver once it runs.
  for (int i = 0; i < 2500 && ServiceState(u"HWQ") != SERVICE_RUNNING; ++i) Sleep(100);
  ASSERT_EQ(ServiceState(u"HWQ"), static_cast<DWORD>(SERVICE_RUNNING));

  // Both images are in use now; both are moved aside and replaced, and go at the restart.
  log_.lines.clear();
  EXPECT_EQ(Install(), 1);
  EXPECT_EQ(reboot_, 0);
  EXPECT_EQ(log_.Shared(), kInstalledAndStarted);
  EXPECT_EQ(FilesStartingWith(kSystem, "TMP").size(), 1u);
  EXPECT_EQ(FilesStartingWith("C:\\Windows\\System32\\drivers", "TMP").size(), 1u);
  EXPECT_EQ(sim::PendingFileOperations(sim::Machine::Current()).size(), 2u);
  EXPECT_TRUE(FilesStartingWith(kSystem, "VER").empty());
  EXPECT_TRUE(FilesStartingWith("C:\\Windows\\System32\\drivers", "VER").empty());

  sim::RestartMachine(sim::Machine::Current());
  EXPECT_TRUE(FilesStartingWith(kSystem, "TMP").empty());
  EXPECT_TRUE(FilesStartingWith("C:\\Windows\\System32\\drivers", "TMP").empty());
  EXPECT_EQ(sim::ReadFileVersion(kDriver), (sim::FileVersion{1, 3, 1, 0}));
  EXPECT_TRUE(SameContent(kProgram, "C:\\pkg\\nictherm.exe"));
}

}  // namespace
