// The 10 GbE server NIC model's PF/VF mailboxes, the VF resets, and the stand-ins of the PF's
// driver and of the VFs' drivers on the other side of them.
#include "sim/hw/models/tenge_server_mailbox.h"

namespace sim {

namespace {

constexpr uint32_t kTgCts = 0x20000000, kTgAckBit = 0x80000000, kTgNackBit = 0x40000000;

// Sixteen VFs share a cause register, requests in the low half and acknowledgements in the high
// half: VF 18 uses bits 2 and 18 of the second register.
uint32_t TgCauseRegister(unsigned vf) {
  return tgmbx::kCause + 4 * (vf / 16);
}

}  // namespace

void TengeMailboxes::Declare(std::vector<RegisterDef>& table) {
  for (unsigned v = 0; v < tgmbx::kVfs; ++v) {
    table.push_back(
        {.name = "PFMAILBOX",
         .offset = tgmbx::kPfControl + 4 * v,
         .on_read = [this, v](RegisterFile&, uint64_t) -> uint64_t {
           std::lock_guard<std::mutex> lock(mutex_);
           // The owner is worked out from owner_ at each read, so a driver that asked for the
           // mailbox reads back whether it got it.
           return owner_[v] == kPf ? tgmbx::kPfu : owner_[v] == kVf ? tgmbx::kVfu : 0;
         },
         .on_write = [this, v](RegisterFile&, uint64_t,
                               uint64_t now) { PfWrote(v, static_cast<uint32_t>(now)); }});
    table.push_back(
        {.name = "VFMAILBOX",
         .offset = tgmbx::kVfControl + 4 * v,
         .on_read = [this, v](RegisterFile&, uint64_t) { return VfRead(v); },
         .on_write = [this, v](RegisterFile&, uint64_t,
                               uint64_t now) { VfWrote(v, static_cast<uint32_t>(now)); }});
    table.push_back({.name = "VFCTRL",
                     .offset = tgmbx::kVfCtrl + 4 * v,
                     .on_write = [this, v](RegisterFile&, uint64_t,
                                           uint64_t now) { VfResetWritten(v, now); }});
  }
  for (unsigned i = 0; i < tgmbx::kVfs / 16; ++i)
    table.push_back({.name = "MBVFICR", .offset = tgmbx::kCause + 4 * i, .w1c_mask = ~uint64_t{0}});
  for (unsigned r = 0; r < 2; ++r) {
    // Outside the T104 the reset events are kept in these two registers, which VfResetWritten
    // sets; VFLRE is then the place where they are cleared.
    const uint32_t t102_events = r == 0 ? 0x600 : 0x1C0;
    table.push_back({.name = "VFLRE",
                     .offset = 0x700 + 4 * r,
                     .w1c_mask = t104_ ? ~uint64_t{0} : 0,
                     .on_write = [this, t102_events](RegisterFile& f, uint64_t, uint64_t now) {
                       // On the T104 the write-one-to-clear mask has done the work. Otherwise the
                       // written ones clear the events, and VFLRE itself goes back to 0.
                       if (t104_) return;
                       f.Poke(t102_events, f.Peek(t102_events) & ~now);
                       f.Poke(0x700 + (t102_events == 0x600 ? 0 : 4), 0);
                     }});
  }
}

void TengeMailboxes::SetPfDriver(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  pf_driver_ = on;
}

void TengeMailboxes::SetVfDriver(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  vf_driver_ = on;
}

// VfWrote calls the responder with mutex_ held, so it must not call back into methods here that
// take the lock.
void TengeMailboxes::SetResponder(TengeMailboxResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<std::vector<uint32_t>> TengeMailboxes::FromVf(unsigned vf) {
  std::lock_guard<std::mutex> lock(mutex_);
  return vf < tgmbx::kVfs ? from_vf_[vf] : std::vector<std::vector<uint32_t>>{};
}

std::vector<std::vector<uint32_t>> TengeMailboxes::ToVf(unsigned vf) {
  std::lock_guard<std::mutex> lock(mutex_);
  return vf < tgmbx::kVfs ? to_vf_[vf] : std::vector<std::vector<uint32_t>>{};
}

// Each VF has 0x40 bytes of mailbox memory: word 2 of VF 3 is at kMemory + 0xC8.
std::vector<uint32_t> TengeMailboxes::Memory(unsigned vf) {
  std::vector<uint32_t> words(tgmbx::kWords);
  for (unsigned i = 0; i < tgmbx::kWords; ++i)
    words[i] = static_cast<uint32_t>(registers_.Peek(tgmbx::kMemory + 0x40 * vf + 4 * i));
  return words;
}

void TengeMailboxes::SetCause(unsigned vf, uint32_t bit) {
  const uint32_t reg = TgCauseRegister(vf);
  // The old value is kept because the register also carries the causes of other VFs.
  registers_.Poke(reg, registers_.Peek(reg) | bit);
}

void TengeMailboxes::VfSends(unsigned vf, const std::vector<uint32_t>& words) {
  if (vf >= tgmbx::kVfs) return;
  // The message goes straight into the memory, without claiming the mailbox. Words past kWords are
  // dropped, and a short message leaves the old words behind it.
  for (unsigned i = 0; i < words.size() && i < tgmbx::kWords; ++i)
    registers_.Poke(tgmbx::kMemory + 0x40 * vf + 4 * i, words[i]);
  SetCause(vf, 1u << (vf % 16));
}

// The PF's side of VF v's mailbox (a register hook).
void TengeMailboxes::PfWrote(unsigned vf, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value & tgmbx::kPfu) {
    // A claim fails silently while the VF holds the mailbox; the PF learns of it by reading the
    // register back.
    if (owner_[vf] != kVf) owner_[vf] = kPf;
  }
  if (value & tgmbx::kReq) {
    owner_[vf] = kNobody;
    vf_bits_[vf] |= tgmbx::kPfsts;
    if (!vf_driver_) return;
    // The VF's driver takes the message and acknowledges it.
    std::vector<uint32_t> words(tgmbx::kWords);
    for (unsigned i = 0; i < tgmbx::kWords; ++i)
      words[i] = static_cast<uint32_t>(registers_.Peek(tgmbx::kMemory + 0x40 * vf + 4 * i));
    to_vf_[vf].push_back(words);
    vf_bits_[vf] &= ~tgmbx::kPfsts;
    SetCause(vf, 0x10000u << (vf % 16));
  }
  if (value & tgmbx::kAck) {
    owner_[vf] = kNobody;
    vf_bits_[vf] |= tgmbx::kPfack;
  }
}

uint64_t TengeMailboxes::VfRead(unsigned vf) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t value = vf_bits_[vf];
  if (owner_[vf] == kVf) value |= tgmbx::kVfu;
  if (owner_[vf] == kPf) value |= tgmbx::kPfu;
  // These bits clear on read, so each event is reported once and a caller has to keep what it
  // read. Ownership is not cleared.
  vf_bits_[vf] &= ~(tgmbx::kPfsts | tgmbx::kPfack | tgmbx::kRstd);
  return value;
}

