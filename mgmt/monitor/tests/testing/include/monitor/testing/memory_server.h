// A server with memory protection for the monitor's tests: the server's controller announcing the
// feature, two memory boards with three modules and their SPD images, the ROM's memory services
// (ROM mode) or the memory channel (channel mode), and the ROM slot as the core driver serves it.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/testing/machine_description.h"

struct RomCallRegisters;

namespace monitortest {

// The SPD image of a module: bytes counting up from the seed, CAS latency 9 in byte 16.
std::vector<uint8_t> MemoryServerSpd(uint8_t seed);
// Modules 1:0 and 1:1 (4096 MB, SPD seeds 1 and 2) and 2:0 (8192 MB, seed 3).
simtest::MachineDescription MemoryServerDescription(bool channel);
// The engine's ROM slot answered by the machine's ROM service.
bool MachineRomCall(RomCallRegisters* registers);

}  // namespace monitortest
