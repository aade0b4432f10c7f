// The firmware stand-in's link side of one 40 GbE function: the PHY capability record (0x0600),
// link settings (0x0601), the link report (0x0607) with its events, the PHY hand-over (0x0622),
// and the MAC's link-status register that software reads without the firmware.
#include <cstring>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Keeps one function's link state in link_, guarded by mutex_, and shows it to software through a
// status register and through command answers. SetLink, SetLinkUp and the link settings command
// change the state and then call LinkChanged, which refreshes the register and posts an event if
// software asked for events. LinkChanged takes mutex_ itself, so its callers must have released it
// first.
constexpr uint16_t kLkOpPhyCapabilities = 0x0600, kLkOpLinkSettings = 0x0601;
constexpr uint16_t kLkOpLinkInfo = 0x0607, kLkOpHandOver = 0x0622;
constexpr uint32_t kLkRecordBytes = 536;
constexpr uint32_t kLkStatusRegister = 0x1E2420;
constexpr uint32_t kLkStatusUp = 1u << 30;
constexpr uint16_t kLkFrame = 9728;
constexpr uint8_t kLkAnDone = 0x01;

// Assembled byte by byte, so alignment and host byte order do not matter. The top byte is made
// unsigned before the shift, which could otherwise reach an int's sign bit.
uint32_t LkU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Bits 29:27 of the link-status register for a firmware speed code.
uint32_t LkRegisterSpeed(uint8_t code) {
  switch (code) {
    case 0x04:
      return 1;
    case 0x08:
      return 2;
    case 0x10:
      return 3;
    case 0x20:
      return 4;
    default:
      return 0;
  }
}

int LkHighestBit(uint32_t bits) {
  for (int b = 31; b >= 0; --b)
    if ((bits >> b & 1) != 0) return b;
  // No bit set; AnswerLink takes the negative result as nothing in common.
  return -1;
}

}  // namespace

FortygeLink FortygeFunction::Link() {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_;
}

void FortygeFunction::SetLink(const FortygeLink& link) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole state, including the event subscription and the stored configuration, so
    // a caller that wants to keep those starts from Link().
    link_ = link;
  }
  LinkChanged();
}

void FortygeFunction::SetLinkUp(bool up) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // PHY type and speed stay as they were, so the link returns with its former values.
    link_.up = up;
  }
  LinkChanged();
}

void FortygeFunction::SetSpeedLock(bool locked) {
  std::lock_guard<std::mutex> lock(mutex_);
  speed_lock_ = locked;
}

// The register follows the link; software that enabled events hears of the change.
void FortygeFunction::LinkChanged() {
  FortygeLink link;
  {
    // Works from a copy, so the register write and the event post run without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    link = link_;
  }
  // A link that is up with speed code 0x10 gives 1 << 30 | 3 << 27, which is 0x58000000. When it
  // is down, the speed bits still show the last speed.
  registers_.Poke(kLkStatusRegister, (link.up ? kLkStatusUp : 0) | LkRegisterSpeed(link.link_speed)
                                                                       << 27);
  if (!link.events) return;
  // The first seven bytes follow the layout of the 0x0607 answer.
  uint8_t params[8] = {1,
                       0,
                       link.phy_type,
                       link.link_speed,
                       static_cast<uint8_t>(link.up ? 1 : 0),
                       static_cast<uint8_t>(kLkAnDone | link.pause),
                       link.ext_info,
                       0};
  PostEvent(link.events_tools, kLkOpLinkInfo, fgaq::kOk, params);
  std::lock_guard<std::mutex> lock(mutex_);
  ++link_.events_posted;
}

bool FortygeFunction::AnswerLink(bool tools, uint16_t opcode, uint8_t* params, uint64_t buffer,
                                 uint16_t datalen, bool has_buffer, uint16_t* retval) {
  // Returning true means the opcode was handled here; retval is written only on failure, so the
  // caller sets the success value beforehand.
  switch (opcode) {
    case kLkOpPhyCapabilities: {
      if (!has_buffer || datalen < kLkRecordBytes) {
        *retval = fgaq::kInvalid;
        return true;
      }
      std::array<uint8_t, kLkRecordBytes> record{};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool report = (LkU32(params) & 2) != 0;
        if (report || LkU32(link_.config.data()) == 0) {
          // What the port can do; before the first request the configuration is the same.
          std::memcpy(record.data(), &link_.phy_types, 4);
          record[4] = link_.speeds;
          record[5] = link_.abilities;
        } else {
          std::memcpy(record.data(), link_.config.data(), 13);
        }
        record[20] = 0x5A;  // the bytes the link-status refresh keeps
        record[21] = 0xA5;
        record[22] = static_cast<uint8_t>(function_);
      }
      if (!memory_.Write(buffer, record.data(), record.size())) *retval = fgaq::kInvalid;
      return true;
    }
    case kLkOpLinkSettings: {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(link_.config.data(), params, 16);
        const uint32_t types = LkU32(params) & link_.phy_types;
        // The highest bit wanted by both sides wins: speeds 0x18 requested from a port with 0x1C
        // give bit 4, code 0x10.
        const int type = LkHighestBit(types);
        const int speed = LkHighestBit(params[4] & link_.speeds);
        link_.up = type >= 0 && speed >= 0;
        // With no common type or speed the link goes down and the old values remain.
        if (link_.up) {
          link_.phy_type = static_cast<uint8_t>(type);
          link_.link_speed = static_cast<uint8_t>(1u << speed);
        }
        // Request bits 0 and 1 move to 0x20 and 0x40; both set make the reported byte 0x61
        // together with kLkAnDone.
        link_.pause = static_cast<uint8_t>(((params[5] & 1) != 0 ? 0x20 : 0) |
                                           ((params[5] & 2) != 0 ? 0x40 : 0));
      }
      LinkChanged();
      return true;
    }
    case kLkOpLinkInfo: {
      std::lock_guard<std::mutex> lock(mutex_);
      const uint16_t command = static_cast<uint16_t>(params[0] | params[1] << 8);
      // Low bits 3 turn events on and 2 turns them off; 0 and 1 leave the setting alone.
      if ((command & 3) == 3) {
        link_.events = true;
        link_.events_tools = tools;
      } else if ((command & 3) == 2) {
        link_.events = false;
      }
      params[0] = link_.events ? 1 : 0;
      params[1] = 0;
      params[2] = link_.phy_type;
      params[3] = link_.link_speed;
      params[4] = static_cast<uint8_t>(link_.up ? 1 : 0);  // pause is in the AN byte
      params[5] = static_cast<uint8_t>(kLkAnDone | link_.pause);
      params[6] = link_.ext_info;
      params[7] = static_cast<uint8_t>(switch_.firmware_loopback);
      params[8] = static_cast<uint8_t>(kLkFrame);
      params[9] = static_cast<uint8_t>(kLkFrame >> 8);
      params[10] = 0x04;  // CRC appended
      return true;
    }
    case kLkOpHandOver: {
      std::lock_guard<std::mutex> lock(mutex_);
      link_.handover = params[0];
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sim
