// Test-only: the machines of described PCI functions that the library's tests run on, with the
// machine's stand-in of the library's kernel driver behind the test's driver front
// (fake_driver.h); observers of what the library printed, delayed, allocated and asked of its
// driver; and the switch between the library's direct and driver access modes.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/firmware/tables.h"
#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/hw/pnp.h"
#include "sim/machine/clock.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "winnt_wdm/library/hwqioctllib.h"
#include "winnt_wdm/library/winhwqlibrary.h"

namespace hwqtest {
namespace {

struct DescribedFunction {
  uint32_t Address;
  uint16_t Vendor, Device, SubsystemVendor, SubsystemId;
  uint8_t Revision;
  std::string Keys;
};

struct Platform {
  std::vector<DescribedFunction> functions;
  bool machineOpen = false;
  uint32_t allocationBaseline = 0;
  std::optional<uint32_t> driverConfigAnswer;
};

constexpr uint32_t kErrorNotEnoughMemory = 8;

Platform& State() {
  static Platform platform;
  return platform;
}

sim::PciLocation PciOf(uint32_t pciAddress) {
  return sim::PciLocation{static_cast<uint16_t>(HwqLocationSegment(pciAddress)),
                          static_cast<uint8_t>(HwqLocationBus(pciAddress)),
                          static_cast<uint8_t>(HwqLocationDevice(pciAddress)),
                          static_cast<uint8_t>(HwqLocationFunction(pciAddress))};
}

const DescribedFunction* Described(uint32_t pciAddress) {
  for (const DescribedFunction& f : State().functions) {
    if (((f.Address ^ pciAddress) & HWQ_PCI_ADDRESS_FUNCTION_MASK) == 0) return &f;
  }
  return nullptr;
}

std::string PciSection(uint32_t address) {
  char section[64];
  snprintf(section, sizeof(section), "[pci %04X:%02X:%02X.%X]\n", HwqLocationSegment(address),
           HwqLocationBus(address), HwqLocationDevice(address), HwqLocationFunction(address));
  return section;
}

// The image file of the library's kernel driver, unless a description places it itself.
std::string WithDriverImage(const std::string& description) {
  if (description.find("[hwq driver]") != std::string::npos) return description;
  return description + "\n[hwq driver]\nfiles = zrtw64e.sys\n";
}

// Opens a new machine folder built by `create` (the previous one goes), with the library
// connected to the machine's driver through the test's front of it.
template <typename Create>
sim::Machine& OpenNewMachine(Create create) {
  sim::Machine& machine = OpenMachine(create, true, true);
  sim::Clock::UseVirtual();
  State().machineOpen = true;
  Driver().PciStatus = State().driverConfigAnswer;
  ConnectLibrary();
  return machine;
}

// The machine of the described functions (its Plug and Play image comes with it).
void BuildFunctionMachine() {
  std::string description = "[clock]\nmode = virtual\n";
  // A function other than 0 needs function 0 of its device: a plain one stands in.
  for (const DescribedFunction& f : State().functions) {
    const uint32_t first = f.Address & ~(0x7u << 13);
    if (Described(first) != nullptr || description.find(PciSection(first)) != std::string::npos) {
      continue;
    }
    description += PciSection(first) + "vendor = 0x8086\ndevice = 0x0FFF\nclass = 0x088000\n";
  }
  for (const DescribedFunction& f : State().functions) {
    char keys[256];
    snprintf(keys, sizeof(keys),
             "vendor = 0x%04X\ndevice = 0x%04X\nclass = 0x020000\n"
             "subsystem_vendor = 0x%04X\nsubsystem = 0x%04X\nrevision = 0x%02X\n",
             f.Vendor, f.Device, f.SubsystemVendor, f.SubsystemId, f.Revision);
    description += PciSection(f.Address) + keys + f.Keys;
  }
  OpenNewMachine([&](const std::string& dir) {
    sim::Machine::CreateWithDescription(dir, WithDriverImage(description));
  });
}

}  // namespace

void ResetPlatform() {
  EnsureTestMachine();
  State().functions.clear();
  State().driverConfigAnswer.reset();
  Driver().Reset();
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
                 uint16_t subsystemId, uint8_t revision, const std::string& keys) {
  const DescribedFunction function = {pciAddress & HWQ_PCI_ADDRESS_FUNCTION_MASK,
                                      vendor,
                                      device,
                                      subsystemVendor,
                                      subsystemId,
                                      revision,
                                      keys};
  std::erase_if(State().functions,
                [&](const DescribedFunction& f) { return f.Address == function.Address; });
  State().functions.push_back(function);
  BuildFunctionMachine();
}

sim::Machine& UseMachine(const std::string& description) {
  State().functions.clear();
  return OpenNewMachine([&](const std::string& dir) {
    sim::Machine::CreateWithDescription(dir, WithDriverImage(description));
  });
}

sim::Machine& UseDefaultMachine(const std::string& first) {
  State().functions.clear();
  return OpenNewMachine([&](const std::string& dir) {
    sim::Machine::CreateFrom(sim::Machine::DefaultTemplateDir(), dir);
    if (first.empty()) return;
    const std::string path = dir + "/machine.ini";
    std::string text;
    if (FILE* in = fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) text.append(buffer, n);
      fclose(in);
    }
    if (FILE* out = fopen(path.c_str(), "wb")) {
      const std::string joined = first + "\n" + text;
      fwrite(joined.data(), 1, joined.size(), out);
      fclose(out);
    }
  });
}

