// The PHY semaphore around one access of the unlocked PHY accessors, through the record's
// acquire and release slots.
#pragma once
#include "sorvel_hw.h"

// Runs `access` under the PHY semaphore unless the caller holds it already (`locked`). A record
// without an acquire operation has nothing to serialise on: the access is skipped and the answer
// is 0, as for the other empty slots. A failed acquire is answered unchanged and release is not
// called; otherwise release follows the access whatever its result.
template <typename Access>
int32_t sorvel_phy_locked_access(sorvel_hw* hw, bool locked, Access access) {
  if (locked) return access();
  if (hw->phy.ops.acquire == nullptr) return SORVEL_SUCCESS;
  const int32_t acquired = hw->phy.ops.acquire(hw);
  if (acquired != SORVEL_SUCCESS) return acquired;
  const int32_t result = access();
  if (hw->phy.ops.release != nullptr) hw->phy.ops.release(hw);
  return result;
}
