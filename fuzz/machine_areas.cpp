// End to end through the simulated machine: the service's option-card library starts over the
// machine's kernel driver stand-in and firmware, with the firmware's areas (both headers, the
// sensor cards and the data entries) patched by the input, then rewrites every sensor block,
// writes every data card's identity, templates and records, releases the cards and stops. The
// input is a list of patches {area (1), offset (2), length (1), bytes}; the areas are restored
// before each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common.h"
#include "fuzz_support.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"
#include "sim/testing/pci_machine.h"

namespace {

struct Area {
  uint64_t address;
  std::vector<uint8_t> original;
};

std::vector<Area>& Areas() {
  static std::vector<Area> areas;
  return areas;
}

sim::Machine& Machine() {
  simtest::MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("8M");
  simtest::pci::Root(d);
  d.Pci("0000:03:00.0").Vendor(0x8086).Device(0x10FB).Class(0x020000).Subsystem(0x8086, 0x211B);
  d.Pci("0000:04:00.0").Vendor(0x8086).Device(0x1521).Class(0x020000).Subsystem(0x8086, 0x2003);
  d.Pci("0000:05:00.0").Vendor(0x8086).Device(0x1234).Class(0x020000);
  d.Section("option card a").Set("bus", 3).Set("device", 0);
  d.Section("option card b").Set("bus", 4).Set("device", 0);
  d.Section("option card c").Set("bus", 5).Set("device", 0);
  d.Section("option_cards").Set("sensor_interval", "10").Set("data_stride", "0x1000");
  return fuzzsupport::MachineOf(d);
}

sim::PhysicalMemory& Memory() {
  return Machine().Get<sim::PhysicalMemory>();
}

void Keep(uint64_t address, size_t length) {
  Area area{address, std::vector<uint8_t>(length)};
  Memory().Read(address, area.original.data(), length);
  Areas().push_back(area);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::FirmwareRecord record;
  if (!sim::LoadFirmwareRecord(Machine(), &record)) return 0;
  uint64_t cards = 0, entries = 0;
  Memory().ReadValue(record.sensor_area + 0x10, 8, &cards);
  Memory().ReadValue(record.data_area + 0x10, 8, &entries);
  Keep(record.sensor_area, 64);
  Keep(record.data_area, 64);
  Keep(cards, 3 * 160);
  Keep(entries, 3 * 0x1000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Area>& areas = Areas();
  if (areas.empty()) return 0;
  for (const Area& a : areas) Memory().Write(a.address, a.original.data(), a.original.size());
  fuzzsupport::Input in(data, size);
  while (!in.Empty()) {
    const Area& a = areas[in.U8() % areas.size()];
    const size_t offset = in.U16() % a.original.size();
    uint8_t bytes[255];
    size_t length = in.Bytes(bytes, in.U8());
    if (length > a.original.size() - offset) length = a.original.size() - offset;
    Memory().Write(a.address + offset, bytes, length);
  }

  nictherm::OptionCardLibrary library;
  if (library.InitializeCommon()) {
    const nictherm::OptionCardContext* context = library.Context();
    HWQ_THERMAL_DATA thermal = {{{1, 45, 80, 90}, {2, 50, 100, 110}, {0, 0, 0, 0}}};
    for (uint32_t i = 0; i < context->SensorNodeCount; ++i)
      (void)library.UpdateSensorRecord(context->SensorKeys[i].Key, thermal);
    for (uint32_t i = 0; i < context->DataNodeCount; ++i) {
      const uint16_t key = context->DataKeys[i].Key;
      if (!library.LockOcbbCard(key)) continue;
      optioncard::BtcdRecord identity{};
      (void)library.WriteBtcdRecord(key, &identity);
      if (library.EntryHoldsRecords(key, 2, 2)) {
        optioncard::LopdPowerRecord power{};
        optioncard::LopdPortRecord port{};
        optioncard::LopdFunctionRecord function{};
        (void)library.WriteLopdPowerRecord(key, &power);
        for (int n = 0; n < 2; ++n) (void)library.WriteLopdPortRecord(key, &port);
        for (int n = 0; n < 2; ++n) (void)library.WriteLopdFunctionRecord(key, &function);
      }
      (void)library.UnlockOcbbCard(key);
    }
    library.ReleaseCommon();
  }
  return 0;
}