// The VF's side of its mailbox (a register hook): the PF driver stand-in answers here.
void TengeMailboxes::VfWrote(unsigned vf, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (value & tgmbx::kVfu) {
    // The same rule as on the PF's side: whoever holds the mailbox keeps it until a send, an
    // acknowledgement or a VF reset frees it.
    if (owner_[vf] != kPf) owner_[vf] = kVf;
  }
  if (value & tgmbx::kAck) {
    owner_[vf] = kNobody;
    SetCause(vf, 0x10000u << (vf % 16));
    // After the VF took an answer the PF driver is clear to send: a link check reads that.
    if (pf_driver_ && reset_done_[vf]) {
      // Only the one bit is added to word 0, so the rest of the last message stays readable.
      const uint32_t reg = tgmbx::kMemory + 0x40 * vf;
      registers_.Poke(reg, registers_.Peek(reg) | kTgCts);
    }
  }
  if (value & tgmbx::kReq) {
    owner_[vf] = kNobody;
    if (!pf_driver_) {
      SetCause(vf, 1u << (vf % 16));
      return;
    }
    std::vector<uint32_t> words(tgmbx::kWords);
    for (unsigned i = 0; i < tgmbx::kWords; ++i)
      words[i] = static_cast<uint32_t>(registers_.Peek(tgmbx::kMemory + 0x40 * vf + 4 * i));
    from_vf_[vf].push_back(words);
    // Receipt is acknowledged even when no answer follows; kPfsts below marks an actual answer.
    vf_bits_[vf] |= tgmbx::kPfack;
    std::optional<std::vector<uint32_t>> answer =
        responder_ ? responder_(vf, words) : DefaultAnswer(vf, words);
    // Set only after the answer was made. Until a message of type 1 has been answered, other
    // default answers lack the clear-to-send bit.
    if ((words[0] & 0xFFFF) == 1 && answer) reset_done_[vf] = true;
    if (answer) {
      // The answer overwrites the request in the same memory, which is why the request was copied
      // first. The status bit follows once the words are in place.
      for (unsigned i = 0; i < answer->size() && i < tgmbx::kWords; ++i)
        registers_.Poke(tgmbx::kMemory + 0x40 * vf + 4 * i, (*answer)[i]);
      vf_bits_[vf] |= tgmbx::kPfsts;
    }
  }
}

