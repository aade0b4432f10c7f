// The rings of a function's queues: transmit descriptors taken at a tail write (pull) or from the
// push window, the head written back where a test asked, frames looped back at the PEP or WPC
// point into the function's receive queue 0, receive descriptors written back with length,
// status, hash and VLAN, and the queues' counters.
#include <cstring>

#include "sim/hw/models/switch_host.h"
#include "sim/hw/physmem.h"

namespace sim {

namespace {

// Turns a 32-bit register index into the byte offset the register file takes, widened first so the
// product can't wrap: 0x8005 gives 0x20014.
constexpr uint64_t RingByte(uint32_t index) { return uint64_t{index} * 4; }
constexpr uint32_t kPushWindow = 0x40000;
constexpr uint32_t kTxDone = 0x80000000;

DmaTxDescriptor ReadSwitchTx(const uint8_t* d) {
  DmaTxDescriptor out;
  uint32_t word2 = 0;
  std::memcpy(&out.buffer, d, 8);
  std::memcpy(&word2, d + 8, 4);
  out.length = word2 & 0xFFFF;
  out.end_of_packet = true;  // one buffer a frame
  out.report_status = true;
  return out;
}

void MarkSwitchTxDone(uint8_t* d) {
  uint32_t word3 = 0;
  std::memcpy(&word3, d + 12, 4);
  // Read-modify-write, so the other bits of word 3 survive the done mark.
  word3 |= kTxDone;
  std::memcpy(d + 12, &word3, 4);
}

// FNV-1a over at most the first 64 bytes; frames of equal start that differ only after that hash
// alike.
uint32_t FrameHash(const std::vector<uint8_t>& frame) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < frame.size() && i < 64; ++i) hash = (hash ^ frame[i]) * 16777619u;
  return hash;
}

}  // namespace

bool SwitchHostCard::CardLoopback() {
  if (pf_registers_ == nullptr) return false;
  return (pf_registers_->Peek(RingByte(swreg::kPepLoopback)) & 1) != 0 ||
         (pf_registers_->Peek(RingByte(1)) & 4) != 0;
}

void SwitchHostFunction::SetHeadWriteBack(uint32_t queue, uint64_t address) {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  if (address == 0)
    head_write_back_.erase(queue);
  else
    head_write_back_[queue] = address;
}

// Transmit and Push call this with ring_mutex_ held, which guards the map; locking again here
// would deadlock. A queue without an address, or an address outside RAM, is skipped silently.
void SwitchHostFunction::WriteBackHead(uint32_t queue, uint32_t head) {
  auto it = head_write_back_.find(queue);
  if (it == head_write_back_.end() || memory_->RamPointer(it->second, 4) == nullptr) return;
  (void)memory_->Write(it->second, &head, 4);
}

uint64_t SwitchHostFunction::TransmitFaults() {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  return transmit_faults_;
}

void SwitchHostFunction::SoftwareWrote(uint64_t offset) {
  if (offset % 4 != 0 || memory_ == nullptr) return;
  const uint32_t index = static_cast<uint32_t>(offset / 4);
  // A transmit queue's registers are 64 words apart and word 5 is its tail: index 0x8045 is 69
  // past the base, remainder 5, so queue 1.
  if (index >= 0x8000 && index < 0x8000 + 64 * swreg::kQueues && index % 64 == 5) {
    Transmit((index - 0x8000) / 64);
  } else if (index >= kPushWindow && index < kPushWindow + 0x400 * 128 && index % 4 == 3) {
    // The last word of a four-word descriptor triggers the push, so the other three must be
    // written before it. Index 0x40407 gives slot 0x407: queue 1, descriptor 1.
    const uint32_t slot = index - kPushWindow;
    Push(slot / 0x400, (slot % 0x400) / 4);
  }
}

