// The gigabit server NIC's DMA engine: its queue registers, transmit through the descriptor rings
// in the machine's memory, MAC loopback, and the receive filter in front of receive queue 0.
#include <cstring>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/models/gigabit_server.h"
#include "gigabit_server_queue_layout.h"

namespace sim {

namespace {

// Moves packets between the descriptor rings in the machine's memory and the model's wire. Writes
// to a tail, a queue enable or the transmit enable lead to TransmitQueue, which walks the ring and
// passes each packet to Deliver. Deliver adds a VLAN tag if asked, then either loops the packet
// into Receive or keeps it in wire_. Receive filters the packet, may strip its tag, and places it
// in receive queue 0. mutex_ guards the memory pointer, wire_ and the counters; it is not held
// during a ring walk, because Deliver and Receive take it themselves.
constexpr unsigned kQueues = 8;
constexpr uint32_t kTctl = 0x0400;
constexpr uint32_t kRctlEnable = 1u << 1, kRctlUnicastPromiscuous = 1u << 3,
                   kRctlMulticastPromiscuous = 1u << 4, kRctlBroadcast = 1u << 15,
                   kRctlVlanFilter = 1u << 18, kRctlSizeExtension = 1u << 25;
constexpr uint32_t kTctlEnable = 1u << 1;
constexpr uint32_t kCtrlVlanMode = 1u << 30;
constexpr uint32_t kVlanFilterTable = 0x5600;
constexpr uint16_t kVlanEthertype = 0x8100;

// The first four banks lie 0x100 apart and the later ones 0x40 apart, with q still counted from
// zero: queue 3 is at 0x2B00 and queue 4 at 0xC100.
uint32_t RxBank(unsigned q) {
  return q < 4 ? 0x2800 + 0x100 * q : 0xC000 + 0x40 * q;
}
uint32_t TxBank(unsigned q) {
  // The same split as RxBank: queue 3 is at 0x3B00 and queue 4 at 0xE100.
  return q < 4 ? 0x3800 + 0x100 * q : 0xE000 + 0x40 * q;
}

// Transmit descriptors, legacy and advanced.
DmaTxDescriptor ReadTx(const uint8_t* d) {
  DmaTxDescriptor out;
  const uint32_t command = gbqueue::Dword(d, 8);
  const uint32_t upper = gbqueue::Dword(d, 12);
  // Read before the kind is examined, so a descriptor without data still carries its request for a
  // status report.
  out.report_status = (command & 0x08000000) != 0;
  // Bit 29 marks the advanced layout. Its kinds 0 and 2 describe no buffer, so they return early
  // with the buffer and length left at their defaults.
  if (command & 0x20000000) {
    const uint32_t kind = (command >> 20) & 0xF;
    if (kind == 0 || kind == 2) {
      out.carries_data = false;
      return out;
    }
  } else {
    // Only the legacy layout takes its tag from the data descriptor, out of the upper half of the
    // last dword: 0x00640000 gives VLAN 100.
    out.insert_vlan = (command & 0x40000000) != 0;
    out.vlan = static_cast<uint16_t>(upper >> 16);
  }
  out.buffer = gbqueue::Qword(d, 0);
  // Length and end-of-packet sit in the same place in both layouts: a command of 0x0900003C is a
  // legacy descriptor of 60 bytes that ends its packet and asks for status.
  out.length = command & 0xFFFF;
  out.end_of_packet = (command & 0x01000000) != 0;
  return out;
}

const DmaTxFormat kTxFormat = {
    .read = ReadTx,
    .mark_done = [](uint8_t* d) { d[12] |= 1; },
};

// The write-back leaves the buffer address in the first eight bytes. A 60-byte untagged packet in
// one buffer gives 60 in the third dword and 3 (done, end of packet) in the fourth.
const DmaRxFormat kLegacyRx = {
    .buffer = [](const uint8_t* d) { return gbqueue::Qword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          gbqueue::PutDword(d, 8, r.length & 0xFFFF);
          uint32_t status = 1u | (r.end_of_packet ? 2u : 0u) | (r.vlan_present ? 8u : 0u);
          gbqueue::PutDword(d, 12, status | (r.vlan_present ? uint32_t{r.vlan} << 16 : 0));
        },
};

// Here the write-back overwrites the buffer address, so software must store it again before it
// reuses the descriptor. The last buffer of a packet, with 60 bytes on VLAN 100, gets status 0xB
// and then 0x0064003C.
const DmaRxFormat kAdvancedRx = {
    .buffer = [](const uint8_t* d) { return gbqueue::Qword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          gbqueue::PutDword(d, 0, 0);
          gbqueue::PutDword(d, 4, 0);
          gbqueue::PutDword(d, 8, 1u | (r.end_of_packet ? 2u : 0u) | (r.vlan_present ? 8u : 0u));
          gbqueue::PutDword(d, 12,
                            (r.length & 0xFFFF) | (r.vlan_present ? uint32_t{r.vlan} << 16 : 0));
        },
};

// A size in the low seven bits of split counts in kilobytes and overrides RCTL: 2 gives 2048
// bytes. With those bits zero, the RCTL code decides: code 1 is 1024 bytes, or 16384 with the size
// extension bit.
uint32_t ReceiveBufferBytes(uint32_t split, uint32_t rctl) {
  if (split & 0x7F) return (split & 0x7F) * 1024;
  const uint32_t code = (rctl >> 16) & 3;
  if (rctl & kRctlSizeExtension) {
    static constexpr uint32_t kExtended[4] = {2048, 16384, 8192, 4096};
    return kExtended[code];
  }
  static constexpr uint32_t kPlain[4] = {2048, 1024, 512, 256};
  return kPlain[code];
}

// The 16-byte minimum lets callers read the tag's bytes 14 and 15 without a check of their own.
bool Tagged(const std::vector<uint8_t>& p) {
  return p.size() >= 16 && (uint16_t{p[12]} << 8 | p[13]) == kVlanEthertype;
}

}  // namespace

// A tail write starts the queue, and so does setting either enable. TransmitQueue returns early
// while something it tests is missing, so software may move the tail first and enable afterwards.
void GigabitFunction::DeclareDmaRegisters(std::vector<RegisterDef>& table) {
  for (unsigned q = 0; q < kQueues; ++q) {
    table.push_back(
        {.name = "TX_TAIL",
         .offset = TxBank(q) + gbqueue::kTail,
         .on_write = [this, q](RegisterFile&, uint64_t, uint64_t) { TransmitQueue(q); }});
    table.push_back({.name = "TX_QUEUE_CONTROL",
                     .offset = TxBank(q) + gbqueue::kQueueControl,
                     .on_write = [this, q](RegisterFile&, uint64_t, uint64_t now) {
                       if (now & gbqueue::kQueueEnable) TransmitQueue(q);
                     }});
  }
  table.push_back({.name = "TX_CONTROL",
                   .offset = kTctl,
                   .on_write = [this](RegisterFile&, uint64_t old, uint64_t now) {
                     // Only a change of the enable bit from 0 to 1 starts the queues; rewriting
                     // the register with the bit already set does not.
                     if ((now & kTctlEnable) && !(old & kTctlEnable)) TransmitAll();
                   }});
  table.push_back({.name = "INTERRUPT_MASK_SET",
                   .offset = 0x00D0,
                   .on_write = [](RegisterFile& f, uint64_t old, uint64_t now) {
                     // A write only adds bits to the mask: with 0x1 in force, writing 0x4 leaves
                     // 0x5.
                     f.Poke(0x00D0, (old | now) & 0xFFFFFFFF);
                   }});
  table.push_back({.name = "INTERRUPT_MASK_CLEAR",
                   .offset = 0x00D8,
                   .on_write = [](RegisterFile& f, uint64_t, uint64_t now) {
                     // Each written 1 removes that bit from the mask kept at 0x00D0: with 0x5 in
                     // force, writing 0x4 leaves 0x1. The clear register's own storage then goes
                     // back to zero.
                     f.Poke(0x00D0, f.Peek(0x00D0) & ~now);
                     f.Poke(0x00D8, 0);
                   }});
  table.push_back({.name = "PACKET_BUFFER_ACCESS",
                   .offset = 0x3100,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t now) {
                     AccessPacketBuffer(static_cast<uint32_t>(now));
                   }});
}

