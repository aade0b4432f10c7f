// Descriptor rings in the machine's memory: transmit gathering and receive scattering.
#include "sim/hw/blocks/dma_ring.h"

#include <algorithm>

namespace sim {

// Walks descriptor rings that software posts in RAM, with the caller's DmaRingPosition holding the
// state between calls. The device owns the descriptors from head up to but not including tail, so
// equal values mean an empty ring. Transmit gathers buffers into packets for a sink and Receive
// spreads one packet over buffers; the format callbacks translate the descriptor layouts. Both
// move head only past finished work, and each memory access is first checked to lie in RAM.
bool DmaRing::Usable(const DmaRingPosition& position) const {
  const uint32_t count = position.Count();
  const uint32_t size = position.descriptor_bytes;
  // The size is tested first, so the modulo below cannot divide by zero.
  return (size == kDmaDescriptorBytes || size == kDmaLargeDescriptorBytes) && count != 0 &&
         position.length % size == 0 && position.head < count && position.tail < count;
}

bool DmaRing::ReadDescriptor(const DmaRingPosition& position, uint32_t index, uint8_t* out) {
  // A bus master reaches RAM only: a descriptor address inside a device's window is a fault.
  const uint32_t size = position.descriptor_bytes;
  const uint64_t at = position.base + uint64_t{index} * size;
  return memory_.RamPointer(at, size) != nullptr && memory_.Read(at, out, size);
}

bool DmaRing::WriteDescriptor(const DmaRingPosition& position, uint32_t index, const uint8_t* in) {
  const uint32_t size = position.descriptor_bytes;
  const uint64_t at = position.base + uint64_t{index} * size;
  if (memory_.RamPointer(at, size) == nullptr) return false;
  return memory_.Write(at, in, size);
}

bool DmaRing::WriteWord(uint64_t address, uint32_t value) {
  // Lowest byte first, whatever the host's byte order: 0x11223344 is stored as 44 33 22 11.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  if (memory_.RamPointer(address, 4) == nullptr) return false;
  return memory_.Write(address, bytes, 4);
}

DmaWalk DmaRing::Transmit(DmaRingPosition& position, const DmaTxFormat& format,
                          const std::function<void(DmaTxPacket&&)>& sink) {
  DmaWalk walk;
  // A ring of length zero counts as not set up, which is no fault, unlike a malformed one.
  if (position.length == 0) return walk;
  if (!Usable(position)) {
    ++walk.faults;
    return walk;
  }
  const uint32_t count = position.Count();
  DmaTxPacket packet;
  bool dropping = false;  // the packet in progress outgrew the limit
  // Descriptors of a packet whose end has not been posted yet stay with the device: the walk
  // resumes at the packet's first descriptor on the next tail write.
  uint32_t packet_start = position.head;
  uint32_t index = position.head;
  std::vector<uint32_t> pending_done;
  while (index != position.tail) {
    uint8_t descriptor[kDmaLargeDescriptorBytes];
    if (!ReadDescriptor(position, index, descriptor)) {
      ++walk.faults;
      break;
    }
    const DmaTxDescriptor d = format.read(descriptor);
    // Once a packet is being dropped its remaining buffers are skipped, but the walk still follows
    // its descriptors to the end marker so the next packet starts in the right place.
    if (d.carries_data && !dropping) {
      if (packet.bytes.size() + d.length > kDmaMaxPacketBytes) {
        dropping = true;
        ++walk.faults;
        packet.bytes.clear();
      } else if (d.length != 0) {
        const size_t old = packet.bytes.size();
        packet.bytes.resize(old + d.length);
        if (memory_.RamPointer(d.buffer, d.length) == nullptr ||
            !memory_.Read(d.buffer, packet.bytes.data() + old, d.length)) {
          dropping = true;
          ++walk.faults;
          packet.bytes.clear();
        }
      }
      if (d.insert_vlan) {
        packet.insert_vlan = true;
        packet.vlan = d.vlan;
      }
    }
    if (d.report_status) pending_done.push_back(index);
    index = (index + 1) % count;
    if (!d.carries_data) {
      // With no packet data gathered yet, a descriptor without data is consumed at once by moving
      // the restart point past it.
      if (packet.bytes.empty() && !dropping) packet_start = index;
      continue;
    }
    if (!d.end_of_packet) continue;
    if (!dropping) {
      ++walk.packets;
      sink(std::move(packet));
    }
    // Also clears a VLAN tag left by a dropped packet, which would otherwise leak into the next
    // one.
    packet = DmaTxPacket{};
    dropping = false;
    // Completion is reported only after the sink has had the packet, or after it was dropped. The
    // descriptor is read again because mark_done edits the raw bytes and only the index was kept.
    for (uint32_t done : pending_done) {
      uint8_t bytes[kDmaLargeDescriptorBytes];
      if (!ReadDescriptor(position, done, bytes)) continue;
      format.mark_done(bytes);
      (void)WriteDescriptor(position, done, bytes);
    }
    pending_done.clear();
    packet_start = index;
  }
  // A context descriptor run at the end is consumed too; an unfinished packet is not.
  const uint32_t consumed = (packet_start + count - position.head) % count;
  walk.descriptors = consumed;
  position.head = packet_start;
  return walk;
}

bool DmaRing::Receive(DmaRingPosition& position, uint32_t buffer_bytes, const DmaRxFormat& format,
                      const uint8_t* packet, uint32_t length, bool vlan_present, uint16_t vlan) {
  if (!Usable(position) || buffer_bytes == 0 || length > kDmaMaxPacketBytes) return false;
  const uint32_t count = position.Count();
  const uint32_t owned = (position.tail + count - position.head) % count;
  // Rounds up: 3000 bytes in 2048-byte buffers need 2 descriptors. An empty packet still takes
  // one. If too few are owned, nothing is written.
  const uint32_t needed = std::max<uint32_t>(1, (length + buffer_bytes - 1) / buffer_bytes);
  if (owned < needed) return false;
  uint32_t index = position.head;
  uint32_t offset = 0;
  for (uint32_t piece = 0; piece < needed; ++piece) {
    uint8_t descriptor[kDmaLargeDescriptorBytes];
    if (!ReadDescriptor(position, index, descriptor)) return false;
    const uint32_t chunk = std::min(buffer_bytes, length - offset);
    // Fetched before write_back edits the same bytes, which may cover the buffer address.
    const uint64_t buffer = format.buffer(descriptor);
    if (chunk != 0 && (memory_.RamPointer(buffer, chunk) == nullptr ||
                       !memory_.Write(buffer, packet + offset, chunk)))
      return false;
    DmaRxResult result;
    result.length = chunk;
    result.end_of_packet = piece + 1 == needed;
    result.vlan_present = vlan_present;
    result.vlan = vlan;
    format.write_back(descriptor, result);
    // Written after the data, so a completed descriptor never points at a buffer that is still
    // unfilled.
    if (!WriteDescriptor(position, index, descriptor)) return false;
    offset += chunk;
    index = (index + 1) % count;
  }
  // Head moves only once all the pieces are stored, so a false return leaves it unchanged.
  position.head = index;
  return true;
}

}  // namespace sim
