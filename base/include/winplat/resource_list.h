// The configuration manager's resource lists: REG_RESOURCE_LIST values as the registry holds them
// (a device's BootConfig and AllocConfig, the resource map) and as the kernel hands a started
// device its raw and translated resources. The simulated server writes them, the platform layer
// reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Resource lists, laid out as the x64 kernel headers lay out CM_RESOURCE_LIST ----------------
// (4-byte packing: a partial descriptor is 20 bytes, a full descriptor 16 bytes before its partial
// descriptors, a list 4 bytes before its full descriptors; all little-endian.)
namespace winplat::cm {

// Descriptor types 0 to 6, share dispositions, and the flags of each descriptor type.
enum : uint8_t {
  kResourceTypeNull = 0,
  kResourceTypePort,
  kResourceTypeInterrupt,
  kResourceTypeMemory,
  kResourceTypeDma,
  kResourceTypeDeviceSpecific,
  kResourceTypeBusNumber
};
enum : uint8_t {
  kShareUndetermined = 0,
  kShareDeviceExclusive = 1,
  kShareDriverExclusive = 2,
  kShareShared = 3
};
enum : uint16_t { kInterruptLevelSensitive = 0x0000, kInterruptLatched = 0x0001 };
enum : uint16_t { kMemoryReadWrite = 0x0000, kMemoryPrefetchable = 0x0004 };
enum : uint16_t { kPortMemory = 0x0000, kPortIo = 0x0001, kPort16BitDecode = 0x0004 };
inline constexpr uint32_t kInterfacePciBus = 5;  // INTERFACE_TYPE PCIBus

#pragma pack(push, 4)
// CM_PARTIAL_RESOURCE_DESCRIPTOR
struct CmPartialResourceDescriptor {
  uint8_t type;
  uint8_t share_disposition;
  uint16_t flags;
  union {
    struct {
      uint64_t start;
      uint32_t length;
    } generic, port, memory;  // port and memory ranges
    struct {
      uint32_t level;
      uint32_t vector;
      uint64_t affinity;
    } interrupt;
    uint8_t raw[16];
  } u;
};
// CM_PARTIAL_RESOURCE_LIST without its descriptors
struct CmPartialResourceListHeader {
  uint16_t version;
  uint16_t revision;
  uint32_t count;
};
// CM_FULL_RESOURCE_DESCRIPTOR without its descriptors
struct CmFullResourceDescriptorHeader {
  uint32_t interface_type;
  uint32_t bus_number;
  CmPartialResourceListHeader partial_resource_list;
};
#pragma pack(pop)
static_assert(sizeof(CmPartialResourceDescriptor) == 20);
static_assert(offsetof(CmPartialResourceDescriptor, u) == 4);
static_assert(offsetof(CmPartialResourceDescriptor, u.interrupt.vector) == 8);
static_assert(offsetof(CmPartialResourceDescriptor, u.interrupt.affinity) == 12);
static_assert(offsetof(CmPartialResourceDescriptor, u.memory.length) == 12);
static_assert(sizeof(CmPartialResourceListHeader) == 8);
static_assert(sizeof(CmFullResourceDescriptorHeader) == 16);
inline constexpr size_t kResourceListHeaderSize = 4;  // CM_RESOURCE_LIST.Count
// sizeof(CM_FULL_RESOURCE_DESCRIPTOR) and sizeof(CM_RESOURCE_LIST) with one descriptor each.
static_assert(sizeof(CmFullResourceDescriptorHeader) + sizeof(CmPartialResourceDescriptor) == 36);
static_assert(kResourceListHeaderSize + 36 == 40);

CmPartialResourceDescriptor MemoryDescriptor(uint64_t start, uint32_t length, bool prefetchable);
CmPartialResourceDescriptor PortDescriptor(uint64_t start, uint32_t length);
CmPartialResourceDescriptor InterruptDescriptor(uint32_t level, uint32_t vector, uint64_t affinity);

// One full descriptor with its partial descriptors.
struct FullResourceDescriptor {
  uint32_t interface_type = kInterfacePciBus;
  uint32_t bus_number = 0;
  std::vector<CmPartialResourceDescriptor> partial;
};

// Encodes a REG_RESOURCE_LIST value. `claim_extra` adds that many to the last partial count
// without adding descriptors: a malformed list whose count exceeds its bytes.
std::vector<uint8_t> EncodeResourceList(const std::vector<FullResourceDescriptor>& lists,
                                        uint32_t claim_extra = 0);
// Decodes one, checking every count against the bytes; false with the reason when malformed.
bool DecodeResourceList(const std::vector<uint8_t>& data, std::vector<FullResourceDescriptor>* out,
                        std::string* error = nullptr);

}  // namespace winplat::cm
