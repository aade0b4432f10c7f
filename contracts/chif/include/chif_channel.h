// The management controller's channel interface driver: device names, control codes, the legacy
// open block and ring layout, and the two packet framings carried over the channel (IPMI requests
// and the memory-data exchange). The monitor, the core driver and the driver stand-in include it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace chif {

// Current interface: one packet per write, one reply per read.
inline constexpr char16_t kDevicePath[] = u"\\\\.\\Global\\EKONCHIF";
// GUID_DEVINTERFACE_CHIF {2A13A525-F6E7-41EE-8D82-79563575B70E}, as its four parts.
inline constexpr uint32_t kInterfaceGuidData1 = 0x2A13A525;
inline constexpr uint16_t kInterfaceGuidData2 = 0xF6E7;
inline constexpr uint16_t kInterfaceGuidData3 = 0x41EE;
inline constexpr uint8_t kInterfaceGuidData4[8] = {0x8D, 0x82, 0x79, 0x56, 0x35, 0x75, 0xB7, 0x0E};

inline constexpr uint32_t kIoctlSetChannelOption = 0x223208;
inline constexpr uint32_t kIoctlConfigureQueues = 0x22320C;
inline constexpr uint32_t kIoctlConnect = 0x223210;
inline constexpr uint32_t kIoctlReset = 0x223214;

// Input of kIoctlConfigureQueues.
struct QueueConfiguration {
  uint32_t send_count;
  uint32_t send_buffer_size;
  uint32_t receive_count;
  uint32_t receive_buffer_size;
};
static_assert(sizeof(QueueConfiguration) == 16);

// Legacy interface: a control device that opens a channel over shared rings.
inline constexpr char16_t kLegacyDevicePath[] = u"\\\\.\\Global\\ZpkCiAO0";
inline constexpr char kLegacyReceiveEventPrefix[] = "Global\\ZpkCiReceive";
inline constexpr uint32_t kIoctlLegacyOpenChannel = 0x90002400;
inline constexpr uint32_t kIoctlLegacyDoorbell = 0x90002408;

// The channel device the open names is "\\.\Global\" followed by the block's channel name.
inline constexpr char kLegacyChannelPrefix[] = "\\\\.\\Global\\";

struct RingDescriptor {
  uint64_t slots;        // address of the slot array
  uint64_t buffers;      // address of the buffer area
  uint32_t buffer_shift; // low 4 bits: log2 of the buffer size
  uint32_t unused;
};
static_assert(sizeof(RingDescriptor) == 24);

struct LegacyOpenBlock {
  char channel_name[64];  // out: the channel device's name, terminated
  uint32_t option;
  uint32_t send_count;
  uint32_t send_buffer_size;
  uint32_t receive_count;
  uint32_t receive_buffer_size;
  uint32_t zero;
  uint8_t unused1[128];
  RingDescriptor send_ring;     // out
  RingDescriptor receive_ring;  // out
  uint64_t send_posted_word;    // out: address of the u32 send-posted word
  uint32_t receive_event;       // out: number <n> of "Global\ZpkCiReceive<n>"
  uint8_t unused2[68];
  uint32_t result;  // 4 on input; 0 on success, else a channel status
  uint32_t unused3;
  uint64_t caller_channel_handle;  // the caller's own
  uint64_t caller_event_handle;    // the caller's own
};
static_assert(sizeof(LegacyOpenBlock) == 368);
static_assert(offsetof(LegacyOpenBlock, option) == 64);
static_assert(offsetof(LegacyOpenBlock, zero) == 84);
static_assert(offsetof(LegacyOpenBlock, send_ring) == 216);
static_assert(offsetof(LegacyOpenBlock, receive_ring) == 240);
static_assert(offsetof(LegacyOpenBlock, send_posted_word) == 264);
static_assert(offsetof(LegacyOpenBlock, receive_event) == 272);
static_assert(offsetof(LegacyOpenBlock, result) == 344);
static_assert(offsetof(LegacyOpenBlock, caller_channel_handle) == 352);
static_assert(offsetof(LegacyOpenBlock, caller_event_handle) == 360);

// Ring control words, at these byte distances before the slot array; slot k at slots + 8k.
inline constexpr uint32_t kRingIndexMaskBefore = 376;
inline constexpr uint32_t kRingPostTagBefore = 368;
inline constexpr uint32_t kRingDownBefore = 360;
inline constexpr uint32_t kRingConsumerBefore = 256;
inline constexpr uint32_t kRingProducerBefore = 128;

// Buffers are at most 4096 bytes: a slot's length field (10 bits of 8-byte units) must hold a
// whole buffer.
inline constexpr uint32_t kLegacyMaxBufferSize = 4096;

// Slot entry bits.
inline constexpr uint64_t kSlotLengthMask = 0x3FF;  // length in units of 8 bytes
inline constexpr unsigned kSlotBufferShift = 10;
inline constexpr uint64_t kSlotBufferMask = 0xFFFull << kSlotBufferShift;
inline constexpr uint64_t kSlotReady = 0x400000;
inline constexpr uint64_t kSlotPosted = 0x800000;
// A retired entry: bits 0-23 cleared, generation (bits 24-63) advanced by one.
constexpr uint64_t RetiredSlot(uint64_t entry) { return (entry | 0xFFFFFF) + 1; }

// The driver's kernel interface GUID_CHIF_DRIVER_INTERFACE {3963E5EB-5B69-4156-BC68-2613525F7A82}
// (version 1): the channel for callers at raised IRQL, where file I/O is impossible. Both calls
// run to the end without waiting; `exchange` writes one answer packet of at most `capacity` bytes.
inline constexpr uint32_t kKernelInterfaceGuidData1 = 0x3963E5EB;
inline constexpr uint16_t kKernelInterfaceGuidData2 = 0x5B69;
inline constexpr uint16_t kKernelInterfaceGuidData3 = 0x4156;
inline constexpr uint8_t kKernelInterfaceGuidData4[8] = {0xBC, 0x68, 0x26, 0x13, 0x52, 0x5F, 0x7A, 0x82};
inline constexpr uint16_t kKernelInterfaceVersion = 1;

struct KernelInterface {
  uint16_t size;
  uint16_t version;
  uint32_t unused;
  void* context;
  void (*reference)(void* context);
  void (*dereference)(void* context);
  int32_t (*reset)(void* context);  // NTSTATUS
  int32_t (*exchange)(void* context, const uint8_t* request, uint8_t* answer, uint32_t capacity);  // NTSTATUS
};
static_assert(sizeof(KernelInterface) == 48);
static_assert(offsetof(KernelInterface, reset) == 32);
static_assert(offsetof(KernelInterface, exchange) == 40);

// IPMI packet: request = header + data (length 10 + n); reply = header + completion code + data
// (length 11 + n).
struct IpmiPacketHeader {
  uint16_t length;
  uint16_t sequence;  // 1 to 64; the reply carries the request's
  uint16_t marker;    // 0 in requests; 0xFFFF in a reply that may be shorter than its length
  uint16_t one;       // 1 in requests
  uint8_t netfn_lun;  // NetFn << 2 (LUN 0)
  uint8_t command;
};
static_assert(sizeof(IpmiPacketHeader) == 10);
inline constexpr uint16_t kIpmiShortReplyMarker = 0xFFFF;
inline constexpr uint16_t kIpmiReplyMinLength = 11;

// Memory-data packet header; the reply's u32 status (0 success) follows at offset 8.
struct MemoryDataHeader {
  uint16_t length;
  uint16_t sequence;  // its own counter, 1 upwards, wrapping at 65536
  uint16_t kind;      // kMemoryDataKind
  uint16_t zero;
};
static_assert(sizeof(MemoryDataHeader) == 8);
inline constexpr uint16_t kMemoryDataKind = 0x110;
inline constexpr size_t kMemoryDataStatusOffset = 8;

}  // namespace chif
