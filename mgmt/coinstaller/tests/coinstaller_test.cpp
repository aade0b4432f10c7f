// The channel interface driver's co-installer, loaded from the machine's system folder and called
// by the device installer (and directly) for a device that names it in its driver key.
#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <setupapi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/services.h"
#include "sim/standins/device_installer.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// Drives the built co-installer against a simulated machine and judges it by what it leaves
// behind: the setup text log, the service, the driver file and the registry. Open has to come
// first in a test, as it builds the machine, installs the module, creates the service and finds
// the device. An event then goes in through SetupDiCallClassInstaller, which relies on the entry
// in the driver key, or through Entry and Call, which load the module and call its export
// directly. Tests with several machines unload the module between cases, and TearDown releases
// what the last one left.
const char kHardwareId[] = "PCI\\VEN_8086&DEV_10FB&SUBSYS_00F88086&REV_01";
const char kDriverFile[] = "C:\\Windows\\System32\\drivers\\wnxekon3chif.sys";
// The tests take this key as the mark that the setup step has run: present once the step got past
// its conditions, even with no package to install, and absent after a refusal.
const char kMarkerKey[] = "HKCR\\CLSID\\{4368B3FE-3A29-45A6-B28B-4DDC47BECC48}";

using CoInstallerEntry = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA,
                                   PCOINSTALLER_CONTEXT_DATA);

// The machine: a PCI function with its driver (standing for the channel interface device), the
// driver's kernel service "wnxekon3chif" and its file, and the co-installer in the system folder.
simtest::MachineDescription ChifMachine(const simtest::DescriptionLines& extra) {
  simtest::MachineDescription d;
  simtest::pci::Root(d);
  simtest::pci::SlotRootPort(d);
  // These values have to spell kHardwareId, which shows the subsystem 0x00F8 before its vendor
  // 0x8086 (SUBSYS_00F88086) and the revision 0x01 as REV_01; otherwise FindDevice finds nothing
  // and Open fails.
  simtest::pci::Nic(d).Subsystem(0x8086, 0x00F8).Revision(0x01).Bar(0, "mem64 128K registers");
  d.Miniport("0000:01:00.0").DeviceName("ORVKX0100").Guid("{11111111-2222-3333-4444-555555555555}");
  d.Set(extra);
  return d;
}

// The companion package's INF: its install section writes one value.
const char kOobeInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n\r\n"
    "[wnxoobe.NTamd64]\r\nAddReg=oobe.reg\r\n\r\n"
    "[oobe.reg]\r\nHKLM,\"SOFTWARE\\Kavrel\\Oobe\",\"Done\",0x00010001,1\r\n";

