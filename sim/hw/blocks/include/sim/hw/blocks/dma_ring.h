// Descriptor rings that a NIC fetches from and writes back to the machine's memory: the
// bus-master half of a transmit or receive queue.
//
// A ring is `length` bytes of 16-byte descriptors at a bus address; the device owns the
// descriptors from its head up to (not including) the tail that software writes. Each NIC model
// says how its descriptors read (DmaTxFormat, DmaRxFormat); the ring block walks them, gathers
// or scatters the packet bytes and writes the descriptors back.
//
// Faults stay inside the ring: a descriptor or buffer outside the machine's RAM, a head or tail
// past the ring's end or a packet above the size limit stops the walk at that descriptor (the
// head stays there) and is counted, so a test sees it; nothing is written outside RAM.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/hw/physmem.h"

namespace sim {

inline constexpr unsigned kDmaDescriptorBytes = 16;
// Rings of 32-byte descriptors (receive rings of some NICs) say so in their position.
inline constexpr unsigned kDmaLargeDescriptorBytes = 32;
// The largest packet a ring gathers or delivers; longer chains are dropped.
inline constexpr uint32_t kDmaMaxPacketBytes = 0x10000;

// Where a ring lies and how far software and the device have got, in descriptor indexes.
struct DmaRingPosition {
  uint64_t base = 0;    // bus address of descriptor 0
  uint32_t length = 0;  // ring length in bytes (a multiple of 16; 0: no ring)
  uint32_t head = 0;    // next descriptor the device works on
  uint32_t tail = 0;    // first descriptor the device does not own
  uint32_t descriptor_bytes = kDmaDescriptorBytes;  // 16, or 32 (kDmaLargeDescriptorBytes)
  uint32_t Count() const { return descriptor_bytes != 0 ? length / descriptor_bytes : 0; }
};

// One transmit descriptor as the device reads it.
struct DmaTxDescriptor {
  bool carries_data = true;  // false: a context descriptor (no buffer, not part of a packet)
  uint64_t buffer = 0;
  uint32_t length = 0;
  bool end_of_packet = false;
  bool report_status = false;  // write the done bit back
  bool insert_vlan = false;
  uint16_t vlan = 0;
};

struct DmaTxFormat {
  std::function<DmaTxDescriptor(const uint8_t* descriptor)> read;
  // Marks a descriptor done in place (16 bytes).
  std::function<void(uint8_t* descriptor)> mark_done;
};

// What the receive side writes back with a buffer.
struct DmaRxResult {
  uint32_t length = 0;
  bool end_of_packet = true;
  bool vlan_present = false;
  uint16_t vlan = 0;
};

struct DmaRxFormat {
  std::function<uint64_t(const uint8_t* descriptor)> buffer;  // the posted buffer's address
  // Rewrites the descriptor (16 or 32 bytes) with the result and the done bit.
  std::function<void(uint8_t* descriptor, const DmaRxResult& result)> write_back;
};

struct DmaTxPacket {
  std::vector<uint8_t> bytes;
  bool insert_vlan = false;
  uint16_t vlan = 0;
};

// What one walk did.
struct DmaWalk {
  uint32_t descriptors = 0;  // descriptors the device consumed
  uint32_t packets = 0;
  uint32_t faults = 0;  // walks stopped by a bad descriptor, buffer or position
};

class DmaRing {
 public:
  explicit DmaRing(PhysicalMemory& memory) : memory_(memory) {}

  // Transmit: consumes the descriptors from head to tail, hands every complete packet to `sink`
  // and writes the done bit into those that ask for it. `position.head` moves on.
  DmaWalk Transmit(DmaRingPosition& position, const DmaTxFormat& format,
                   const std::function<void(DmaTxPacket&&)>& sink);

  // Receive: places one packet into the buffers from head on (several when it is longer than
  // `buffer_bytes`), writing each descriptor back. False, placing nothing, when the device owns
  // too few descriptors (the ring is full) or the ring is unusable.
  bool Receive(DmaRingPosition& position, uint32_t buffer_bytes, const DmaRxFormat& format,
               const uint8_t* packet, uint32_t length, bool vlan_present = false,
               uint16_t vlan = 0);

  // A 32-bit word written at a bus address (a head write-back); false outside RAM.
  bool WriteWord(uint64_t address, uint32_t value);

 private:
  bool ReadDescriptor(const DmaRingPosition& position, uint32_t index, uint8_t* out);
  bool WriteDescriptor(const DmaRingPosition& position, uint32_t index, const uint8_t* in);
  bool Usable(const DmaRingPosition& position) const;

  PhysicalMemory& memory_;
};

}  // namespace sim
