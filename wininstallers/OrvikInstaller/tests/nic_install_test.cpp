// The NIC component's install flow: staging, the adapters disabled and returned to their state,
// the 10 GbE updates or the base installation, and the thermal service by the survey.
#include <atomic>
#include <thread>

#include "nic_fixture.h"
#include "nic_families.h"

namespace {

using namespace nictest;

// Expected both in the caller's message buffer and in the verbose log when the update reports an
// unsigned file.
const char kNotInCatalog[] = "A file in the driver package was not signed in the catalog file.\r\n";

// There is no SetUp here: each test opens its own machine first, because the package files, the
// registry and the services belong to it. Then it writes the package, prepares a component and
// calls Install. Faults are set just before the call they are meant for, and the base TearDown
// clears them.
class NicInstallTest : public NicTest {
 protected:
  // Empties the buffer first, so that a text found afterwards comes from this run. The tests
  // expect 0 for a failed install, 1 for success and 2 for success that needs a restart.
  int Install(CComponent* component) {
    message_[0] = 0;
    return component->Install(0, nullptr, message_, 0, u"en");
  }
  bool Disabled(const std::string& instance) {
    return sim::IsDeviceDisabled(sim::Machine::Current(), instance);
  }
  // Only registers the service, with no program file behind it and without starting it. That is
  // enough for the tests that look at whether the install keeps or removes it.
  void CreateThermalService() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    SC_HANDLE service = CreateServiceW(scm, u"nictherm", u"nictherm", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                       SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\nictherm.exe",
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
  }
  // The handle is closed before the return, where it serves only as a null test for whether the
  // service could be opened.
  bool ThermalServiceExists() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(scm, u"nictherm", SERVICE_QUERY_STATUS);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(scm);
    return service != nullptr;
  }
  // A 1 GbE package: a PNP INF for the gigabit adapter, installed by the framework.
  void MakeOneGig(CComponent* component) {
    // Needs an open machine, since it writes the package files. Unlike MakeTenGig it names an INF
    // of type PNP, which leads the install to the base installation instead of the 10 GbE updates.
    // The INF and the supported list hold only the gigabit adapter, so any other adapter on the
    // machine is left out.
    WriteFile("C:\\pkg\\wqj64x64.inf", FamilyInf("wqj", {HardwareId(k1G)}));
    WriteFile("C:\\pkg\\wqj64x64.sys", "gigabit driver");
    WriteFile("C:\\pkg\\wqj64x64.cat", "catalog");
    WriteFile("C:\\pkg\\zrtw64e.sys", "driver");
    WriteFile("C:\\pkg\\nictherm.exe", "service");
    component->InitFromCommandLine(u"zpksetup.exe /verbose_log");
    component->SetSwKeyPath(u"C:\\Windows\\System32\\drivers\\wqj64x64.sys");
    component->SetInfFile(u"wqj64x64.inf", INF_TYPE_PNP);
    component->AddSupportedDevice(WideId(k1G).c_str());
  }
  // Checks that the lines appear in the given order, with other lines allowed between them. Each
  // search starts where the previous match began, so a line that occurs only earlier in the log
  // counts as missing. If A is found at 100 and B stands only at 40, B fails. A missing line
  // leaves the position alone, and the remaining lines are still checked.
  void ExpectVerbose(CComponent& component, const std::vector<std::string>& lines) {
    const std::string log = Verbose(component);
    size_t at = 0;
    for (const std::string& line : lines) {
      size_t found = log.find("[OrvikInstaller] " + line, at);
      EXPECT_NE(found, std::string::npos) << "in order: " << line << "\n" << log;
      if (found != std::string::npos) at = found;
    }
  }

  WCHAR message_[1024];
};

// Suites of their own keep each program run short.
class NicInstallAdaptersTest : public NicInstallTest {};
class NicInstallServiceTest : public NicInstallTest {};
class NicInstallRemovalTest : public NicInstallTest {};

