// A G131 gigabit card behind the machine's gigabit model, opened once through the library for the
// harnesses that feed the gigabit module or its shared code (EEPROM use, flash present).
#pragma once
#include <cstring>

#include "fuzz_support.h"
#include "hwq.h"
#include "hwq_adapter.h"
#include "sim/hw/models/gigabit_server.h"
#include "sim/testing/pci_machine.h"

namespace fuzzsupport {

inline constexpr uint32_t kGigabitCardAt = HwqMakePciAddress(0, 3, 0, 0);

// The open adapter, or null when the machine or the open failed; `device` gets its description.
inline HWQ_ADAPTER_HANDLE OpenGigabitCard(HWQ_DEVICE* device) {
  simtest::MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("16M");
  simtest::pci::Root(d);
  d.Pci("0000:03:00.0")
      .Vendor(0x8086)
      .Device(0x1533)
      .Class(0x020000)
      .Subsystem(0x8086, 0x00A1)
      .Bar(0, "mem32 128K registers")
      .Bar(3, "mem32 16K msix")
      .Model(sim::kGigabitServerModel)
      .Set("media", "copper")
      .Set("flash", "yes");
  MachineOf(d);
  if (HwqInitializeLibrary() != HWQ_SUCCESS) return nullptr;
  HWQ_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.PciAddress = kGigabitCardAt;
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(location, nullptr, &handle, 0x20000000) != HWQ_SUCCESS) return nullptr;
  if (device != nullptr) (void)HwqGetDeviceInformation(location, device);
  return handle;
}

}  // namespace fuzzsupport
