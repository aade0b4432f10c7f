// The emulation of the x86-64 instructions that reach a device register window through a plain
// pointer: the window is never accessible, so the access faults, and the kernel's fault handler
// emulates the instruction against the device instead (as a hypervisor does for device memory).
// Tests check the emulation with any register state.
#pragma once
#include <cstdint>

namespace winkernel {

// The faulting thread's registers. `gpr` in encoding order: rax, rcx, rdx, rbx, rsp, rbp, rsi,
// rdi, r8 ... r15.
struct MoveRegisters {
  uint64_t gpr[16];
  uint64_t rip;
  uint64_t rflags;
};

// Where the emulated access goes: `address` is the operand's virtual address, `size` 1, 2, 4
// or 8. `write` is false for a load. Returns false when the address is not in a window.
struct MoveTarget {
  bool (*access)(void* context, uintptr_t address, unsigned size, bool write, uint64_t* value);
  void* context;
};

enum class MoveResult {
  kDone,          // emulated; registers and rip updated
  kUnknown,       // not an instruction the emulation knows
  kOutsideWindow  // its memory operand is not in a window
};

// Emulates the instruction at regs.rip (its bytes at `code`, at least 15 readable): a load or
// store (mov, movzx, movsx, movsxd, mov of an immediate), a compare or test against memory, or
// an arithmetic or logical operation with a memory operand (read, then written back unless it
// only compares). On kDone, the memory access went through `target` exactly once per read and
// once per write, in program order.
MoveResult EmulateRegisterMove(const uint8_t* code, MoveRegisters& regs, const MoveTarget& target);

}  // namespace winkernel