TEST_F(NicInstallTest, TenGigPackageOnTenGigAdapters) {
  // Two ports of the same 10 GbE model and a gigabit adapter that this package does not support.
  // The gigabit adapter shows up in the survey counts but must not be disabled or updated.
  Open({k10G, k10G, k1G});
  WriteTenGigPackage();
  TestComponent component;
  MakeTenGig(&component);
  // Both ports have one first hardware ID: a second update call would fail.
  sim::FailCall("UpdateDriverForPlugAndPlayDevicesW", ERROR_GEN_FAILURE, 2);
  EXPECT_EQ(Install(&component), 1);
  EXPECT_EQ(message_[0], 0);

  const std::vector<std::string> ports = Instances("VEN_8086&DEV_10FB");
  ASSERT_EQ(ports.size(), 2u);
  for (const std::string& port : ports) {
    EXPECT_EQ(InfOf(port).rfind("oem", 0), 0u) << port;
    EXPECT_FALSE(Disabled(port));
  }
  EXPECT_EQ(InfOf(Instances("VEN_8086&DEV_1521").at(0)), "oem3.inf")
      << "the gigabit adapter keeps its driver";
  // All three families are staged although only kqx adapters are present.
  for (const char* code : {"qzv", "kqx", "jqz"})
    for (const std::string& f : StagingFiles(code))
      EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\" + f)) << f;
  EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\nictherm.exe"));
  EXPECT_TRUE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\zrtw64e.sys"));
  EXPECT_EQ(component.service_calls, 1);

  // The disable count covers supported adapters only: 2 started + 0 disabled = 2, without the
  // gigabit adapter. The survey that follows counts that one too, as WQJ : 1 beside KQX : 2.
  ExpectVerbose(
      component,
      {"Copying nictherm files.\r\n",
       "Orvik kqx or jqz component detected.  Copying all drivers.\r\n",
       "Copying qzv files.\r\n",
       "Copying kqx files.\r\n",
       "Copying jqz files.\r\n",
       "Store device pre-install enable/disable state.\r\n",
       "NIC_STATUS_STARTED: " + ports[0] + "\r\n",
       "NIC_STATUS_STARTED: " + ports[1] + "\r\n",
       "SupportEnabled : 2, SupportDisabled : 0, total disabled: 2\r\n",
       "Store device pre-install enable/disable state complete.  Proceed with install.\r\n",
       "OCD Devices - WQJ : 1, KQX : 2, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 0\r\n",
       "Orvik 10G installation begins.\r\n",
       "UpdateDriver driver selection 1 for KQX64x64.inf.\r\n",
       "Install success with return code: 0x0.\r\n",
       "Orvik KQX installation was successful.\r\n",
       "Return devices to pre-install enable/disable state.\r\n",
       "Device " + ports[0] + " - Changed state to enabled.\r\n",
       "Device " + ports[1] + " - Changed state to enabled.\r\n",
       "Device state restoration complete.\r\n",
       "Install OCD Agent successful.\r\n"});
  // One update call serves both ports, so the success line may appear only once.
  EXPECT_EQ(Occurrences(Verbose(component), "Install success with return code"), 1);
  EXPECT_NE(Shared().find("Orvik KQX installation was successful.\r\n"), std::string::npos);
}

TEST_F(NicInstallAdaptersTest, AdaptersReturnToTheirEarlierState) {
  Open({k10G, k10G});
  WriteTenGigPackage();
  const std::vector<std::string> ports = Instances("VEN_8086&DEV_10FB");
  // Disabled before the install, so the install has to leave this port disabled while it enables
  // the other one again.
  sim::SetDeviceDisabled(sim::Machine::Current(), ports[1], true, false);
  TestComponent component;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 1);
  EXPECT_FALSE(Disabled(ports[0]));
  EXPECT_TRUE(Disabled(ports[1]));
  // Both ports count as disabled during the install, 1 + 1 = 2, whichever state they had before.
  // The stored state decides what happens to each at the end.
  ExpectVerbose(component, {"NIC_STATUS_STARTED: " + ports[0] + "\r\n",
                            "NIC_STATUS_DISABLED: " + ports[1] + "\r\n",
                            "SupportEnabled : 1, SupportDisabled : 1, total disabled: 2\r\n",
                            "Device " + ports[0] + " - Changed state to enabled.\r\n",
                            "Device " + ports[1] + " - Disabled.\r\n"});
}

