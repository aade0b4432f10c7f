// The program nictherm as the machine runs it: its command-line modes (install, uninstall,
// console, dispatcher) and the service under the service control manager, publishing into the
// option-card areas that the firmware side reads back.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "nictherm_test_support.h"
#include "sim/firmware/optioncards.h"
#include "sim/hw/physmem.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/services.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace {

using namespace nicthermtest;

const char kProgram[] = "C:\\Windows\\System32\\nictherm.exe";

// A scaled clock: the service runs as its own process, on machine time 50 times real time. The
// control manager waits up to 300 machine seconds (6 s) for a program to reach its dispatcher,
// time enough for a program built with the sanitizers on a busy machine.
MachineDescription ProcessServer() {
  MachineDescription d = Server();
  d.Set({{"clock", "mode", "scaled"}, {"clock", "speed", "50"}});
  d.Set({{"services", "start timeout", "300000"}});
  NetworkFunction(d, "0000:04:00.0", 0x1521, 0x2003);
  NetworkFunction(d, "0000:04:00.1", 0x1521, 0x2003);
  Miniport(d, "0000:04:00.0", "ORVKG0400").Set("sensor0", "2, 40, 90, 100");
  Miniport(d, "0000:04:00.1", "ORVKG0401");
  OptionCard(d, "gigabit", 4, 0);
  return d;
}

const simtest::DescriptionLines kProgramOptionCards = OptionCardAreas({{"sensor_interval", "10"}});

// How long (real time) a test waits for the first records: the data cycle comes after 60 machine
// seconds, 1.2 s of real time, later on a busy machine.
std::chrono::steady_clock::time_point Deadline() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}

class ProgramTest : public ::testing::Test {
 protected:
  void Make(const simtest::DescriptionLines& option_cards = kProgramOptionCards) {
    machine_ = std::make_unique<nicthermtest::TestMachine>(ProcessServer().Set(option_cards));
    host_path_ = sim::InstallFile(NICTHERM_PROGRAM, kProgram);
    scm_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  void TearDown() override {
    if (scm_ != nullptr) {
      if (SC_HANDLE s = OpenServiceW(scm_, WSTR("nictherm"), SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS status;
        if (ControlService(s, SERVICE_CONTROL_STOP, &status)) WaitForState(s, SERVICE_STOPPED);
        CloseServiceHandle(s);
      }
      CloseServiceHandle(scm_);
    }
  }
  // Runs the program with these arguments; answers its exit code.
  int Run(const std::string& arguments,
          const std::map<std::string, std::string>& environment = {}) {
    sim::ProgramStart start;
    start.environment = environment;
    start.host_path = host_path_;
    start.windows_path = kProgram;
    start.command_line = std::string(kProgram) + (arguments.empty() ? "" : " " + arguments);
    return simtest::RunProgram(start);
  }
  bool WaitForState(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 5000; ++i) {
      SERVICE_STATUS status;
      if (!QueryServiceStatus(service, &status)) return false;
      if (status.dwCurrentState == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Lets the firmware read the areas cycle after cycle until `published` accepts what it sees;
  // false when the deadline passed first.
  static bool WaitForView(sim::OptionCardAgent& agent,
                          const std::function<bool(const sim::OptionCardView&)>& published) {
    for (auto until = Deadline(); std::chrono::steady_clock::now() < until;) {
      agent.StartCycle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (published(agent.Read())) return true;
    }
    return false;
  }
  SC_HANDLE Open(DWORD access = SERVICE_ALL_ACCESS) {
    return OpenServiceW(scm_, WSTR("nictherm"), access);
  }
  // Installs the service with the program's own /install, starts it and waits for the state.
  void InstallAndStart(DWORD state, SC_HANDLE* service) {
    ASSERT_EQ(Run("/install"), 0);
    *service = Open();
    ASSERT_TRUE(StartServiceW(*service, 0, nullptr));
    ASSERT_TRUE(WaitForState(*service, state));
  }
  std::vector<sim::EventRecord> Events() {
    std::vector<sim::EventRecord> events;
    for (auto& e : machine_->machine().Get<sim::EventLog>().Read("Application"))
      if (e.source == "nictherm") events.push_back(e);
    return events;
  }

  std::unique_ptr<nicthermtest::TestMachine> machine_;
  std::string host_path_;
  SC_HANDLE scm_ = nullptr;
};

TEST_F(ProgramTest, InstallRegistersTheServiceOnceInAnyLetterCase) {
  Make();
  ASSERT_EQ(Run("/install"), 0);
  SC_HANDLE service = Open(SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, buffer.size(), &needed));
  EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(winplat::ToUtf8(config->lpBinaryPathName), "\"C:\\Windows\\System32\\nictherm.exe\"");
  EXPECT_EQ(winplat::ToUtf8(config->lpDisplayName),
            "Orvik\u00AE Ethernet Thermal Sensor Monitor Service");
  EXPECT_EQ(winplat::ToUtf8(config->lpServiceStartName), "LocalSystem");
  std::vector<BYTE> text(8192);
  ASSERT_TRUE(
      QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, text.data(), text.size(), &needed));
  EXPECT_EQ(winplat::ToUtf8(reinterpret_cast<SERVICE_DESCRIPTIONW*>(text.data())->lpDescription),
            "The Orvik\u00AE Ethernet Thermal Sensor Monitor Service actively monitors thermal "
            "sensors on affected "
            "network devices and reports their status to the system. Stopping this service may "
            "negatively affect "
            "the performance of the network devices on the system.");
  CloseServiceHandle(service);

  // Installing again changes nothing and reports nothing.
  EXPECT_EQ(Run("-INSTALL"), 0);
  EXPECT_EQ(Run("/InStAlL"), 0);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ProgramTest, OtherCommandLinesStartTheDispatcher) {
  Make();
  for (const char* arguments :
       {"install", "/install extra", "", "/installs", "\\install", "-debug"}) {
    EXPECT_EQ(Run(arguments), 0) << arguments;
    EXPECT_EQ(Open(SERVICE_QUERY_STATUS), nullptr) << arguments;
  }
}

TEST_F(ProgramTest, UninstallStopsAndDeletes) {
  Make();
  SC_HANDLE service = nullptr;
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(SERVICE_RUNNING, &service));
  CloseServiceHandle(service);
  EXPECT_EQ(Run("-Uninstall"), 0);
  // Marked for deletion, the service goes once its process has stopped.
  bool gone = false;
  for (int i = 0; i < 2500 && !gone; ++i) {
    SC_HANDLE s = Open(SERVICE_QUERY_STATUS);
    gone = s == nullptr && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    if (s != nullptr) CloseServiceHandle(s);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(gone);
  // Nothing left to remove: still silent and 0.
  EXPECT_EQ(Run("/uninstall"), 0);
}

TEST_F(ProgramTest, TheServicePublishesUnderTheControlManager) {
  Make();
  SC_HANDLE service = nullptr;
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(SERVICE_RUNNING, &service));
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwControlsAccepted, 0x47u);

