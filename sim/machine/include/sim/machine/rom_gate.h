// ROM call gates: how a driver's call into a copy of a firmware service area (the system ROM's
// 32-bit register interface) reaches the simulated firmware.
//
// The firmware writes a gate at the service's entry point in physical memory: the bytes
// kRomGateOpcode (an undefined instruction), the marker "RG" and the gate's number (u32,
// little-endian), 8 bytes in all. A driver maps the area, copies it into its own memory and calls
// the entry with the registers loaded, as on the real server. The call faults at the gate (the
// copy is not executable, or the instruction is undefined); the kernel layer takes the fault,
// hands the six registers to the handler registered for the gate's number, loads the registers and
// the carry flag it answers, and returns to the driver's caller as the service's own return would.
#pragma once
#include <cstdint>
#include <functional>

namespace sim {

// What the service sees and answers: EAX, EBX, ECX, EDX, ESI, EDI and the carry flag.
struct RomRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  bool carry = false;
};

inline constexpr uint8_t kRomGateOpcode[2] = {0x0F, 0x0B};
inline constexpr uint8_t kRomGateMarker[2] = {'R', 'G'};
inline constexpr uint32_t kRomGateSize = 8;

// Writes the gate for `number` into `bytes` (kRomGateSize bytes).
void WriteRomGate(uint8_t* bytes, uint32_t number);
// The gate's number when `bytes` hold a gate.
bool ReadRomGate(const uint8_t* bytes, uint32_t* number);

// The firmware's service behind a gate number: it changes the registers in place. Registered
// process-wide (a static initializer of the firmware model, or a test).
using RomGateHandler = std::function<void(RomRegisters& registers)>;
void RegisterRomGate(uint32_t number, RomGateHandler handler);
void UnregisterRomGate(uint32_t number);
// Runs the gate's handler; false when no handler has the number (the registers stay as they are).
bool CallRomGate(uint32_t number, RomRegisters& registers);

}  // namespace sim
