// The 10 GbE server NIC's on-chip memories as software reaches them: the packet buffers behind
// their control registers and data windows, the chip's fuse words, and the receive hash.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/tenge_server_dma.h"

namespace sim {

// Sizes both memories and fills them with zeros, so a second call discards what software had
// stored. The doubled-line flag only affects how PacketBufferAccess turns a transmit address into
// a memory offset.
void TengeDmaEngine::SetPacketBuffers(uint32_t rx_bytes, uint32_t tx_bytes, bool tx_line_doubled) {
  rx_buffer_.assign(rx_bytes, 0);
  tx_buffer_.assign(tx_bytes, 0);
  tx_line_doubled_ = tx_line_doubled;
}

// The write hooks capture this, so the engine must outlive the register file that uses the table.
// A write mask of 0 keeps the fuse words at their reset values.
void TengeDmaEngine::DeclareMemories(std::vector<RegisterDef>& table) {
  table.push_back({.name = "RXPBACC",
                   .offset = tgdma::kRxPacketBufferControl,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t now) {
                     // The hook's last argument is the value written to the register, despite its
                     // name; it serves as the control word.
                     PacketBufferAccess(true, static_cast<uint32_t>(now));
                   }});
  table.push_back({.name = "TXPBACC",
                   .offset = tgdma::kTxPacketBufferControl,
                   .on_write = [this](RegisterFile&, uint64_t, uint64_t now) {
                     PacketBufferAccess(false, static_cast<uint32_t>(now));
                   }});
  table.push_back({.name = "FUSE_LOW",
                   .offset = tgdma::kFuseLow,
                   .reset = tgdma::kFuseLowValue,
                   .write_mask = 0});
  table.push_back({.name = "FUSE_HIGH",
                   .offset = tgdma::kFuseHigh,
                   .reset = tgdma::kFuseHighValue,
                   .write_mask = 0});
}

// Runs under the register file's lock (a register hook).
void TengeDmaEngine::PacketBufferAccess(bool receive, uint32_t control) {
  std::vector<uint8_t>& memory = receive ? rx_buffer_ : tx_buffer_;
  const uint32_t width = receive ? 32 : 16;
  const uint32_t window = receive ? tgdma::kRxPacketBufferData : tgdma::kTxPacketBufferData;
  // Bits 4-18 hold the byte address, in steps of 16.
  uint32_t line = control & 0x7FFF0;
  if (!receive && tx_line_doubled_) line /= 2;
  // Rounds down to a whole line, which works because the width is a power of two: receive address
  // 0x30 gives block 0x20.
  const uint32_t block = line & ~(width - 1);
  // A line that does not fit entirely leaves both the memory and the data window as they were.
  if (block + width > memory.size()) return;
  // Bit 31 asks for a write: the words software left in the data window go into the line first.
  if (control & 0x80000000) {
    for (uint32_t i = 0; i < width; i += 4) {
      const uint32_t word = static_cast<uint32_t>(registers_.Peek(window + i));
      std::memcpy(memory.data() + block + i, &word, 4);
    }
  }
  // Runs after a write too, so the window then shows the stored line.
  for (uint32_t i = 0; i < width; i += 4) {
    uint32_t word = 0;
    std::memcpy(&word, memory.data() + block + i, 4);
    registers_.Poke(window + i, word);
  }
}

// Returns the receive queue from the redirection table, or -1 with type and hash 0 when the frame
// is not hashed. Type 1 means addresses and TCP ports went in, type 2 addresses only.
int TengeDmaEngine::HashQueue(const std::vector<uint8_t>& p, uint32_t* type, uint32_t* hash) {
  *type = 0;
  *hash = 0;
  const uint32_t mrqc = static_cast<uint32_t>(registers_.Peek(tgdma::kMrqc));
  // 34 bytes are the Ethernet header (14) and a minimal IPv4 header (20). The type field must be
  // 0x0800 at byte 12, so a frame with a VLAN tag still in place gets -1.
  if (!(mrqc & 1) || p.size() < 34 || p[12] != 0x08 || p[13] != 0x00) return -1;
  const size_t ip_len = size_t{p[14] & 0xFu} * 4;
  std::vector<uint8_t> input(p.begin() + 26, p.begin() + 34);  // source, destination
  *type = 2;
  // Protocol 6 is TCP; its two ports are the first four bytes after the IP header, whose length
  // varies with options.
  if ((mrqc & 0x10000) && p[23] == 6 && p.size() >= 14 + ip_len + 4) {
    input.insert(input.end(), p.begin() + static_cast<long>(14 + ip_len),
                 p.begin() + static_cast<long>(14 + ip_len + 4));
    *type = 1;
  }
  uint8_t key[40];
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t word = static_cast<uint32_t>(registers_.Peek(tgdma::kRssKey + 4 * i));
    for (uint32_t k = 0; k < 4; ++k) key[4 * i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  // Toeplitz: for every set input bit, the 32 key bits starting at that bit's position.
  uint32_t result = 0;
  for (size_t bit = 0; bit < input.size() * 8; ++bit) {
    if (!(input[bit / 8] >> (7 - bit % 8) & 1)) continue;
    uint32_t window = 0;
    for (size_t k = 0; k < 32; ++k) {
      const size_t at = bit + k;
      // Key bits past byte 39 would count as zero. The longest input, 12 bytes, only reaches key
      // bit 126.
      window = window << 1 | (at / 8 < 40 ? (key[at / 8] >> (7 - at % 8) & 1) : 0);
    }
    result ^= window;
  }
  *hash = result;
  // Seven bits pick one of 128 entries, packed four to a register: entry 45 is in register 11,
  // byte 1, so its queue is bits 8-11.
  const uint32_t entry = result & 0x7F;
  const uint32_t reta = static_cast<uint32_t>(registers_.Peek(tgdma::kReta + 4 * (entry / 4)));
  return static_cast<int>((reta >> (8 * (entry % 4))) & 0xF);
}

}  // namespace sim
