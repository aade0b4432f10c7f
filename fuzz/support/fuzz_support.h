// What the harnesses share: the small machine a harness runs on (in a temporary folder, opened
// once per process) and a reader that takes fields from the front of a fuzzer's input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"

namespace fuzzsupport {

// A machine with a virtual clock and 16 MiB of memory and nothing else: enough for the platform
// calls of a parser that is fed a buffer (events, heap, file system). Opened on first use.
sim::Machine& PlainMachine();
// A machine of this description, opened on first use; later calls answer the same machine.
sim::Machine& MachineOf(const simtest::MachineDescription& description);

// A property the harness holds the code under test to: a breach ends the run as a finding.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

// Fields from the front of the input, then its rest. Reads past the end answer zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64() { return Take(8); }
  // Up to `count` bytes (fewer at the end of the input); answers how many were copied.
  size_t Bytes(void* out, size_t count) {
    size_t n = count < size_ - at_ ? count : size_ - at_;
    if (n != 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }
  const uint8_t* Rest() const { return data_ + at_; }
  size_t Remaining() const { return size_ - at_; }
  bool Empty() const { return at_ >= size_; }

 private:
  uint64_t Take(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes && at_ < size_; ++i) value |= uint64_t{data_[at_++]} << (8 * i);
    return value;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzsupport
