// The NIC driver package end to end: "cp002.exe /silent" on a copy of the default server extracts
// the package, starts the setup engine with the component plug-in, which stages the driver
// packages, disables the gigabit adapters, updates their driver, enables them again, and installs
// and starts the thermal service; the stub returns the engine's code after its return-code map.
// One install per suite; each test reads one side of its result.
#include <gtest/gtest.h>
#include <signal.h>

#include <windows.h>
#include <winsvc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/pnp.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace {

namespace fs = std::filesystem;

// The default server's gigabit four-port card (sim/machines/default/machine.d/miniports.ini),
// which the package supports, and its other adapters, which it leaves alone.
const char* const kGigabitAdapters[] = {
    "PCI\\VEN_8086&DEV_1521&SUBSYS_00A18086&REV_01\\4&1F2E3D4C&0&0040",
    "PCI\\VEN_8086&DEV_1521&SUBSYS_00A18086&REV_01\\4&1F2E3D4C&0&0041",
    "PCI\\VEN_8086&DEV_1521&SUBSYS_00A18086&REV_01\\4&1F2E3D4C&0&0042",
    "PCI\\VEN_8086&DEV_1521&SUBSYS_00A18086&REV_01\\4&1F2E3D4C&0&0043",
};
struct OtherAdapter {
  const char* instance;
  const char* driver_version;
};
const OtherAdapter kOtherAdapters[] = {
    {"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01\\4&2A6B1C3D&0&0030", "3.14.206.0"},
    {"PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01\\4&2A6B1C3D&0&0031", "3.14.206.0"},
    {"PCI\\VEN_1678&DEV_4000&SUBSYS_00C38086&REV_02\\4&3C4D5E6F&0&0050", "9.13.41.3"},
};

constexpr DWORD kStarted = 0x00000008;     // DN_STARTED
constexpr DWORD kHasProblem = 0x00000400;  // DN_HAS_PROBLEM

// Whole files, programs among them: read at once.
std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string content(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  return content;
}

std::string Host(const std::string& windows_path) {
  return sim::MapWindowsPath(sim::Machine::Current(), windows_path).value();
}

std::string ReadWindowsFile(const std::string& windows_path) {
  return ReadHostFile(Host(windows_path));
}

std::string VersionText(const std::optional<sim::FileVersion>& v) {
  if (!v) return "none";
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
         std::to_string(v->build) + "." + std::to_string(v->revision);
}

std::string Registry(const std::string& key, const std::string& name) {
  return sim::Machine::Current().Get<sim::RegistryStore>().GetString(key, name).value_or("");
}

std::string InstanceKey(const std::string& instance) {
  std::string key = sim::kPnpEnumKey;
  key += "\\";
  key += instance;
  return key;
}

std::string DriverKey(const std::string& instance) {
  std::string key = sim::kPnpClassKey;
  key += "\\";
  key += Registry(InstanceKey(instance), "Driver");
  return key;
}

class NicPackageInstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The default server, but with the control manager waiting up to 600 machine seconds (30 s
    // real at its clock) for the started service to reach its dispatcher: a sanitizer build of the
    // service on a busy host can take longer than the usual 30 machine seconds to get there.
    machine_ = std::make_unique<simtest::MachineFolder>();
    const std::string dir = machine_->CreateFromDefault("nic-package");
    std::ofstream(dir + "/machine.ini", std::ios::app) << "\n[services]\nstart timeout = 600000\n";
    machine_->Open();
    sim::InstallFile(NIC_PACKAGE, "C:\\packages\\cp002.exe");
    exit_code_ = simtest::RunProgram(Host("C:\\packages\\cp002.exe"), "C:\\packages\\cp002.exe",
                                     "C:\\packages\\cp002.exe /silent");
    shared_log_ = ReadWindowsFile("C:\\ruvizavuv\\log\\zpksetup.log");
    verbose_log_ = ReadWindowsFile("C:\\ruvizavuv\\log\\cp002.exe.log");
  }

  // The service that the package started runs on in a process of its own: stop it, and end that
  // process should it not stop.
  static void TearDownTestSuite() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service =
        manager ? OpenServiceW(manager, u"nictherm", SERVICE_STOP | SERVICE_QUERY_STATUS) : nullptr;
    if (service != nullptr) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      SERVICE_STATUS_PROCESS process{};
      DWORD needed = 0;
      for (int i = 0; i < 1200; ++i) {
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                  reinterpret_cast<BYTE*>(&process), sizeof process, &needed) ||
            process.dwCurrentState == SERVICE_STOPPED)
          break;
        Sleep(50);
      }
      if (process.dwCurrentState != SERVICE_STOPPED && process.dwProcessId != 0)
        ::kill(static_cast<pid_t>(process.dwProcessId), SIGKILL);
      CloseServiceHandle(service);
    }
    if (manager != nullptr) CloseServiceHandle(manager);
    machine_.reset();
  }

  static ::testing::AssertionResult Holds(const std::string& log, const std::string& text) {
    if (log.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing: " << text;
  }

  // The logs once, for a test that failed on them.
  void TearDown() override {
    if (HasFailure())
      std::printf("--- zpksetup.log\n%s\n--- cp002.exe.log\n%s\n", shared_log_.c_str(),
                  verbose_log_.c_str());
  }

  static std::unique_ptr<simtest::MachineFolder> machine_;
  static int exit_code_;
  static std::string shared_log_, verbose_log_;
};

std::unique_ptr<simtest::MachineFolder> NicPackageInstallTest::machine_;
int NicPackageInstallTest::exit_code_ = -1;
std::string NicPackageInstallTest::shared_log_;
std::string NicPackageInstallTest::verbose_log_;

TEST_F(NicPackageInstallTest, StubReturnsTheEnginesCompletionCode) {
  // Done without a reboot: the engine's 1, which the package's map (3 to 1) passes unchanged.
  EXPECT_EQ(exit_code_, 1);
  EXPECT_TRUE(Holds(shared_log_, "Installation Command Line = [\"C:\\Windows\\Temp\\"));
  EXPECT_TRUE(Holds(shared_log_, "\\zpksetup.exe\" OrvikInstaller.dll /verbose_log /silent]"));
  EXPECT_TRUE(Holds(shared_log_, "Process Returned Completion Code of (0x1).\r\n\r\n"));
  EXPECT_TRUE(
      Holds(shared_log_, "Completion Code (0x1) -> The Kitpak installed Successfully\r\n\r\n"));
  // A mapped code of 1 records the component and keeps its definition.
  EXPECT_EQ(ReadWindowsFile("C:\\RUVIZAVUV\\cpxml\\cp002.xml"),
            ReadHostFile(fs::path(NIC_PACKAGE_SOURCE) / "cp002.xml"));
}

TEST_F(NicPackageInstallTest, DriverPackagesAreStaged) {
  for (const char* name :
       {"wqj64x64.inf", "wqj64x64.cat", "wqj64x64.sys", "nictherm.exe", "zrtw64e.sys"})
    EXPECT_TRUE(fs::is_regular_file(Host(std::string("C:\\RUVIZAVUV\\pnpdrvs\\") + name))) << name;
  EXPECT_EQ(ReadWindowsFile("C:\\RUVIZAVUV\\pnpdrvs\\wqj64x64.inf"),
            ReadHostFile(fs::path(NIC_PACKAGE_SOURCE) / "wqj64x64.inf"));
}

TEST_F(NicPackageInstallTest, GigabitAdaptersRunTheNewDriver) {
  sim::Machine& machine = sim::Machine::Current();
  const std::string staged_inf = ReadWindowsFile("C:\\RUVIZAVUV\\pnpdrvs\\wqj64x64.inf");
  for (const char* instance : kGigabitAdapters) {
    SCOPED_TRACE(instance);
    const std::string driver = DriverKey(instance);
    // The staged INF went into the driver store under a published name.
    const std::string published = Registry(driver, "InfPath");
    ASSERT_EQ(published.compare(0, 3, "oem"), 0) << published;
    EXPECT_TRUE(sim::DriverPackageFolder(machine, published).has_value());
    EXPECT_EQ(ReadWindowsFile("C:\\Windows\\INF\\" + published), staged_inf);
    EXPECT_EQ(Registry(driver, "DriverVersion"), "12.15.40.0");
    EXPECT_EQ(Registry(driver, "MatchingDeviceId"), "pci\\ven_8086&dev_1521&subsys_00a18086");
    EXPECT_EQ(Registry(InstanceKey(instance), "Service"), "orvkg");
  }
  EXPECT_EQ(VersionText(sim::ReadFileVersion("C:\\Windows\\System32\\drivers\\wqj64x64.sys")),
            "12.15.40.0");
  // The other adapters keep their drivers.
  for (const OtherAdapter& other : kOtherAdapters)
    EXPECT_EQ(Registry(DriverKey(other.instance), "DriverVersion"), other.driver_version)
        << other.instance;
}