  // The firmware takes the records as they come: it frees the card again and again.
  sim::OptionCardAgent agent(machine_->machine());
  // 10 machine seconds for the sensors, 60 for the data: a little more than a second of real time.
  ASSERT_TRUE(WaitForView(agent, [](const sim::OptionCardView& view) {
    return view.sensor_cards.size() == 1 && view.sensor_cards[0].sensors[0].answering() &&
           view.data_cards.size() == 1 && view.data_cards[0].power.present;
  }));
  auto view = agent.Read();
  EXPECT_TRUE(view.sensor_cards[0].sensors[0].check_ok);
  // The second port record of the two-port card, read by the firmware's own dictionary.
  const auto& port = sim::PortDictionary();
  std::vector<uint8_t> bytes(port.record_size);
  ASSERT_TRUE(machine_->machine().Get<sim::PhysicalMemory>().Read(
      view.data_cards[0].address + 0x4E0 + 11 + 114, bytes.data(), bytes.size()));
  auto format_bytes = sim::EncodeTemplate(port, 0);
  auto record =
      sim::DecodeRecord(bytes.data(), bytes.size(),
                        sim::DecodeTemplate(format_bytes.data(), format_bytes.size(), nullptr));
  EXPECT_EQ(record.tag, "LOPD");
  EXPECT_EQ(record.instance, 1);
  EXPECT_EQ(record.Number("PORTID"), 1u);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_PAUSED));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // Power events as the system sends them: suspend pauses, resume automatic continues, and an
  // event type the service does not handle is answered 120.
  EXPECT_EQ(sim::SendServiceControl("nictherm", SERVICE_CONTROL_POWEREVENT, 4), 0u);
  ASSERT_TRUE(WaitForState(service, SERVICE_PAUSED));
  EXPECT_EQ(sim::SendServiceControl("nictherm", SERVICE_CONTROL_POWEREVENT, 18), 0u);
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  EXPECT_EQ(sim::SendServiceControl("nictherm", SERVICE_CONTROL_POWEREVENT, 10),
            static_cast<uint32_t>(ERROR_CALL_NOT_IMPLEMENTED));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_PAUSED));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  CloseServiceHandle(service);
}

