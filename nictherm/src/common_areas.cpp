// Reading the sensor and data areas: headers, card arrays, one node per supported card and the
// key lists. The headers are the firmware's: counts, strides and addresses are checked before
// they size anything.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common.h"
#include "common_internal.h"

namespace nictherm {

using namespace optioncard;

namespace {

// An entry shorter than this cannot even hold its card's bus and device numbers.
constexpr uint32_t kSmallestEntry = offsetof(OcbbEntry, device) + 1;
// The bytes from the bus number to the device number of an entry.
constexpr uint32_t kLocationBytes = offsetof(OcbbEntry, device) - offsetof(OcbbEntry, bus) + 1;
// The largest entry stride a data area header may give. An entry's own parts and records end
// within a few KiB (the in-memory entry of debug mode holds them in 8 KiB); a stride far beyond
// that is a damaged header, not a layout.
constexpr uint32_t kMaxEntryStride = 0x100000;

template <class Node>
void Append(Node** head, Node* node) {
  Node** at = head;
  while (*at != nullptr) at = &(*at)->Next;
  *at = node;
}

template <class Node>
CardKey* BuildKeys(Node* head, uint32_t count) {
  if (count == 0) return nullptr;
  CardKey* keys = static_cast<CardKey*>(std::calloc(count, sizeof(CardKey)));
  if (keys == nullptr) return nullptr;
  uint32_t i = 0;
  for (Node* n = head; n != nullptr && i < count; n = n->Next, ++i)
    keys[i] = {n->Key, n->Bus, n->Device};
  return keys;
}

}  // namespace

OcbbDescriptor InitialDescriptor() {
  OcbbDescriptor d;
  std::memset(&d, 0, sizeof(d));
  d.identity_template_offset.Set(kDescriptorIdentityTemplateOffset);
  d.lopd_templates_offset.Set(kDescriptorLopdTemplatesOffset);
  d.identity_record_offset.Set(kDescriptorIdentityRecordOffset);
  d.data_records_offset.Set(kDescriptorDataRecordsOffset);
  d.value20 = kDescriptorValue20;
  d.interval_seconds = kDescriptorIntervalSeconds;
  d.value24 = kDescriptorValue5;
  d.value25 = kDescriptorValue5;
  d.value28 = kDescriptorValue5;
  d.value29 = kDescriptorValue5;
  d.status = kOcbbStatusIdentityWritten;
  return d;
}

SensorNode* NewSensorNode(uint16_t key, uint16_t bus, uint16_t device, uint64_t block_address,
                          bool in_memory) {
  SensorNode* node = new (std::nothrow) SensorNode{};
  if (node == nullptr) return nullptr;
  if (in_memory) {
    node->MemoryBlock = static_cast<uint8_t*>(std::calloc(1, kSensorBlockSize));
    if (node->MemoryBlock == nullptr) {
      delete node;
      return nullptr;
    }
  }
  node->BlockAddress = block_address;
  node->Key = key;
  node->Bus = bus;
  node->Device = device;
  return node;
}

DataNode* NewDataNode(uint16_t key, uint16_t bus, uint16_t device, const SupportedDevice* row,
                      uint64_t entry, uint32_t entry_size, bool in_memory) {
  DataNode* node = new (std::nothrow) DataNode{};
  if (node == nullptr) return nullptr;
  if (in_memory) {
    node->MemoryEntry = static_cast<uint8_t*>(std::calloc(1, kDebugEntrySize));
    if (node->MemoryEntry == nullptr) {
      delete node;
      return nullptr;
    }
    entry = 0;  // the parts' addresses are offsets into the in-memory entry
    entry_size = kDebugEntrySize;
  }
  node->Row = row;
  node->Descriptor = InitialDescriptor();
  node->EntryAddress = entry;
  node->DescriptorAddress = entry + offsetof(OcbbEntry, descriptor);
  node->IdentityTemplateAddress = entry + offsetof(OcbbEntry, identity_template);
  node->IdentityRecordAddress = entry + offsetof(OcbbEntry, identity_record);
  node->LopdTemplatesAddress = entry + offsetof(OcbbEntry, power_template);
  node->DataRecordsAddress = entry + kOcbbDataRecordsOffset;
  node->StatusAddress = entry + kOcbbStatusOffset;
  node->ReadyAddress = entry + kOcbbReadyOffset;
  node->Key = key;
  node->Bus = bus;
  node->Device = device;
  node->EntrySize = entry_size;
  return node;
}

void AppendSensorNode(OptionCardContext* context, SensorNode* node) {
  Append(&context->SensorNodes, node);
}
void AppendDataNode(OptionCardContext* context, DataNode* node) {
  Append(&context->DataNodes, node);
}

bool BuildSensorKeys(OptionCardContext* context) {
  if (context->SensorNodeCount == 0) return true;
  context->SensorKeys = BuildKeys(context->SensorNodes, context->SensorNodeCount);
  return context->SensorKeys != nullptr;
}

bool BuildDataKeys(OptionCardContext* context) {
  if (context->DataNodeCount == 0) return true;
  context->DataKeys = BuildKeys(context->DataNodes, context->DataNodeCount);
  return context->DataKeys != nullptr;
}

bool OptionCardLibrary::ReadOcsdArea(OptionCardContext* context, uint64_t address) {
  if (address == 0) {
    error_ = kCommonNoAddress;
    return false;
  }
  OcsdHeader header;
  if (ReadPhysicalMemory(&header, address, sizeof(header)) != HWQ_SUCCESS) {
    error_ = kCommonOcsdHeader;
    return false;
  }
  uint32_t count = header.card_count.Get();
  if (count > kMaxCardsExamined) count = kMaxCardsExamined;
  if (count == 0) return true;

  // At most 256 cards of 160 bytes: the size cannot overflow.
  uint32_t size = count * static_cast<uint32_t>(sizeof(OcsdCard));
  OcsdCard* cards = static_cast<OcsdCard*>(std::malloc(size));
  if (cards == nullptr) {
    error_ = kCommonNoMemory;
    return false;
  }
  uint64_t array = header.cards_address.Get() & 0xFFFFFFFFu;
  if (ReadPhysicalMemory(cards, array, size) != HWQ_SUCCESS) {
    std::free(cards);
    error_ = kCommonOcsdCards;
    return false;
  }
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t bus = cards[i].bus.Get();
    uint16_t device = cards[i].device.Get();
    if (FindSupportedDevice(bus, device) == nullptr) continue;
    SensorNode* node = NewSensorNode(
        static_cast<uint16_t>(i | kSensorKeyMark), bus, device,
        array + static_cast<uint64_t>(i) * sizeof(OcsdCard) + kSensorBlockOffset, false);
    if (node == nullptr) {
      error_ = kCommonOcsdAdd;
      ok = false;
      break;
    }
    AppendSensorNode(context, node);
    ++context->SensorNodeCount;
  }
  std::free(cards);
  if (!ok) return false;
  if (!BuildSensorKeys(context)) {
    error_ = kCommonNoMemory;
    return false;
  }
  return true;
}