TEST_F(NicInstallAdaptersTest, AStartedAdapterThatCannotBeEnabledAgain) {
  Open({k10G});
  WriteTenGigPackage();
  const std::string port = Instances("VEN_8086&DEV_10FB").at(0);
  TestComponent component;
  MakeTenGig(&component);
  // The first property change disables the adapter, the second would enable it.
  sim::FailCall("SetupDiSetClassInstallParamsW", ERROR_ACCESS_DENIED, 2);
  // The driver went in but the adapter stays off, so the result is 2 and not 0. The thermal
  // service is still installed.
  EXPECT_EQ(Install(&component), 2);
  EXPECT_TRUE(Disabled(port));
  ExpectVerbose(component, {"Device " + port + " - Failed to re-enable.  Reboot Required.\r\n"});
  EXPECT_EQ(component.service_calls, 1);
}

TEST_F(NicInstallAdaptersTest, OnlyTheAdaptersThisInstallDisabledAreEnabledAgain) {
  Open({k10G, k10G});
  WriteTenGigPackage();
  const std::vector<std::string> ports = Instances("VEN_8086&DEV_10FB");
  TestComponent component;
  MakeTenGig(&component);
  // The first port cannot be disabled: it is installed on as it runs and never enabled again.
  sim::FailCall("SetupDiSetClassInstallParamsW", ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(Install(&component), 1);
  // Both ports end up enabled in either case. Only the log lines below show that the restore step
  // passed over the first port and enabled the second.
  EXPECT_FALSE(Disabled(ports[0]));
  EXPECT_FALSE(Disabled(ports[1]));
  const std::string log = Verbose(component);
  EXPECT_EQ(log.find("Device " + ports[0] + " - Changed state to enabled.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Device " + ports[1] + " - Changed state to enabled.\r\n"), std::string::npos);
}

TEST_F(NicInstallAdaptersTest, ASecondInstallWaitsForTheFirstOnTheMachine) {
  Open({k10G});
  WriteTenGigPackage();
  const std::string port = Instances("VEN_8086&DEV_10FB").at(0);
  // Another install holds the machine: its lock file, naming a running process.
  CreateDirectoryW(u"C:\\RUVIZAVUV", nullptr);
  // Sharing for reading lets the waiting install read the process ID in the file. With
  // delete-on-close, closing this handle both releases the lock and removes the file, as the end
  // of an install would.
  HANDLE held = CreateFileW(u"C:\\RUVIZAVUV\\nicinstall.lock", GENERIC_WRITE, FILE_SHARE_READ,
                            nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The test's own process is certain to be running, so the lock cannot be taken for an abandoned
  // one.
  const std::string holder = std::to_string(GetCurrentProcessId());
  DWORD written = 0;
  // The global qualifier selects the Windows call and not the test helper of the same name, which
  // takes a path and a text.
  ASSERT_TRUE(::WriteFile(held, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr));
  TestComponent component;
  MakeTenGig(&component);
  // Install does not return -1 in these tests, so this value means that the second thread is still
  // inside it.
  std::atomic<int> result{-1};
  std::thread second([&] { result = Install(&component); });
  // Gives the second install time to go past the lock if it did not wait. The three checks that
  // follow show that it has neither returned, disabled the adapter nor staged a file, so the lock
  // is taken before all of these steps.
  Sleep(5000);
  EXPECT_EQ(result.load(), -1);
  EXPECT_FALSE(Disabled(port));
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\pnpdrvs\\nictherm.exe"));  // nothing staged yet
  CloseHandle(held);  // the first install ends
  // The thread uses the component and the message buffer, so the log is read only after it has
  // ended.
  second.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_FALSE(Disabled(port));
  // The second install took the lock in its turn and must have removed its own file as well.
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\nicinstall.lock"));
  ExpectVerbose(component,
                {"Waited for another network adapter installation on this machine to end.\r\n",
                 "Store device pre-install enable/disable state.\r\n",
                 "Device " + port + " - Changed state to enabled.\r\n"});
}

TEST_F(NicInstallAdaptersTest, ALockLeftByAProcessThatIsGoneIsTakenOver) {
  Open({k10G});
  WriteTenGigPackage();
  // The ID stands for a process that no longer runs. The file alone must not block the install, in
  // contrast to the test before, where the named process is alive.
  WriteFile("C:\\RUVIZAVUV\\nicinstall.lock", "999999");
  TestComponent component;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 1);
  EXPECT_FALSE(Exists("C:\\RUVIZAVUV\\nicinstall.lock"));
  // Taking over an abandoned lock is not waiting, so the log must not report a wait.
  EXPECT_EQ(Verbose(component).find("Waited for another"), std::string::npos);
}

TEST_F(NicInstallTest, UnsignedFileFailsTheInstall) {
  Open({k10G});
  WriteTenGigPackage();
  const std::string port = Instances("VEN_8086&DEV_10FB").at(0);
  const std::string before = InfOf(port);
  TestComponent component;
  MakeTenGig(&component);
  // Without a call number the fault applies to every update call. The installer reports this code
  // with the text in kNotInCatalog.
  sim::FailCall("UpdateDriverForPlugAndPlayDevicesW", 0xE000024B);
  // An adapter that is not enabled again does not make a failed install a success.
  sim::FailCall("SetupDiSetClassInstallParamsW", ERROR_ACCESS_DENIED, 2);
  // Two things go wrong here: the update fails, and the adapter cannot be enabled again. The
  // second alone would give 2, but the failed update has to win with 0.
  EXPECT_EQ(Install(&component), 0);
  EXPECT_EQ(winplat::ToUtf8(message_), kNotInCatalog);
  EXPECT_EQ(InfOf(port), before);
  EXPECT_EQ(component.service_calls, 0);
  // The catalog text is listed twice on purpose. The second search starts at the "Install Result"
  // line, so it needs another occurrence after that line.
  ExpectVerbose(component, {"Install failed with return code: 0xe000024b\r\n", kNotInCatalog,
                            "Orvik KQX devices did not install successfully.\r\n",
                            "Install Result: 0, last error e000024b\r\n", kNotInCatalog});
  EXPECT_NE(Shared().find("Orvik KQX devices did not install successfully.\r\n"),
            std::string::npos);
}

TEST_F(NicInstallAdaptersTest, AMissingFileStopsBeforeAnyAdapter) {
  Open({k10G});
  WriteTenGigPackage();
  // No jqz adapter is present, yet the file is required: a gap in any family's list fails the
  // whole package.
  ASSERT_TRUE(DeleteFileW(u"C:\\pkg\\jqzmsg.dll"));
  const std::string port = Instances("VEN_8086&DEV_10FB").at(0);
  const std::string before = InfOf(port);
  TestComponent component;
  MakeTenGig(&component);
  sim::FailCall("SetupDiSetClassInstallParamsW", ERROR_ACCESS_DENIED);  // any change would fail
  EXPECT_EQ(Install(&component), 0);
  EXPECT_EQ(InfOf(port), before);
  const std::string verbose = Verbose(component);
  EXPECT_NE(verbose.find("Failed to copy file to folder: jqzmsg.dll"), std::string::npos);
  EXPECT_NE(verbose.find("One or more files are missing from the component.\r\n"),
            std::string::npos);
  // The missing line shows that the install stopped at staging, before it stored the state of the
  // adapters or disabled one.
  EXPECT_EQ(verbose.find("Store device pre-install"), std::string::npos);
  EXPECT_NE(Shared().find("One or more files are missing from the component.\r\n"),
            std::string::npos);
  EXPECT_EQ(component.service_calls, 0);
}

TEST_F(NicInstallRemovalTest, OnlyTheNoAgentModelRemovesTheService) {
  Open({kNoAgent});
  CreateThermalService();
  TestComponent component;
  MakeOneGig(&component);
  // The install itself fails: no INF type.
  component.SetInfFile(u"", INF_TYPE_NONE);
  // The result is 0, yet the service is gone afterwards: the removal depends on the adapters found
  // and not on whether the driver installation succeeded.
  EXPECT_EQ(Install(&component), 0);
  EXPECT_FALSE(ThermalServiceExists());
  EXPECT_EQ(component.service_calls, 0);
  ExpectVerbose(component,
                {"Base component installation begins.\r\n",
                 "Orvik WQJ devices did not install successfully.\r\n",
                 "Orvik OCD Agent is not supported on this adapter and has been removed.\r\n"});
  EXPECT_NE(Shared().find("Orvik OCD Agent is not supported on this adapter and has been removed."),
            std::string::npos);
}

TEST_F(NicInstallRemovalTest, AServiceThatCannotBeRemoved) {
  Open({kNoAgent});
  CreateThermalService();
  TestComponent component;
  MakeOneGig(&component);
  sim::FailCall("DeleteService", ERROR_ACCESS_DENIED);
  // The result is not checked here. What matters is that the service is still there and that the
  // shared log tells of the failed removal.
  Install(&component);
  EXPECT_TRUE(ThermalServiceExists());
  EXPECT_NE(Shared().find("Orvik OCD Agent failed to be removed.\r\n"), std::string::npos);
}

TEST_F(NicInstallServiceTest, NoAgentBesideGigabitWithAGigabitPackage) {
  Open({kNoAgent, k1G});
  CreateThermalService();
  const std::string gigabit = Instances("VEN_8086&DEV_1521").at(0);
  TestComponent component;
  MakeOneGig(&component);
  // The survey finds one adapter with agent support and one without. The supported one is enough
  // to keep the existing service, so it is not removed as it is when the no-agent model is alone.
  // With this gigabit package the service is not installed anew either, hence zero calls.
  EXPECT_EQ(Install(&component), 1);
  EXPECT_EQ(InfOf(gigabit).rfind("oem", 0), 0u);
  EXPECT_FALSE(Disabled(gigabit));
  EXPECT_TRUE(ThermalServiceExists());
  EXPECT_EQ(component.service_calls, 0);
  ExpectVerbose(
      component,
      {"NIC_STATUS_STARTED: " + gigabit + "\r\n", "Base component installation begins.\r\n",
       "Orvik WQJ installation was successful.\r\n",
       "Device " + gigabit + " - Changed state to enabled.\r\n",
       "OCD Devices - WQJ : 1, KQX : 0, JQZ : 0, WENTA : 0, QZV : 0, NO OCD : 1\r\n"});
}

TEST_F(NicInstallServiceTest, NoAgentBesideSupportedAdaptersWithATenGigPackage) {
  Open({kNoAgent, k1G, k10G});
  WriteTenGigPackage();
  TestComponent component;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 1);
  // The same mix of adapters as before plus a 10 GbE one, now with the 10 GbE package: the model
  // without agent does not prevent the service installation.
  EXPECT_EQ(component.service_calls, 1);
}

