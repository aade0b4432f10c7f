// The 10 GbE server NIC model's DMA engine: its transmit and receive queues over descriptor rings
// in the machine's memory (sim/hw/blocks/dma_ring.h), MAC loopback, and the wire it leaves
// packets on when the loopback is off.
//
// Registers (offsets of bar0, q the queue index):
//   0x06000 + 0x40 q  transmit ring: base low, +4 base high, +8 length in bytes, +0x10 head,
//                     +0x18 tail, +0x28 queue control (bit 25 enable), +0x38/+0x3C head
//                     write-back address (bit 0 enables it); queues 0 to 127
//   0x04A80           transmit DMA control: bit 0 enables the transmit unit
//   0x01000 + 0x40 q  receive ring (queues 0 to 63; 0x0C000 + 0x40 q from queue 64 on): base
//                     low, +4 base high, +8 length, +0x10 head, +0x18 tail, +0x28 queue control
//                     (bit 25 enable); split control at +0x14, for queues 0 to 15 at
//                     0x02100 + 4 q (also answering at +0x14): bits 0-4 buffer size in KB,
//                     bits 25-27 descriptor type (0 legacy, 1 advanced one-buffer)
//   0x03000           receive control: bit 0 enables the receive unit
//   0x04240           bit 15 MAC loopback: what the port sends comes back to it
//   0x08D04           read-only: bit 0 the security receive path is idle
//
// A tail write (or a queue or unit enable) walks the ring from head to tail: each complete packet
// goes to the receive side (loopback) or the wire; descriptors that ask for status get their done
// bit (dword 3 bit 0); the head moves on and, when enabled, is written to the head write-back word.
// Transmit descriptors: legacy (dword 2 bits 0-15 length, bits 24-31 command: 0x01 end of packet,
// 0x08 report status, 0x40 insert the VLAN tag of dword 3 bits 16-31), advanced data (dword 2
// & 0x20F00000 = 0x20300000, the same command bits) and advanced context (0x20200000, no data).
// A received packet goes to the lowest enabled receive queue that has a ring: legacy write-back
// (dword 2 length, dword 3 status: done, end of packet) or advanced (dword 2 status, dword 3
// length). A packet with no room (receive unit off, no queue, ring full) is counted as missed.
//
// Receive hashing: with bit 0 of 0x05818 set, an IPv4 packet's Toeplitz hash over its source and
// destination addresses (and, with bit 16, a TCP packet's ports too) under the 40-byte key of
// 0x05C80-0x05CA7 (byte 4i + k in bits 8k of register i) picks the queue from the 128-entry
// redirection table 0x05C00-0x05C7F (one byte per entry, low 4 bits) and is written back in an
// advanced descriptor: dword 0 bits 0-3 the hash type (1 TCP over IPv4, 2 IPv4), dword 1 the hash.
// A queue the table names that is off or has no ring leaves the packet to the lowest queue.
//
// Packet-buffer windows: the receive buffer (0x80000 bytes on the T102, 0x60000 on the T104)
// behind control 0x03600 and a 32-byte data window at 0x03610, the transmit buffer (0x28000 bytes)
// behind control 0xC600 and a 16-byte window at 0xC610. Control bits 4-18 give the line address
// (the T102 takes the transmit side's doubled); a write loads the window with the window-aligned
// block that holds the line, and with bit 31 first stores the window there.
// Chip identification: read-only fuse words 0x1603C (low) and 0x16040 (high).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/hw/blocks/dma_ring.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"

