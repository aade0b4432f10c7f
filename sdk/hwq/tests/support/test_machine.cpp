// Test-only: the machines the library's tests run on, each in a temporary folder with the
// machine's stand-in of the library's kernel driver and a probe on it; the library's connection
// to the driver; the machine of described functions.
#define WINPLAT_NO_CRT_MACROS
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <windows.h>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/hw/pnp.h"
#include "sim/machine/clock.h"
#include "sim/machine/faults.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_folder.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/winhwqlibrary.h"

extern "C" HANDLE g_HwqDriverHandle;

namespace hwqtest {
namespace {

struct DescribedFunction {
  uint32_t address;
  uint16_t vendor, device, subsystemVendor, subsystemId;
  uint8_t revision;
  std::function<void(simtest::PciFunction&)> more;
};

struct Machines {
  // The folder of the current machine; the previous one goes when the next one has opened, the
  // last one when the process ends.
  std::unique_ptr<simtest::MachineFolder> folder;
  std::shared_ptr<simtest::hwqdrv::Probe> probe;
  std::vector<DescribedFunction> functions;
  std::optional<uint32_t> driverConfigAnswer;
  uint32_t allocationBaseline = 0;  // library blocks held at the last reset
};

Machines& State() {
  static Machines machines;
  return machines;
}

// Every test process starts on the test machine, connected, printing every line.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!State().folder) UseTestMachine();
  }
  void TearDown() override { DisconnectLibrary(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Opens the machine that `create` writes into a new folder, in place of the current one, with a
// new probe on its driver stand-in.
sim::Machine& OpenNew(const std::function<void(simtest::MachineFolder&)>& create) {
  DisconnectLibrary();
  auto next = std::make_unique<simtest::MachineFolder>();
  create(*next);
  sim::Machine& machine = next->Open();
  State().folder = std::move(next);
  State().probe = simtest::hwqdrv::AttachProbe(machine);
  State().probe->pci_status = State().driverConfigAnswer;
  sim::ClearFaults();
  return machine;
}

// The start of every connected machine: the virtual clock and the driver's image file.
MachineDescription ConnectedBase() {
  MachineDescription d;
  d.VirtualClock().Section("hwq driver").Set("files", "zrtw64e.sys");
  return d;
}

sim::Machine& Connect(sim::Machine& machine) {
  sim::Clock::UseVirtual();
  ConnectLibrary();
  return machine;
}

std::string LocationText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%02X:%02X.%X", HwqLocationSegment(address),
                HwqLocationBus(address), HwqLocationDevice(address), HwqLocationFunction(address));
  return text;
}

const DescribedFunction* Described(uint32_t pciAddress) {
  for (const DescribedFunction& f : State().functions) {
    if (((f.address ^ pciAddress) & HWQ_PCI_ADDRESS_FUNCTION_MASK) == 0) return &f;
  }
  return nullptr;
}

// The machine of the described functions (its Plug and Play image comes with it).
void BuildFunctionMachine() {
  MachineDescription d;
  // A function other than 0 needs function 0 of its device: a plain one stands in.
  for (const DescribedFunction& f : State().functions) {
    const uint32_t first = f.address & ~(0x7u << 13);
    if (Described(first) == nullptr)
      d.Pci(LocationText(first)).Vendor(0x8086).Device(0x0FFF).Class(0x088000);
  }
  for (const DescribedFunction& f : State().functions) {
    simtest::PciFunction& function = d.Pci(LocationText(f.address));
    function.Vendor(f.vendor).Device(f.device).Class(0x020000).Revision(f.revision);
    if (f.subsystemVendor != 0 || f.subsystemId != 0)
      function.Subsystem(f.subsystemVendor, f.subsystemId);
    if (f.more) f.more(function);
  }
  UseMachine(d);
}

}  // namespace

sim::Machine& OpenMachine(const MachineDescription& description) {
  MachineDescription d;
  d.MachineName("hwqtest").Include(description);
  return OpenNew([&](simtest::MachineFolder& folder) { folder.Create("hwq", d.Text()); });
}

sim::Machine& UseMachine(const MachineDescription& description) {
  MachineDescription d = ConnectedBase();
  d.Include(description);
  return Connect(OpenMachine(d));
}

