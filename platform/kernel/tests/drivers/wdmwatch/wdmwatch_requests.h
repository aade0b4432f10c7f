// The watching driver's one request: what it saw of the watched interface.
#pragma once
#include <cstdint>

namespace wdmwatch {

constexpr uint32_t kReport = 0x222400;  // buffered, output Report

enum : uint8_t {
  kArrival = 'A',
  kQueryRemove = 'Q',
  kRemoveCancelled = 'C',
  kRemoveComplete = 'R',
  kInterfaceRemoval = 'X'
};

struct Report {
  uint32_t held;   // 1 while the interface is held
  uint32_t magic;  // what the interface's first routine answered
  uint32_t event_count;
  uint8_t events[20];  // the notifications in order
};
static_assert(sizeof(Report) == 32);

}  // namespace wdmwatch
