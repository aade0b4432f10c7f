// The platform error plug-in wnxekon3whea: its control code, the error status block it shares
// between its two error sources and the error-source descriptors it adds. The plug-in, the
// platform's error driver model and the tests include it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace health_whea {

inline constexpr uint32_t kIoctlWheaGetVersion = (0x22u << 16) | (0xD48u << 2);
static_assert(kIoctlWheaGetVersion == 0x223520);
inline constexpr char16_t kDevicePath[] = u"\\\\.\\EKONWHEA";

// Injection kinds the plug-in offers.
inline constexpr uint32_t kInjectPcieCorrectable = 0x40;
inline constexpr uint32_t kInjectPlatformFatal = 0x800;

// The error status block (4096 bytes): a generic error status block, one generic error data
// entry and a PCI Express error section.
inline constexpr uint32_t kStatusBlockSize = 4096;
#pragma pack(push, 1)
struct StatusBlock {
  uint64_t status_address;  // physical address of block_status
  uint32_t block_status;
  uint32_t raw_data_offset;
  uint32_t raw_data_length;
  uint32_t data_length;
  uint32_t error_severity;
  uint8_t section_type[16];
  uint32_t section_severity;
  uint16_t revision;
  uint8_t validation_bits;
  uint8_t flags;
  uint32_t error_data_length;
  uint8_t fru[36];
  uint64_t section_valid_bits;
  uint32_t port_type;
  uint32_t version;
  uint32_t command_status;
  uint32_t reserved;
  uint16_t vendor_id;
  uint16_t device_id;
};
#pragma pack(pop)
static_assert(offsetof(StatusBlock, block_status) == 8);
static_assert(offsetof(StatusBlock, data_length) == 20);
static_assert(offsetof(StatusBlock, error_severity) == 24);
static_assert(offsetof(StatusBlock, section_type) == 28);
static_assert(offsetof(StatusBlock, section_severity) == 44);
static_assert(offsetof(StatusBlock, revision) == 48);
static_assert(offsetof(StatusBlock, error_data_length) == 52);
static_assert(offsetof(StatusBlock, section_valid_bits) == 92);
static_assert(offsetof(StatusBlock, port_type) == 100);
static_assert(offsetof(StatusBlock, version) == 104);
static_assert(offsetof(StatusBlock, vendor_id) == 116);
static_assert(offsetof(StatusBlock, device_id) == 118);
// PCI Express error section {D995E954-BBC1-430F-AD91-B44DCB3C6F35}, in memory order.
inline constexpr uint8_t kPcieSectionType[16] = {0x54, 0xE9, 0x95, 0xD9, 0xC1, 0xBB, 0x0F, 0x43,
                                                 0xAD, 0x91, 0xB4, 0x4D, 0xCB, 0x3C, 0x6F, 0x35};

// One error-source descriptor (version 10) with its generic error descriptor.
inline constexpr uint32_t kDescriptorSize = 972;
#pragma pack(push, 1)
struct ErrorSourceDescriptor {
  uint32_t length;
  uint32_t version;
  uint32_t type;
  uint32_t state;
  uint32_t max_raw_data_length;
  uint32_t records_to_preallocate;
  uint32_t max_sections_per_record;
  uint32_t error_source_id;
  uint32_t platform_error_source_id;
  uint32_t flags;
  uint16_t generic_type;
  uint8_t reserved;
  uint8_t enabled;
  uint32_t status_block_length;
  uint32_t related_error_source_id;
  uint8_t address_space;
  uint8_t address_bit_width;
  uint8_t address_bit_offset;
  uint8_t address_access_size;
  uint64_t error_status_address;
  uint8_t notify_type;
  uint8_t notify_length;
  uint16_t notify_flags;
  uint32_t poll_interval;
  uint32_t vector;
  uint32_t switch_to_polling_threshold;
  uint32_t switch_to_polling_window;
  uint32_t error_threshold;
  uint32_t error_threshold_window;
  uint8_t rest[kDescriptorSize - 92];
};
#pragma pack(pop)
static_assert(sizeof(ErrorSourceDescriptor) == 972);
static_assert(offsetof(ErrorSourceDescriptor, platform_error_source_id) == 32);
static_assert(offsetof(ErrorSourceDescriptor, generic_type) == 40);
static_assert(offsetof(ErrorSourceDescriptor, enabled) == 43);
static_assert(offsetof(ErrorSourceDescriptor, status_block_length) == 44);
static_assert(offsetof(ErrorSourceDescriptor, related_error_source_id) == 48);
static_assert(offsetof(ErrorSourceDescriptor, address_space) == 52);
static_assert(offsetof(ErrorSourceDescriptor, error_status_address) == 56);
static_assert(offsetof(ErrorSourceDescriptor, notify_type) == 64);
static_assert(offsetof(ErrorSourceDescriptor, poll_interval) == 68);
static_assert(offsetof(ErrorSourceDescriptor, vector) == 72);
static_assert(offsetof(ErrorSourceDescriptor, switch_to_polling_threshold) == 76);

}  // namespace health_whea
