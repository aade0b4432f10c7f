// Test-only: the small machine each library test process runs on, with the stand-in of the
// library's kernel driver and the library's connection to it.
#define WINPLAT_NO_CRT_MACROS
#include <unistd.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "fake_driver.h"
#include "hwq_test_support.h"
#include "sim/devices.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "winnt_wdm/library/hwqioctllib.h"

extern "C" HANDLE g_HwqDriverHandle;

namespace fs = std::filesystem;

namespace hwqtest {
namespace {

std::string g_dir;
int g_serial = 0;

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    OpenTestMachine();
    ConnectLibrary();
  }
  void TearDown() override {
    DisconnectLibrary();
    if (!g_dir.empty()) fs::remove_all(g_dir);
    g_dir.clear();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

std::string OpenTestMachine(const std::string& description, bool fakeDriver) {
  DisconnectLibrary();
  const std::string previous = g_dir;
  g_dir = (fs::temp_directory_path() /
           ("hwq-" + std::to_string(::getpid()) + "-" + std::to_string(++g_serial)))
              .string();
  fs::remove_all(g_dir);
  sim::Machine::CreateWithDescription(g_dir, "[machine]\nname = hwqtest\n" + description);
  sim::Machine::Open(g_dir);
  if (!previous.empty()) fs::remove_all(previous);
  if (fakeDriver) RegisterFakeDriver(sim::Devices());
  Driver().Reset();
  sim::ClearFaults();
  return g_dir;
}

const std::string& MachineDir() { return g_dir; }

void EnsureTestMachine() {
  if (g_dir.empty()) {
    OpenTestMachine();
    ConnectLibrary();
  }
}

void ConnectLibrary() {
  ASSERT_EQ(_HwqOpenDriver(), HWQ_SUCCESS) << "the stand-in driver did not open";
  HwqSetDebugMask(0xFFFFFFFF);
}

void DisconnectLibrary() {
  if (g_HwqDriverHandle == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_HwqDriverHandle);
  g_HwqDriverHandle = INVALID_HANDLE_VALUE;
}

}  // namespace hwqtest
