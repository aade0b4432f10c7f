// The switch manager at the far end of the PF's switch-manager mailbox. Its encoder follows the
// mailbox's own description: header = tail (bits 0-11) | version << 12 | head << 16 | error << 28;
// a TLV word = id (bits 0-15) | flags << 16 | length << 20, bit 16 marking a message.
#include "sim/hw/models/switch_host.h"

namespace sim {

namespace {

// Word 0 of each half holds its header, so message words use indices 1 to 511 and wrap from 511
// back to 1.
constexpr uint32_t kSmLast = 511;
constexpr uint32_t SmTlv(uint32_t id, uint32_t flags, uint32_t length) {
  return id | flags << 16 | length << 20;
}
// The index must be at least 1, because subtracting one from 0 would wrap. 511 stays 511 and 512
// becomes 1, so the header word is not hit.
uint32_t SmWordOf(uint32_t index) { return (index - 1) % kSmLast + 1; }
// Counts the header word plus the payload bytes rounded up to whole words: a length of 5 gives 1 +
// 8 / 4 = 3.
uint32_t SmMessageWords(uint32_t header) { return 1 + ((header >> 20) + 3) / 4; }

// The outer length of 32 covers the inner TLV word (4 bytes) and its 28 payload bytes. That makes
// nine words in all, which is what SmMessageWords finds for this header.
std::vector<uint32_t> ErrorReply(uint16_t id) {
  std::vector<uint32_t> reply = {SmTlv(id, 1, 32), SmTlv(0, 0, 28)};
  reply.resize(reply.size() + 7, 0);  // status 0 and three 8-byte values
  return reply;
}

}  // namespace

SwitchManager::SwitchManager(Window window, uint32_t lport_map)
    : window_(std::move(window)), lport_map_(lport_map) {}

// Received messages, the handshake count and scripted headers survive a reset; replies not yet
// sent do not.
void SwitchManager::Reset() {
  tx_ = 1;
  rx_ = 1;
  versioned_ = false;
  outgoing_.clear();
}

// A scripted header replaces exactly one computed header, oldest first, and leaves tx_ and rx_ as
// they are.
void SwitchManager::WriteHeader(uint32_t version) {
  uint32_t header = uint32_t{tx_} | version << 12 | uint32_t{rx_} << 16;
  if (!scripted_.empty()) {
    header = scripted_.front();
    scripted_.erase(scripted_.begin());
  }
  window_.write(swreg::kSmManagerHalf, header);
}

// Moves tx_ on but publishes nothing: the PF learns of the words from the tail in the next
// WriteHeader, so that call must follow.
void SwitchManager::Answer(const std::vector<uint32_t>& message) {
  for (uint32_t word : message) {
    window_.write(swreg::kSmManagerHalf + SmWordOf(tx_), word);
    tx_ = static_cast<uint16_t>(tx_ % kSmLast + 1);
  }
}

void SwitchManager::Queue(const std::vector<uint32_t>& message) { outgoing_.push_back(message); }

void SwitchManager::Run() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (silent_) return;
  const uint32_t pf = window_.read(swreg::kSmPfHalf);
  if (pf == 0) {  // the PF disconnected
    Reset();
    return;
  }
  const uint32_t tail = pf & 0xFFF, version = (pf >> 12) & 0xF, error = pf >> 28;
  if (error != 0 || version == 0) {
    // A plain version 0 before any version was agreed skips the reset, so messages queued by
    // SendPvid wait for the connection.
    if (versioned_ || error != 0) Reset();
    ++handshakes_;
    WriteHeader(0);
    return;
  }
  // The range check also lets the loop below end, since rx_ only takes the values 1 to 511.
  if (version != 1 || tail == 0 || tail > kSmLast) return;  // nothing a manager would take
  versioned_ = true;
  // Take the PF's words up to its tail; it sends whole messages.
  std::vector<uint32_t> words;
  while (rx_ != tail) {
    words.push_back(window_.read(swreg::kSmPfHalf + SmWordOf(rx_)));
    rx_ = static_cast<uint16_t>(rx_ % kSmLast + 1);
  }
  for (size_t at = 0; at < words.size();) {
    const uint32_t count = SmMessageWords(words[at]);
    // Keeps the copy below inside words when a length claims more than was taken.
    if (at + count > words.size()) break;
    SwitchManagerMessage message;
    message.id = static_cast<uint16_t>(words[at] & 0xFFFF);
    message.words.assign(words.begin() + at, words.begin() + at + count);
    received_.push_back(message);
    switch (message.id) {
      case 0x100:
        Queue({SmTlv(0x100, 1, 8), SmTlv(1, 0, 4), lport_map_});
        break;
      case 1:
      case 2:
      case 0x200:
      case 0x201:
        Queue(ErrorReply(message.id));
        break;
      default:
        break;
    }
    at += count;
  }
  // Words go first and the header last, so the tail never covers unwritten words. The header is
  // written even with no reply, to return the new head.
  for (const auto& message : outgoing_) Answer(message);
  outgoing_.clear();
  WriteHeader(1);
}

// Without an agreed version, or while silent, the message stays queued for a later Run to send.
// VLAN 5 on port 3 is sent as 0x00050003.
void SwitchManager::SendPvid(uint16_t port, uint16_t vlan) {
  std::lock_guard<std::mutex> lock(mutex_);
  Queue({SmTlv(0x400, 1, 8), SmTlv(13, 0, 4), uint32_t{vlan} << 16 | port});
  if (!versioned_ || silent_) return;
  for (const auto& message : outgoing_) Answer(message);
  outgoing_.clear();
  WriteHeader(1);
}

void SwitchManager::ScriptHeader(uint32_t header) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_.push_back(header);
}

void SwitchManager::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

std::vector<SwitchManagerMessage> SwitchManager::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

uint32_t SwitchManager::Handshakes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handshakes_;
}

}  // namespace sim
