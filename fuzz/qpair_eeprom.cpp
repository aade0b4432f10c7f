// The queue-pair 10 GbE family's EEPROM section chain: the layout worked out from word 0 and the
// sections' length words, section 2's signature, MAC address, PHY bytes and checksum, and the MAC
// words put into a caller's image. The adapter is opened once through the library on a machine
// with the queue-pair card; each input replaces the words its EEPROM answers.
//
// Input: a port byte (bit 0), an image word count (2 bytes), then the EEPROM's words
// (little-endian; words past the input read 0xFFFF, as an erased part does).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hwq.h"
#include "hwq_adapter.h"
#include "krosk_module.h"
#include "sim/hw/models/qpair_server.h"
#include "sim/testing/pci_machine.h"

namespace {

std::vector<uint16_t> g_words(1024, 0xFFFF);
HWQ_ADAPTER_HANDLE g_adapters[2] = {};

HWQ_STATUS FuzzReadEeprom16(HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t* value) {
  if (word >= g_words.size()) return 0xC86A200A;
  *value = g_words[word];
  return HWQ_SUCCESS;
}

void OpenCard() {
  simtest::MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("8M");
  simtest::pci::Root(d);
  for (unsigned f = 0; f < 2; ++f)
    d.Pci("0000:03:00." + std::to_string(f))
        .Vendor(0x1678)
        .Device(0x0110)
        .Class(0x020000)
        .Bar(0, "mem32 4K registers")
        .Model(sim::kQpairServerModel);
  fuzzsupport::MachineOf(d);
  if (HwqInitializeLibrary() != HWQ_SUCCESS) return;
  for (unsigned f = 0; f < 2; ++f) {
    HWQ_DEVICE_LOCATION location;
    std::memset(&location, 0, sizeof(location));
    location.PciAddress = HwqMakePciAddress(0, 3, 0, f);
    if (HwqInitializeAdapter(location, nullptr, &g_adapters[f], 0) != HWQ_SUCCESS)
      g_adapters[f] = nullptr;
    else
      g_adapters[f]->Operations.ReadEeprom16 = FuzzReadEeprom16;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OpenCard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  HWQ_ADAPTER_HANDLE handle = g_adapters[in.U8() & 1];
  if (handle == nullptr) return 0;
  const uint32_t image_words = in.U16() % 1100;
  for (uint16_t& word : g_words) word = in.Remaining() >= 2 ? in.U16() : 0xFFFF;

  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  context->EepromLayoutKnown = 0;
  context->PhyType = 0;
  context->PhyAddress = 0;
  (void)_HwqKroskReadEepromLayout(handle);
  for (uint32_t section = 1; section <= 4; ++section)
    (void)_HwqKroskGetEepromSectionStartOffset(handle, section);
  const uint32_t s = _HwqKroskGetEepromSectionStartOffset(handle, 2);
  uint8_t mac[6] = {};
  if (_HwqKroskReadAdapterMacAddress(handle, mac) == HWQ_SUCCESS) fuzzsupport::Check(s + 7 < 1024);
  uint16_t checksum = 0;
  (void)_HwqKroskCalculateEepromSwChecksum(handle, &checksum);
  (void)_HwqKroskIdentifyPhy(handle);
  fuzzsupport::Check(context->PhyType <= 10);
  // The MAC words go only into the image's own words; the guard words after it stay.
  std::vector<uint16_t> image(image_words + 4, 0xA5A5);
  std::vector<uint16_t> buffer(image_words + 1, 0);
  (void)_HwqKroskWriteEepromImageToBuffer(handle, image.data(), image_words, 0, buffer.data(),
                                          static_cast<uint32_t>(buffer.size()));
  for (uint32_t i = image_words; i < image.size(); ++i) fuzzsupport::Check(image[i] == 0xA5A5);
  return 0;
}