TEST_F(NicInstallRemovalTest, AVirtualFunctionGetsItsDriverAndRemovesTheService) {
  Open({k10G, k10GVf});
  CreateThermalService();
  WriteTenGigPackage();
  TestComponent component;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 1);
  EXPECT_EQ(InfOf(Instances("VEN_8086&DEV_10ED").at(0)).rfind("oem", 0), 0u);
  EXPECT_EQ(InfOf(Instances("VEN_8086&DEV_10FB").at(0)).rfind("oem", 0), 0u);
  // The virtual function decides here: the service is removed and not installed, although the 10
  // GbE adapter beside it would have got it on its own. Both adapters still receive their drivers,
  // the virtual function first, as the log order below shows.
  EXPECT_FALSE(ThermalServiceExists());
  EXPECT_EQ(component.service_calls, 0);
  ExpectVerbose(component, {"UpdateDriver driver selection 3 for QZV64x64.inf.\r\n",
                            "Orvik QZV installation was successful.\r\n",
                            "UpdateDriver driver selection 1 for KQX64x64.inf.\r\n",
                            "Orvik KQX installation was successful.\r\n"});
}

TEST_F(NicInstallServiceTest, AServiceThatDoesNotStartAsksForAReboot) {
  Open({k10G});
  WriteTenGigPackage();
  TestComponent component;
  // The service answer stays 1, so the program counts as installed and only the start is missing.
  // That raises the result from 1 to 2.
  component.service_reboot = 1;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 2);
  EXPECT_NE(Shared().find("Start OCD Agent failed, requesting reboot.\r\n"), std::string::npos);
}