// Until a memory is attached, transmit does nothing and received packets count as missed.
void GigabitFunction::AttachMemory(PhysicalMemory* memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_ = memory;
}

void GigabitFunction::TransmitAll() {
  for (unsigned q = 0; q < kQueues; ++q) TransmitQueue(q);
}

// Runs under the register file's lock (a register hook).
void GigabitFunction::TransmitQueue(unsigned q) {
  PhysicalMemory* memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is copied so that the lock is released before the walk. Deliver locks mutex_
    // again on this same thread, which a std::mutex does not allow while it is held.
    memory = memory_;
  }
  if (memory == nullptr || !(registers_.Peek(kTctl) & kTctlEnable)) return;
  const uint32_t bank = TxBank(q);
  // Queue 0 runs without its own enable bit; the other queues need theirs.
  if (q != 0 && !(registers_.Peek(bank + gbqueue::kQueueControl) & gbqueue::kQueueEnable)) return;
  DmaRingPosition position;
  position.base =
      registers_.Peek(bank + gbqueue::kBaseLow) | registers_.Peek(bank + gbqueue::kBaseHigh) << 32;
  position.length = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kLength));
  position.head = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kHead));
  position.tail = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kTail));
  // A zero length means the ring is not set up, and equal head and tail mean it is empty.
  if (position.length == 0 || position.head == position.tail) return;
  DmaRing ring(*memory);
  const DmaWalk walk = ring.Transmit(position, kTxFormat,
                                     [this](DmaTxPacket&& packet) { Deliver(std::move(packet)); });
  // The walk has moved position.head past the descriptors it consumed; storing it lets the next
  // call continue from there.
  registers_.Poke(bank + gbqueue::kHead, position.head);
  const uint64_t write_back = registers_.Peek(bank + gbqueue::kWriteBackLow);
  // Bit 0 turns head write-back on, so the low two bits are cut from the address: 0x12345001
  // writes the head to 0x12345000.
  if (write_back & 1) {
    const uint64_t address =
        (write_back & ~uint64_t{3}) | registers_.Peek(bank + gbqueue::kWriteBackHigh) << 32;
    if (!ring.WriteWord(address, position.head)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++dma_faults_;
    }
  }
  if (walk.faults != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    dma_faults_ += walk.faults;
  }
}

