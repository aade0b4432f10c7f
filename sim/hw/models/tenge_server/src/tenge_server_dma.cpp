// The 10 GbE server NIC's DMA engine: transmit walks over the rings in the machine's memory, MAC
// loopback, and the receive side's write-back in legacy or advanced form.
#include <cstring>

#include "sim/hw/models/tenge_server_dma.h"

namespace sim {

namespace {

// Copying instead of casting lets `at` fall on any byte; the value takes the host's byte order.
uint32_t TgDword(const uint8_t* bytes, unsigned at) {
  uint32_t v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}
void TgPutDword(uint8_t* bytes, unsigned at, uint32_t v) {
  std::memcpy(bytes + at, &v, 4);
}
uint64_t TgQword(const uint8_t* bytes, unsigned at) {
  uint64_t v;
  std::memcpy(&v, bytes + at, 8);
  return v;
}

// The mask keeps bit 29 and bits 20-23 of the command dword. A legacy descriptor has bit 29 clear,
// so it matches neither kind, whatever bits 20-23 hold.
constexpr uint32_t kTgKindMask = 0x20F00000, kTgContextKind = 0x20200000;
constexpr uint32_t kTgAdvancedKind = 0x20300000;

// Command 0x2930003C, for example, masks to 0x20300000 (advanced), reports status (bit 27), ends
// the packet (bit 24) and carries 0x3C = 60 bytes. A context descriptor returns before the address
// and length are decoded, since its dwords hold offload parameters instead.
DmaTxDescriptor TgReadTx(const uint8_t* d) {
  DmaTxDescriptor out;
  const uint32_t command = TgDword(d, 8);
  const uint32_t upper = TgDword(d, 12);
  const uint32_t kind = command & kTgKindMask;
  out.report_status = (command & 0x08000000) != 0;
  if (kind == kTgContextKind) {
    out.carries_data = false;
    return out;
  }
  // Only the legacy form takes its tag from the last dword; in an advanced descriptor that dword
  // holds the checksum options TransmitQueue decodes.
  if (kind != kTgAdvancedKind) {
    out.insert_vlan = (command & 0x40000000) != 0;
    out.vlan = static_cast<uint16_t>(upper >> 16);
  }
  out.buffer = TgQword(d, 0);
  out.length = command & 0xFFFF;
  out.end_of_packet = (command & 0x01000000) != 0;
  return out;
}

const DmaTxFormat kTgTxFormat = {
    .read = TgReadTx,
    .mark_done = [](uint8_t* d) { d[12] |= 1; },
};

// The write-back leaves the buffer address in bytes 0-7 alone. A 64-byte frame in one buffer with
// VLAN 5 gives 64 in dword 2 and 0x0005000B in dword 3.
const DmaRxFormat kTgLegacyRx = {
    .buffer = [](const uint8_t* d) { return TgQword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          TgPutDword(d, 8, r.length & 0xFFFF);
          const uint32_t status = 1u | (r.end_of_packet ? 2u : 0u) | (r.vlan_present ? 8u : 0u);
          TgPutDword(d, 12, status | (r.vlan_present ? uint32_t{r.vlan} << 16 : 0));
        },
};

// The write-back overwrites the buffer address, so software must fill it in again before reusing
// the descriptor. Dwords 0 and 1 are zero unless Receive puts a hash there.
const DmaRxFormat kTgAdvancedRx = {
    .buffer = [](const uint8_t* d) { return TgQword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          TgPutDword(d, 0, 0);
          TgPutDword(d, 4, 0);
          TgPutDword(d, 8, 1u | (r.end_of_packet ? 2u : 0u) | (r.vlan_present ? 8u : 0u));
          TgPutDword(d, 12, (r.length & 0xFFFF) | (r.vlan_present ? uint32_t{r.vlan} << 16 : 0));
        },
};

// Applying this twice restores the bytes, so the same call converts in both directions.
void TgInvert(uint8_t* d, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(~d[i]);
}

// A format over complemented descriptors: each is read in true form and written back
// complemented.
DmaTxFormat TgComplementedTx(DmaTxFormat format) {
  DmaTxFormat out;
  // The inversion works on a copy because decoding must leave the descriptor in the machine's
  // memory as it is.
  out.read = [read = format.read](const uint8_t* d) {
    uint8_t copy[16];
    std::memcpy(copy, d, 16);
    TgInvert(copy, 16);
    return read(copy);
  };
  // In complemented form a set done bit is a zero, so marking done clears bit 0 and keeps the rest
  // of the byte.
  out.mark_done = [](uint8_t* d) { d[12] = static_cast<uint8_t>(d[12] & ~1u); };
  return out;
}

DmaRxFormat TgComplementedRx(DmaRxFormat format) {
  DmaRxFormat out;
  out.buffer = [buffer = format.buffer](const uint8_t* d) {
    uint8_t copy[16];
    std::memcpy(copy, d, 16);
    TgInvert(copy, 16);
    return buffer(copy);
  };
  // The first inversion matters for bytes the inner write-back does not touch, such as the legacy
  // buffer address: inverted twice, they end up unchanged.
  out.write_back = [write_back = format.write_back](uint8_t* d, const DmaRxResult& r) {
    TgInvert(d, 16);
    write_back(d, r);
    TgInvert(d, 16);
  };
  return out;
}

// This is a snapshot: a head moved in it reaches the register only when the caller pokes it back.
DmaRingPosition TgPosition(RegisterFile& registers, uint32_t bank) {
  DmaRingPosition position;
  position.base = registers.Peek(bank + tgdma::kBaseLow) |
                  registers.Peek(bank + tgdma::kBaseHigh) << 32;
  position.length = static_cast<uint32_t>(registers.Peek(bank + tgdma::kLength));
  position.head = static_cast<uint32_t>(registers.Peek(bank + tgdma::kHead));
  position.tail = static_cast<uint32_t>(registers.Peek(bank + tgdma::kTail));
  return position;
}

}  // namespace

// The hooks capture this engine, so it must outlive the register table. TransmitQueue reads tail
// and enable bits back from the register file, so a hook needs the new value stored before it
// runs.
void TengeDmaEngine::Declare(std::vector<RegisterDef>& table) {
  for (uint32_t q = 0; q < tgdma::kQueues; ++q) {
    table.push_back(
        {.name = "TDT",
         .offset = tgdma::TxBank(q) + tgdma::kTail,
         .on_write = [this, q](RegisterFile&, uint64_t, uint64_t) { TransmitQueue(q); }});
    table.push_back({.name = "TXDCTL",
                     .offset = tgdma::TxBank(q) + tgdma::kQueueControl,
                     .on_write = [this, q](RegisterFile&, uint64_t, uint64_t now) {
                       if (now & tgdma::kQueueEnable) TransmitQueue(q);
                     }});
  }
  // The split control of queues 0 to 15 answers at both of its addresses.
  for (uint32_t q = 0; q < 16; ++q) {
    // The value lives only at the RxSplit address, which is the one Receive reads; the alias
    // forwards both ways so the two can't disagree.
    const uint32_t alias = tgdma::RxBank(q) + tgdma::kSplit, split = tgdma::RxSplit(q);
    table.push_back({.name = "SRRCTL_ALIAS",
                     .offset = alias,
                     .on_read = [split](RegisterFile& f, uint64_t) { return f.Peek(split); },
                     .on_write = [split](RegisterFile& f, uint64_t, uint64_t now) {
                       f.Poke(split, now);
                     }});
  }
  // Only the change from off to on starts the queues, picking up descriptors posted while the unit
  // was off.
  table.push_back({.name = "DMATXCTL",
                   .offset = tgdma::kDmaTxControl,
                   .on_write = [this](RegisterFile&, uint64_t old, uint64_t now) {
                     if ((now & tgdma::kUnitEnable) && !(old & tgdma::kUnitEnable)) TransmitAll();
                   }});
  table.push_back(
      {.name = "SECRXSTAT", .offset = tgdma::kSecRxStatus, .reset = 1, .write_mask = 0});
  DeclareStatistics(table);
  DeclareMemories(table);
}

void TengeDmaEngine::AttachMemory(PhysicalMemory* memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  memory_ = memory;
}

// The lock covers the pointer only and is released on return, so the attached memory must stay
// alive while a walk uses it.
PhysicalMemory* TengeDmaEngine::Memory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

void TengeDmaEngine::TransmitAll() {
  for (uint32_t q = 0; q < tgdma::kQueues; ++q) TransmitQueue(q);
}

// Runs under the register file's lock (a register hook).
void TengeDmaEngine::TransmitQueue(uint32_t q) {
  PhysicalMemory* memory = Memory();
  if (memory == nullptr ||
      (tx_unit_switch_ && !(registers_.Peek(tgdma::kDmaTxControl) & tgdma::kUnitEnable)))
    return;
  const uint32_t bank = tgdma::TxBank(q);
  if (!(registers_.Peek(bank + tgdma::kQueueControl) & tgdma::kQueueEnable)) return;
  DmaRingPosition position = TgPosition(registers_, bank);
  if (position.length == 0 || position.head == position.tail) return;
  // The queue's last context descriptor (kept from walk to walk) and the options of each
  // packet's first data descriptor.
  struct Walk {
    uint8_t* context;
    bool first = true;
    TengeTxOffload offload;
  } walk_state{tx_context_[q].data()};
  DmaTxFormat format = kTgTxFormat;
  // This wrapper adds the state TgReadTx lacks. The offloads are shared by reference with the
  // packet callback below, which relies on each packet being delivered before the next one's first
  // descriptor is read.
  format.read = [&walk_state](const uint8_t* d) {
    DmaTxDescriptor out = TgReadTx(d);
    const uint32_t command = TgDword(d, 8);
    // Returning here leaves `first` as it was, so a context ahead of a packet does not use up that
    // packet's first data descriptor.
    if ((command & kTgKindMask) == kTgContextKind) {
      std::memcpy(walk_state.context, d, 16);
      return out;
    }
    if (walk_state.first && (command & kTgKindMask) == kTgAdvancedKind) {
      const uint32_t options = TgDword(d, 12);
      // With c0 = 0x1C14 the IP header is 20 bytes and the MAC header 14; with c3 = 0x05B41400 the
      // L4 header is 20 bytes and the segment size 1460.
      const uint32_t c0 = TgDword(walk_state.context, 0);
      const uint32_t c2 = TgDword(walk_state.context, 8);
      const uint32_t c3 = TgDword(walk_state.context, 12);
      TengeTxOffload& o = walk_state.offload;
      o = {};
      o.ip_checksum = (options & 0x100) != 0;
      o.l4_checksum = (options & 0x200) != 0;
      o.segment = (command & 0x80000000) != 0;
      o.ipv4 = (c2 & 0x400) != 0;
      o.tcp = (c2 & 0x800) != 0;
      o.ip_header = c0 & 0x1FF;
      o.mac_header = (c0 >> 9) & 0x7F;
      o.l4_header = (c3 >> 8) & 0xFF;
      o.mss = c3 >> 16;
    } else if (walk_state.first) {
      // A legacy packet must not inherit the offloads of an advanced one before it.
      walk_state.offload = {};
    }
    walk_state.first = out.end_of_packet;
    return out;
  };
  // Wrapping comes last so that the reader above sees true-form bytes and the kept context is
  // stored in true form.
  if (complemented_) format = TgComplementedTx(format);
  DmaRing ring(*memory);
  const DmaWalk walk = ring.Transmit(position, format, [this, q, &walk_state](DmaTxPacket&& p) {
    // Counting has to precede the move, which takes the bytes away; the size is that before
    // tagging and segmentation.
    CountTransmit(q, p.bytes.size());
    Deliver(std::move(p), walk_state.offload);
  });
  registers_.Poke(bank + tgdma::kHead, position.head);
  const uint64_t write_back = registers_.Peek(bank + tgdma::kWriteBackLow);
  unsigned faults = walk.faults;
  // Bit 0 switches the head write-back on and the low two bits are not part of the address: 0x1001
  // writes the new head at 0x1000.
  if (write_back & 1) {
    const uint64_t address =
        (write_back & ~uint64_t{3}) | registers_.Peek(bank + tgdma::kWriteBackHigh) << 32;
    if (!ring.WriteWord(address, position.head)) ++faults;
  }
  if (faults != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    dma_faults_ += faults;
  }
}

void TengeDmaEngine::Deliver(DmaTxPacket&& packet, const TengeTxOffload& offload) {
  std::vector<uint8_t> bytes = std::move(packet.bytes);
  // The tag goes after the two 6-byte MAC addresses, VLAN 100 as 81 00 00 64; a frame too short to
  // hold both goes untagged.
  if (packet.insert_vlan && bytes.size() >= 12) {
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(packet.vlan >> 8),
                            static_cast<uint8_t>(packet.vlan)};
    bytes.insert(bytes.begin() + 12, tag, tag + 4);
  }
  const bool loopback = (registers_.Peek(tgdma::kMacControl0) & tgdma::kMacLoopback) != 0;
  for (std::vector<uint8_t>& frame : ApplyTengeTxOffloads(std::move(bytes), offload)) {
    if (observer_) observer_(frame, true);
    // Receive locks mutex_ itself, so loopback must branch off before the lock below is taken.
    if (loopback) {
      Receive(std::move(frame));
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    wire_.push_back(std::move(frame));
    if (wire_.size() > tgdma::kWireKept) wire_.erase(wire_.begin());
  }
}

// The observer runs first and so also sees frames that are then missed. A frame counts as missed
// when memory is absent, the receive unit is off, no queue is usable or the ring does not place
// it.
void TengeDmaEngine::Receive(std::vector<uint8_t> packet) {
  if (observer_) observer_(packet, false);
  PhysicalMemory* memory = Memory();
  bool placed = false;
  auto usable = [this](uint32_t q) {
    const uint32_t bank = tgdma::RxBank(q);
    return (registers_.Peek(bank + tgdma::kQueueControl) & tgdma::kQueueEnable) != 0 &&
           registers_.Peek(bank + tgdma::kLength) != 0;
  };
  if (memory != nullptr && (registers_.Peek(tgdma::kRxControl) & tgdma::kUnitEnable)) {
    uint32_t hash_type = 0, hash = 0;
    const int hashed = HashQueue(packet, &hash_type, &hash);
    // The hashed queue wins if usable, otherwise the lowest usable one: if the hash names 5 but
    // only 2 and 7 are usable, 2 is taken.
    int chosen = hashed >= 0 && usable(static_cast<uint32_t>(hashed)) ? hashed : -1;
    for (uint32_t q = 0; chosen < 0 && q < tgdma::kQueues; ++q)
      if (usable(q)) chosen = static_cast<int>(q);
    if (chosen >= 0) {
      const uint32_t q = static_cast<uint32_t>(chosen);
      const uint32_t bank = tgdma::RxBank(q);
      DmaRingPosition position = TgPosition(registers_, bank);
      const uint32_t split = static_cast<uint32_t>(registers_.Peek(tgdma::RxSplit(q)));
      // The low five bits give the buffer size in KB, so 4 means 4096 bytes; zero falls back to
      // 2048.
      const uint32_t buffer_bytes = (split & 0x1F) != 0 ? (split & 0x1F) * 1024 : 2048;
      DmaRxFormat format = ((split >> 25) & 7) == 0 ? kTgLegacyRx : kTgAdvancedRx;
      if (((split >> 25) & 7) != 0 && hash_type != 0) {
        // The hash goes in after the normal write-back, which zeroes these two dwords. Legacy
        // descriptors are excluded because their buffer address is there.
        format.write_back = [hash_type, hash](uint8_t* d, const DmaRxResult& r) {
          kTgAdvancedRx.write_back(d, r);
          TgPutDword(d, 0, hash_type);
          TgPutDword(d, 4, hash);
        };
      }
      if (complemented_) format = TgComplementedRx(format);
      DmaRing ring(*memory);
      placed = ring.Receive(position, buffer_bytes, format, packet.data(),
                            static_cast<uint32_t>(packet.size()));
      if (placed) {
        registers_.Poke(bank + tgdma::kHead, position.head);
        CountReceive(q, packet.size());
      }
    }
  }
  if (!placed) {
    registers_.Add(tgstat::kMissedPackets, 1);
    std::lock_guard<std::mutex> lock(mutex_);
    ++missed_;
  }
}

void TengeDmaEngine::ReceiveFromWire(const std::vector<uint8_t>& packet) {
  Receive(packet);
}

std::vector<std::vector<uint8_t>> TengeDmaEngine::WirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

void TengeDmaEngine::ClearWirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.clear();
}

unsigned TengeDmaEngine::MissedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return missed_;
}

void TengeDmaEngine::SetComplementedDescriptors(bool complemented) {
  complemented_ = complemented;
}

// Without the switch, DMATXCTL's enable bit no longer holds transmission back and each queue's own
// enable decides.
void TengeDmaEngine::SetTransmitUnitSwitch(bool present) {
  tx_unit_switch_ = present;
}

// Counts faults met during ring walks as well as failed head write-backs.
unsigned TengeDmaEngine::DmaFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dma_faults_;
}

}  // namespace sim
