// The far end of a PF/VF mailbox, written from the mailbox protocol's tables alone: its own index
// arithmetic, its own bit-serial CRC (reflected polynomial 0x5935), its own header and TLV
// encoders. A test puts it in place of either function: it reads the other side's half of a VF's
// 16 mailbox words and writes its own, through two callbacks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <functional>
#include <vector>

namespace switchpeer {

// Header types and fields: type 0-3, tail 4-7, head 8-11, reserved 12-15, 16-31 CRC / size /
// error code.
inline constexpr uint32_t kPeerData = 8, kPeerConnect = 12, kPeerDisconnect = 13, kPeerError = 14;
constexpr uint32_t PeerHeader(uint32_t type, uint32_t tail, uint32_t head, uint32_t high) {
  return type | tail << 4 | head << 8 | high << 16;
}

// The CRC one bit at a time over a 32-bit accumulator: each word is XORed in, then 16 steps for
// its low half and, while halves remain, 16 for its high half.
inline uint16_t PeerCrc(const uint32_t* words, uint16_t seed, uint32_t halves) {
  uint32_t acc = seed;
  for (uint32_t i = 0; halves > 0; ++i) {
    acc ^= words[i];
    const uint32_t steps = halves >= 2 ? 32 : 16;
    for (uint32_t b = 0; b < steps; ++b) acc = (acc & 1) ? (acc >> 1) ^ 0xAC9A : acc >> 1;
    halves -= steps / 16;
  }
  return static_cast<uint16_t>(acc);
}

// Positions run 1..14 around a window of 8 words (word 0 the header, 1..7 data).
inline uint32_t PeerAdd(uint32_t a, uint32_t n) { return (a - 1 + n) % 14 + 1; }
inline uint32_t PeerLength(uint32_t from, uint32_t to) { return (to + 14 - from) % 14; }
inline uint32_t PeerWord(uint32_t index) { return (index - 1) % 7 + 1; }

// TLV encoding: a message header (id, message flag 16, byte length after it in 20-31) and
// attributes (id, byte length of the payload before padding in 20-31).
class PeerMessage {
 public:
  explicit PeerMessage(uint16_t id) : words_{uint32_t{id} | 1u << 16} {}
  PeerMessage& U32(uint16_t id, uint32_t value) {
    Attribute(id, 4);
    words_.push_back(value);
    return Grow(8);
  }
  PeerMessage& Text(uint16_t id, const char* text) {
    std::vector<uint8_t> bytes(text, text + std::char_traits<char>::length(text) + 1);
    Attribute(id, static_cast<uint32_t>(bytes.size()));
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    for (size_t i = 0; i < bytes.size(); i += 4)
      words_.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                       uint32_t{bytes[i + 3]} << 24);
    return Grow(static_cast<uint32_t>(4 + bytes.size()));
  }
  const std::vector<uint32_t>& Words() const { return words_; }

 private:
  void Attribute(uint16_t id, uint32_t length) { words_.push_back(id | length << 20); }
  PeerMessage& Grow(uint32_t bytes) {
    words_[0] += bytes << 20;
    return *this;
  }
  std::vector<uint32_t> words_;
};

class PfVfPeer {
 public:
  struct Memory {
    std::function<uint32_t(uint32_t word)> read_other;           // words 0-7 of the other half
    std::function<void(uint32_t word, uint32_t value)> write_own;  // words 0-7 of this half
  };
  explicit PfVfPeer(Memory memory) : memory_(std::move(memory)) {}

  // Connect header: head field = our read position, size = our receive room in words - 1.
  void Connect() {
    tx_index_ = rx_index_ = 1;
    local_crc_ = remote_crc_ = 0xFFFF;
    inflight_ = 0;
    open_ = false;
    partial_.clear();
    memory_.write_own(0, PeerHeader(kPeerConnect, 0, rx_index_, 127));
  }
  void Send(const std::vector<uint32_t>& message) {
    outgoing_.insert(outgoing_.end(), message.begin(), message.end());
  }
  // Writes a header of a test's own in place of ours.
  void WriteRaw(uint32_t header) { memory_.write_own(0, header); }