void GigabitFunction::Deliver(DmaTxPacket&& packet) {
  std::vector<uint8_t> bytes = std::move(packet.bytes);
  // The tag goes after the two 6-byte addresses, so a shorter packet is left as it is. VLAN 100
  // inserts 81 00 00 64.
  if (packet.insert_vlan && bytes.size() >= 12) {
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(packet.vlan >> 8),
                            static_cast<uint8_t>(packet.vlan)};
    bytes.insert(bytes.begin() + 12, tag, tag + 4);
  }
  CountTransmit(bytes);
  // Loopback may be set in the MAC or in bit 14 of PHY register 0. A looped packet passes the same
  // receive filter as any other and is not added to wire_.
  const bool loopback =
      (registers_.Peek(gbreg::kRctl) & gbreg::kRctlLoopback) != 0 || (Phy().Read(0) & 0x4000) != 0;
  if (loopback) {
    Receive(std::move(bytes));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.push_back(std::move(bytes));
  // The oldest packet is dropped, so wire_ holds the latest kWireKept packets.
  if (wire_.size() > gbqueue::kWireKept) wire_.erase(wire_.begin());
}

// Applies the destination test first and the VLAN table second; a packet must pass both. Anything
// shorter than the 14-byte Ethernet header is refused.
bool GigabitFunction::Accepts(const std::vector<uint8_t>& p, uint32_t rctl) {
  if (p.size() < 14) return false;
  static constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Broadcast is tested ahead of multicast because its first byte has the multicast bit set too.
  if (std::memcmp(p.data(), kBroadcast, 6) == 0) {
    if (!(rctl & kRctlBroadcast)) return false;
  } else if (p[0] & 1) {
    if (!(rctl & kRctlMulticastPromiscuous)) return false;
  } else if (!(rctl & kRctlUnicastPromiscuous)) {
    bool matched = false;
    for (uint32_t i = 0; i < 24 && !matched; ++i) {
      // The first 16 address slots start at 0x5400 and the other eight at 0x54E0 (0x5460 + 8 *
      // 16), with eight bytes to a slot.
      const uint32_t low = i < 16 ? 0x5400 + 8 * i : 0x5460 + 8 * i;
      const uint64_t high = registers_.Peek(low + 4);
      if (!(high & gbreg::kRahAddressValid)) continue;
      const uint64_t address = registers_.Peek(low) | (high & 0xFFFF) << 32;
      uint64_t destination = 0;
      // The first byte lands in the lowest bits, as in the address registers: 02-00-4F-B4-00-01
      // becomes 0x0100B44F0002.
      for (unsigned b = 0; b < 6; ++b) destination |= uint64_t{p[b]} << (8 * b);
      matched = address == destination;
    }
    if (!matched) return false;
  }
  if ((rctl & kRctlVlanFilter) && Tagged(p)) {
    // The table holds one bit for each VLAN id, 32 to a register: id 100 is bit 4 of the register
    // at 0x560C. The mask drops the tag's priority bits.
    const uint32_t vid = (uint32_t{p[14]} << 8 | p[15]) & 0xFFF;
    if (!(registers_.Peek(kVlanFilterTable + 4 * (vid >> 5)) >> (vid & 31) & 1)) return false;
  }
  return true;
}