void SwitchHostFunction::Transmit(uint32_t queue) {
  // Held until the last Deliver returns, so the counters and the receive ring change under it too.
  std::lock_guard<std::mutex> lock(ring_mutex_);
  if (!Owns(queue)) return;
  const uint32_t base = 0x8000 + 64 * queue;
  if ((registers_.Peek(RingByte(base + 6)) & 0x4000) == 0) return;  // queue disabled
  DmaRingPosition position;
  position.base = registers_.Peek(RingByte(base)) | registers_.Peek(RingByte(base + 1)) << 32;
  position.length = static_cast<uint32_t>(registers_.Peek(RingByte(base + 2)));
  position.head = static_cast<uint32_t>(registers_.Peek(RingByte(base + 4)));
  position.tail = static_cast<uint32_t>(registers_.Peek(RingByte(base + 5)));
  std::vector<std::vector<uint8_t>> frames;
  DmaRing ring(*memory_);
  // The walk only collects frames. They are delivered after the new head is stored and written
  // back, so looped frames arrive once the transmit side is up to date.
  const DmaWalk walk =
      ring.Transmit(position, DmaTxFormat{ReadSwitchTx, MarkSwitchTxDone},
                    [&](DmaTxPacket&& packet) { frames.push_back(std::move(packet.bytes)); });
  transmit_faults_ += walk.faults;
  registers_.Poke(RingByte(base + 4), position.head);
  WriteBackHead(queue, position.head);
  for (const auto& frame : frames) Deliver(queue, frame);
}

void SwitchHostFunction::Push(uint32_t queue, uint32_t index) {
  std::lock_guard<std::mutex> lock(ring_mutex_);
  if (!Owns(queue)) return;
  const uint32_t slot = kPushWindow + 0x400 * queue + 4 * index;
  uint8_t descriptor[16];
  for (uint32_t w = 0; w < 4; ++w) {
    const uint32_t value = static_cast<uint32_t>(registers_.Peek(RingByte(slot + w)));
    std::memcpy(descriptor + 4 * w, &value, 4);
  }
  const DmaTxDescriptor d = ReadSwitchTx(descriptor);
  std::vector<uint8_t> frame(d.length);
  // A zero length skips the memory access and still goes on as an empty frame. A buffer that can't
  // be read counts a fault and returns before the descriptor is marked or the head moves.
  if (d.length != 0 && (memory_->RamPointer(d.buffer, d.length) == nullptr ||
                        !memory_->Read(d.buffer, frame.data(), d.length))) {
    ++transmit_faults_;
    return;
  }
  // The pushed descriptor is done in the host's copy of the ring too.
  const uint32_t base = 0x8000 + 64 * queue;
  const uint64_t ring = registers_.Peek(RingByte(base)) | registers_.Peek(RingByte(base + 1)) << 32;
  // The length register is in bytes and a descriptor takes 16: 4096 bytes make 256 descriptors,
  // and a push of index 255 moves the head to 0.
  const uint32_t count = static_cast<uint32_t>(registers_.Peek(RingByte(base + 2)) / 16);
  // If the slot lies outside the ring or RAM, only the done mark and head update are skipped; the
  // frame is still delivered.
  if (count != 0 && index < count && memory_->RamPointer(ring + 16 * index, 16) != nullptr) {
    MarkSwitchTxDone(descriptor);
    (void)memory_->Write(ring + 16 * index, descriptor, 16);
    registers_.Poke(RingByte(base + 4), (index + 1) % count);
    WriteBackHead(queue, (index + 1) % count);
  }
  Deliver(queue, frame);
}

void SwitchHostFunction::Count32(uint32_t index, uint32_t delta) {
  registers_.Poke(RingByte(index), static_cast<uint32_t>(registers_.Peek(RingByte(index)) + delta));
}

void SwitchHostFunction::Count48(uint32_t index, uint64_t delta) {
  // The counter spans two registers, 32 low bits and 16 high, so the carry must cross: low
  // 0xFFFFFFFF plus 1 gives low 0, high 1. Past 48 bits it wraps to 0.
  const uint64_t value = (registers_.Peek(RingByte(index)) & 0xFFFFFFFF) |
                         (registers_.Peek(RingByte(index + 1)) & 0xFFFF) << 32;
  const uint64_t sum = (value + delta) & ((uint64_t{1} << 48) - 1);
  registers_.Poke(RingByte(index), static_cast<uint32_t>(sum));
  registers_.Poke(RingByte(index + 1), static_cast<uint32_t>(sum >> 32));
}