sim::Machine& UseDefaultMachine(const MachineDescription& first) {
  return Connect(OpenNew([&](simtest::MachineFolder& folder) {
    folder.CreateFromDefault("hwq");
    const std::string text = first.Text();
    if (text.empty()) return;
    const std::string path = folder.dir() + "/machine.ini";
    std::string description;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) description.append(buffer, n);
      std::fclose(in);
    }
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      const std::string joined = text + "\n" + description;
      std::fwrite(joined.data(), 1, joined.size(), out);
      std::fclose(out);
    }
  }));
}

void UseTestMachine() {
  State().functions.clear();
  AddTestFunction();
}

void ConnectLibrary() {
  // What start-up records for direct-mode requests.
  g_HwqLibrary.ProcessId = GetCurrentProcessId();
  ASSERT_EQ(_HwqOpenDriver(), HWQ_SUCCESS) << "the driver stand-in did not open";
  HwqSetDebugMask(0xFFFFFFFF);
}

void DisconnectLibrary() {
  if (g_HwqDriverHandle == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_HwqDriverHandle);
  g_HwqDriverHandle = INVALID_HANDLE_VALUE;
}

simtest::hwqdrv::Probe& Driver() {
  if (!State().probe) UseTestMachine();
  return *State().probe;
}

sim::HwqDriver& KernelDriver() {
  return sim::Machine::Current().Get<sim::HwqDriver>();
}

sim::PhysicalMemory& Memory() {
  return sim::Machine::Current().Get<sim::PhysicalMemory>();
}

void ResetPlatform() {
  if (!State().folder) UseTestMachine();
  State().functions.clear();
  State().driverConfigAnswer.reset();
  State().probe = simtest::hwqdrv::AttachProbe(sim::Machine::Current());
  sim::ClearFaults();
  sim::ClearDebugOutput();
  State().allocationBaseline = _HwqGetOutstandingAllocations();
  // The library's process-wide state as a new process has it.
  _HwqResetPciDriverPath();
  _HwqResetMcfgBaseCache();
  _HwqClearDeviceIdOverrides();
  _HwqClearPciExpConfigStore();
  _HwqSetTranslatedResources(false);
}

void AddFunction(uint32_t pciAddress, uint16_t vendor, uint16_t device, uint16_t subsystemVendor,
                 uint16_t subsystemId, uint8_t revision,
                 const std::function<void(simtest::PciFunction&)>& more) {
  const uint32_t address = pciAddress & HWQ_PCI_ADDRESS_FUNCTION_MASK;
  std::erase_if(State().functions,
                [&](const DescribedFunction& f) { return f.address == address; });
  State().functions.push_back(
      {address, vendor, device, subsystemVendor, subsystemId, revision, more});
  BuildFunctionMachine();
}

void AddTestFunction() {
  const PCI_DEVICE header = TestFunctionHeader();
  AddFunction(kTestAddress, header.VendorId, header.DeviceId, header.SubsystemVendorId,
              header.SubsystemId, header.RevisionId);
}

int OutstandingAllocations() {
  return static_cast<int>(_HwqGetOutstandingAllocations() - State().allocationBaseline);
}

uint16_t AddTestFunctionWithScratch() {
  const PCI_DEVICE header = TestFunctionHeader();
  AddFunction(kTestAddress, header.VendorId, header.DeviceId, header.SubsystemVendorId,
              header.SubsystemId, header.RevisionId,
              [](simtest::PciFunction& f) { f.Capabilities("msi").Flag("msi_64bit", true); });
  const uint16_t msi = Bus().FindCapability(PciAt(kTestAddress), 0x05);
  EXPECT_NE(msi, 0);
  return static_cast<uint16_t>(msi + 8);
}

void SetDriverConfigAnswer(HWQ_STATUS status) {
  State().driverConfigAnswer =
      status == HWQ_SUCCESS ? std::nullopt : std::optional<uint32_t>(status);
  Driver().pci_status = State().driverConfigAnswer;
}

HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  const sim::PnpDevice* device =
      sim::Machine::Current().Get<sim::PnpManager>().Find(PciAt(pciAddress));
  if (device != nullptr) {
    // The instance ID without its leading "PCI\", as the library's scan keeps it.
    std::snprintf(location.OsInstance, sizeof(location.OsInstance), "%s",
                  device->instance_id.c_str() + 4);
  } else {
    std::snprintf(location.OsInstance, sizeof(location.OsInstance), "VEN_8086&DEV_TEST\\%08X",
                  pciAddress);
  }
  if (complete) location.Marker = HWQ_DEVICE_MARKER;
  return location;
}

}  // namespace hwqtest
