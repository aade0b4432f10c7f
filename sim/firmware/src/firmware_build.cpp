// Builds a machine's firmware once, when the machine is first opened: assembles every table, checks
// that they fit in RAM without overlapping each other or the DMA pool, writes them, and records
// where they lie.
#include <algorithm>
#include <cstring>

#include "firmware_internal.h"
#include "sim/hw/physmem.h"

namespace sim {

// Collects the blobs of all builders in one image, checks every non-empty one against RAM, the DMA
// pool and its neighbours, and only then writes them and saves the record. A failed check throws
// before the first write, so no table is left half placed. The option-card areas come first
// because they fill the anchors and card list that the SMBIOS and $PIR builders read.
void BuildFirmware(Machine& machine) {
  const Ini& d = machine.Description();
  FirmwareImage image;
  FirmwareRecord record;
  OptionCardAnchors anchors;
  std::vector<CardLocation> cards;
  BuildOptionCardAreas(d, &image, &record, &anchors, &cards);
  BuildSmbios(d, anchors, &image, &record);
  BuildAcpi(d, &image, &record);
  BuildPir(d, cards, &image, &record);
  BuildIbft(d, &image, &record);

  PhysicalMemory& memory = machine.Get<PhysicalMemory>();
  auto hex = [](uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(v));
    return std::string(text);
  };
  // These point into the image's own list, so nothing may be added to the image from here on.
  std::vector<const FirmwareImage::Blob*> blobs;
  for (const auto& b : image.Blobs()) {
    if (b.bytes.empty()) continue;
    if (!memory.RamPointer(b.address, b.bytes.size()))
      DescriptionError(b.what + " at " + hex(b.address) + " (" + std::to_string(b.bytes.size()) +
                       " bytes) does not lie in RAM");
    uint64_t pool = memory.DmaPoolBase(), pool_size = memory.DmaPoolSize();
    // Both ranges exclude their end, so a blob may touch the pool. A pool of size 0 is ignored.
    if (pool_size && b.address < pool + pool_size && pool < b.address + b.bytes.size())
      DescriptionError(b.what + " at " + hex(b.address) + " overlaps the DMA pool");
    blobs.push_back(&b);
  }
  std::sort(blobs.begin(), blobs.end(),
            [](const auto* a, const auto* b) { return a->address < b->address; });
  // Once sorted by address, comparing neighbours is enough: if any two blobs overlap, some
  // adjacent pair does too.
  for (size_t i = 1; i < blobs.size(); ++i)
    if (blobs[i - 1]->address + blobs[i - 1]->bytes.size() > blobs[i]->address)
      DescriptionError(blobs[i - 1]->what + " at " + hex(blobs[i - 1]->address) + " overlaps " +
                       blobs[i]->what + " at " + hex(blobs[i]->address));
  for (const auto* b : blobs) memory.Write(b->address, b->bytes.data(), b->bytes.size());
  SaveFirmwareRecord(machine, record);
}

namespace {
// The variable exists for its initializer, which registers BuildFirmware during static
// initialization.
[[maybe_unused]] const bool kFirmwareRegistered =
    RegisterMachineInitializer(kFirmwareInitializerOrder, "firmware tables", BuildFirmware);
}  // namespace

}  // namespace sim
