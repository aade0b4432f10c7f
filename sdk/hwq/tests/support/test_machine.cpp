// Test-only: the small machines the library's tests run on, each in a temporary folder, with a
// stand-in of the library's kernel driver (fake_driver.h) and the library's connection to it.
#define WINPLAT_NO_CRT_MACROS
#include <filesystem>
#include <string>

#include <windows.h>

#include "fake_driver.h"
#include "hwq_test_support.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/winhwqlibrary.h"

extern "C" HANDLE g_HwqDriverHandle;

namespace fs = std::filesystem;

namespace hwqtest {
namespace {

// The folder of the current machine; the previous one goes when the next one opens, the last
// one when the process ends.
struct MachineFolder {
  std::string dir;
  ~MachineFolder() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};
MachineFolder g_folder;

// Every test process starts on a plain test machine, connected, printing every line.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureTestMachine(); }
  void TearDown() override { DisconnectLibrary(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

sim::Machine& OpenMachine(const std::function<void(const std::string& dir)>& create,
                          bool fakeDriver, bool forward) {
  DisconnectLibrary();
  const std::string previous = g_folder.dir;
  g_folder.dir = simtest::NewMachineFolder("hwq");
  create(g_folder.dir);
  sim::Machine& machine = sim::Machine::Open(g_folder.dir);
  if (!previous.empty()) fs::remove_all(previous);
  Driver().Reset();
  Driver().Forward = forward;
  if (fakeDriver) RegisterFakeDriver(sim::Devices());
  sim::ClearFaults();
  return machine;
}

std::string OpenTestMachine(const std::string& description, bool fakeDriver) {
  OpenMachine(
      [&](const std::string& dir) {
        sim::Machine::CreateWithDescription(dir, "[machine]\nname = hwqtest\n" + description);
      },
      fakeDriver, false);
  return g_folder.dir;
}

const std::string& MachineDir() {
  return g_folder.dir;
}

void UseTestMachine() {
  OpenTestMachine();
  ConnectLibrary();
}

void EnsureTestMachine() {
  if (g_folder.dir.empty()) {
    OpenTestMachine();
    ConnectLibrary();
  }
}

void ConnectLibrary() {
  // What start-up records for direct-mode requests.
  g_HwqLibrary.ProcessId = GetCurrentProcessId();
  ASSERT_EQ(_HwqOpenDriver(), HWQ_SUCCESS) << "the stand-in driver did not open";
  HwqSetDebugMask(0xFFFFFFFF);
}

void DisconnectLibrary() {
  if (g_HwqDriverHandle == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_HwqDriverHandle);
  g_HwqDriverHandle = INVALID_HANDLE_VALUE;
}

}  // namespace hwqtest