void SwitchHostFunction::Deliver(uint32_t queue, const std::vector<uint8_t>& frame) {
  const uint32_t tx = 0x8000 + 64 * queue;
  // Sent frames are counted before the loopback test, so they count even when nothing comes back.
  Count32(tx + 9, 1);
  Count48(tx + 0xA, frame.size());
  if (settings_.pf) Count32(0x3800, 1);
  const bool own_wpc = (registers_.Peek(RingByte(1)) & 4) != 0;
  if (!own_wpc && !card_.CardLoopback()) return;
  // Either loopback point returns the frame to the function that sent it, on its receive queue 0.
  const uint32_t rx = 0x4000;
  // A disabled receive queue drops the frame and counts it in the same register as a failed
  // Receive below.
  if ((registers_.Peek(RingByte(rx + 6)) & 1) == 0) {
    Count32(rx + 0xB, 1);
    return;
  }
  DmaRingPosition position;
  position.base = registers_.Peek(RingByte(rx)) | registers_.Peek(RingByte(rx + 1)) << 32;
  position.length = static_cast<uint32_t>(registers_.Peek(RingByte(rx + 2)));
  position.head = static_cast<uint32_t>(registers_.Peek(RingByte(rx + 4)));
  position.tail = static_cast<uint32_t>(registers_.Peek(RingByte(rx + 5)));
  position.descriptor_bytes = kDmaLargeDescriptorBytes;
  const bool rss = registers_.Peek(RingByte(0x2100)) != 0;
  const uint32_t hash = FrameHash(frame);
  uint16_t vlan = 0;
  // The size test covers the two tag bytes read next. Tag bytes 0x20 0x05 give VLAN 5, as the top
  // four bits are masked off; the tag itself stays in the frame data.
  if (frame.size() >= 16 && frame[12] == 0x81 && frame[13] == 0x00)
    vlan = static_cast<uint16_t>((frame[14] << 8 | frame[15]) & 0xFFF);
  const uint32_t length = static_cast<uint32_t>(frame.size());
  // Decided on the whole frame. A 60-byte frame gets word1 0x8780: 60 << 5 is 0x780, plus bit 15.
  const bool small = length < 64;
  const DmaRxFormat format = {
      [](const uint8_t* d) {
        uint64_t address = 0;
        std::memcpy(&address, d, 8);
        return address;
      },
      [&](uint8_t* d, const DmaRxResult& result) {
        // The write-back reuses the descriptor that held the buffer address, so all 32 bytes are
        // cleared before the fields go in.
        std::memset(d, 0, 32);
        uint16_t word1 = 0;
        if (small) word1 = static_cast<uint16_t>(0x8000 | (result.length << 5));
        d[0] = rss ? 1 : 0;  // hash type
        std::memcpy(d + 2, &word1, 2);
        if (rss) std::memcpy(d + 4, &hash, 4);
        // The descriptor that ends the packet reads 3, an earlier one of the same packet 1.
        const uint16_t status = static_cast<uint16_t>(1 | (result.end_of_packet ? 2 : 0));
        std::memcpy(d + 8, &status, 2);
        const uint16_t bytes = static_cast<uint16_t>(result.length);
        std::memcpy(d + 12, &bytes, 2);
        std::memcpy(d + 14, &vlan, 2);
      }};
  DmaRing ring(*memory_);
  // The low byte counts units of 256 bytes, so 8 means 2048-byte buffers; 0 falls back to 15360.
  const uint32_t buffer = static_cast<uint32_t>((registers_.Peek(RingByte(rx + 9)) & 0xFF) << 8);
  // On failure the head register is left alone and the frame counts as dropped, not received.
  if (!ring.Receive(position, buffer != 0 ? buffer : 15360, format, frame.data(), length)) {
    Count32(rx + 0xB, 1);
    return;
  }
  registers_.Poke(RingByte(rx + 4), position.head);
  Count32(rx + 0xA, 1);
  Count48(rx + 0xC, length);
}

}  // namespace sim
