// Test-only: observers of what the library printed, delayed, allocated and asked of its driver,
// the faults a test injects, configuration space as the hardware holds it, and the switch
// between the library's direct and driver access modes.
#include <string>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/machine/faults.h"
#include "sim/machine/outputs.h"
#include "winnt_wdm/library/winhwqlibrary.h"

namespace hwqtest {
namespace {

constexpr uint32_t kErrorNotEnoughMemory = 8;

}  // namespace

sim::PciBus& Bus() {
  return sim::Machine::Current().Get<sim::PciBus>();
}

sim::PciLocation PciAt(uint32_t pciAddress) {
  return sim::PciLocation{static_cast<uint16_t>(HwqLocationSegment(pciAddress)),
                          static_cast<uint8_t>(HwqLocationBus(pciAddress)),
                          static_cast<uint8_t>(HwqLocationDevice(pciAddress)),
                          static_cast<uint8_t>(HwqLocationFunction(pciAddress))};
}

void PokeConfig(uint32_t pciAddress, uint16_t offset, unsigned size, uint32_t value) {
  Bus().HardwareWrite(PciAt(pciAddress), offset, size, value);
}
uint32_t PeekConfig(uint32_t pciAddress, uint16_t offset, unsigned size) {
  return Bus().ReadConfig(PciAt(pciAddress), offset, size);
}

HWQ_DEVICE_LOCATION At(uint32_t pciAddress) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = pciAddress;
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
  Driver().fail_dma_allocations = count == 0;
}

void FailDmaAllocationsAfter(int count) {
  Driver().dma_allocations_left = count < 0 ? -1 : count;
}

int OutstandingMappings() {
  return static_cast<int>(Driver().Mappings().size());
}
const std::vector<uint32_t> DelaysMs() {
  return Driver().DelaysMs();
}
void SetAdapterInUseAnswer(bool confirmed) {
  Driver().confirm_in_use = confirmed;
}
int DriverConfigRequests() {
  return Driver().ConfigRequests();
}
std::vector<ConfigWrite> DriverConfigWrites() {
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
