// The hardware layer's sticky status: the first failure of an operation stays, and an earlier
// informational status outlives later successes and informational ones.
#include "hal.h"

ULONG ChipMergeStatus(ULONG current, ULONG next) {
  const ULONG severity = current >> 30;
  if (severity == 0) return next;
  if (severity == 1) return HalFailed(next) ? next : current;
  return current;
}

ULONG ChipRaise(PHAL state, ULONG code) {
  state->Status = ChipMergeStatus(state->Status, code);
  return state->Status;
}
