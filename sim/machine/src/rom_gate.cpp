// The process's ROM call gates (rom_gate.h).
#include "sim/machine/rom_gate.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace sim {

namespace {

// Ties numbered eight-byte gates in memory to handlers in this process. WriteRomGate lays down
// opcode, marker and little-endian number, ReadRomGate recognizes them and recovers the number,
// and CallRomGate runs the handler registered under it. One mutex guards the shared map.
struct RomGateTable {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<RomGateHandler>> handlers;
};

// The table is never destroyed, so it stays usable while static objects are torn down at exit.
RomGateTable& RomGates() {
  static RomGateTable* table = new RomGateTable;
  return *table;
}

}  // namespace

void WriteRomGate(uint8_t* bytes, uint32_t number) {
  std::memcpy(bytes, kRomGateOpcode, 2);
  std::memcpy(bytes + 2, kRomGateMarker, 2);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(number >> (8 * i));
}

bool ReadRomGate(const uint8_t* bytes, uint32_t* number) {
  if (std::memcmp(bytes, kRomGateOpcode, 2) != 0 || std::memcmp(bytes + 2, kRomGateMarker, 2) != 0)
    return false;
  *number = 0;
  for (int i = 0; i < 4; ++i) *number |= static_cast<uint32_t>(bytes[4 + i]) << (8 * i);
  return true;
}

// A second registration under the same number replaces the first.
void RegisterRomGate(uint32_t number, RomGateHandler handler) {
  std::lock_guard<std::mutex> lock(RomGates().mutex);
  RomGates().handlers[number] = std::make_shared<RomGateHandler>(std::move(handler));
}

void UnregisterRomGate(uint32_t number) {
  std::lock_guard<std::mutex> lock(RomGates().mutex);
  RomGates().handlers.erase(number);
}

bool CallRomGate(uint32_t number, RomRegisters& registers) {
  std::shared_ptr<RomGateHandler> handler;
  {
    std::lock_guard<std::mutex> lock(RomGates().mutex);
    auto it = RomGates().handlers.find(number);
    if (it == RomGates().handlers.end()) return false;
    // The shared copy keeps the handler alive if it is unregistered during the call, and calling
    // it after the lock is released lets it register or call gates itself.
    handler = it->second;
  }
  (*handler)(registers);
  return true;
}

}  // namespace sim
