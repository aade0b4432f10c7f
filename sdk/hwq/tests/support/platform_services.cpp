// Test-only stand-ins for the platform services that the library calls, until the library's
// operating-system layer is built. The hardware they reach is a small simulated machine in a
// temporary folder: ports through sim::PortRead/PortWrite, physical memory through
// sim::PhysicalMemory, the kernel driver's configuration cycles through sim::PciBus.
// Every stand-in here is listed in platform_services.list; the library's own definitions
// replace them one by one.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/clock.h"
#include "sim/firmware.h"
#include "sim/ioports.h"
#include "sim/machine.h"
#include "sim/pci.h"
#include "sim/physmem.h"
#include "sim/pnp.h"

namespace hwqtest {
namespace {

struct DescribedFunction {
  uint32_t Address;
  uint16_t Vendor, Device, SubsystemVendor, SubsystemId;
  uint8_t Revision;
  std::string Keys;
};

// A mapping of physical memory: the caller gets the address of a shadow block of the mapped
// length, and copies from or to that block reach the machine's physical memory.
struct Mapping {
  uint64_t Physical;
  uint32_t Length;
  std::unique_ptr<uint8_t[]> Shadow;
};

// The machine folders this process made; removed when it ends.
struct MachineFolders {
  std::vector<std::string> Dirs;
  ~MachineFolders() {
    for (const std::string& dir : Dirs) std::filesystem::remove_all(dir);
  }
};
MachineFolders g_Folders;

struct Platform {
  std::vector<DescribedFunction> functions;
  bool machineOpen = false;
  int portConfigReads = 0;
  int allocationsLeft = -1;
  int outstanding = 0;
  std::vector<uint32_t> delays;
  std::vector<DebugLine> lines;
  bool inUseConfirmed = true;
  HWQ_STATUS driverConfigAnswer = HWQ_SUCCESS;
  int driverConfigRequests = 0;
  std::vector<ConfigWrite> driverConfigWrites;
  std::map<uintptr_t, Mapping> mappings;
};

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

// Opens a new machine folder built by `create`, then drops the previous one.
template <typename Create>
sim::Machine& OpenNewMachine(Create create) {
  static int serial = 0;
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("hwqtest-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                              .string();
  std::filesystem::remove_all(dir);
  create(dir);
  sim::Machine& machine = sim::Machine::Open(dir);
  sim::Clock::UseVirtual();
  // Only the current machine's folder is kept.
  for (const std::string& old : g_Folders.Dirs) std::filesystem::remove_all(old);
  g_Folders.Dirs = {dir};
  State().machineOpen = true;
  State().mappings.clear();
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
  OpenNewMachine(
      [&](const std::string& dir) { sim::Machine::CreateWithDescription(dir, description); });
}

sim::PhysicalMemory& Memory() {
  sim::Machine& machine = sim::Machine::Current();
  sim::AttachPciEcamWindow(machine);
  return machine.Get<sim::PhysicalMemory>();
}

// The mapping that holds [address, address + count), or null.
Mapping* MappingOf(const void* address, uint32_t count, uint32_t* offset) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  auto it = State().mappings.upper_bound(at);
  if (it == State().mappings.begin()) return nullptr;
  --it;
  if (at - it->first + count > it->second.Length) return nullptr;
  *offset = static_cast<uint32_t>(at - it->first);
  return &it->second;
}

void Record(HWQ_DEBUG_MASK mask, const char* format, va_list arguments) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, arguments);
  State().lines.push_back({mask, text});
}

}  // namespace

void ResetPlatform() {
  State().functions.clear();
  State().portConfigReads = 0;
  State().allocationsLeft = -1;
  State().outstanding = 0;
  State().delays.clear();
  State().lines.clear();
  State().inUseConfirmed = true;
  State().driverConfigAnswer = HWQ_SUCCESS;
  State().driverConfigRequests = 0;
  State().driverConfigWrites.clear();
  State().mappings.clear();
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
  std::erase_if(State().functions, [&](const DescribedFunction& f) {
    return f.Address == function.Address;
  });
  State().functions.push_back(function);
  BuildFunctionMachine();
}