class CoInstallerTest : public ::testing::Test {
 protected:
  // Can be called again in one test for a fresh machine, but it leaves module_ alone, so the
  // caller unloads the module itself. A failed ASSERT in here ends Open, not the calling test.
  void Open(const simtest::DescriptionLines& extra = {}) {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    set_ = INVALID_HANDLE_VALUE;
    folder_.Open("mgmt-coinst", ChifMachine(extra));
    sim::InstallFile(COINSTALLER_MODULE, "C:\\Windows\\System32\\wnxekon3chif.coinstaller.dll");
    WriteFile(kDriverFile, "driver image");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // Created but not started, the service reads as stopped, the state in which the co-installer
    // deletes it; the test of a running one changes that with SetServiceState.
    SC_HANDLE service = CreateServiceW(
        manager, u"wnxekon3chif", u"Channel interface", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\wnxekon3chif.sys", nullptr,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    set_ = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(set_, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(FindDevice(&device_));
    WCHAR id[256] = {};
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set_, &device_, id, 256, nullptr));
    const std::string enum_key = "HKLM\\System\\CurrentControlSet\\Enum\\" + winplat::ToUtf8(id);
    // The Driver value in the device's Enum key holds the class GUID and an instance number, which
    // together lead to the driver key under Control\Class.
    const std::string driver_key = "HKLM\\System\\CurrentControlSet\\Control\\Class\\" +
                                   Reg().GetString(enum_key, "Driver").value_or("?");
    // An entry is the DLL and its export, separated by a comma. Set in the driver key, it applies
    // to this device and not to its whole class.
    Reg().SetMultiString(driver_key, "CoInstallers32",
                         {"wnxekon3chif.coinstaller.dll,CoInstaller"});
  }
  void TearDown() override {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    if (module_ != nullptr) FreeLibrary(module_);
    sim::ClearFaults();
  }

  bool FindDevice(SP_DEVINFO_DATA* data) {
    // SetupAPI refuses the structure unless cbSize holds its size.
    data->cbSize = sizeof *data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set_, i, data); ++i) {
      BYTE buffer[2048] = {};
      // The property is a list of texts, most specific first, each with its own zero. Reading the
      // buffer as one text compares just the first entry, so kHardwareId has to be the full ID
      // with subsystem and revision.
      if (SetupDiGetDeviceRegistryPropertyW(set_, data, SPDRP_HARDWAREID, nullptr, buffer,
                                            sizeof buffer, nullptr) &&
          winplat::ToUtf8(reinterpret_cast<WCHAR*>(buffer)) == kHardwareId)
        return true;
    }
    return false;
  }

  CoInstallerEntry Entry() {
    // The module is loaded once and kept, so the calls of one case reach the same co-installer
    // object and the log routines it has already looked up.
    if (module_ == nullptr)
      module_ = LoadLibraryW(u"C:\\Windows\\System32\\wnxekon3chif.coinstaller.dll");
    EXPECT_NE(module_, nullptr);
    return reinterpret_cast<CoInstallerEntry>(GetProcAddress(module_, "CoInstaller"));
  }
  DWORD Call(DI_FUNCTION function, bool post, DWORD install_result = 0) {
    // The install result matters to the removal's post pass, which hands it back at once unless it
    // is NO_ERROR.
    COINSTALLER_CONTEXT_DATA context{post ? TRUE : FALSE, install_result, nullptr};
    return Entry()(function, set_, &device_, &context);
  }

  sim::RegistryStore& Reg() { return sim::Machine::Current().Get<sim::RegistryStore>(); }
  std::string Host(const std::string& windows) {
    return sim::MapWindowsPath(sim::Machine::Current(), windows).value();
  }
  void WriteFile(const std::string& windows, const std::string& text) {
    fs::create_directories(fs::path(Host(windows)).parent_path());
    std::ofstream(Host(windows), std::ios::binary) << text;
  }
  bool Exists(const std::string& windows) { return fs::exists(Host(windows)); }
  // Both setup text logs, application log first.
  std::string Log() {
    std::string text;
    for (const char* name :
         {"C:\\Windows\\INF\\setupapi.app.log", "C:\\Windows\\INF\\setupapi.dev.log"}) {
      // A log that was not written cannot be opened and adds an empty text, so a test can compare
      // the whole result with "".
      std::ifstream in(Host(name), std::ios::binary);
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }
  bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }
  bool ServiceExists() {
    return sim::Machine::Current().Get<sim::ServiceManager>().Find("wnxekon3chif") == 0;
  }
  // Reports a state in the driver's place, so that the co-installer's status query finds it
  // without any driver running.
  void SetServiceState(uint32_t state) {
    sim::ServiceStatus status;
    status.type = 1;  // kernel driver
    status.state = state;
    sim::Machine::Current().Get<sim::ServiceManager>().ReportStatus("wnxekon3chif", status);
  }
  // Publishes the companion package in the driver store; answers its published name.
  std::string PublishOobePackage() {
    // If publishing fails, the test is marked as failed with the reason and the answer is an empty
    // name.
    WriteFile("C:\\pkg\\wnxoobe.inf", kOobeInf);
    std::string error;
    auto published = sim::PublishDriverPackage(sim::Machine::Current(),
                                               Host("C:\\pkg\\wnxoobe.inf"), {}, &error);
    EXPECT_TRUE(published.has_value()) << error;
    return published.value_or("");
  }
  // A machine during Windows setup on Windows Server 2008 R2.
  static simtest::DescriptionLines DuringSetup(simtest::DescriptionLines more = {}) {
    // Version 6.1 with SystemSetupInProgress at 1 meets the conditions of the setup step; a
    // caller's further lines are appended, for example to break one of them.
    simtest::DescriptionLines lines = {
        {"os", "major", "6"},
        {"os", "minor", "1"},
        {"os", "build", "7601"},
        {"registry HKLM\\SYSTEM\\Setup", "SystemSetupInProgress", "dword:1"}};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  }

  simtest::MachineFolder folder_;
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
  HMODULE module_ = nullptr;
};