// Packets with no memory attached, a disabled receiver or no room in the ring count as missed;
// those refused by Accepts count as filtered.
void GigabitFunction::Receive(std::vector<uint8_t> packet) {
  const uint32_t rctl = static_cast<uint32_t>(registers_.Peek(gbreg::kRctl));
  PhysicalMemory* memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    memory = memory_;
  }
  if (memory == nullptr || !(rctl & kRctlEnable)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++missed_;
    return;
  }
  if (!Accepts(packet, rctl)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filtered_;
    return;
  }
  bool vlan_present = false;
  uint16_t vlan = 0;
  // Stripping has to follow Accepts, which needs the tag still in the packet. Removing bytes 12 to
  // 15 moves the inner type field up to offset 12, and the tag travels on in the descriptor.
  if ((registers_.Peek(gbreg::kCtrl) & kCtrlVlanMode) && Tagged(packet)) {
    vlan_present = true;
    vlan = static_cast<uint16_t>(packet[14] << 8 | packet[15]);
    packet.erase(packet.begin() + 12, packet.begin() + 16);
  }
  const uint32_t bank = RxBank(0);
  DmaRingPosition position;
  position.base =
      registers_.Peek(bank + gbqueue::kBaseLow) | registers_.Peek(bank + gbqueue::kBaseHigh) << 32;
  position.length = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kLength));
  position.head = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kHead));
  position.tail = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kTail));
  const uint32_t split = static_cast<uint32_t>(registers_.Peek(bank + gbqueue::kSplit));
  // A descriptor type of zero in bits 25 to 27 selects the legacy layout; any other value is taken
  // as advanced.
  const DmaRxFormat& format = ((split >> 25) & 7) == 0 ? kLegacyRx : kAdvancedRx;
  DmaRing ring(*memory);
  // On failure the stored head stays where it was and the two statistics registers are raised
  // along with missed_.
  if (!ring.Receive(position, ReceiveBufferBytes(split, rctl), format, packet.data(),
                    static_cast<uint32_t>(packet.size()), vlan_present, vlan)) {
    registers_.Add(0x4010, 1);  // missed packets
    registers_.Add(0x40A0, 1);  // no receive buffers
    std::lock_guard<std::mutex> lock(mutex_);
    ++missed_;
    return;
  }
  registers_.Poke(bank + gbqueue::kHead, position.head);
  CountReceive(packet);
}

// Enters the same path as a looped packet, so the enable, filter and VLAN rules apply alike.
void GigabitFunction::ReceiveFromWire(const std::vector<uint8_t>& packet) {
  Receive(packet);
}

// Returns a copy, oldest packet first, which the caller can walk while more packets arrive.
std::vector<std::vector<uint8_t>> GigabitFunction::WirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

void GigabitFunction::ClearWirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.clear();
}

unsigned GigabitFunction::MissedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return missed_;
}

unsigned GigabitFunction::FilteredPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return filtered_;
}

// Counts the faults of transmit ring walks and the head write-backs that failed.
unsigned GigabitFunction::DmaFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dma_faults_;
}

}  // namespace sim
