// The firmware stand-in of a 40 GbE function: it takes the commands software placed on a send
// ring (descriptors and buffers in the machine's memory), answers them in place, moves the ring's
// head, and posts the events of NVM erases and updates on the receive ring.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kDescBytes = 32;
constexpr uint32_t kParams = 16;
// The time left an ownership refusal of a slow request names.
constexpr uint32_t kHeldOwnershipMs = 100;

uint16_t FgU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t FgU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void FgPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void FgPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The pointer word of the free provisioning area that takes a module's new data.
uint8_t FortygeProvisioningPointer(uint8_t module_pointer) {
  switch (module_pointer) {
    case 0x03:
    case 0x04:
    case 0x09:
    case 0x0E:
    case 0x0F:
    case 0x3D:
      return fgnvm::kFpaSmallPointer;
    case 0x05:
    case 0x0B:
    case 0x0C:
      return fgnvm::kFpaImagePointer;
    case 0x4D:
      return 0x44;
    default:
      return module_pointer;
  }
}

}  // namespace

void FortygeFunction::RunSendRing(bool tools) {
  const fgreg::Bank& bank = tools ? fgreg::kToolsBank : fgreg::kPfBank;
  const uint32_t length = static_cast<uint32_t>(registers_.Peek(bank.send_len));
  const uint32_t count = length & fgreg::kLengthMask;
  uint32_t head = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A blank NVM holds no firmware to answer.
    if (silent_ || card_.Identity().blank || (length & fgreg::kLengthEnable) == 0 || count == 0)
      return;
    head = firmware_head_[tools ? 1 : 0];
  }
  const uint64_t base =
      registers_.Peek(bank.send_bah) << 32 | (registers_.Peek(bank.send_bal) & 0xFFFFFFFFu);
  const uint32_t tail = static_cast<uint32_t>(registers_.Peek(bank.send_tail)) & fgreg::kLengthMask;
  // A tail beyond the ring is software's fault: the firmware takes nothing.
  while (head != tail && head < count && tail < count) {
    uint8_t desc[kDescBytes];
    if (!memory_.Read(base + head * kDescBytes, desc, kDescBytes)) break;
    Answer(tools, desc);
    memory_.Write(base + head * kDescBytes, desc, kDescBytes);
    head = head + 1 == count ? 0 : head + 1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_head_[tools ? 1 : 0] = head;
  }
  registers_.Poke(bank.send_head, head);
}

