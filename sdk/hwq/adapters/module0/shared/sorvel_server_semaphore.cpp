// The server family's semaphores: per-resource ownership in SW_FW_SYNC, each update of it made
// under the software semaphore of register 0x5B50 (the generic one, or the G131 variant that
// may force a stale SMBI free once); and the PHY semaphore of each PCI function built on it.
#include "hwq_library.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

constexpr int kServerSwfwAttempts = 200;
constexpr uint32_t kServerSwfwBusyWaitMs = 5;
constexpr uint32_t kServerSemaphorePollUs = 50;
constexpr uint16_t kPhyMasks[] = {SORVEL_SWFW_PHY0, SORVEL_SWFW_PHY1, SORVEL_SWFW_PHY2,
                                  SORVEL_SWFW_PHY3};

using SemaphoreGetter = int32_t (*)(sorvel_hw*);

int32_t AcquireSwfwSync(sorvel_hw* hw, uint16_t mask, SemaphoreGetter get_semaphore,
                        const char* caller) {
  const uint32_t swmask = mask;
  const uint32_t fwmask = static_cast<uint32_t>(mask) << 16;
  for (int attempt = 0; attempt < kServerSwfwAttempts; ++attempt) {
    if (get_semaphore(hw) != SORVEL_SUCCESS) return SORVEL_ERR_SWFW_SYNC;
    const uint32_t swfw_sync = sorvel_read_reg(hw, SORVEL_SW_FW_SYNC);
    if ((swfw_sync & (swmask | fwmask)) == 0) {
      sorvel_write_reg(hw, SORVEL_SW_FW_SYNC, swfw_sync | swmask);
      sorvel_put_hw_semaphore_generic(hw);
      return SORVEL_SUCCESS;
    }
    // Another agent owns the resource: let it finish its update.
    sorvel_put_hw_semaphore_generic(hw);
    HwqDelayMilliseconds(kServerSwfwBusyWaitMs);
  }
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Driver can't access resource, SW_FW_SYNC timeout.\n",
                caller);
  return SORVEL_ERR_SWFW_SYNC;
}

// The software semaphore is held only briefly by others, so a bounded number of attempts will
// normally succeed. Should it stay taken (firmware hung holding it), our resource bits are
// cleared without it rather than left set for good, which would lock the resource for every
// agent.
void ReleaseSwfwSync(sorvel_hw* hw, uint16_t mask, SemaphoreGetter get_semaphore,
                     const char* caller) {
  bool held = false;
  for (int attempt = 0; attempt < kServerSwfwAttempts && !held; ++attempt) {
    held = get_semaphore(hw) == SORVEL_SUCCESS;
  }
  const uint32_t swfw_sync = sorvel_read_reg(hw, SORVEL_SW_FW_SYNC);
  sorvel_write_reg(hw, SORVEL_SW_FW_SYNC, swfw_sync & ~static_cast<uint32_t>(mask));
  if (held) {
    sorvel_put_hw_semaphore_generic(hw);
  } else {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE,
                  "%s: Software semaphore not obtained, resource 0x%04X released without it.\n",
                  caller, static_cast<uint32_t>(mask));
  }
}

// Waits for SMBI to read clear: true when it did within `polls` reads.
bool WaitSmbiClear(sorvel_hw* hw, uint32_t polls) {
  for (uint32_t i = 0; i < polls; ++i) {
    if ((sorvel_read_reg(hw, SORVEL_SWSM) & SORVEL_SWSM_SMBI) == 0) return true;
    HwqDelayMicroseconds(kServerSemaphorePollUs);
  }
  return false;
}

uint16_t PhyMask(const sorvel_hw* hw) {
  const uint32_t func = hw->bus.func;
  return kPhyMasks[func < 4 ? func : 0];
}

}  // namespace

extern "C" {

int32_t sorvel_acquire_swfw_sync_g126(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  return AcquireSwfwSync(hw, mask, sorvel_get_hw_semaphore_generic, __func__);
}

void sorvel_release_swfw_sync_g126(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  ReleaseSwfwSync(hw, mask, sorvel_get_hw_semaphore_generic, __func__);
}

int32_t sorvel_acquire_swfw_sync_g131(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  return AcquireSwfwSync(hw, mask, sorvel_get_hw_semaphore_g131, __func__);
}

void sorvel_release_swfw_sync_g131(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  ReleaseSwfwSync(hw, mask, sorvel_get_hw_semaphore_g131, __func__);
}

int32_t sorvel_get_hw_semaphore_g131(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t timeout = static_cast<uint32_t>(hw->nvm.word_size) + 1;
  bool free = WaitSmbiClear(hw, timeout);
  sorvel_dev_spec_g126& spec = hw->dev_spec.g126;
  if (!free && spec.smbi_clear_once) {
    // A driver that stopped while holding SMBI leaves it set; free it once per set-up.
    spec.smbi_clear_once = false;
    sorvel_put_hw_semaphore_generic(hw);
    free = WaitSmbiClear(hw, timeout);
  }
  if (!free) {
    SORVEL_DEBUGOUT("Driver can't access device - SMBI bit is set.\n");
    return SORVEL_ERR_NVM;
  }

  return sorvel_take_swesmbi(hw, timeout, __func__);
}

int32_t sorvel_acquire_phy_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.ops.acquire_swfw_sync == nullptr) return SORVEL_ERR_SWFW_SYNC;
  return hw->mac.ops.acquire_swfw_sync(hw, PhyMask(hw));
}

void sorvel_release_phy_g126(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->mac.ops.release_swfw_sync != nullptr) hw->mac.ops.release_swfw_sync(hw, PhyMask(hw));
}

}  // extern "C"
