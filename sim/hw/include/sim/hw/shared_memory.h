// Accesses to memory that other agents change at any time: the machine's RAM, which the
// firmware, the device models, the machine's other processes and the threads of programs in this
// process all read and write without a lock of ours, as agents sharing memory on a server do.
//
// Every access of the simulation to RAM goes through these copies. Each byte (or aligned word) is
// read or written once with a relaxed atomic access: nothing is torn below a byte, nothing is
// assumed about the order of another agent's writes, and the compiler may not invent, merge or
// repeat the accesses as it may with plain copies of memory it believes to be private. Agents
// that need order keep to their protocol (a ready word written last, a check word), as on a
// server.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

void SharedRead(void* to, const uint8_t* shared, size_t length);
void SharedWrite(uint8_t* shared, const void* from, size_t length);
void SharedFill(uint8_t* shared, uint8_t value, size_t length);

// A little-endian value of 1 to 8 bytes.
uint64_t SharedLoad(const uint8_t* shared, unsigned size);
void SharedStore(uint8_t* shared, unsigned size, uint64_t value);

// The first offset in [from, length) where `shared` and `copy` differ, or `length`. Windows of
// device memory are compared with what was last published into them on every driver request:
// this reads words as the device side would, without the thread sanitizer's bookkeeping of each
// byte, which would make a window of megabytes cost milliseconds per request.
size_t FirstDifference(const uint8_t* shared, const uint8_t* copy, size_t from, size_t length);

// Tells the thread sanitizer (when the build has it) that [start, start + length) is shared with
// agents it cannot see: another process, or the firmware. Its races are the agents' protocol,
// not faults of this process.
void AnnounceSharedMemory(const void* start, size_t length);

}  // namespace sim
