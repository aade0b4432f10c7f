// The emulation of the x86-64 instructions that reach a device register window through a plain
// pointer: the window is never accessible, so the access faults, and the kernel's fault handler
// emulates the instruction against the device instead (as a hypervisor does for device memory).
// Tests check the emulation with any register state.
#pragma once
#include <cstdint>

namespace winkernel {

// The faulting thread's registers. `gpr` in encoding order: rax, rcx, rdx, rbx, rsp, rbp, rsi,
// rdi, r8 ... r15. `vector[n]` is ymm n, whose low 16 bytes are xmm n.
struct MoveRegisters {
  uint64_t gpr[16];
  uint64_t rip;
  uint64_t rflags;
  uint8_t vector[16][32];
};

// Where the emulated access goes: `address` is the operand's virtual address, `size` 1, 2, 4
// or 8. `write` is false for a load. Returns false when the address is not in a window.
struct MoveTarget {
  bool (*access)(void* context, uintptr_t address, unsigned size, bool write, uint64_t* value);
  void* context;
  // Ordinary memory on the other side of a string move (a copy between a buffer and a window);
  // false where the address is not such memory. Without it a string move reaches windows only.
  bool (*memory)(void* context, uintptr_t address, unsigned size, bool write,
                 uint64_t* value) = nullptr;
  // Holds (true) and lets go (false) every other thread's window accesses around a locked
  // instruction's read and write, as the processor holds the bus. Optional.
  void (*bus)(void* context, bool hold) = nullptr;
};

enum class MoveResult {
  kDone,          // emulated; registers and rip updated
  kUnknown,       // not an instruction the emulation knows
  kOutsideWindow  // its memory operand is not in a window
};

// Emulates the instruction at regs.rip (its bytes at `code`, at least 15 readable): a load or
// store (mov, movzx, movsx, movsxd, movnti, mov of an immediate), a compare or test against
// memory, an arithmetic or logical operation with a memory operand (read, then written back
// unless it only compares; inc, dec, not and neg too) and the bit tests bt, bts, btr and btc,
// whose read-modify-writes may carry a lock prefix; xchg, xadd and cmpxchg (a locked read and
// write: cmpxchg writes the old value back when the compare fails, as the processor does); the
// string moves movs, stos and lods with or without a repeat prefix (each element one access of
// its width, in the direction flag's order); and the SSE and AVX moves of 4, 8, 16 and 32 bytes
// (a 16- or 32-byte move is 4-byte accesses in ascending address order, as a device decodes a
// wide write into its 32-bit registers). On kDone, the memory access went through `target`
// exactly once per read and once per write, in program order.
MoveResult EmulateRegisterMove(const uint8_t* code, MoveRegisters& regs, const MoveTarget& target);

}  // namespace winkernel
