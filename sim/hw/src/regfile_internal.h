// State of one declared register, shared by the register file's source files.
#pragma once
#include <cstdint>

#include "sim/hw/regfile.h"

namespace sim {

struct RegisterFile::Reg {
  RegisterDef def;
  uint64_t width_mask = 0;
  uint64_t value = 0;
  uint64_t firmware_held = 0;  // semaphore bits the firmware side holds
  RegisterFault fault = RegisterFault::kNone;
  bool pending = false;  // a command is running
  uint64_t command = 0;  // the value that started it
  uint32_t polls = 0;
  uint64_t start_us = 0;
};

namespace regfile_detail {

inline uint64_t WidthMask(unsigned width) {
  return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
}

// Bit mask of bytes [first, first + count) of a value.
inline uint64_t LaneMask(unsigned first, unsigned count) {
  return WidthMask(count) << (8 * first);
}

}  // namespace regfile_detail
}  // namespace sim