TEST_F(NicInstallServiceTest, AServiceProgramThatDidNotInstallChangesNothing) {
  Open({k10G});
  WriteTenGigPackage();
  TestComponent component;
  // The installation was tried once and failed. The drivers are in place, so the overall result
  // stays 1, and only the success line is missing from the log.
  component.service_answer = 0;
  MakeTenGig(&component);
  EXPECT_EQ(Install(&component), 1);
  EXPECT_EQ(component.service_calls, 1);
  EXPECT_EQ(Verbose(component).find("Install OCD Agent successful."), std::string::npos);
}

TEST_F(NicInstallAdaptersTest, AnUpdateThatNeedsARestart) {
  // The extra machine line names the adapter by its first hardware ID, which includes the
  // revision, so that the update of this device asks for a restart.
  Open({k10G}, {{"device installer", "in use", HardwareId(k10G) + "&REV_01"}});
  WriteTenGigPackage();
  TestComponent component;
  MakeTenGig(&component);
  // The update itself returns code 0x0. The 2 comes from the reboot flag alone.
  EXPECT_EQ(Install(&component), 2);
  ExpectVerbose(component, {"Install success with return code: 0x0.  Reboot flag is set.\r\n",
                            "Orvik KQX installation was successful. A reboot is required.\r\n"});
}

}  // namespace

