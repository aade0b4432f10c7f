// One 40 GbE function's data path: a transmit tail write walks the queue's ring (found through
// its context in the host memory cache), a frame goes back to the function's receive rings in MAC
// or firmware loopback or after a VSI-loopback context descriptor, and out on the wire otherwise;
// received frames are written back in the 16- or 32-byte form the receive context names.
#include <algorithm>
#include <cstring>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kFgTxTail = 0x108000, kFgRxTail = 0x128000;
constexpr uint32_t kFgMacControl = 0x1E2000, kFgMacLoopback = 1u << 15;
constexpr uint32_t kFgMacControlB = 0x1E3050, kFgMacLoopbackB = 1u << 0;
constexpr uint32_t kFgTrafficQueues = 64;
constexpr size_t kFgWireKept = 256;
constexpr uint32_t kFgRxOctets = 0x300000, kFgRxUnicast = 0x3005A0;
constexpr uint32_t kFgTxOctets = 0x300680, kFgTxUnicast = 0x3009C0;

uint64_t FgQword(const uint8_t* bytes, unsigned at) {
  uint64_t v;
  std::memcpy(&v, bytes + at, 8);
  return v;
}
void FgPutQword(uint8_t* bytes, unsigned at, uint64_t v) { std::memcpy(bytes + at, &v, 8); }

uint64_t FgContextBits(const std::vector<uint8_t>& image, unsigned lsb, unsigned width) {
  uint64_t value = 0;
  for (unsigned bit = 0; bit < width; ++bit) {
    const unsigned at = lsb + bit;
    if (at / 8 < image.size() && (image[at / 8] >> (at % 8) & 1) != 0) value |= uint64_t{1} << bit;
  }
  return value;
}

// Transmit descriptors: qword 1 bits 3:0 kind (0 data, 1 context, 0xF done), command bits 15:4
// (0x10 end of packet, 0x20 report status, 0x80 insert the tag), length bits 47:34, tag 63:48.
DmaTxDescriptor FgReadTx(const uint8_t* d) {
  DmaTxDescriptor out;
  const uint64_t q1 = FgQword(d, 8);
  if ((q1 & 0xF) != 0) {
    out.carries_data = false;
    return out;
  }
  out.buffer = FgQword(d, 0);
  out.length = static_cast<uint32_t>((q1 >> 34) & 0x3FFF);
  out.end_of_packet = (q1 & 0x10) != 0;
  out.report_status = (q1 & 0x20) != 0;
  out.insert_vlan = (q1 & 0x80) != 0;
  out.vlan = static_cast<uint16_t>(q1 >> 48);
  return out;
}

// Receive write-back: qword 0 bits 31:16 the tag; qword 1 bit 0 done, bit 1 end of packet, bit 2
// tag present, bits 63:38 the length; a 32-byte descriptor's second half cleared.
void FgWriteBackRx(uint8_t* d, const DmaRxResult& r, unsigned bytes) {
  std::memset(d, 0, bytes);
  FgPutQword(d, 0, r.vlan_present ? uint64_t{r.vlan} << 16 : 0);
  const uint64_t q1 = 1u | (r.end_of_packet ? 2u : 0u) | (r.vlan_present ? 4u : 0u) |
                      uint64_t{r.length} << 38;
  FgPutQword(d, 8, q1);
}

}  // namespace

void FortygeFunction::AppendTrafficRegisters(std::vector<RegisterDef>& table) {
  for (uint32_t q = 0; q < kFgTrafficQueues; ++q) {
    table.push_back({.name = "QTX_TAIL[" + std::to_string(q) + "]",
                     .offset = kFgTxTail + 4 * q,
                     // The walk runs once the access ends: a mapped register set delivers the
                     // tail before the MAC and queue registers written with it.
                     .on_write =
                         [this, q](RegisterFile& file, uint64_t, uint64_t) {
                           file.RunAfterAccess([this, q] { TransmitQueue(q); });
                         }});
    table.push_back({.name = "QRX_TAIL[" + std::to_string(q) + "]", .offset = kFgRxTail + 4 * q});
  }
}

// A queue switched on starts at the head its context holds; one switched off forgets its walk.
void FortygeFunction::QueueSwitched(bool transmit, uint32_t queue, bool enabled) {
  if (queue >= kFgTrafficQueues) return;
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  auto& started = transmit ? tx_started_ : rx_started_;
  started[queue] = false;
  (void)enabled;
}

bool FortygeFunction::RingOf(bool transmit, uint32_t queue, DmaRingPosition* position,
                             FortygeQueueContext* context) {
  if (!QueueEnabled(transmit, queue)) return false;
  const std::optional<FortygeQueueContext> found = QueueContext(transmit, queue);
  if (!found || found->ring_length == 0) return false;
  *context = *found;
  position->base = found->ring_base;
  position->descriptor_bytes =
      !transmit && FgContextBits(found->image, 116, 1) != 0 ? kDmaLargeDescriptorBytes
                                                            : kDmaDescriptorBytes;
  position->length = found->ring_length * position->descriptor_bytes;
  position->tail = static_cast<uint32_t>(
      registers_.Peek((transmit ? kFgTxTail : kFgRxTail) + 4 * queue) & 0x1FFF);
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  auto& started = transmit ? tx_started_ : rx_started_;
  auto& head = transmit ? tx_head_ : rx_head_;
  if (!started[queue]) {
    head[queue] = static_cast<uint32_t>(FgContextBits(found->image, 0, 13));
    started[queue] = true;
  }
  position->head = head[queue];
  return true;
}

void FortygeFunction::SaveHead(bool transmit, uint32_t queue, uint32_t head) {
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  (transmit ? tx_head_ : rx_head_)[queue] = head;
}