  // Reads the other side's header and answers it. The result is the other side's header type, or
  // 0 when it said nothing new.
  uint32_t Step() {
    const uint32_t header = memory_.read_other(0);
    if (header == last_seen_) {
      // Nothing new from the other side: start a transfer when all we offered was taken.
      if (open_ && inflight_ == 0 && !outgoing_.empty()) Offer();
      return 0;
    }
    last_seen_ = header;
    const uint32_t type = header & 0xF, tail = header >> 4 & 0xF, head = header >> 8 & 0xF;
    if (type == kPeerConnect) {
      tx_index_ = head;
      open_ = true;
      Offer();
    } else if (type == kPeerData) {
      if (!open_) {
        tx_index_ = head;
        open_ = true;
      }
      // The words the other side placed since our read position, then its header's seal.
      const uint32_t n = PeerLength(rx_index_, tail);
      std::vector<uint32_t> words;
      for (uint32_t i = 0; i < n; ++i)
        words.push_back(memory_.read_other(PeerWord(PeerAdd(rx_index_, i))));
      rx_index_ = PeerAdd(rx_index_, n);
      remote_crc_ = PeerCrc(words.data(), remote_crc_, 2 * n);
      const uint32_t sealed = header;
      if (PeerCrc(&sealed, remote_crc_, 1) != 0) ++bad_crcs_;
      partial_.insert(partial_.end(), words.begin(), words.end());
      Collect();
      // What the other side read of ours: fold it into our CRC and drop it from the queue.
      const uint32_t unread = PeerLength(head, tx_index_);
      if (unread > inflight_) {  // acknowledges more than was offered
        others_.push_back(header);
        return type;
      }
      const uint32_t consumed = inflight_ - unread;
      std::vector<uint32_t> done(outgoing_.begin(), outgoing_.begin() + consumed);
      local_crc_ = PeerCrc(done.data(), local_crc_, 2 * consumed);
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + consumed);
      tx_index_ = head;
      Offer();
    } else {
      others_.push_back(header);
    }
    return type;
  }

  const std::vector<std::vector<uint32_t>>& Received() const { return received_; }
  const std::vector<uint32_t>& OtherHeaders() const { return others_; }
  uint32_t BadCrcs() const { return bad_crcs_; }
  bool Idle() const { return outgoing_.empty(); }

 private:
  // Up to seven words from the queue's head, placed from the other side's read position on.
  void Offer() {
    inflight_ = static_cast<uint32_t>(std::min<size_t>(outgoing_.size(), 7));
    std::vector<uint32_t> words(outgoing_.begin(), outgoing_.begin() + inflight_);
    for (uint32_t i = 0; i < inflight_; ++i)
      memory_.write_own(PeerWord(PeerAdd(tx_index_, i)), words[i]);
    tx_index_ = PeerAdd(tx_index_, inflight_);
    uint32_t low = PeerHeader(kPeerData, tx_index_, rx_index_, 0);
    const uint16_t seed = PeerCrc(words.data(), local_crc_, 2 * inflight_);
    low |= uint32_t{PeerCrc(&low, seed, 1)} << 16;
    memory_.write_own(0, low);
  }
  // Whole messages out of the words received so far.
  void Collect() {
    while (!partial_.empty()) {
      const uint32_t words = 1 + ((partial_[0] >> 20) + 3) / 4;
      if (partial_.size() < words) return;
      received_.emplace_back(partial_.begin(), partial_.begin() + words);
      partial_.erase(partial_.begin(), partial_.begin() + words);
    }
  }

  Memory memory_;
  std::deque<uint32_t> outgoing_;
  std::vector<uint32_t> partial_;
  std::vector<std::vector<uint32_t>> received_;
  std::vector<uint32_t> others_;
  uint32_t tx_index_ = 1, rx_index_ = 1, inflight_ = 0;
  uint16_t local_crc_ = 0xFFFF, remote_crc_ = 0xFFFF;
  uint32_t last_seen_ = 0, bad_crcs_ = 0;
  bool open_ = false;
};

}  // namespace switchpeer