sim::PciBus& Bus() {
  return sim::Machine::Current().Get<sim::PciBus>();
}
sim::PciLocation PciAt(uint32_t pciAddress) {
  return PciOf(pciAddress);
}

void PokeConfig(uint32_t pciAddress, uint16_t offset, unsigned size, uint32_t value) {
  Bus().HardwareWrite(PciOf(pciAddress), offset, size, value);
}
uint32_t PeekConfig(uint32_t pciAddress, uint16_t offset, unsigned size) {
  return Bus().ReadConfig(PciOf(pciAddress), offset, size);
}

HWQ_DEVICE_LOCATION At(uint32_t pciAddress) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  return location;
}

HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  const sim::PnpDevice* device =
      State().machineOpen ? sim::Machine::Current().Get<sim::PnpManager>().Find(PciOf(pciAddress))
                          : nullptr;
  if (device != nullptr) {
    // The instance ID without its leading "PCI\", as the library's scan keeps it.
    snprintf(location.OsInstance, sizeof(location.OsInstance), "%s",
             device->instance_id.c_str() + 4);
  } else {
    snprintf(location.OsInstance, sizeof(location.OsInstance), "VEN_8086&DEV_TEST\\%08X",
             pciAddress);
  }
  if (complete) location.Marker = HWQ_DEVICE_MARKER;
  return location;
}

HWQ_DEVICE_LOCATION VirtualFunctionLocation(uint32_t pciAddress, uint16_t owningModule) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  location.Vf.ParentPciAddress = pciAddress & ~0xFF00u;
  location.Vf.OwningModule = owningModule;
  location.Vf.IsVirtualFunction = 1;
  location.Marker = HWQ_DEVICE_MARKER;
  return location;
}

int PortConfigReads() {
  return Driver().PortConfigReads();
}

void FailAllocationsAfter(int count) {
  // The library's memory comes from the process heap; the driver's DMA memory fails with it.
  sim::ClearFaults();
  if (count >= 0) sim::FailCall("HeapAlloc", kErrorNotEnoughMemory, count == 0 ? 0 : count + 1);
  Driver().FailDmaAllocations = count == 0;
}

void FailDmaAllocationsAfter(int count) {
  Driver().DmaAllocationsLeft = count < 0 ? -1 : count;
}

int OutstandingAllocations() {
  return static_cast<int>(_HwqGetOutstandingAllocations() - State().allocationBaseline);
}
int OutstandingMappings() {
  return static_cast<int>(Driver().Mappings().size());
}
std::vector<uint32_t>& DelaysMs() {
  return Driver().DelaysMs();
}
void SetAdapterInUseAnswer(bool confirmed) {
  Driver().ConfirmInUse = confirmed;
}
void SetDriverConfigAnswer(HWQ_STATUS status) {
  State().driverConfigAnswer =
      status == HWQ_SUCCESS ? std::nullopt : std::optional<uint32_t>(status);
  Driver().PciStatus = State().driverConfigAnswer;
}
int DriverConfigRequests() {
  return Driver().ConfigRequests();
}
std::vector<ConfigWrite>& DriverConfigWrites() {
  return Driver().ConfigWrites();
}

std::string DebugOutput() {
  return sim::ReadDebugOutput();
}
void ClearDebugLines() {
  sim::ClearDebugOutput();
}

bool Printed(const std::string& fragment) {
  return DebugOutput().find(fragment) != std::string::npos;
}

int TimesPrinted(const std::string& fragment) {
  // Lines of the debugger output (each with its line end) that hold the fragment.
  const std::string output = DebugOutput();
  int times = 0;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    end = end == std::string::npos ? output.size() : end + 1;
    if (output.substr(start, end - start).find(fragment) != std::string::npos) ++times;
    start = end;
  }
  return times;
}

void SetDirectAccessMode(bool direct) {
  g_HwqLibrary.MapToUser = direct ? 1 : 0;
  g_HwqLibrary.DirectAccess = direct ? 1 : 0;
}

}  // namespace hwqtest
