// Resource lists in the layout of REG_RESOURCE_LIST values (CM_RESOURCE_LIST).
#include <cstring>
#include <string>
#include <vector>

#include "winplat/resource_list.h"

namespace winplat::cm {

namespace {

// Copies the value's memory as it is, so the encoded layout rests on the 4-byte packing of the
// structures and on a little-endian host.
template <class T>
void ResourceListAppend(std::vector<uint8_t>* out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), p, p + sizeof(T));
}

// Overwrites four bytes that must already exist; it does not grow the vector.
void ResourceListPutU32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Does no bounds check; the caller makes sure that four bytes are present at the position.
uint32_t ResourceListGetU32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}

}  // namespace

CmPartialResourceDescriptor MemoryDescriptor(uint64_t start, uint32_t length, bool prefetchable) {
  // Clearing the whole descriptor matters because start and length fill 12 of the union's 16
  // bytes, and all 16 are copied into the encoded list.
  CmPartialResourceDescriptor d{};
  d.type = kResourceTypeMemory;
  d.share_disposition = kShareDeviceExclusive;
  d.flags = prefetchable ? kMemoryPrefetchable : kMemoryReadWrite;
  d.u.memory.start = start;
  d.u.memory.length = length;
  return d;
}

CmPartialResourceDescriptor PortDescriptor(uint64_t start, uint32_t length) {
  CmPartialResourceDescriptor d{};
  d.type = kResourceTypePort;
  d.share_disposition = kShareDeviceExclusive;
  // Both flags together give 0x0005.
  d.flags = kPortIo | kPort16BitDecode;
  d.u.port.start = start;
  d.u.port.length = length;
  return d;
}

CmPartialResourceDescriptor InterruptDescriptor(uint32_t level, uint32_t vector,
                                                uint64_t affinity) {
  CmPartialResourceDescriptor d{};
  d.type = kResourceTypeInterrupt;
  d.share_disposition = kShareShared;  // PCI line interrupts are shared
  d.flags = kInterruptLevelSensitive;
  // Level, vector and affinity take 4 + 4 + 8 bytes and so fill the union completely.
  d.u.interrupt.level = level;
  d.u.interrupt.vector = vector;
  d.u.interrupt.affinity = affinity;
  return d;
}

// Writes the count, then each header directly followed by its descriptors. One list with two
// descriptors takes 4 + 16 + 2 * 20 = 60 bytes.
std::vector<uint8_t> EncodeResourceList(const std::vector<FullResourceDescriptor>& lists,
                                        uint32_t claim_extra) {
  std::vector<uint8_t> out;
  ResourceListAppend(&out, static_cast<uint32_t>(lists.size()));
  size_t last_count_at = 0;
  for (const auto& full : lists) {
    CmFullResourceDescriptorHeader header{};
    header.interface_type = full.interface_type;
    header.bus_number = full.bus_number;
    header.partial_resource_list = {1, 1, static_cast<uint32_t>(full.partial.size())};
    // Must be computed before the header is appended, while out.size() is still the header's
    // start. For the first list this gives 4 + 12 = 16.
    last_count_at =
        out.size() + offsetof(CmFullResourceDescriptorHeader, partial_resource_list.count);
    ResourceListAppend(&out, header);
    for (const auto& d : full.partial) ResourceListAppend(&out, d);
  }
  // With two descriptors in the last list and a claim_extra of 3, the stored count becomes 5 while
  // the bytes still hold 2, which DecodeResourceList rejects. Without any list there is no count
  // to change.
  if (claim_extra && !lists.empty())
    ResourceListPutU32(&out, last_count_at,
                   static_cast<uint32_t>(lists.back().partial.size()) + claim_extra);
  return out;
}

// Builds the result in a local vector, so `out` keeps its old content on failure. Bytes after the
// last counted list are ignored.
bool DecodeResourceList(const std::vector<uint8_t>& data, std::vector<FullResourceDescriptor>* out,
                        std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::vector<FullResourceDescriptor> lists;
  if (data.size() < kResourceListHeaderSize) return fail("shorter than the list's count");
  uint32_t count = ResourceListGetU32(data, 0);
  size_t at = kResourceListHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes the end of the data, so the subtraction cannot wrap. A count that is too
    // large fails here at the first header that is not there.
    if (data.size() - at < sizeof(CmFullResourceDescriptorHeader))
      return fail("full descriptor " + std::to_string(i) + " of " + std::to_string(count) +
                  " lies past the end");
    CmFullResourceDescriptorHeader header;
    // Copied out because the position in a byte vector need not be aligned for the structure.
    std::memcpy(&header, data.data() + at, sizeof header);
    at += sizeof header;
    uint32_t partial = header.partial_resource_list.count;
    // Checked before the resize below, so a false count cannot cause a huge allocation. With 45
    // bytes left, 45 / 20 allows two descriptors.
    if ((data.size() - at) / sizeof(CmPartialResourceDescriptor) < partial)
      return fail("full descriptor " + std::to_string(i) + " claims " + std::to_string(partial) +
                  " partial descriptors, more than its bytes hold");
    FullResourceDescriptor full;
    full.interface_type = header.interface_type;
    full.bus_number = header.bus_number;
    full.partial.resize(partial);
    if (partial)
      std::memcpy(full.partial.data(), data.data() + at,
                  partial * sizeof(CmPartialResourceDescriptor));
    at += partial * sizeof(CmPartialResourceDescriptor);
    lists.push_back(std::move(full));
  }
  if (out) *out = std::move(lists);
  return true;
}

}  // namespace winplat::cm