// Runs after the software access that wrote the tail.
void FortygeFunction::TransmitQueue(uint32_t queue) {
  DmaRingPosition position;
  FortygeQueueContext context;
  if (!RingOf(true, queue, &position, &context)) return;
  bool vsi_loopback = false;
  DmaTxFormat format{.read =
                         [&vsi_loopback](const uint8_t* d) {
                           const uint64_t q1 = FgQword(d, 8);
                           if ((q1 & 0xF) == 1) vsi_loopback = ((q1 >> 8) & 3) == 3;
                           return FgReadTx(d);
                         },
                     .mark_done = [](uint8_t* d) { d[8] |= 0x0F; }};
  DmaRing ring(memory_);
  bool firmware_loopback = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_loopback = switch_.firmware_loopback != 0;
  }
  const bool mac_loopback =
      firmware_loopback ||
      (registers_.Peek(kFgMacControl + 4 * function_) & kFgMacLoopback) != 0 ||
      (registers_.Peek(kFgMacControlB + 4 * function_) & kFgMacLoopbackB) != 0;
  std::vector<DmaTxPacket> looped;
  const DmaWalk walk = ring.Transmit(position, format, [&](DmaTxPacket&& packet) {
    CountFrame(true, packet.bytes, packet.insert_vlan ? 4 : 0);
    if (mac_loopback || vsi_loopback) {
      looped.push_back(std::move(packet));
      return;
    }
    std::vector<uint8_t> bytes = std::move(packet.bytes);
    if (packet.insert_vlan && bytes.size() >= 12) {
      const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(packet.vlan >> 8),
                              static_cast<uint8_t>(packet.vlan)};
      bytes.insert(bytes.begin() + 12, tag, tag + 4);
    }
    std::lock_guard<std::mutex> lock(traffic_mutex_);
    wire_.push_back(std::move(bytes));
    if (wire_.size() > kFgWireKept) wire_.erase(wire_.begin());
  });
  SaveHead(true, queue, position.head);
  unsigned faults = walk.faults;
  if (FgContextBits(context.image, 160, 1) != 0 &&
      !ring.WriteWord(FgContextBits(context.image, 192, 64), position.head))
    ++faults;
  {
    std::lock_guard<std::mutex> lock(traffic_mutex_);
    dma_faults_ += faults;
  }
  for (DmaTxPacket& packet : looped) ReceiveFrame(packet.bytes, packet.insert_vlan, packet.vlan);
}

// A frame for this function: the first enabled receive queue with a ring takes it.
bool FortygeFunction::ReceiveFrame(const std::vector<uint8_t>& frame, bool vlan_present,
                                   uint16_t vlan) {
  for (uint32_t q = 0; q < kFgTrafficQueues; ++q) {
    DmaRingPosition position;
    FortygeQueueContext context;
    if (!RingOf(false, q, &position, &context)) continue;
    const unsigned bytes = position.descriptor_bytes;
    const DmaRxFormat format{
        .buffer = [](const uint8_t* d) { return FgQword(d, 0); },
        .write_back = [bytes](uint8_t* d, const DmaRxResult& r) { FgWriteBackRx(d, r, bytes); }};
    DmaRing ring(memory_);
    const bool placed =
        ring.Receive(position, context.buffer_size != 0 ? context.buffer_size : 2048, format,
                     frame.data(), static_cast<uint32_t>(frame.size()), vlan_present, vlan);
    if (placed) {
      SaveHead(false, q, position.head);
      CountFrame(false, frame, vlan_present ? 4 : 0);
      return true;
    }
    break;
  }
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  ++missed_frames_;
  return false;
}

// The port's statistics registers (8 x port apart): octets (48-bit, the high half in the next
// register's bits 15:0) and unicast, multicast and broadcast frames (48-bit) each way.
void FortygeFunction::CountFrame(bool transmit, const std::vector<uint8_t>& frame, size_t extra) {
  StampFrame(transmit, frame);
  const uint32_t a = 8 * function_;
  const uint32_t octets = transmit ? kFgTxOctets : kFgRxOctets;
  const uint32_t frames = transmit ? kFgTxUnicast : kFgRxUnicast;
  const bool group = !frame.empty() && (frame[0] & 1) != 0;
  const bool broadcast =
      frame.size() >= 6 && std::all_of(frame.begin(), frame.begin() + 6,
                                       [](uint8_t b) { return b == 0xFF; });
  AddCounter48(octets + a, frame.size() + extra);
  AddCounter48(frames + a + (broadcast ? 0x40 : (group ? 0x20 : 0)), 1);
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  FortygeTraffic& t = traffic_;
  (transmit ? t.tx_frames : t.rx_frames) += 1;
  (transmit ? t.tx_bytes : t.rx_bytes) += frame.size() + extra;
}

void FortygeFunction::AddCounter48(uint32_t low, uint64_t amount) {
  const uint64_t value =
      ((registers_.Peek(low + 4) & 0xFFFF) << 32 | (registers_.Peek(low) & 0xFFFFFFFFu)) + amount;
  registers_.Poke(low, value & 0xFFFFFFFFu);
  registers_.Poke(low + 4, (value >> 32) & 0xFFFF);
}

std::vector<std::vector<uint8_t>> FortygeFunction::WireFrames() {
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  return wire_;
}

void FortygeFunction::ClearWireFrames() {
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  wire_.clear();
}

FortygeTraffic FortygeFunction::Traffic() {
  std::lock_guard<std::mutex> lock(traffic_mutex_);
  FortygeTraffic t = traffic_;
  t.missed = missed_frames_;
  t.dma_faults = dma_faults_;
  return t;
}

}  // namespace sim
