// The 40 GbE family's readers of caller images: the modules of a combined (whole-flash) image by
// its bank marker and pointer words, the adaptive-NVM words, and in the shadow RAM image the
// feature list, the MAC address places, the PF allocation carried over from the device and the
// protected configuration blocks. A Q102
// and a Q104 adapter are opened once (init flags 0) on a machine with the 40 GbE card; the
// device's shadow RAM words come from the input too.
//
// Input: an adapter byte (bit 0: Q104), an image length (4 bytes, below 2M), 256 device words,
// then the image's bytes: the first half placed at byte 0, the second at byte 0x10000 (the second
// shadow RAM bank); the rest of the image reads 0xFF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dumra_module.h"
#include "fuzz_support.h"
#include "hwq.h"
#include "hwq_adapter.h"
#include "sim/hw/models/fortyge_server.h"
#include "sim/testing/pci_machine.h"

namespace {

constexpr uint32_t kComboMaxBytes = 0x200000;
constexpr uint32_t kComboDeviceWords = 256;
std::vector<uint16_t> g_combo_device(kComboDeviceWords, 0xFFFF);
HWQ_ADAPTER_HANDLE g_combo_adapters[2] = {};

HWQ_STATUS ComboReadEeprom16(HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t* value) {
  if (word >= g_combo_device.size()) return HWQ_INVALID_PARAMETER;
  *value = g_combo_device[word];
  return HWQ_SUCCESS;
}

HWQ_STATUS ComboReadEepromBuffer16(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t count,
                                   uint16_t* words) {
  for (uint32_t i = 0; i < count; ++i)
    if (ComboReadEeprom16(handle, offset + i, &words[i]) != HWQ_SUCCESS)
      return HWQ_INVALID_PARAMETER;
  return HWQ_SUCCESS;
}

void OpenComboCards() {
  simtest::MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("16M");
  simtest::pci::Root(d);
  const uint16_t devices[2] = {0x1572, 0x37D0};
  for (unsigned card = 0; card < 2; ++card)
    d.Pci("0000:0" + std::to_string(7 + card) + ":00.0")
        .Vendor(0x8086)
        .Device(devices[card])
        .Class(0x020000)
        .Bar(0, "mem64 8M registers")
        .Model(sim::kFortygeServerModel);
  fuzzsupport::MachineOf(d);
  if (HwqInitializeLibrary() != HWQ_SUCCESS) return;
  for (unsigned card = 0; card < 2; ++card) {
    HWQ_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    location.PciAddress = HwqMakePciAddress(0, 7 + card, 0, 0);
    if (HwqInitializeAdapter(location, nullptr, &g_combo_adapters[card], 0) != HWQ_SUCCESS) {
      g_combo_adapters[card] = nullptr;
      continue;
    }
    AdapterOperationTable& ops = g_combo_adapters[card]->Operations;
    ops.ReadEeprom16 = ComboReadEeprom16;
    ops.ReadEepromBuffer16 = ComboReadEepromBuffer16;
    ops.IsFlashModuleSupported = _HwqDumraIsFlashModuleSupported;
    ops.GetFlashModuleSize = _HwqDumraGetFlashModuleSize;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OpenComboCards();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  HWQ_ADAPTER_HANDLE handle = g_combo_adapters[in.U8() & 1];
  if (handle == nullptr) return 0;
  const uint32_t length = in.U32() % kComboMaxBytes;
  for (uint16_t& word : g_combo_device) word = in.Remaining() >= 2 ? in.U16() : 0xFFFF;
  // The image with guard bytes behind it: no reader may look past its length.
  std::vector<uint8_t> image(length + 16, 0xFF);
  const size_t rest = in.Remaining();
  const size_t first = rest / 2 < length ? rest / 2 : length;
  in.Bytes(image.data(), first);
  if (length > 0x10000)
    in.Bytes(image.data() + 0x10000, std::min<size_t>(rest - first, length - 0x10000));
  std::memset(image.data() + length, 0xA5, 16);

  for (uint32_t module = 0; module <= 18; ++module) {
    uint8_t* start = nullptr;
    uint32_t bytes = 0;
    if (_HwqDumraGetModuleFromComboImage(handle, module, image.data(), length, &start, &bytes) ==
        HWQ_SUCCESS)
      fuzzsupport::Check(start >= image.data() && start + bytes <= image.data() + length);
  }
  bool image_anvm = false, flash_anvm = false;
  (void)_HwqDumraIsAdaptiveNvmEnabled(handle, image.data(), length, &image_anvm, &flash_anvm);

  // The shadow RAM bank as words: feature list, MAC places, PF allocation, all inside the words.
  const uint32_t words = (length < 0x10000 ? length : 0x10000) / 2;
  std::vector<uint16_t> sr(words + 8, 0x5A5A);
  for (uint32_t i = 0; i < words; ++i)
    sr[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  uint32_t count = 0;
  if (_HwqDumraReadFeatureWordsFromImage(handle, sr.data(), words, nullptr, &count) ==
      HWQ_SUCCESS) {
    std::vector<uint8_t> entries(4 * (count % 64) + 4);
    uint32_t room = count % 64;
    (void)_HwqDumraReadFeatureWordsFromImage(handle, sr.data(), words, entries.data(), &room);
    (void)_HwqDumraWriteFeatureWordsToImage(handle, sr.data(), words, entries.data(), room);
  }
  for (uint32_t type = 0; type <= 6; ++type) {
    for (uint32_t index : {0u, 3u, 15u}) {
      uint32_t place = 0, second = 0;
      (void)_HwqDumraGetMacAddressOffset(handle, type, index, &place, &second, sr.data(), words);
    }
  }
  uint32_t port = 0;
  (void)_HwqDumraGetPfPortNumber(handle, 1, &port, sr.data(), words);
  (void)_HwqDumraPreservePfAllocation(handle, sr.data(), words);
  // Protected blocks sized, read and merged inside the image words (one with an offset from the
  // image and a partial mask).
  dumra_hw* hw = DumraHw(handle);
  const dumra_protected_block rows[] = {
      {0x17, 0x80, true, 0, 0, 0xFFFF, nullptr},
      {0x30, 0x40, true, 0, 0, 0xFFFF, nullptr},
      {0x31, 0x40, true, words > 0x3A ? sr[0x3A] : 0u, 0, 0x00FF, nullptr},
      {0x32, 0x40, false, 0, 1, 0xFFFF, nullptr},
  };
  for (dumra_protected_block block : rows) {
    if (dumra_get_protected_block_size(hw, &block, sr.data(), words) != 0) continue;
    std::vector<uint16_t> saved(block.size + 1, 0x1234);
    block.data = saved.data();
    if (dumra_read_protected_block(hw, &block, sr.data(), words) == 0)
      (void)dumra_write_protected_block(hw, &block, sr.data(), words);
  }
  for (uint32_t i = words; i < sr.size(); ++i) fuzzsupport::Check(sr[i] == 0x5A5A);
  for (uint32_t i = length; i < image.size(); ++i) fuzzsupport::Check(image[i] == 0xA5);
  return 0;
}
