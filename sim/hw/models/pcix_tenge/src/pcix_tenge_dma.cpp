// The PCI-X 10 GbE NIC model's two descriptor rings: transmit from the head to the tail the
// software writes, and MAC loopback back into the receive ring; the good-packet counters.
#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/models/pcix_tenge.h"

namespace sim {

namespace {

// Moves packets between the descriptor rings in simulated physical memory and the model. A TDT
// write, or TCTL's enable bit going from clear to set, runs Transmit, which walks the ring through
// DmaRing and passes each packet to Deliver. Deliver counts it, then hands it to Receive for
// loopback or keeps it in wire_. Receive puts it in the receive ring, or counts it as missed. The
// head registers carry the ring position from one call to the next; mutex_ guards memory_, wire_
// and missed_.
uint32_t PcixDword(const uint8_t* d, unsigned at) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
         uint32_t{d[at + 3]} << 24;
}
uint64_t PcixQword(const uint8_t* d, unsigned at) {
  return PcixDword(d, at) | uint64_t{PcixDword(d, at + 4)} << 32;
}
void PcixPutDword(uint8_t* d, unsigned at, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t kTxData = 0x00100000, kTxKindMask = 0x00F00000, kTxEndOfPacket = 0x01000000;

const DmaTxFormat kPcixTxFormat = {
    .read =
        [](const uint8_t* d) {
          DmaTxDescriptor out;
          // One dword holds length, kind and flags: 0x0110003C is a data descriptor (kind bits
          // 0x00100000) of 0x3C = 60 bytes that ends its packet (bit 24).
          const uint32_t command = PcixDword(d, 8);
          out.carries_data = (command & kTxKindMask) == kTxData;
          out.buffer = PcixQword(d, 0);
          out.length = command & 0xFFFFF;
          out.end_of_packet = (command & kTxEndOfPacket) != 0;
          out.report_status = true;
          return out;
        },
    .mark_done = [](uint8_t* d) { d[12] |= 1; },
};

const DmaRxFormat kPcixRxFormat = {
    .buffer = [](const uint8_t* d) { return PcixQword(d, 0); },
    .write_back =
        [](uint8_t* d, const DmaRxResult& r) {
          PcixPutDword(d, 8, r.length & 0xFFFF);
          // Bit 0 marks the descriptor done and bit 1 the end of the packet, so the last piece of
          // a packet gets 3 and an earlier one 1.
          PcixPutDword(d, 12, 1u | (r.end_of_packet ? 2u : 0u));
        },
};

DmaRingPosition RingAt(RegisterFile& f, uint32_t base_low, uint32_t base_high, uint32_t length,
                       uint32_t head, uint32_t tail) {
  DmaRingPosition position;
  position.base = f.Peek(base_low) | f.Peek(base_high) << 32;
  position.length = static_cast<uint32_t>(f.Peek(length));
  position.head = static_cast<uint32_t>(f.Peek(head));
  position.tail = static_cast<uint32_t>(f.Peek(tail));
  return position;
}

}  // namespace

void PcixTengeFunction::DeclareDmaRegisters(std::vector<RegisterDef>& table) {
  table.push_back({.name = "TDT",
                   .offset = pxreg::kTdt,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t) { Transmit(); }});
  table.push_back({.name = "TCTL",
                   .offset = pxreg::kTctl,
                   .on_write = [this](RegisterFile&, uint64_t old, uint64_t now) {
                     // Transmit ignores tail writes while TCTL is disabled, so the enabling edge
                     // must start whatever was queued before it.
                     if ((now & pxreg::kTctlEnable) && !(old & pxreg::kTctlEnable)) Transmit();
                   }});
}

// Runs under the register file's lock (a register hook).
void PcixTengeFunction::Transmit() {
  PhysicalMemory* memory;
  {
    // The pointer is copied and the lock dropped because Deliver and Receive, called from inside
    // the ring walk, take mutex_ again.
    std::lock_guard<std::mutex> lock(mutex_);
    memory = memory_;
  }
  if (memory == nullptr || !(registers_.Peek(pxreg::kTctl) & pxreg::kTctlEnable)) return;
  DmaRingPosition position =
      RingAt(registers_, pxreg::kTdbal, pxreg::kTdbah, pxreg::kTdlen, pxreg::kTdh, pxreg::kTdt);
  if (position.length == 0 || position.head == position.tail) return;
  DmaRing ring(*memory);
  (void)ring.Transmit(position, kPcixTxFormat,
                      [this](DmaTxPacket&& packet) { Deliver(std::move(packet.bytes)); });
  registers_.Poke(pxreg::kTdh, position.head);
}

void PcixTengeFunction::Deliver(std::vector<uint8_t>&& packet) {
  registers_.Add(pxreg::kGoodSentLow, 1);
  registers_.Add(pxreg::kOctetsSent, packet.size());
  // Loopback needs both the CTRL bit and the MAC loopback bit; with either clear the packet goes
  // to the wire.
  const bool loopback = (registers_.Peek(pxreg::kCtrl) & pxreg::kCtrlLoopback) != 0 &&
                        (registers_.Peek(pxreg::kLoopbackControl) & pxreg::kMacLoopback) != 0;
  if (loopback) {
    Receive(packet);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.push_back(std::move(packet));
  // Keeps the newest 64 packets: the 65th pushes out the oldest.
  if (wire_.size() > 64) wire_.erase(wire_.begin());
}

void PcixTengeFunction::Receive(const std::vector<uint8_t>& packet) {
  PhysicalMemory* memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    memory = memory_;
  }
  DmaRingPosition position =
      RingAt(registers_, pxreg::kRdbal, pxreg::kRdbah, pxreg::kRdlen, pxreg::kRdh, pxreg::kRdt);
  // Stays false with no memory attached, with RCTL disabled or when the ring does not take the
  // packet; then only missed_ changes, not RDH or the receive counters.
  bool placed = false;
  if (memory != nullptr && (registers_.Peek(pxreg::kRctl) & pxreg::kRctlEnable)) {
    DmaRing ring(*memory);
    placed = ring.Receive(position, kPcixReceiveBufferBytes, kPcixRxFormat, packet.data(),
                          static_cast<uint32_t>(packet.size()));
  }
  if (!placed) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++missed_;
    return;
  }
  registers_.Poke(pxreg::kRdh, position.head);
  registers_.Add(pxreg::kGoodReceivedLow, 1);
  registers_.Add(pxreg::kOctetsReceived, packet.size());
}

std::vector<std::vector<uint8_t>> PcixTengeFunction::WirePackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

unsigned PcixTengeFunction::MissedPackets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return missed_;
}

}  // namespace sim
