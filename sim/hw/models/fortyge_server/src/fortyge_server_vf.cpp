// The firmware stand-in's side of a 40 GbE function's virtual functions: VSIs added under a VEB
// for a VF (0x0210), their MAC/VLAN filters (0x0250, 0x0251), and a VF's message to its PF
// (0x0802), which reaches the PF as an event (opcode 0x0801, the command's cookies, the message
// in the receive entry's buffer). The per-VF admin-queue registers in the PF's BAR are storage.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint16_t kVfOpAddVsi = 0x0210, kVfOpAddMacVlan = 0x0250, kVfOpRemoveMacVlan = 0x0251;
constexpr uint16_t kVfOpSendToPf = 0x0802, kVfOpMessageEvent = 0x0801;
// Set on top of the seid in the filter commands: 0x8280 names VSI 0x280, which is 640.
constexpr uint16_t kVfSeidValid = 0x8000;
constexpr uint32_t kVfDescBytes = 32, kVfElementBytes = 16, kVfInfoBytes = 128;
constexpr uint16_t kVfFirstVsi = 640;

uint16_t VfU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t VfU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void VfPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// True means the opcode was handled here, even if refused; false leaves params and *retval
// untouched. *retval is written only on failure, so the caller's value stands on success.
bool FortygeFunction::AnswerVf(const uint8_t* desc, uint8_t* params, uint64_t buffer,
                               uint16_t datalen, bool has_buffer, uint16_t* retval) {
  const uint16_t opcode = VfU16(desc + 2);
  switch (opcode) {
    case kVfOpAddVsi: {
      const uint16_t uplink = VfU16(params);
      // Held from the VEB check through the push, so the uplink is tested and the VSI added
      // against one state of the switch.
      std::lock_guard<std::mutex> lock(mutex_);
      const bool under_veb =
          std::any_of(switch_.vebs.begin(), switch_.vebs.end(),
                      [uplink](const FortygeVeb& v) { return v.seid == uplink; });
      if (!under_veb || !has_buffer || datalen < kVfInfoBytes) {
        *retval = fgaq::kInvalid;
        return true;
      }
      FortygeVfVsi vsi;
      // Numbered from a running counter, not the list's size: counter 0 gives 640, counter 1 gives
      // 641.
      vsi.seid = static_cast<uint16_t>(kVfFirstVsi + switch_.next_vf_vsi++);
      vsi.uplink = uplink;
      vsi.vf = params[4];
      vsi.connection_type = params[2];
      switch_.vf_vsis.push_back(vsi);
      // The reply overwrites the request's own bytes, so the uplink, connection type and VF number
      // must be read before this.
      VfPut16(params, vsi.seid);
      // The size already includes the new VSI, so the first one gets 17; taken before the push it
      // would be one lower.
      VfPut16(params + 2, static_cast<uint16_t>(16 + switch_.vf_vsis.size()));  // statistics index
      VfPut16(params + 4, 0);
      VfPut16(params + 6, 0);
      return true;
    }
    case kVfOpAddMacVlan:
    case kVfOpRemoveMacVlan: {
      const uint16_t count = VfU16(params), seid = VfU16(params + 2);
      std::vector<uint8_t> elements(size_t{kVfElementBytes} * count);
      // The memory read comes last, so it runs only for a plausible request: a count of 3 needs a
      // datalen of at least 48. It also finishes before the lock is taken.
      if (count == 0 || (seid & kVfSeidValid) == 0 || !has_buffer || datalen < elements.size() ||
          !memory_.Read(buffer, elements.data(), elements.size())) {
        *retval = fgaq::kInvalid;
        return true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto vsi =
          std::find_if(switch_.vf_vsis.begin(), switch_.vf_vsis.end(),
                       [seid](const FortygeVfVsi& v) { return v.seid == (seid & ~kVfSeidValid); });
      if (vsi == switch_.vf_vsis.end()) {
        *retval = fgaq::kInvalid;
        return true;
      }
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = elements.data() + kVfElementBytes * i;
        FortygeMacVlan filter;
        std::memcpy(filter.mac.data(), e, 6);
        // Only the 12-bit VLAN id is kept, so 0x2005 is stored and matched as 5.
        filter.vlan = VfU16(e + 6) & 0xFFF;
        filter.queue = VfU16(e + 10);
        auto same = [&filter](const FortygeMacVlan& f) {
          return f.mac == filter.mac && f.vlan == filter.vlan;
        };
        if (opcode == kVfOpAddMacVlan) {
          vsi->filters.push_back(filter);
        } else {
          auto found = std::find_if(vsi->filters.begin(), vsi->filters.end(), same);
          // A filter that is not there fails the command, but the loop goes on and the remaining
          // elements are still removed.
          if (found == vsi->filters.end()) {
            *retval = fgaq::kInvalid;
          } else {
            vsi->filters.erase(found);
          }
        }
      }
      return true;
    }
    case kVfOpSendToPf: {
      // Without a buffer the message is empty, the read is skipped and the event is still posted
      // with length 0.
      std::vector<uint8_t> message(has_buffer ? datalen : 0);
      if (!message.empty() && !memory_.Read(buffer, message.data(), message.size())) {
        *retval = fgaq::kInvalid;
        return true;
      }
      PostMessageEvent(VfU32(params), VfU32(desc + 8), VfU32(desc + 12), message);
      return true;
    }
    default:
      return false;
  }
}

