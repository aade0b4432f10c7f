// Calls into the record's operation tables that never fault on an empty slot: the call answers
// `empty` instead (TARVO_CALL), or does nothing (TARVO_RUN). Operations that call another
// operation of the tables go through these, so that a table whose generation left a slot empty
// answers instead of faulting.
#pragma once

#define TARVO_CALL(hw, part, slot, empty, ...) \
  ((hw)->part.ops.slot != nullptr ? (hw)->part.ops.slot((hw)__VA_OPT__(, ) __VA_ARGS__) : (empty))
#define TARVO_RUN(hw, part, slot, ...)                                                       \
  do {                                                                                       \
    if ((hw)->part.ops.slot != nullptr) (hw)->part.ops.slot((hw)__VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