TEST_F(CoInstallerTest, RemovalWhileTheDriverIsLoadedDeletesNothing) {
  // A device that cannot be stopped keeps its driver loaded until the restart.
  Open({{"device installer", "in use", kHardwareId}});
  // One call runs both passes: RemovePre asks for post-processing, the removal takes place, then
  // RemovePost decides about the clean-up.
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set_, &device_)) << std::hex << GetLastError();
  EXPECT_TRUE(Logged("     vnd: Post Processing callback requested\r\n"));
  // Started, driver loaded, restart needed: 0x0180210A.
  EXPECT_TRUE(Logged("     vnd: DevNodeStatus = 0x0180210A\r\n")) << Log();
  EXPECT_TRUE(Logged("     vnd: ProblemNumber = 0x00000000 (0)\r\n"));
  // DN_DRIVER_LOADED is bit 0x2, and 0x0180210A has it set (its last digit is 0x8 + 0x2), so
  // RemoveChannelService returns before it opens the service manager.
  EXPECT_TRUE(Logged("     vnd: Driver still loaded\r\n"));
  EXPECT_TRUE(ServiceExists());
  EXPECT_TRUE(Exists(kDriverFile));
  EXPECT_FALSE(Logged("Deleted:"));
}

TEST_F(CoInstallerTest, RemovalWithTheServiceStoppedDeletesServiceAndDriverFile) {
  Open();
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set_, &device_)) << std::hex << GetLastError();
  // The node is gone after the removal: the status cannot be read, the clean-up goes on.
  EXPECT_TRUE(Logged("!!!  vnd: CM_Get_DevNode_Status failed (0x0000000D)\r\n")) << Log();
  EXPECT_FALSE(ServiceExists());
  EXPECT_FALSE(Exists(kDriverFile));
  EXPECT_TRUE(Logged("     vnd: Deleted: C:\\Windows\\system32\\drivers\\wnxekon3chif.sys\r\n"))
      << Log();
}