sim::Machine& UseMachine(const std::string& description) {
  State().functions.clear();
  return OpenNewMachine(
      [&](const std::string& dir) { sim::Machine::CreateWithDescription(dir, description); });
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

sim::PciBus& Bus() { return sim::Machine::Current().Get<sim::PciBus>(); }
sim::PciLocation PciAt(uint32_t pciAddress) { return PciOf(pciAddress); }

void PokeConfig(uint32_t pciAddress, uint16_t offset, unsigned size, uint32_t value) {
  Bus().HardwareWrite(PciOf(pciAddress), offset, size, value);
}
uint32_t PeekConfig(uint32_t pciAddress, uint16_t offset, unsigned size) {
  return Bus().ReadConfig(PciOf(pciAddress), offset, size);
}

HWQ_DEVICE_LOCATION Location(uint32_t pciAddress, bool complete) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
  const sim::PnpDevice* device =
      State().machineOpen
          ? sim::Machine::Current().Get<sim::PnpManager>().Find(PciOf(pciAddress))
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

int PortConfigReads() { return State().portConfigReads; }
void FailAllocationsAfter(int count) { State().allocationsLeft = count; }
int OutstandingAllocations() { return State().outstanding; }
int OutstandingMappings() { return static_cast<int>(State().mappings.size()); }
std::vector<uint32_t>& DelaysMs() { return State().delays; }
std::vector<DebugLine>& DebugLines() { return State().lines; }
void SetAdapterInUseAnswer(bool confirmed) { State().inUseConfirmed = confirmed; }
void SetDriverConfigAnswer(HWQ_STATUS status) { State().driverConfigAnswer = status; }
int DriverConfigRequests() { return State().driverConfigRequests; }
std::vector<ConfigWrite>& DriverConfigWrites() { return State().driverConfigWrites; }

bool Printed(const std::string& fragment) {
  for (const DebugLine& line : State().lines) {
    if (line.Text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

int TimesPrinted(const std::string& fragment) {
  int times = 0;
  for (const DebugLine& line : State().lines) {
    if (line.Text.find(fragment) != std::string::npos) ++times;
  }
  return times;
}

}  // namespace hwqtest

using hwqtest::Mapping;
using hwqtest::Memory;
using hwqtest::State;

extern "C" {

uint32_t HwqDebugPrint(HWQ_DEBUG_MASK Mask, const char* Format, ...) {
  va_list arguments;
  va_start(arguments, Format);
  hwqtest::Record(Mask, Format, arguments);
  va_end(arguments);
  return 0;
}

uint32_t HwqDebugPrintError(const char* Format, ...) {
  va_list arguments;
  va_start(arguments, Format);
  hwqtest::Record(0x1, Format, arguments);
  va_end(arguments);
  return 0;
}

void* HwqAllocateMemory(uint32_t Size, const char*, uint32_t) {
  if (State().allocationsLeft == 0) return nullptr;
  if (State().allocationsLeft > 0) --State().allocationsLeft;
  void* block = calloc(1, Size == 0 ? 1 : Size);
  if (block != nullptr) ++State().outstanding;
  return block;
}

void HwqFreeMemory(void* Block, const char*, uint32_t) {
  if (Block == nullptr) return;
  --State().outstanding;
  free(Block);
}

void HwqDelayMicroseconds(uint32_t) {}
// The library driver's delay: machine time moves on, so device models see it pass.
void HwqDelayMilliseconds(uint32_t Milliseconds) {
  State().delays.push_back(Milliseconds);
  if (State().machineOpen) {
    sim::Clock::Current().AdvanceMicroseconds(static_cast<uint64_t>(Milliseconds) * 1000);
  }
}

void HwqInitializeSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock != nullptr) *Lock = {0, 1, 0};
}
void HwqAcquireSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr) return;
  Lock->LockWord = 1;
  Lock->Held = 1;
}
void HwqReleaseSpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock == nullptr) return;
  Lock->Held = 0;
  Lock->LockWord = 0;
}
void HwqDestroySpinLock(HWQ_SPIN_LOCK* Lock) {
  if (Lock != nullptr) *Lock = {0, 0, 0};
}

uint32_t HwqReadRegister32(void* Address) {
  if (Address == nullptr) return 0;
  uint32_t value;
  memcpy(&value, Address, 4);
  return value;
}
bool HwqWriteRegister32(void* Address, uint32_t Value) {
  if (Address != nullptr) memcpy(Address, &Value, 4);
  return true;
}

// ---- Ports -------------------------------------------------------------------------------------
uint32_t HwqReadPort32(uint16_t Port) { return sim::PortRead(Port, 4); }
uint8_t HwqWritePort32(uint16_t Port, uint32_t Value) {
  // A configuration address of dword 0 starts a header read.
  if (Port == 0xCF8 && (Value & 0x800000FCu) == 0x80000000u) ++State().portConfigReads;
  sim::PortWrite(Port, 4, Value);
  return 1;
}
uint8_t HwqWritePort16(uint16_t Port, uint16_t Value) {
  sim::PortWrite(Port, 2, Value);
  return 1;
}
uint8_t HwqWritePort8(uint16_t Port, uint8_t Value) {
  sim::PortWrite(Port, 1, Value);
  return 1;
}

