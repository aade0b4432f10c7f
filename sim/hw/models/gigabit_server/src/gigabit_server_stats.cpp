// The gigabit server NIC's statistics registers, which count what the DMA engine moved, and its
// packet buffer memory behind the indirect access register.
#include <algorithm>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

// Keeps the packet and octet counters of the physical function and gives software a 16-byte window
// onto packet buffer memory. The two count methods add one packet to the totals, then sort it by
// its first bytes into broadcast, multicast or neither. A write to the access register copies one
// line between the four data registers and a region of the card's buffer, which is allocated at
// first use.
constexpr uint32_t kFirstStatistic = 0x4000, kLastStatistic = 0x413C;
// Counters this model keeps (the others read 0).
constexpr uint32_t kReceivedGood = 0x4074, kReceivedBroadcast = 0x4078, kReceivedMulticast = 0x407C,
                   kTransmittedGood = 0x4080;
constexpr uint32_t kReceivedGoodOctets = 0x4088, kTransmittedGoodOctets = 0x4090;
constexpr uint32_t kReceivedOctets = 0x40C0, kTransmittedOctets = 0x40C8;
constexpr uint32_t kReceivedTotal = 0x40D0, kTransmittedTotal = 0x40D4;
constexpr uint32_t kTransmittedMulticast = 0x40F0, kTransmittedBroadcast = 0x40F4;
constexpr uint32_t kPacketBufferData = 0x3110;
constexpr uint32_t kLineMask = 0x3FFF0;

// The last line that kLineMask can select starts at 0x3FFF0, so its 16 bytes end exactly at the
// region's end.
constexpr size_t kRegionBytes = 0x40000;

// A 64-bit counter in a low and a high register.
void AddWide(RegisterFile& f, uint32_t low, uint64_t delta) {
  // Adding in 64 bits carries into the high half: a low register of 0xFFFFFFF0 plus 0x40 leaves
  // 0x30 and raises the high one by 1.
  const uint64_t value = (f.Peek(low) | f.Peek(low + 4) << 32) + delta;
  f.Poke(low, value & 0xFFFFFFFF);
  f.Poke(low + 4, value >> 32);
}

bool Broadcast(const std::vector<uint8_t>& p) {
  return p.size() >= 6 &&
         std::all_of(p.begin(), p.begin() + 6, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::vector<uint8_t>& GigabitCard::PacketBuffer(unsigned region) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t>& buffer = packet_buffers_[region & 3];
  // Sized once and not resized here afterwards, so the returned reference stays usable after the
  // lock is released.
  if (buffer.empty()) buffer.assign(kRegionBytes, 0);
  return buffer;
}

void GigabitFunction::DeclareStatisticsRegisters(std::vector<RegisterDef>& table) {
  for (uint32_t offset = kFirstStatistic; offset <= kLastStatistic; offset += 4) {
    table.push_back({.name = "STATISTIC", .offset = offset, .write_mask = 0, .rc_mask = ~0ull});
  }
}

void GigabitFunction::CountTransmit(const std::vector<uint8_t>& p) {
  // The MAC appends the 4-byte frame check sequence.
  const uint64_t octets = p.size() + 4;
  registers_.Add(kTransmittedGood, 1);
  registers_.Add(kTransmittedTotal, 1);
  AddWide(registers_, kTransmittedGoodOctets, octets);
  AddWide(registers_, kTransmittedOctets, octets);
  // Tested before the group bit, which broadcast addresses also have set.
  if (Broadcast(p)) {
    registers_.Add(kTransmittedBroadcast, 1);
  } else if (!p.empty() && (p[0] & 1)) {
    registers_.Add(kTransmittedMulticast, 1);
  }
}

void GigabitFunction::CountReceive(const std::vector<uint8_t>& p) {
  // Includes the frame check sequence, as in transmit: a 60-byte packet adds 64 octets.
  const uint64_t octets = p.size() + 4;
  registers_.Add(kReceivedGood, 1);
  registers_.Add(kReceivedTotal, 1);
  AddWide(registers_, kReceivedGoodOctets, octets);
  AddWide(registers_, kReceivedOctets, octets);
  if (Broadcast(p)) {
    registers_.Add(kReceivedBroadcast, 1);
  } else if (!p.empty() && (p[0] & 1)) {
    registers_.Add(kReceivedMulticast, 1);
  }
}

// Runs under the register file's lock (a register hook).
void GigabitFunction::AccessPacketBuffer(uint32_t control) {
  // With both bits set the store wins.
  const bool load = (control & (1u << 30)) != 0, store = (control & (1u << 31)) != 0;
  if (!load && !store) return;
  std::vector<uint8_t>& memory = card_.PacketBuffer((control >> 19) & 3);
  const uint32_t line = control & kLineMask;
  for (unsigned i = 0; i < 4; ++i) {
    uint8_t* word = memory.data() + line + 4 * i;
    if (store) {
      const uint32_t value = static_cast<uint32_t>(registers_.Peek(kPacketBufferData + 4 * i));
      // Lowest byte first on any host: 0x11223344 is stored as 44 33 22 11, and a load reverses
      // it.
      for (unsigned b = 0; b < 4; ++b) word[b] = static_cast<uint8_t>(value >> (8 * b));
    } else {
      uint32_t value = 0;
      for (unsigned b = 0; b < 4; ++b) value |= uint32_t{word[b]} << (8 * b);
      registers_.Poke(kPacketBufferData + 4 * i, value);
    }
  }
}

}  // namespace sim