void FortygeFunction::Answer(bool tools, uint8_t* desc) {
  uint8_t* params = desc + 16;
  const uint16_t opcode = FgU16(desc + 2);
  const uint16_t datalen = FgU16(desc + 4);
  const uint64_t buffer = uint64_t{FgU32(params + 8)} << 32 | FgU32(params + 12);
  const bool has_buffer = (FgU16(desc) & fgaq::kFlagBuffer) != 0;
  const uint64_t now_ms = registers_.NowUs() / 1000;
  const uint32_t owner = Owner(tools);
  uint16_t retval = fgaq::kOk;
  uint16_t event = 0;
  FortygeCommand command;
  command.flags = FgU16(desc);
  std::memcpy(command.request.data(), params, kParams);
  if (has_buffer && (command.flags & fgaq::kFlagRead) != 0 && datalen != 0) {
    command.data.resize(datalen);
    if (!memory_.Read(buffer, command.data.data(), datalen)) command.data.clear();
  }

  // The byte range of an NVM command: module 0 is the shadow RAM in the valid bank; another module
  // is the flash region its pointer word names.
  auto nvm_range = [&](uint32_t* start, uint32_t* bytes) {
    const uint8_t module = params[1];
    *bytes = FgU16(params + 2);
    const uint32_t offset = FgU32(params + 4);
    if (module == 0) {
      if (uint64_t{offset} + *bytes > 2ull * card_.ShadowRamWords()) return false;
      *start = card_.ValidBank() + offset;
      return true;
    }
    const uint16_t pointer = card_.ReadShadowWord(module);
    if ((pointer & 0x8000) == 0) return false;
    *start = (pointer & 0x7FFFu) * 0x1000 + offset;
    const uint64_t end = uint64_t{*start} + (*bytes == 0xFFFF ? 1 : *bytes);
    return end <= card_.Identity().flash_bytes;
  };

  // A scripted answer stands for whatever the stand-in would have done.
  std::optional<FortygeScriptedAnswer> scripted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripted_.find(opcode);
    if (it != scripted_.end()) scripted = it->second;
  }
  if (scripted) {
    retval = scripted->retval;
    if (scripted->reply) std::memcpy(params, scripted->reply->data(), kParams);
    if (has_buffer && !scripted->data.empty())
      memory_.Write(buffer, scripted->data.data(),
                    std::min<size_t>(scripted->data.size(), datalen));
    if (scripted->datalen) FgPut16(desc + 4, *scripted->datalen);
  } else switch (opcode) {
    case fgaq::kGetVersion: {
      std::lock_guard<std::mutex> lock(mutex_);
      FgPut32(params + 4, 0x00012345);
      FgPut16(params + 8, fw_major_);
      FgPut16(params + 10, fw_minor_);
      FgPut16(params + 12, api_major_);
      FgPut16(params + 14, api_minor_);
      break;
    }
    case fgaq::kQueueShutdown:
    case fgaq::kSetPfContext:
    case fgaq::kNvmPostUpdate:
      break;
    case fgaq::kRequestResource: {
      uint32_t left = 0;
      if (RefuseOwnershipRequest()) {
        retval = fgaq::kBusy;
        left = kHeldOwnershipMs;
      } else {
        retval = card_.RequestNvm(owner, FgU16(params + 2), now_ms, &left);
      }
      FgPut32(params + 4, left);
      break;
    }
    case fgaq::kReleaseResource:
      card_.ReleaseNvm(owner);
      break;
    case fgaq::kReadNvm: {
      uint32_t start = 0, bytes = 0;
      if (!card_.OwnsNvm(owner, false, now_ms)) {
        retval = fgaq::kNoAccess;
      } else if (!has_buffer || datalen < FgU16(params + 2) || !nvm_range(&start, &bytes)) {
        retval = fgaq::kInvalid;
      } else {
        std::vector<uint8_t> data(bytes, 0xFF);
        card_.Flash().ControllerRead(start, data.data(), bytes);
        if (!memory_.Write(buffer, data.data(), bytes)) retval = fgaq::kInvalid;
      }
      break;
    }
    case fgaq::kUpdateNvm: {
      uint32_t start = 0, bytes = 0;
      event = opcode;
      if (!card_.OwnsNvm(owner, true, now_ms)) {
        retval = fgaq::kNoAccess;
      } else if (!has_buffer || datalen < FgU16(params + 2) || !nvm_range(&start, &bytes)) {
        retval = fgaq::kInvalid;
      } else {
        const uint32_t offset = FgU32(params + 4);
        for (uint32_t w = offset / 2; params[1] == 0 && w < (offset + bytes + 1) / 2; ++w)
          if (card_.IsReadOnlyWord(w)) retval = fgaq::kReadOnly;
        std::vector<uint8_t> data(bytes);
        if (retval == fgaq::kOk && (!memory_.Read(buffer, data.data(), bytes) ||
                                    !card_.WriteFlashBytes(start, data.data(), bytes)))
          retval = fgaq::kNoSpace;
      }
      break;
    }
    case fgaq::kEraseNvm: {
      uint32_t start = 0, bytes = 0;
      event = opcode;
      if (!card_.OwnsNvm(owner, true, now_ms)) {
        retval = fgaq::kNoAccess;
      } else if (!nvm_range(&start, &bytes)) {
        retval = fgaq::kInvalid;
      } else {
        // Length 0xFFFF erases the whole module: its size word follows its pointer word.
        const uint32_t units = card_.ReadShadowWord(params[1] + 1u);
        if (bytes == 0xFFFF && params[1] != 0 && units != 0xFFFF) bytes = units * 0x1000;
        const std::vector<uint8_t> erased(bytes, 0xFF);
        if (!card_.WriteFlashBytes(start, erased.data(), bytes)) retval = fgaq::kNoSpace;
      }
      break;
    }
    case fgaq::kDiscoverFunction:
    case fgaq::kDiscoverDevice: {
      // The list as 32-byte elements; a buffer too small learns the length it needs.
      const std::vector<uint8_t> list = CapabilityList(opcode == fgaq::kDiscoverDevice);
      FgPut16(desc + 4, static_cast<uint16_t>(list.size()));
      if (!has_buffer || datalen < list.size()) {
        retval = fgaq::kNoSpace;
      } else if (!memory_.Write(buffer, list.data(), list.size())) {
        retval = fgaq::kInvalid;
      } else {
        FgPut32(params + 4, static_cast<uint32_t>(list.size() / 32));
      }
      break;
    }
    case fgaq::kReadNvmConfig: {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!has_buffer || datalen < nvm_config_.size() ||
          !memory_.Write(buffer, nvm_config_.data(), nvm_config_.size()))
        retval = fgaq::kInvalid;
      else
        FgPut16(params + 2, nvm_config_count_);
      break;
    }
    case fgaq::kWriteNvmConfig: {
      std::vector<uint8_t> data(datalen);
      if (!has_buffer || !memory_.Read(buffer, data.data(), datalen)) {
        retval = fgaq::kInvalid;
      } else {
        std::lock_guard<std::mutex> lock(mutex_);
        nvm_config_ = std::move(data);
        nvm_config_count_ = FgU16(params + 2);
      }
      break;
    }
    case fgaq::kAddUdpTunnel: {
      std::lock_guard<std::mutex> lock(mutex_);
      uint8_t index = 0;
      while (index < udp_tunnels_.size() && udp_tunnels_[index] != 0) ++index;
      if (index == udp_tunnels_.size()) {
        retval = fgaq::kNoSpace;
      } else {
        udp_tunnels_[index] = FgU16(params);
        params[2] = index;
      }
      break;
    }
    case fgaq::kDelUdpTunnel: {
      std::lock_guard<std::mutex> lock(mutex_);
      const uint8_t index = params[2];
      if (index >= udp_tunnels_.size() || udp_tunnels_[index] == 0)
        retval = fgaq::kInvalid;
      else
        udp_tunnels_[index] = 0;
      break;
    }
    case fgaq::kReadRegister: {
      const uint32_t reg = FgU32(params + 4);
      const uint64_t value = reg + 4 <= fgreg::kRegisterSetBytes ? registers_.Peek(reg) : 0;
      FgPut32(params + 8, static_cast<uint32_t>(value >> 32));
      FgPut32(params + 12, static_cast<uint32_t>(value));
      break;
    }
    default:
      if (!AnswerSwitch(opcode, params, buffer, datalen, has_buffer, &retval) &&
          !AnswerLink(tools, opcode, params, buffer, datalen, has_buffer, &retval) &&
          !AnswerAltRam(opcode, params, buffer, datalen, has_buffer, &retval) &&
          !AnswerVf(desc, params, buffer, datalen, has_buffer, &retval))
        retval = fgaq::kUnknown;
      break;
  }
  uint16_t flags = static_cast<uint16_t>(FgU16(desc) | fgaq::kFlagDone | fgaq::kFlagComplete);
  if (retval != fgaq::kOk) flags |= fgaq::kFlagError;
  FgPut16(desc, flags);
  FgPut16(desc + 6, retval);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    command.tools_bank = tools;
    command.opcode = opcode;
    command.retval = retval;
    command.datalen = datalen;
    std::memcpy(command.params.data(), params, kParams);
    commands_.push_back(command);
  }
  if (event != 0) {
    // The event tells what the firmware did: the module the data went to (the free provisioning
    // area of a module, the shadow RAM itself for module 0), the length it wrote or erased and the
    // offset in the module.
    uint8_t done[8] = {};
    done[0] = params[0];
    done[1] = FortygeProvisioningPointer(params[1]);
    FgPut16(done + 2, FgU16(params + 2));
    FgPut32(done + 4, FgU32(params + 4));
    PostOrHoldEvent(tools, event, retval, done);
  }
}