std::optional<std::vector<uint32_t>> TengeMailboxes::DefaultAnswer(unsigned vf,
                                                                   std::vector<uint32_t> words) {
  const uint32_t type = words[0] & 0xFFFF;
  const uint32_t info = (words[0] >> 16) & 0xFF;
  bool refuse = false;
  switch (type) {
    case 1: {
      const uint32_t entry = vf + 1;
      // VF v owns address entry v + 1, and the entries lie in two ranges: VF 14 has entry 15 at
      // 0x5478, VF 15 has entry 16 at 0xA280.
      const uint32_t low = entry <= 15 ? 0x5400 + 8 * entry : 0xA200 + 8 * entry;
      const uint32_t ral = static_cast<uint32_t>(registers_.Peek(low));
      const uint32_t rah = static_cast<uint32_t>(registers_.Peek(low + 4));
      // Only the low 16 bits of the high register belong to the address; its upper bits are cut
      // off.
      return std::vector<uint32_t>{kTgAckBit | 1, ral, rah & 0xFFFF, 0};
    }
    case 2:
      refuse = (words[1] & 1) != 0;  // a multicast station address
      break;
    case 4:
      refuse = words[1] > 4095;
      break;
    case 6:
      // The info byte is bits 16-23 of word 0: 0x000B0006 carries 11 and is refused.
      refuse = info > 10;
      break;
    case 8:
      refuse = words[1] > 3;
      break;
    default:
      // Types without a check are acknowledged.
      break;
  }
  // Word 0 is rebuilt without the info byte and the other words are echoed. An accepted type 4
  // gives 0x80000004 before the reset handshake and 0xA0000004 after it.
  words[0] = type | (refuse ? kTgNackBit : kTgAckBit) |
             (reset_done_[vf] ? kTgCts : 0);
  return words;
}

// VF control (a register hook): the reset bit resets the VF.
void TengeMailboxes::VfResetWritten(unsigned vf, uint64_t value) {
  if (!(value & tgmbx::kVfReset)) return;
  // The reset bit clears itself, so it does not read back as set.
  registers_.Poke(tgmbx::kVfCtrl + 4 * vf, value & ~uint64_t{tgmbx::kVfReset});
  const uint32_t bit = 1u << (vf % 32);
  // VF 40 is bit 8 of 0x704 on the T104 and bit 8 of 0x1C0 elsewhere.
  const uint32_t events = t104_ ? 0x700 + 4 * (vf / 32) : (vf < 32 ? 0x600 : 0x1C0);
  registers_.Poke(events, registers_.Peek(events) | bit);
  std::lock_guard<std::mutex> lock(mutex_);
  // The VF sees the reset as done at its next read. Its mailbox is free again, and it has to
  // repeat the type 1 handshake before answers carry clear-to-send.
  vf_bits_[vf] |= tgmbx::kRstd;
  owner_[vf] = kNobody;
  reset_done_[vf] = false;
}

}  // namespace sim