bool OptionCardLibrary::ReadOcbbArea(OptionCardContext* context, uint64_t address) {
  if (address == 0) {
    error_ = kCommonNoAddress;
    return false;
  }
  OcbbHeader header;
  if (ReadPhysicalMemory(&header, address, sizeof(header)) != HWQ_SUCCESS) {
    error_ = kCommonOcbbHeader;
    return false;
  }
  uint32_t stride = header.entry_stride.Get();
  uint32_t count = header.entry_count.Get();
  if (count > kMaxCardsExamined) count = kMaxCardsExamined;
  uint64_t array = header.entries_address.Get();
  // A stride no entry layout needs, or an array that runs off the address space, is a damaged
  // header: like an unreadable one it leaves the data part empty, and the sensors carry on.
  if (count != 0 &&
      (stride > kMaxEntryStride || static_cast<uint64_t>(count) * stride > UINT64_MAX - array)) {
    error_ = kCommonOcbbHeader;
    return false;
  }
  context->DataStride = stride;
  // No room per entry means no cards: nothing would be read or written for them.
  if (count == 0 || stride < kSmallestEntry) return true;

  // Only the bus and device bytes of each entry are read: the rest belongs to the records.
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = array + static_cast<uint64_t>(i) * stride;
    uint8_t location[kLocationBytes];
    if (ReadPhysicalMemory(location, entry + offsetof(OcbbEntry, bus), sizeof(location)) !=
        HWQ_SUCCESS) {
      error_ = kCommonOcbbCards;
      ok = false;
      break;
    }
    uint8_t bus = location[0];
    uint8_t device = location[offsetof(OcbbEntry, device) - offsetof(OcbbEntry, bus)];
    const SupportedDevice* row = FindSupportedDevice(bus, device);
    if (row == nullptr) continue;
    DataNode* node = NewDataNode(static_cast<uint16_t>(i | kDataKeyMark), bus, device, row, entry,
                                 stride, false);
    if (node == nullptr) {
      error_ = kCommonOcbbAdd;
      ok = false;
      break;
    }
    AppendDataNode(context, node);
    ++context->DataNodeCount;
  }
  if (!ok) return false;
  if (!BuildDataKeys(context)) {
    error_ = kCommonNoMemory;
    return false;
  }
  return true;
}

}  // namespace nictherm