// A request that finds the resource free is still refused until the Nth in a row.
bool FortygeFunction::RefuseOwnershipRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ownership_refusals_ + 1 >= complete_after_polls_.load()) {
    ownership_refusals_ = 0;
    return false;
  }
  ++ownership_refusals_;
  return true;
}

// An event shows at once, or on the Nth read of the receive head after it was made.
void FortygeFunction::PostOrHoldEvent(bool tools, uint16_t opcode, uint16_t retval,
                                      const uint8_t* params) {
  const uint32_t polls = complete_after_polls_.load();
  if (polls <= 1) {
    PostEvent(tools, opcode, retval, params);
    return;
  }
  HeldEvent held{tools, opcode, retval, {}, polls - 1};
  std::memcpy(held.params.data(), params, held.params.size());
  std::lock_guard<std::mutex> lock(mutex_);
  held_events_.push_back(held);
}

uint64_t FortygeFunction::ReadReceiveHead(bool tools) {
  std::vector<HeldEvent> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = held_events_.begin(); it != held_events_.end();) {
      if (it->tools != tools) {
        ++it;
      } else if (it->polls_left > 0) {
        --it->polls_left;
        ++it;
      } else {
        due.push_back(*it);
        it = held_events_.erase(it);
      }
    }
  }
  for (const HeldEvent& e : due) PostEvent(e.tools, e.opcode, e.retval, e.params.data());
  return registers_.Peek(tools ? fgreg::kToolsBank.recv_head : fgreg::kPfBank.recv_head);
}