namespace sim {

namespace tgdma {
constexpr uint32_t kRxPacketBufferControl = 0x03600, kRxPacketBufferData = 0x03610;
constexpr uint32_t kTxPacketBufferControl = 0x0C600, kTxPacketBufferData = 0x0C610;
constexpr uint32_t kFuseLow = 0x1603C, kFuseHigh = 0x16040;
constexpr uint32_t kFuseLowValue = 0x8A5C3418, kFuseHighValue = 0x00C0FFEE;
constexpr uint32_t kMrqc = 0x05818, kReta = 0x05C00, kRssKey = 0x05C80;
constexpr uint32_t kQueues = 128;
constexpr uint32_t kTxBase = 0x06000, kDmaTxControl = 0x04A80, kRxControl = 0x03000;
constexpr uint32_t kMacControl0 = 0x04240, kSecRxStatus = 0x08D04;
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kHead = 0x10, kSplit = 0x14,
                   kTail = 0x18, kQueueControl = 0x28, kWriteBackLow = 0x38, kWriteBackHigh = 0x3C;
constexpr uint32_t kQueueEnable = 1u << 25, kUnitEnable = 1u << 0, kMacLoopback = 1u << 15;
// Packets kept of those left on the wire; the oldest go first.
constexpr size_t kWireKept = 256;
inline uint32_t TxBank(uint32_t q) {
  return kTxBase + 0x40 * q;
}
inline uint32_t RxBank(uint32_t q) {
  return (q < 64 ? 0x01000 : 0x0C000) + 0x40 * q;
}
inline uint32_t RxSplit(uint32_t q) {
  return q < 16 ? 0x02100 + 4 * q : RxBank(q) + kSplit;
}
}  // namespace tgdma

// What an advanced transmit packet's context and first data descriptor ask of the MAC.
struct TengeTxOffload {
  bool ip_checksum = false, l4_checksum = false, segment = false;
  bool ipv4 = false, tcp = false;
  uint32_t mac_header = 0, ip_header = 0, l4_header = 0, mss = 0;
};
// The frames a packet leaves as: checksums inserted, a segmented TCP packet cut into frames of at
// most `mss` payload bytes (headers copied, sequence numbers, lengths, IPv4 ids and checksums set).
std::vector<std::vector<uint8_t>> ApplyTengeTxOffloads(std::vector<uint8_t> packet,
                                                       const TengeTxOffload& offload);

// Statistics registers the engine counts into (read-to-clear, 32 bits; the octet counters are
// low/high pairs): good packets received and transmitted, good octets received and transmitted,
// total packets received and transmitted, total octets received, missed packets, and per queue
// (0 to 15) packets received, packets transmitted, octets received and octets transmitted.
namespace tgstat {
constexpr uint32_t kGoodRxPackets = 0x4074, kGoodTxPackets = 0x4080, kGoodRxOctets = 0x4088,
                   kGoodTxOctets = 0x4090, kTotalRxOctets = 0x40C0, kTotalRxPackets = 0x40D0,
                   kTotalTxPackets = 0x40D4, kMissedPackets = 0x3FA0, kCrcErrors = 0x4000;
inline uint32_t QueueRxPackets(uint32_t q) {
  return 0x1030 + 0x40 * q;
}
inline uint32_t QueueRxOctets(uint32_t q) {
  return 0x1034 + 0x40 * q;
}
inline uint32_t QueueTxPackets(uint32_t q) {
  return 0x6030 + 0x40 * q;
}
inline uint32_t QueueTxOctets(uint32_t q) {
  return 0x8700 + 8 * q;
}
}  // namespace tgstat

class TengeDmaEngine {
 public:
  explicit TengeDmaEngine(RegisterFile& registers) : registers_(registers) {}
  // The packet-buffer sizes (receive, transmit) and whether the transmit line address comes
  // doubled (T102).
  void SetPacketBuffers(uint32_t rx_bytes, uint32_t tx_bytes, bool tx_line_doubled);
  TengeDmaEngine(const TengeDmaEngine&) = delete;
  TengeDmaEngine& operator=(const TengeDmaEngine&) = delete;

  // The register hooks the engine needs (added to the function's table).
  void Declare(std::vector<RegisterDef>& table);
  void AttachMemory(PhysicalMemory* memory);
  // Sees every frame that leaves the port (true) or reaches it, under the register file's lock.
  void SetFrameObserver(std::function<void(const std::vector<uint8_t>&, bool)> observer) {
    observer_ = std::move(observer);
  }

  // A packet arriving from the link partner.
  void ReceiveFromWire(const std::vector<uint8_t>& packet);
  std::vector<std::vector<uint8_t>> WirePackets();
  void ClearWirePackets();
  unsigned MissedPackets();
  unsigned DmaFaults();
  // T101 revision 0: every descriptor is held complemented (each dword inverted) in the rings;
  // the engine reads them back to true form and writes its write-backs complemented.
  void SetComplementedDescriptors(bool complemented);
  // T101: no transmit DMA control register; the queues' enables alone start transmit.
  void SetTransmitUnitSwitch(bool present);

 private:
  void TransmitAll();
  void TransmitQueue(uint32_t q);
  void Deliver(DmaTxPacket&& packet, const TengeTxOffload& offload);
  void DeclareStatistics(std::vector<RegisterDef>& table);
  void DeclareMemories(std::vector<RegisterDef>& table);
  void PacketBufferAccess(bool receive, uint32_t control);
  // The queue a packet hashes to (or -1) and the hash type and value to write back.
  int HashQueue(const std::vector<uint8_t>& packet, uint32_t* type, uint32_t* hash);
  void CountTransmit(uint32_t q, size_t bytes);
  void CountReceive(uint32_t q, size_t bytes);
  void Receive(std::vector<uint8_t> packet);
  PhysicalMemory* Memory();

  RegisterFile& registers_;
  std::function<void(const std::vector<uint8_t>&, bool)> observer_;
  // Each transmit queue's last context descriptor (touched only under the register file's lock).
  std::array<std::array<uint8_t, 16>, tgdma::kQueues> tx_context_{};
  // Packet buffers (touched only under the register file's lock).
  std::vector<uint8_t> rx_buffer_ = std::vector<uint8_t>(0x80000);
  std::vector<uint8_t> tx_buffer_ = std::vector<uint8_t>(0x28000);
  bool tx_line_doubled_ = true;
  // Set before the function is attached; read under the register file's lock.
  bool complemented_ = false, tx_unit_switch_ = true;
  std::mutex mutex_;  // the fields below
  PhysicalMemory* memory_ = nullptr;
  std::vector<std::vector<uint8_t>> wire_;
  unsigned missed_ = 0, dma_faults_ = 0;
};

}  // namespace sim