TEST_F(CoInstallerTest, ARunningOrMissingServiceDecidesAboutTheFile) {
  struct Case {
    const char* what;
    bool running;
    bool remove_service;
    bool file_left;
  } cases[] = {
      {"running", true, false, true},
      {"missing", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    if (c.running) SetServiceState(sim::kServiceRunning);
    if (c.remove_service) {
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      // With the service gone, opening it fails with ERROR_SERVICE_DOES_NOT_EXIST, the one open
      // error after which the driver file is still deleted.
      SC_HANDLE service = OpenServiceW(manager, u"wnxekon3chif", DELETE);
      ASSERT_TRUE(DeleteService(service));
      CloseServiceHandle(service);
      CloseServiceHandle(manager);
    }
    // Post-processing of a removal that succeeded, for a device node that is gone.
    SP_DEVINFO_DATA gone = device_;
    // A DevInst of 0 skips the device status query, so the service alone decides.
    gone.DevInst = 0;
    COINSTALLER_CONTEXT_DATA context{TRUE, NO_ERROR, nullptr};
    EXPECT_EQ(Entry()(DIF_REMOVE, set_, &gone, &context), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Exists(kDriverFile), c.file_left);
    EXPECT_EQ(ServiceExists(), c.running);
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

TEST_F(CoInstallerTest, ADriverPathThatDoesNotFitIsNotDeleted) {
  // "\system32\drivers\wnxekon3chif.sys" is 34 characters: a system folder of 225 characters
  // makes a path of 259 that fits a 260-character buffer with its zero, one of 226 does not.
  struct Case {
    size_t root_length;
    bool attempted;
  } cases[] = {{225, true}, {226, false}, {400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root_length);
    Open();
    WCHAR saved[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(u"SystemRoot", saved, MAX_PATH), 0u);
    // The three characters of "C:\" count towards the length: 225 gives 222 times w, and 225 + 34
    // = 259 characters with a zero just fill MAX_PATH.
    const std::u16string root = u"C:\\" + std::u16string(c.root_length - 3, u'w');
    ASSERT_TRUE(SetEnvironmentVariableW(u"SystemRoot", root.c_str()));
    SP_DEVINFO_DATA gone = device_;
    gone.DevInst = 0;
    COINSTALLER_CONTEXT_DATA context{TRUE, NO_ERROR, nullptr};
    EXPECT_EQ(Entry()(DIF_REMOVE, set_, &gone, &context), static_cast<DWORD>(NO_ERROR));
    // Put back before the checks, since the environment belongs to the whole process and later
    // cases and tests need the real folder.
    SetEnvironmentVariableW(u"SystemRoot", saved);
    // The long folder does not exist, so an attempt shows up as a failed deletion. For 226 and 400
    // the expansion answers more than MAX_PATH, and the co-installer returns without an entry.
    EXPECT_EQ(Logged("Delete failed: C:\\" + std::string(c.root_length - 3, 'w') +
                     "\\system32\\drivers\\wnxekon3chif.sys"),
              c.attempted)
        << Log();
    EXPECT_FALSE(Logged("Deleted:"));
    EXPECT_TRUE(Exists(kDriverFile));
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

TEST_F(CoInstallerTest, TheExportDispatchesEachInstallerEvent) {
  Open();
  struct Case {
    DI_FUNCTION function;
    bool post;
    DWORD install_result;
    DWORD answer;
  } cases[] = {
      {DIF_INSTALLDEVICE, false, 0, NO_ERROR},
      {DIF_INSTALLDEVICE, true, 0, NO_ERROR},
      {DIF_REMOVE, false, 0, 0xE0000226},  // post-processing wanted
      {DIF_REMOVE, true, 0x5, 0x5},        // a failed removal's result is passed on
      {DIF_DESTROYPRIVATEDATA, false, 0, NO_ERROR},
      {DIF_PROPERTYCHANGE, false, 0, NO_ERROR},
      {DIF_PROPERTYCHANGE, true, 0, NO_ERROR},
      {DIF_UNREMOVE, false, 0, NO_ERROR},
      {DIF_NEWDEVICEWIZARD_FINISHINSTALL, true, 0, NO_ERROR},
      {DIF_ADDPROPERTYPAGE_ADVANCED, false, 0, NO_ERROR},
      {DIF_FINISHINSTALL_ACTION, true, 0, NO_ERROR},
      {0x01, false, 0, NO_ERROR},  // DIF_SELECTDEVICE: not handled
      {0x7F, true, 0, NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "DIF 0x" << std::hex << c.function << " post " << c.post);
    EXPECT_EQ(Call(c.function, c.post, c.install_result), c.answer);
  }
  // The whole log is compared: only the two removal rows write, one line for the request and one
  // for the failed result, so a line from any other event would show.
  EXPECT_EQ(Log(),
            "     vnd: Post Processing callback requested\r\n"
            "     vnd: Skipping because DIF_REMOVE failed\r\n");
  // Nothing was removed and no setup step ran.
  EXPECT_TRUE(ServiceExists());
  EXPECT_TRUE(Exists(kDriverFile));
  EXPECT_FALSE(Reg().KeyExists(kMarkerKey));
}

TEST_F(CoInstallerTest, WithoutTheTextLogWritingRoutineNothingIsWrittenAndTheWorkIsDone) {
  Open();
  // Set before the first event goes in: the routines are looked up at the first log call and the
  // pointers kept, so a later fault would have no effect.
  sim::FailCall("GetProcAddress:SetupWriteTextLog", ERROR_PROC_NOT_FOUND);
  sim::FailCall("GetProcAddress:SetupWriteTextLogError", ERROR_PROC_NOT_FOUND);
  SP_DEVINFO_DATA gone = device_;
  gone.DevInst = 0;
  COINSTALLER_CONTEXT_DATA context{FALSE, NO_ERROR, nullptr};
  EXPECT_EQ(Entry()(DIF_REMOVE, set_, &gone, &context), 0xE0000226u);
  context.PostProcessing = TRUE;
  EXPECT_EQ(Entry()(DIF_REMOVE, set_, &gone, &context), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(Exists(kDriverFile));
  EXPECT_EQ(Log(), "");
}

TEST_F(CoInstallerTest, TheSetupStepRunsOnceDuringWindowsSetup) {
  Open(DuringSetup());
  const std::string published = PublishOobePackage();
  ASSERT_FALSE(published.empty());
  ASSERT_TRUE(Exists("C:\\Windows\\INF\\" + published));
  EXPECT_EQ(Call(DIF_NEWDEVICEWIZARD_FINISHINSTALL, false), static_cast<DWORD>(NO_ERROR));
  // The INF's flags 0x00010001 make the value a DWORD, so reading 1 here proves that the section's
  // AddReg was carried out.
  EXPECT_EQ(Reg().GetDword("HKLM\\SOFTWARE\\Kavrel\\Oobe", "Done"), std::optional<uint32_t>(1));
  EXPECT_TRUE(Reg().KeyExists(kMarkerKey));
  // The package left the store.
  EXPECT_FALSE(Exists("C:\\Windows\\INF\\" + published));
  bool package_left = false;
  // A package's store folder is named after its INF with a suffix, hence the search by the start
  // of the name.
  for (const auto& e :
       fs::directory_iterator(Host("C:\\Windows\\System32\\DriverStore\\FileRepository")))
    package_left = package_left || e.path().filename().string().rfind("wnxoobe.inf_", 0) == 0;
  EXPECT_FALSE(package_left);
  EXPECT_EQ(Log(),
            "     vnd: {Begin OOBE check}\r\n"
            "     vnd:      OOBE is enabled\r\n"
            "     vnd: {End OOBE check}\r\n"
            "     vnd: {Begin OOBE file copy}\r\n"
            "     vnd:      Installing section [wnxoobe.NTamd64]\r\n"
            "     vnd: {End OOBE file copy}\r\n"
            "     vnd: {Begin driver store cleanup}\r\n"
            "     vnd: {End driver store cleanup}\r\n");

  // A second Windows setup pass, even with the package back in the store.
  Reg().SetDword("HKLM\\SOFTWARE\\Kavrel\\Oobe", "Done", 0);
  // With Done at 0 and the package back, another installation would set the value to 1 again; 0
  // afterwards shows that none took place.
  PublishOobePackage();
  EXPECT_EQ(Call(DIF_NEWDEVICEWIZARD_FINISHINSTALL, false), static_cast<DWORD>(NO_ERROR));
  EXPECT_TRUE(Logged("     vnd:      OOBE has already been run\r\n"));
  EXPECT_EQ(Reg().GetDword("HKLM\\SOFTWARE\\Kavrel\\Oobe", "Done"), std::optional<uint32_t>(0));
}

TEST_F(CoInstallerTest, TheSetupStepIsRefusedOutsideItsConditions) {
  struct Case {
    const char* what;
    simtest::DescriptionLines machine;
    // Publishing the package in the cases that expect a refusal rules out its absence as the
    // reason.
    bool publish;
    const char* line;
    bool marker;
  } cases[] = {
      {"Windows 6.2",
       {{"os", "major", "6"}, {"os", "minor", "2"}},
       true,
       "     vnd:      OOBE is not supported on Windows version 6.2\r\n",
       false},
      {"Windows 6.0 without setup",
       {{"os", "major", "6"}, {"os", "minor", "0"}},
       true,
       "     vnd:      OOBE only runs during System Setup\r\n",
       false},
      {"Windows PE",
       DuringSetup({{"registry HKLM\\SYSTEM\\CurrentControlSet\\Control\\MiniNT", "@", "sz:"}}),
       true, "     vnd:      OOBE is not supported on Windows PE\r\n", false},
      {"safe mode", DuringSetup({{"os", "boot", "safe"}}), true,
       "     vnd:      OOBE is not supported in Safe Mode\r\n", false},
      {"setup value not a number",
       {{"os", "major", "6"},
        {"os", "minor", "1"},
        {"registry HKLM\\SYSTEM\\Setup", "SystemSetupInProgress", "sz:1"}},
       true,
       "     vnd:      OOBE only runs during System Setup\r\n",
       false},
      // The marker stays: the step counts as run.
      {"package not in the store", DuringSetup(), false,
       "!    vnd:      OOBE INF is not in the driver store\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unloading here makes Entry load the module again for the next machine; the last case's
    // module is left to TearDown.
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    Open(c.machine);
    std::string published = c.publish ? PublishOobePackage() : "";
    EXPECT_EQ(Call(DIF_NEWDEVICEWIZARD_FINISHINSTALL, false), static_cast<DWORD>(NO_ERROR));
    // The line names the condition that stopped the step, so a case cannot pass by being refused
    // for another reason.
    EXPECT_TRUE(Logged(c.line)) << Log();
    EXPECT_FALSE(Logged("Installing section"));
    EXPECT_EQ(Reg().KeyExists(kMarkerKey), c.marker);
    // Neither a refusal nor a missing package may reach the INF's AddReg, so the value must be
    // absent, not merely 0.
    EXPECT_FALSE(Reg().GetDword("HKLM\\SOFTWARE\\Kavrel\\Oobe", "Done").has_value());
    if (c.publish) {
      // A refused step also leaves the store as it was: the published INF is removed only after
      // the step has run.
      EXPECT_TRUE(Exists("C:\\Windows\\INF\\" + published));
    }
  }
}

}  // namespace
