// The NIC install with the thermal service's real installation: a scripted service program in the
// package is installed, registered and started once the adapters are back in their state.
#include "nic_fixture.h"
#include "sim/machine/programs.h"

namespace {

using namespace nictest;

class NicAgentTest : public NicTest {
 protected:
  // Services run as their own processes on machine time a thousand times real time.
  void Start(const char* mode) {
    Open(Machine({k10G}, {{"clock", "mode", "scaled"},
                          {"clock", "speed", "1000"},
                          {"services", "start timeout", "6000000"}}));
    WriteTenGigPackage();
    sim::CreateVersionedFile("C:\\pkg\\zrtw64e.sys", {{1, 3, 1, 0}});
    sim::InstallFile(THERMAL_AGENT_PROGRAM, "C:\\pkg\\nictherm.exe");
    ::setenv("THERMAL_AGENT_MODE", mode, 1);
  }
  void TearDown() override {
    StopServiceIfRunning();
    ::unsetenv("THERMAL_AGENT_MODE");
    NicTest::TearDown();
  }
};

TEST_F(NicAgentTest, ServiceInstalledAndStartedAfterTheDrivers) {
  Start("run");
  CComponent component;
  MakeTenGig(&component);
  WCHAR message[1024] = {};
  EXPECT_EQ(component.Install(0, nullptr, message, 0, u"en"), 1);
  EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\nictherm.exe"));
  const std::string shared = Shared();
  const size_t drivers = shared.find("Orvik KQX installation was successful.\r\n");
  const size_t started = shared.find("Orvik OCD Agent service started.\r\n");
  EXPECT_TRUE(drivers != std::string::npos && started != std::string::npos && drivers < started)
      << shared;
  const std::string verbose = Verbose(component);
  EXPECT_LT(verbose.find("Device state restoration complete.\r\n"),
            verbose.find("Orvik OCD Agent file installed successfully.\r\n"));
  EXPECT_NE(verbose.find("[OrvikInstaller] Install OCD Agent successful.\r\n"), std::string::npos);
}

}  // namespace