TEST_F(NicPackageInstallTest, AdaptersAreEnabledAgain) {
  sim::Machine& machine = sim::Machine::Current();
  for (const char* instance : kGigabitAdapters) {
    SCOPED_TRACE(instance);
    EXPECT_TRUE(Holds(verbose_log_, std::string("NIC_STATUS_STARTED: ") + instance + "\r\n"));
    EXPECT_TRUE(Holds(verbose_log_,
                      std::string("Device ") + instance + " - Changed state to enabled.\r\n"));
    EXPECT_FALSE(sim::IsDeviceDisabled(machine, instance));
    sim::DeviceNodeState state = sim::GetDeviceNodeState(machine, instance);
    EXPECT_TRUE(state.exists);
    EXPECT_EQ(state.status & (kStarted | kHasProblem), kStarted);
    EXPECT_EQ(state.problem, 0u);
  }
  // Only the supported adapters went through the walk.
  for (const OtherAdapter& other : kOtherAdapters) {
    EXPECT_EQ(verbose_log_.find(other.instance), std::string::npos) << other.instance;
    EXPECT_EQ(sim::GetDeviceNodeState(machine, other.instance).status & kStarted, kStarted);
  }
  EXPECT_TRUE(Holds(verbose_log_, "Store device pre-install enable/disable state.\r\n"));
  EXPECT_TRUE(
      Holds(verbose_log_, "SupportEnabled : 4, SupportDisabled : 0, total disabled: 4\r\n"));
  EXPECT_TRUE(Holds(verbose_log_, "Device state restoration complete.\r\n"));
}

TEST_F(NicPackageInstallTest, ThermalServiceFilesAreInstalled) {
  // The service program is the built one; the library's driver file the package's (version
  // 1.3.2.0), which replaced the server's own (1.3.1.0).
  const std::string program = ReadWindowsFile("C:\\Windows\\System32\\nictherm.exe");
  EXPECT_FALSE(program.empty());
  EXPECT_TRUE(program == ReadWindowsFile("C:\\RUVIZAVUV\\pnpdrvs\\nictherm.exe"));
  EXPECT_EQ(VersionText(sim::ReadFileVersion("C:\\Windows\\System32\\drivers\\zrtw64e.sys")),
            "1.3.2.0");
  // Nothing moved aside is left behind.
  for (const char* folder : {"C:\\Windows\\System32", "C:\\Windows\\System32\\drivers"})
    for (const auto& entry : fs::directory_iterator(Host(folder)))
      EXPECT_NE(entry.path().filename().string().rfind("TMP", 0), 0u) << entry.path();
}

TEST_F(NicPackageInstallTest, ThermalServiceRuns) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service =
      OpenServiceW(manager, u"nictherm", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr) << GetLastError();
  std::vector<BYTE> buffer(8192);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed));
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_NE(winplat::ToUtf8(config->lpBinaryPathName).find("C:\\Windows\\System32\\nictherm.exe"),
            std::string::npos);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(service);

  // The service's library runs its kernel driver from the file the package installed.
  SC_HANDLE driver = OpenServiceW(manager, u"HWQ", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_NE(driver, nullptr) << GetLastError();
  ASSERT_TRUE(QueryServiceConfigW(driver, config, static_cast<DWORD>(buffer.size()), &needed));
  EXPECT_NE(winplat::ToUtf8(config->lpBinaryPathName).find("\\Drivers\\zrtw64e.sys"),
            std::string::npos);
  ASSERT_TRUE(QueryServiceStatus(driver, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(driver);
  CloseServiceHandle(manager);
}

TEST_F(NicPackageInstallTest, SharedLogHoldsTheInstallLines) {
  for (const char* line : {
           "Initiating installation... ",
           "Orvik WQJ installation was successful.\r\n",
           "Orvik diagnostic driver installed successfully.\r\n",
           "Orvik OCD Agent file installed successfully.\r\n",
           "Orvik OCD Agent /install processed with return code : 0\r\n",
           "Orvik OCD Agent service started.\r\n",
       })
    EXPECT_TRUE(Holds(shared_log_, line));
  // Verbose only.
  EXPECT_EQ(shared_log_.find("Install OCD Agent successful."), std::string::npos);
  for (const char* line : {
           "Copying nictherm files.\r\n",
           // The survey before and after the install: the gigabit card and the 10 GbE card.
           "OCD Devices - WQJ : 4, KQX : 2, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 0\r\n",
           "Base component installation begins.\r\n",
           "Type=PNP\r\n",
           "Install OCD Agent successful.\r\n",
       })
    EXPECT_TRUE(Holds(verbose_log_, line));
  // The registration runs the program from the system folder (its path may stand in quotes).
  size_t at = verbose_log_.find("Executing: ");
  ASSERT_NE(at, std::string::npos) << verbose_log_;
  const std::string line = verbose_log_.substr(at, verbose_log_.find("\r\n", at) - at);
  EXPECT_NE(line.find("C:\\Windows\\System32\\nictherm.exe"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 9), " /install") << line;
}

}  // namespace
