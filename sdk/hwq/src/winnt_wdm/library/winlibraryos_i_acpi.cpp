// The search for the ACPI 2.0 table pointer behind its GUID in low physical memory.
#include <cstring>

#include "winhwqlibrary.h"

namespace {

// {8868E871-E4F1-11D3-BC22-0080C73C8881} in its stored byte order.
constexpr uint8_t kAcpi20Guid[16] = {0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                                     0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81};

}  // namespace

extern "C" {

uint64_t HwqFindAcpi20Table(void) {
  const uint64_t total = HwqGetTotalPhysicalMemory();
  if (total == 0) return 0;
  uint32_t length = total >= 0x100000000ull ? 0xFFFFFF00u : static_cast<uint32_t>(total);
  void* mapped = nullptr;
  if (HwqMmapAddress(&mapped, 0, &length) != HWQ_SUCCESS || mapped == nullptr) return 0;

  auto* bytes = static_cast<uint8_t*>(mapped);
  const bool direct = HwqIsDirectAccessMode();
  uint64_t result = 0;
  // Only offsets whose GUID and the value behind it lie inside the granted length.
  for (uint64_t offset = 0; offset + sizeof(kAcpi20Guid) + sizeof(result) <= length; offset += 8) {
    if (direct && bytes[offset] != kAcpi20Guid[0]) {
      // Straight on to the next byte that can start the GUID: most of memory is no candidate.
      const uint64_t last = length - sizeof(kAcpi20Guid) - sizeof(result);
      const void* next = memchr(bytes + offset, kAcpi20Guid[0], last - offset + 1);
      if (next == nullptr) break;
      const uint64_t at = static_cast<uint64_t>(static_cast<const uint8_t*>(next) - bytes);
      offset = (at + 7) / 8 * 8 - 8;  // the step lands on the first slot at or after it
      continue;
    }
    uint8_t candidate[sizeof(kAcpi20Guid)];
    HwqCopyFromDmaMemory(candidate, bytes + offset, sizeof(candidate));
    if (memcmp(candidate, kAcpi20Guid, sizeof(candidate)) != 0) continue;
    HwqCopyFromDmaMemory(&result, bytes + offset + sizeof(kAcpi20Guid), sizeof(result));
    HwqDebugPrint(0x400000, "ACPI GUID found at address 0x%X\n", static_cast<uint32_t>(offset));
    break;
  }
  (void)HwqUnmapAddress(mapped, 0, length);
  return result;
}

}  // extern "C"
