// The option-card area readers over a physical memory image: the anchors of the raw SMBIOS table
// (the input's first 512 bytes), then the sensor area's header and card array and the data
// area's header with its count, stride and entry array, as the service reads them at start. The
// input is physical memory from address 0 in a 1 MiB image; addresses beyond it do not map.
// Cards at 3/0, 4/0 and 6/2 are supported ones.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common.h"
#include "hwq_bus.h"
#include "fuzz_support.h"
#include "hwq_test_hooks.h"

namespace {

constexpr uint64_t kAreasImageSize = 0x100000;
constexpr size_t kSmbiosBytes = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  // Three supported cards (function 0 of 3/0, 4/0 and 6/2) report their device ids through the
  // library's overrides; every other location reads as no device.
  const struct {
    uint16_t bus, device, id;
  } cards[] = {{3, 0, 0x10FB}, {4, 0, 0x1521}, {6, 2, 0x1528}};
  for (const auto& card : cards) {
    HWQ_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    location.PciAddress = HwqMakePciAddress(0, card.bus, card.device, 0);
    HwqSetDeviceIdOverride(&location, card.id, nullptr);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> image(kAreasImageSize);
  const size_t n = size < kAreasImageSize ? size : kAreasImageSize;
  std::memset(image.data(), 0, kAreasImageSize);
  std::memcpy(image.data(), data, n);
  _HwqUsePhysicalMemoryImage(image.data(), 0, kAreasImageSize);

  uint64_t sensor = 0, area = 0;
  nictherm::ScanSmbiosForAnchors(data, size < kSmbiosBytes ? size : kSmbiosBytes, &sensor, &area);
  nictherm::OptionCardLibrary library;
  auto* context = new (std::nothrow) nictherm::OptionCardContext{};
  if (context != nullptr) {
    context->Marker = nictherm::kContextMarker;
    (void)library.ReadOcsdArea(context, sensor);
    (void)library.GetCommonErrorText();
    (void)library.ReadOcbbArea(context, area);
    (void)library.GetCommonErrorText();
    nictherm::FreeContext(context);
  }
  _HwqUsePhysicalMemoryImage(nullptr, 0, 0);
  return 0;
}
