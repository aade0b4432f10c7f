// The firmware-table walkers over a physical memory image: the ACPI root pointer and root table
// with MCFG and ASF (and the ACPI 2.0 pointer found by its GUID), the SMBIOS entry point and its
// table, the interrupt routing table "$PIR" and the iSCSI boot table. The input lies from the
// BIOS area's start (0xE0000) on, in 1.1 MiB of otherwise zero memory, so that the tables'
// addresses can point anywhere in it or beyond it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hwq_bus_internal.h"
#include "hwq_test_hooks.h"

namespace {

constexpr uint64_t kFirmwareImageSize = 0x110000;
constexpr uint64_t kInputAt = 0xE0000;

std::vector<uint8_t>& FirmwareImage() {
  static std::vector<uint8_t> image(kFirmwareImageSize);
  return image;
}

// How much of the input area the last input wrote: only that is cleared for the next one.
size_t g_Dirty = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t>& image = FirmwareImage();
  const size_t room = kFirmwareImageSize - kInputAt;
  const size_t n = size < room ? size : room;
  if (g_Dirty > n) std::memset(image.data() + kInputAt + n, 0, g_Dirty - n);
  if (n != 0) std::memcpy(image.data() + kInputAt, data, n);
  g_Dirty = n;
  _HwqUsePhysicalMemoryImage(image.data(), 0, kFirmwareImageSize);
  _HwqResetMcfgBaseCache();

  // Each call walks what it needs itself; the ones that only repeat a walk are left out.
  HWQ_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.PciAddress = HwqMakePciAddress(0, 3, 0, 1);
  uint32_t address = 0;
  (void)HwqGetPciExpressConfigAddress(location, &address);
  uint32_t length = 0;
  (void)_HwqFindAsfTable(&length, kInputAt);

  uint8_t entry[31];
  static uint8_t table[0x10000];  // the entry point's length field is 16 bits
  uint32_t tableLength = sizeof(table);
  (void)HwqGetSmbiosTable(entry, table, &tableLength);
  uint32_t routingLength = sizeof(table);
  (void)HwqGetPciIrqRoutingTable(table, &routingLength);
  (void)HwqIsIscsiBootAdapter(location);

  _HwqUsePhysicalMemoryImage(nullptr, 0, 0);
  return 0;
}
