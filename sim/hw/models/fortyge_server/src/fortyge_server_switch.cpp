// The firmware stand-in's switch of one 40 GbE function: its elements (the port's MAC, the PF and
// the PF's VSI, and the VEBs software adds), the VSI's 128-byte parameter block, VLAN filters,
// promiscuous flags, the firmware loopback, the start notice and the register
// write.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint16_t kFgOpSwitchConfig = 0x0200, kFgOpUpdateVsi = 0x0211, kFgOpGetVsi = 0x0212;
constexpr uint16_t kFgOpAddVeb = 0x0230, kFgOpDeleteElement = 0x0243;
constexpr uint16_t kFgOpAddVlan = 0x0252, kFgOpRemoveVlan = 0x0253, kFgOpPromiscuous = 0x0254;
constexpr uint16_t kFgOpSetLoopback = 0x0618, kFgOpWriteRegister = 0xFF04;
constexpr uint16_t kFgOpPrepareStart = 0x0110;
constexpr uint8_t kFgTypeMac = 1, kFgTypePf = 2, kFgTypeVeb = 17, kFgTypeVsi = 19;
constexpr uint32_t kFgElementBytes = 16, kFgVlanElementBytes = 8;

uint16_t FgSwU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift, as shifting a promoted int by 24 could reach the sign
// bit.
uint32_t FgSwU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void FgSwPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The bases 2, 16 and 512 leave room for functions 0-3, so the identifiers stay distinct: function
// 1 has MAC 3, PF 17 and VSI 513. VEBs are numbered from 288.
uint16_t FortygeFunction::MacSeid() const { return static_cast<uint16_t>(2 + function_); }
uint16_t FortygeFunction::PfSeid() const { return static_cast<uint16_t>(16 + function_); }
uint16_t FortygeFunction::VsiSeid() const { return static_cast<uint16_t>(512 + function_); }

// A snapshot copied under the lock; later commands do not change it.
FortygeSwitch FortygeFunction::Switch() {
  std::lock_guard<std::mutex> lock(mutex_);
  return switch_;
}