TEST_F(ProgramTest, NeitherAreaStopsTheServiceWith1066) {
  Make(OptionCardAreas({{"anchors", "none"}}));
  SC_HANDLE service = nullptr;
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(SERVICE_STOPPED, &service));
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, 1066u);
  EXPECT_EQ(status.dwServiceSpecificExitCode, 0u);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(events[0].event_id, 0u);
  EXPECT_EQ(events[0].category, 0);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"Unable to find any OCSD or OCBB devices"});
  CloseServiceHandle(service);
}

}  // namespace

namespace {

TEST_F(ProgramTest, ConsoleModePublishesWithoutTheControlManager) {
  Make();
  sim::ProgramStart start;
  start.host_path = host_path_;
  start.windows_path = kProgram;
  start.command_line = std::string(kProgram) + " -console";
  pid_t pid = sim::StartProgram(start);
  ASSERT_GT(pid, 0);
  sim::OptionCardAgent agent(machine_->machine());
  const bool written = WaitForView(agent, [](const sim::OptionCardView& view) {
    return view.sensor_cards[0].sensors[0].answering() && view.data_cards[0].ports.size() == 2 &&
           view.data_cards[0].functions.size() == 2;
  });
  // A console run ends only when it is interrupted.
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(written);
  auto view = agent.Read();
  EXPECT_TRUE(view.sensor_cards[0].sensors[0].check_ok);
  EXPECT_EQ(view.sensor_cards[0].sensors[0].temperature, 40u);
  EXPECT_EQ(view.data_cards[0].ports[1].Number("PORTID"), 1u);
  EXPECT_EQ(Open(SERVICE_QUERY_STATUS), nullptr);  // no service involved
}

TEST_F(ProgramTest, OneRunPerMachineTheSecondEndsWithAMessage) {
  const std::string kRefused =
      "Another nictherm (the service or a console run) is already running on this machine; "
      "this one ends.";
  Make();
  SC_HANDLE service = nullptr;
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(SERVICE_RUNNING, &service));
  // A console run beside the running service ends at once, and says why.
  EXPECT_EQ(Run("-console"), 1);
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().strings, std::vector<std::string>{kRefused});
  SERVICE_STATUS status;
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));

  // A console run first: the service does not start beside it (1056: already running).
  sim::ProgramStart start;
  start.host_path = host_path_;
  start.windows_path = kProgram;
  start.command_line = std::string(kProgram) + " -console";
  pid_t pid = sim::StartProgram(start);
  ASSERT_GT(pid, 0);
  // The console run holds the machine once its lock file is there (the service's went with it).
  const std::string lock =
      *sim::MapWindowsPath(machine_->machine(), "C:\\Windows\\Temp\\nictherm.lock");
  bool held = false;
  for (auto until = Deadline(); !held && std::chrono::steady_clock::now() < until;) {
    held = std::filesystem::exists(lock);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(held);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  EXPECT_TRUE(WaitForState(service, SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  // Killed, the console run leaves its lock behind; the service takes it over.
  ::kill(pid, SIGKILL);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  EXPECT_TRUE(WaitForState(service, SERVICE_RUNNING));
  CloseServiceHandle(service);
}

TEST_F(ProgramTest, ConsoleModeRunsTheServiceInTheProgram) {
  // Nothing to publish: the run ends at once, as the service's would, and the program with 0.
  Make(OptionCardAreas({{"anchors", "none"}}));
  EXPECT_EQ(Run("-Console"), 0);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"Unable to find any OCSD or OCBB devices"});
  EXPECT_EQ(Open(SERVICE_QUERY_STATUS), nullptr);  // no service involved
}

}  // namespace

namespace {

TEST_F(ProgramTest, AFailedRegistrationIsReportedAsAnError) {
  Make();
  // The service cannot be created: the system's text of the error, as an error event.
  EXPECT_EQ(Run("/install", {{"SIM_FAULTS", "CreateServiceW=5"}}), 0);
  EXPECT_EQ(Open(SERVICE_QUERY_STATUS), nullptr);
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(events[0].event_id, 0u);
  ASSERT_EQ(events[0].strings.size(), 1u);
  EXPECT_EQ(events[0].strings[0].rfind("Access is denied.", 0), 0u) << events[0].strings[0];

  // The description cannot be set: the service stays, the failure is reported.
  EXPECT_EQ(Run("/install", {{"SIM_FAULTS", "ChangeServiceConfig2W=1060"}}), 0);
  EXPECT_NE(Open(SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1].type, EVENTLOG_ERROR_TYPE);

  // Without the control manager nothing happens and nothing is said.
  EXPECT_EQ(Run("/uninstall", {{"SIM_FAULTS", "OpenSCManagerW=5"}}), 0);
  EXPECT_EQ(Run("/install", {{"SIM_FAULTS", "OpenSCManagerW=5"}}), 0);
  EXPECT_EQ(Events().size(), 2u);
}

}  // namespace