// Capability elements: id, revision, number, logical and physical ids (32 bytes each). The
// device list names the functions (bit map) and RSS; the function's list its queues.
std::vector<uint8_t> FortygeFunction::CapabilityList(bool device) {
  struct Element {
    uint16_t id;
    uint32_t number, logical, physical;
  };
  std::vector<Element> elements;
  if (device) {
    elements = {{0x05, 0x3, 0, 0}, {0x40, 512, 9, 0}, {0x41, 128, 0, 0}, {0x42, 128, 0, 0}};
  } else {
    const uint32_t first = function_ * 64;
    std::lock_guard<std::mutex> lock(mutex_);
    elements = {{0x40, 64, 9, 0},
                {0x41, cap_rx_queues_, 0, first},
                {0x42, cap_tx_queues_, 0, first},
                {0x61, 1, 0, 22 + function_}};
  }
  {
    // The function's list names its MDIO port and mode; the device's list only once a test set
    // them. The speed-and-duplex lock when it is switched on.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device || mdio_set_) elements.push_back({0x63, 1, mdio_mode_, mdio_port_});
    if (device && speed_lock_) elements.push_back({0xF1, 1, 0, 0});
  }
  std::vector<uint8_t> list(elements.size() * kDescBytes, 0);
  for (size_t i = 0; i < elements.size(); ++i) {
    uint8_t* e = list.data() + i * kDescBytes;
    FgPut16(e, elements[i].id);
    FgPut32(e + 4, elements[i].number);
    FgPut32(e + 8, elements[i].logical);
    FgPut32(e + 12, elements[i].physical);
  }
  return list;
}

void FortygeFunction::PostEvent(bool tools, uint16_t opcode, uint16_t retval,
                                const uint8_t* params) {
  const fgreg::Bank& bank = tools ? fgreg::kToolsBank : fgreg::kPfBank;
  const uint32_t length = static_cast<uint32_t>(registers_.Peek(bank.recv_len));
  const uint32_t count = length & fgreg::kLengthMask;
  if ((length & fgreg::kLengthEnable) == 0 || count == 0) return;
  const uint32_t head = static_cast<uint32_t>(registers_.Peek(bank.recv_head)) & fgreg::kLengthMask;
  const uint32_t tail = static_cast<uint32_t>(registers_.Peek(bank.recv_tail)) & fgreg::kLengthMask;
  if (head >= count || head == tail) return;  // no entry handed to the firmware
  const uint64_t base =
      registers_.Peek(bank.recv_bah) << 32 | (registers_.Peek(bank.recv_bal) & 0xFFFFFFFFu);
  uint8_t desc[kDescBytes];
  if (!memory_.Read(base + head * kDescBytes, desc, kDescBytes)) return;
  // The entry's own flags (buffer) stay; done, complete and error are the event's alone, so an
  // entry that carried an earlier event's error does not pass it on.
  constexpr uint16_t kEventBits = fgaq::kFlagDone | fgaq::kFlagComplete | fgaq::kFlagError;
  uint16_t flags = static_cast<uint16_t>((FgU16(desc) & ~kEventBits) | fgaq::kFlagDone |
                                         fgaq::kFlagComplete);
  if (retval != fgaq::kOk) flags |= fgaq::kFlagError;
  FgPut16(desc, flags);
  FgPut16(desc + 2, opcode);
  FgPut16(desc + 4, 0);
  FgPut16(desc + 6, retval);
  std::memcpy(desc + 16, params, 8);
  memory_.Write(base + head * kDescBytes, desc, kDescBytes);
  registers_.Poke(bank.recv_head, head + 1 == count ? 0 : head + 1);
}

}  // namespace sim