// Returns false only for an opcode it does not handle, so the caller can look elsewhere. A refused
// command still returns true, with the reason in retval. On success retval is not written, so the
// caller must preset it. The parameter area must hold at least 16 bytes.
bool FortygeFunction::AnswerSwitch(uint16_t opcode, uint8_t* params, uint64_t buffer,
                                   uint16_t datalen, bool has_buffer, uint16_t* retval) {
  switch (opcode) {
    case kFgOpSwitchConfig: {
      // VSI (uplink the MAC, downlink the PF), PF (uplink the VSI), MAC, then the VEBs.
      struct Element {
        uint8_t type;
        uint16_t seid, uplink, downlink;
      };
      std::vector<Element> elements = {{kFgTypeVsi, VsiSeid(), MacSeid(), PfSeid()},
                                       {kFgTypePf, PfSeid(), VsiSeid(), 0},
                                       {kFgTypeMac, MacSeid(), 0, 0}};
      {
        // Held only while the VEBs are copied, so the guest memory write below happens without the
        // lock.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const FortygeVeb& veb : switch_.vebs)
          elements.push_back({kFgTypeVeb, veb.seid, veb.uplink, veb.downlink});
      }
      // A 16-byte header precedes the 16-byte elements: the three fixed ones need 64 bytes, and
      // one VEB makes it 80.
      std::vector<uint8_t> answer(16 + kFgElementBytes * elements.size(), 0);
      // The two counts, in this answer and in total, are equal because the whole list always goes
      // out in one page.
      FgSwPut16(answer.data(), static_cast<uint16_t>(elements.size()));
      FgSwPut16(answer.data() + 2, static_cast<uint16_t>(elements.size()));
      for (size_t i = 0; i < elements.size(); ++i) {
        uint8_t* e = answer.data() + 16 + kFgElementBytes * i;
        e[0] = elements[i].type;
        FgSwPut16(e + 2, elements[i].seid);
        FgSwPut16(e + 4, elements[i].uplink);
        FgSwPut16(e + 6, elements[i].downlink);
      }
      // A short buffer receives nothing rather than a cut-off list.
      if (!has_buffer || datalen < answer.size() ||
          !memory_.Write(buffer, answer.data(), answer.size()))
        *retval = fgaq::kNoSpace;
      FgSwPut16(params, 0);  // no further page
      return true;
    }
    case kFgOpGetVsi:
    case kFgOpUpdateVsi: {
      // Only this function's own VSI is accepted, and the buffer must hold the full 128-byte
      // block.
      if (FgSwU16(params) != VsiSeid() || !has_buffer || datalen < 128) {
        *retval = fgaq::kInvalid;
        return true;
      }
      // Held across the memory access so that a reader never sees a block half replaced by an
      // update.
      std::lock_guard<std::mutex> lock(mutex_);
      if (opcode == kFgOpGetVsi) {
        if (!memory_.Write(buffer, switch_.vsi_info.data(), 128)) *retval = fgaq::kInvalid;
        FgSwPut16(params + 2, static_cast<uint16_t>(function_));  // statistics index
        FgSwPut16(params + 4, 0);
        FgSwPut16(params + 6, 0);
      } else if (!memory_.Read(buffer, switch_.vsi_info.data(), 128)) {
        *retval = fgaq::kInvalid;
      } else {
        // Counts only updates whose block could be read from memory.
        ++switch_.vsi_updates;
      }
      return true;
    }
    case kFgOpAddVeb: {
      const uint16_t uplink = FgSwU16(params), downlink = FgSwU16(params + 2);
      std::lock_guard<std::mutex> lock(mutex_);
      // Zero is allowed for either end and leaves the VEB unattached there; otherwise only this
      // port's MAC and this function's VSI will do.
      if (switch_.refuse_veb || (uplink != MacSeid() && uplink != 0) ||
          (downlink != VsiSeid() && downlink != 0)) {
        *retval = fgaq::kInvalid;
        return true;
      }
      // The counter only moves forward and deletion does not turn it back, so a deleted VEB's
      // identifier is not handed out again at once.
      const uint16_t seid = static_cast<uint16_t>(288 + switch_.next_veb++);
      switch_.vebs.push_back({seid, uplink, downlink, (FgSwU16(params + 4) & 8) != 0});
      FgSwPut16(params + 8, seid);
      return true;
    }
    case kFgOpDeleteElement: {
      // One command removes either a VEB or a VF's VSI, with the VEBs searched first. An
      // identifier in neither list is refused.
      const uint16_t seid = FgSwU16(params);
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::find_if(switch_.vebs.begin(), switch_.vebs.end(),
                             [seid](const FortygeVeb& v) { return v.seid == seid; });
      auto vsi = std::find_if(switch_.vf_vsis.begin(), switch_.vf_vsis.end(),
                              [seid](const FortygeVfVsi& v) { return v.seid == seid; });
      if (it != switch_.vebs.end())
        switch_.vebs.erase(it);
      else if (vsi != switch_.vf_vsis.end())
        switch_.vf_vsis.erase(vsi);
      else
        *retval = fgaq::kInvalid;
      return true;
    }
    case kFgOpAddVlan:
    case kFgOpRemoveVlan: {
      const uint16_t count = FgSwU16(params);
      std::vector<uint8_t> elements(kFgVlanElementBytes * count);
      // The VSI number must carry bit 15 as its valid flag, so function 0 expects 0x8200. Three
      // filters need 24 bytes. The list is read in full before any filter changes, so a failed
      // read leaves the set alone.
      if (count == 0 || FgSwU16(params + 2) != (VsiSeid() | 0x8000) || !has_buffer ||
          datalen < elements.size() || !memory_.Read(buffer, elements.data(), elements.size())) {
        *retval = fgaq::kInvalid;
        return true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (uint16_t i = 0; i < count; ++i) {
        // Only the low 12 bits of each 8-byte element are the VLAN number. Removing one that is
        // not in the set is no error.
        const uint16_t vlan = FgSwU16(elements.data() + kFgVlanElementBytes * i) & 0xFFF;
        if (opcode == kFgOpAddVlan)
          switch_.vlans.insert(vlan);
        else
          switch_.vlans.erase(vlan);
      }
      return true;
    }
    case kFgOpPromiscuous: {
      const uint16_t value = FgSwU16(params), mask = FgSwU16(params + 2);
      std::lock_guard<std::mutex> lock(mutex_);
      // The scripted refusal applies only when the command's mask equals the refused mask exactly;
      // a mask that merely overlaps it passes.
      if (FgSwU16(params + 4) != VsiSeid() || switch_.refuse_promiscuous == mask) {
        *retval = fgaq::kInvalid;
        return true;
      }
      // Only flags named in the mask change: flags 0x5 with value 0x2 and mask 0x3 become 0x6.
      switch_.promiscuous = static_cast<uint16_t>((switch_.promiscuous & ~mask) | (value & mask));
      return true;
    }
    // The start notice is accepted and changes nothing.
    case kFgOpPrepareStart:
      return true;
    case kFgOpSetLoopback: {
      std::lock_guard<std::mutex> lock(mutex_);
      switch_.firmware_loopback = FgSwU16(params);
      return true;
    }
    case kFgOpWriteRegister: {
      const uint32_t reg = FgSwU32(params + 4);
      if (reg + 4 > fgreg::kRegisterSetBytes) {
        *retval = fgaq::kInvalid;
        return true;
      }
      // Runs the register's hooks as a direct write would. The lock must not be held here, because
      // some of those hooks take it themselves and it is not recursive.
      registers_.Write(reg, 4, FgSwU32(params + 12));
      return true;
    }
    default:
      return false;
  }
}

// Sets both refusals at once, so each call replaces the earlier choice for VEBs as well as for
// promiscuous flags.
void FortygeFunction::RefuseSwitchCommands(bool veb, uint16_t promiscuous_mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch_.refuse_veb = veb;
  switch_.refuse_promiscuous = promiscuous_mask;
}

}  // namespace sim