namespace {

using namespace nictest;

// Uses the plain fixture, so the test calls Install on the component itself.
class NicRestoreTest : public NicTest {};

// Two adapters whose instance IDs differ only in a last digit: the restore walk compares whole
// IDs, so the one that ran before is enabled and the other stays disabled.
TEST_F(NicRestoreTest, InstanceIdsCompareWhole) {
  // The two IDs end in 3&1 and 3&10, so the first is a full prefix of the second. A comparison by
  // prefix could give one adapter the stored state of the other.
  const std::string base = HardwareId(k10G) + "&REV_01\\3&1";
  simtest::MachineDescription d = Machine({k10G, k10G});
  // The instance IDs belong to the machine description and have to be set before Open builds the
  // machine from it.
  d.Miniport("0000:01:00.0").InstanceId(base);
  d.Miniport("0000:01:00.1").InstanceId(base + "0");
  Open(d);
  WriteTenGigPackage();
  sim::SetDeviceDisabled(sim::Machine::Current(), base + "0", true, false);
  TestComponent component;
  MakeTenGig(&component);
  // Passes no message buffer: the outcome is read from the device states and the log.
  component.Install(0, nullptr, nullptr, 0, u"en");
  EXPECT_FALSE(sim::IsDeviceDisabled(sim::Machine::Current(), base));
  EXPECT_TRUE(sim::IsDeviceDisabled(sim::Machine::Current(), base + "0"));
  const std::string log = Verbose(component);
  // The " - " after the ID keeps this search from matching the line of the second adapter, where a
  // 0 follows the same text.
  EXPECT_NE(log.find("Device " + base + " - Changed state to enabled.\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Device " + base + "0 - Disabled.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Changed state to disabled"), std::string::npos);
}

}  // namespace

namespace {

using namespace nictest;

class NicInstallUnreadableTest : public NicTest {};

// Adapters whose instance IDs cannot be read are neither disabled nor counted; the install goes on.
TEST_F(NicInstallUnreadableTest, AdaptersWithoutInstanceIds) {
  Open({k10G});
  WriteTenGigPackage();
  TestComponent component;
  MakeTenGig(&component);
  // The fault stays on until TearDown. Instances still works below, because it reads the registry
  // keys and not the setup call.
  sim::FailCall("SetupDiGetDeviceInstanceIdW", ERROR_INVALID_PARAMETER);
  WCHAR message[1024] = {};
  EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 1);
  EXPECT_FALSE(
      sim::IsDeviceDisabled(sim::Machine::Current(), Instances("VEN_8086&DEV_10FB").at(0)));
  const std::string log = Verbose(component);
  // With no instance ID to print, the log names the adapter by its first hardware ID, revision
  // included.
  EXPECT_NE(
      log.find("[OrvikInstaller] Couldn't get instance ID: " + HardwareId(k10G) + "&REV_01\r\n"),
      std::string::npos)
      << log;
  // The adapter is running, but it is left out of all three counts. Since it was not disabled,
  // there is nothing to restore, and no state change may be logged.
  EXPECT_NE(log.find("SupportEnabled : 0, SupportDisabled : 0, total disabled: 0\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Changed state"), std::string::npos);
}

}  // namespace