// The PF's receive ring takes the message as an event at its head entry.
void FortygeFunction::PostMessageEvent(uint32_t vf, uint32_t cookie_high, uint32_t cookie_low,
                                       const std::vector<uint8_t>& message) {
  const fgreg::Bank& bank = fgreg::kPfBank;
  const uint32_t length = static_cast<uint32_t>(registers_.Peek(bank.recv_len));
  const uint32_t count = length & fgreg::kLengthMask;
  if ((length & fgreg::kLengthEnable) == 0 || count == 0) return;
  const uint32_t head = static_cast<uint32_t>(registers_.Peek(bank.recv_head)) & fgreg::kLengthMask;
  const uint32_t tail = static_cast<uint32_t>(registers_.Peek(bank.recv_tail)) & fgreg::kLengthMask;
  // Head equal to tail means software has posted no free entry; a head past the count would
  // address memory outside the ring. Either way the message is dropped.
  if (head >= count || head == tail) return;
  const uint64_t base =
      registers_.Peek(bank.recv_bah) << 32 | (registers_.Peek(bank.recv_bal) & 0xFFFFFFFFu);
  uint8_t desc[kVfDescBytes];
  if (!memory_.Read(base + head * kVfDescBytes, desc, kVfDescBytes)) return;
  // The high half comes first in the entry, so the address can't be read as one little-endian
  // 64-bit value.
  const uint64_t entry_buffer = uint64_t{VfU32(desc + 24)} << 32 | VfU32(desc + 28);
  // The entry's length field holds the buffer size on the way in and the message length on the way
  // out, so it must be read before it is overwritten below.
  const uint16_t room = VfU16(desc + 4);
  // A 100-byte message for a 64-byte buffer copies 64 bytes, never writing past what software
  // offered.
  const uint16_t copied = static_cast<uint16_t>(std::min<size_t>(message.size(), room));
  if (copied != 0) memory_.Write(entry_buffer, message.data(), copied);
  constexpr uint16_t kEventBits = fgaq::kFlagDone | fgaq::kFlagComplete | fgaq::kFlagError;
  // Clears any old done, complete or error bit, then sets done and complete; the entry's other
  // flags survive.
  VfPut16(desc, static_cast<uint16_t>((VfU16(desc) & ~kEventBits) | fgaq::kFlagDone |
                                      fgaq::kFlagComplete));
  VfPut16(desc + 2, kVfOpMessageEvent);
  VfPut16(desc + 4, static_cast<uint16_t>(message.size()));
  VfPut16(desc + 6, 0);
  for (int i = 0; i < 4; ++i) {
    desc[8 + i] = static_cast<uint8_t>(cookie_high >> (8 * i));
    desc[12 + i] = static_cast<uint8_t>(cookie_low >> (8 * i));
    desc[16 + i] = static_cast<uint8_t>(vf >> (8 * i));
  }
  // Written after the message and before the head moves, so software that sees the done flag or
  // the new head finds the data in place.
  memory_.Write(base + head * kVfDescBytes, desc, kVfDescBytes);
  // Wraps at the end of the ring: with 32 entries, head 31 goes to 0.
  registers_.Poke(bank.recv_head, head + 1 == count ? 0 : head + 1);
}

}  // namespace sim
