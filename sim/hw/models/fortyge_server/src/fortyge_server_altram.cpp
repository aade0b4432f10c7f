// The firmware stand-in's alternate RAM of one 40 GbE function: 32-bit words by word address,
// written and read in pairs in the descriptor (0x0900, 0x0902) or as a run through the command's
// buffer (0x0901, 0x0903). Words never written read 0.
#include <cstring>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

// Commands carry little-endian addresses and values in their parameter bytes, and all of them work
// on one sparse map of words. AnswerAltRam's return value says only whether the opcode was one of
// these four, so that the firmware can offer others to its next handler; failures travel through
// retval. mutex_ guards the map and is not held while machine memory is read or written.
constexpr uint16_t kArWritePair = 0x0900, kArWriteRun = 0x0901;
constexpr uint16_t kArReadPair = 0x0902, kArReadRun = 0x0903;

// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 as an
// int would reach the sign bit.
uint32_t ArU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void ArPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::map<uint32_t, uint32_t> FortygeFunction::AltRam() {
  std::lock_guard<std::mutex> lock(mutex_);
  return alt_ram_;
}

bool FortygeFunction::AnswerAltRam(uint16_t opcode, uint8_t* params, uint64_t buffer,
                                   uint16_t datalen, bool has_buffer, uint16_t* retval) {
  // Takes no lock, so callers must hold mutex_. It uses find because operator[] would insert an
  // entry for each address merely read, and AltRam() would then return it.
  auto word = [this](uint32_t address) {
    auto it = alt_ram_.find(address);
    return it == alt_ram_.end() ? 0u : it->second;
  };
  switch (opcode) {
    case kArWritePair: {
      std::lock_guard<std::mutex> lock(mutex_);
      alt_ram_[ArU32(params)] = ArU32(params + 4);
      alt_ram_[ArU32(params + 8)] = ArU32(params + 12);
      return true;
    }
    case kArReadPair: {
      std::lock_guard<std::mutex> lock(mutex_);
      ArPut32(params + 4, word(ArU32(params)));
      ArPut32(params + 12, word(ArU32(params + 8)));
      return true;
    }
    case kArWriteRun:
    case kArReadRun: {
      const uint32_t address = ArU32(params), count = ArU32(params + 4);
      // The product is 64-bit: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
      // Passing this check limits count to 16383, which keeps the later count * 4 from
      // overflowing.
      if (!has_buffer || uint64_t{count} * 4 > datalen) {
        *retval = fgaq::kInvalid;
        return true;
      }
      std::vector<uint8_t> data(count * 4);
      if (opcode == kArWriteRun) {
        // The whole run is fetched before the map is touched, so a failed read changes no word.
        if (!memory_.Read(buffer, data.data(), data.size())) {
          *retval = fgaq::kInvalid;
          return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t i = 0; i < count; ++i) alt_ram_[address + i] = ArU32(&data[i * 4]);
        return true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t i = 0; i < count; ++i) ArPut32(&data[i * 4], word(address + i));
      }
      if (!memory_.Write(buffer, data.data(), data.size())) *retval = fgaq::kInvalid;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sim