// ---- Physical memory ---------------------------------------------------------------------------
HWQ_STATUS HwqMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length) {
  if (MappedAddress == nullptr || Length == nullptr || *Length == 0) return HWQ_INVALID_PARAMETER;
  sim::PhysicalMemory& memory = Memory();
  const uint64_t last = PhysicalAddress + *Length - 1;
  uint64_t firstRegion = 0, lastRegion = 0;
  sim::MmioHandler* region = memory.FindMmio(PhysicalAddress, &firstRegion);
  const bool ram = memory.RamPointer(PhysicalAddress, *Length) != nullptr;
  const bool mmio = region != nullptr && memory.FindMmio(last, &lastRegion) == region &&
                    firstRegion == lastRegion;
  if (!ram && !mmio) return HWQ_MMAP_FAILED;
  Mapping mapping{PhysicalAddress, *Length, std::make_unique<uint8_t[]>(*Length)};
  *MappedAddress = mapping.Shadow.get();
  State().mappings.emplace(reinterpret_cast<uintptr_t>(*MappedAddress), std::move(mapping));
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqUnmapAddress(void* MappedAddress, uint64_t, uint32_t) {
  return State().mappings.erase(reinterpret_cast<uintptr_t>(MappedAddress)) == 1
             ? HWQ_SUCCESS
             : HWQ_MMAP_ADDRESS_NOT_MAPPED;
}

void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  uint32_t offset = 0;
  if (Mapping* mapping = hwqtest::MappingOf(Source, Count, &offset)) {
    Memory().Read(mapping->Physical + offset, Destination, Count);
    return;
  }
  memcpy(Destination, Source, Count);
}

void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count) {
  uint32_t offset = 0;
  if (Mapping* mapping = hwqtest::MappingOf(Destination, Count, &offset)) {
    Memory().Write(mapping->Physical + offset, Source, Count);
    return;
  }
  memcpy(Destination, Source, Count);
}

uint64_t HwqFindAcpi20Table(void) {
  sim::PhysicalMemory& memory = Memory();
  const uint64_t size = memory.RamRanges().empty() || memory.RamRanges()[0].base != 0
                            ? 0
                            : memory.RamRanges()[0].size;
  const uint8_t* ram = size != 0 ? memory.RamPointer(0, size) : nullptr;
  for (uint64_t at = 0; ram != nullptr && at + 24 <= size; at += 8) {
    if (memcmp(ram + at, sim::kAcpi20TableGuid, 16) != 0) continue;
    uint64_t pointer;
    memcpy(&pointer, ram + at + 16, 8);
    return pointer;
  }
  return 0;
}

// ---- The kernel driver's configuration cycles ------------------------------------------------
HWQ_STATUS _HwqIoctlReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  ++State().driverConfigRequests;
  if (DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  if (State().driverConfigAnswer != HWQ_SUCCESS) {
    *Value = 0xFFFFFFFF;
    return State().driverConfigAnswer;
  }
  *Value = hwqtest::Bus().ReadConfig(hwqtest::PciOf(Location.PciAddress),
                                     static_cast<uint16_t>(DwordIndex * 4), 4);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqIoctlWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint32_t Value) {
  ++State().driverConfigRequests;
  if (DwordIndex >= 1024) return HWQ_INVALID_PARAMETER;
  if (State().driverConfigAnswer != HWQ_SUCCESS) return State().driverConfigAnswer;
  State().driverConfigWrites.push_back({Location.PciAddress, DwordIndex, Value});
  hwqtest::Bus().WriteConfig(hwqtest::PciOf(Location.PciAddress),
                             static_cast<uint16_t>(DwordIndex * 4), 4, Value);
  return HWQ_SUCCESS;
}

// ---- Windows adapter binding -------------------------------------------------------------------
HWQ_STATUS _HwqInitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE*) { return HWQ_SUCCESS; }
HWQ_STATUS _HwqUninitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE*) { return HWQ_SUCCESS; }
bool _HwqHasInterruptOccurredOs(HWQ_ADAPTER_STRUCTURE*) { return true; }
void* _HwqAllocateDeviceDmaOs(HWQ_ADAPTER_STRUCTURE*, uint32_t Size, uint32_t,
                              uint64_t* PhysicalAddress) {
  void* block = HwqAllocateMemory(Size, __FILE__, __LINE__);
  if (block != nullptr && PhysicalAddress != nullptr) {
    *PhysicalAddress = 0x100000000ull + reinterpret_cast<uintptr_t>(block) % 0x1000000;
  }
  return block;
}
void _HwqFreeDeviceDmaOs(HWQ_ADAPTER_STRUCTURE*, void* Address) {
  HwqFreeMemory(Address, __FILE__, __LINE__);
}
bool _HwqSetAdapterInUseOs(HWQ_ADAPTER_STRUCTURE*, const HWQ_DEVICE_LOCATION*, uint8_t) {
  return State().inUseConfirmed;
}
bool _HwqIsDriverlessModeOs(void) { return false; }

bool HwqGetFlashPartInfo(uint16_t* FlashId, const HWQ_FLASH_PART** Row) {
  static const HWQ_FLASH_PART kRows[] = {
      {0xFDFD, 0, 0x1000, 0x10000, "Generic JEDEC Flash", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x06,
       0x00, 1},
      {0xEF40, 0, 0x1000, 0x10000, "Test Serial Flash Family", 0, 0xC7, 0x20, 0xD8, 0x03, 0x02,
       0x06, 0x00, 0},
  };
  for (const HWQ_FLASH_PART& row : kRows) {
    if (FlashId != nullptr && row.Id == *FlashId) {
      if (Row != nullptr) *Row = &row;
      return true;
    }
  }
  if (FlashId != nullptr) *FlashId = 0xFDFD;
  if (Row != nullptr) *Row = &kRows[0];
  return false;
}

}  // extern "C"
