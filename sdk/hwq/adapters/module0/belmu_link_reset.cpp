// Slot ResetLink: applies a link settings record, either as a normal link set-up through the
// shared code or as one of the diagnostic loopbacks, and answers the link state that results.
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_ich.h"

namespace {

// The mPHY settings come back from the NVM before every loopback change of a G130.
void ReapplyMphySettings(HWQ_ADAPTER_HANDLE adapter) {
  // The id test makes this a no-op on other parts, so callers need no check of their own.
  if (BelmuId(adapter) == BELMU_ID_G130) (void)HwqLoadMphySettingsFromNvm(adapter);
}

void TraceSettings(const HWQ_LINK_SETTINGS* s) {
  HwqDebugPrint(BELMU_DEBUG_LINK, "HwqBelmuResetLink - New specified settings:\n");
  HwqDebugPrint(BELMU_DEBUG_LINK, " AutoNegEnabled               = %d\n", s->AutoNegEnabled);
  HwqDebugPrint(BELMU_DEBUG_LINK, " AutoNegAdvertisedFlowControl = 0x%X\n",
                s->AutoNegAdvertisedFlowControl);
  HwqDebugPrint(BELMU_DEBUG_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                s->AutoNegAdvertisedSpeedDuplex);
  HwqDebugPrint(BELMU_DEBUG_LINK, " ForcedSpeedDuplex            = 0x%X\n", s->ForcedSpeedDuplex);
  HwqDebugPrint(BELMU_DEBUG_LINK, " LoopbackMode                 = 0x%X\n", s->LoopbackMode);
}

// Takes down whatever loopback may be on without knowing which one it was: first the MAC's
// receive-control field, then the transceiver or the PHY depending on the media. It has no failure
// path.
bool ClearLoopback(HWQ_ADAPTER_HANDLE adapter) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(adapter);
  const uint32_t id = BelmuId(adapter);
  sorvel_hw* hw = BelmuHw(adapter);
  HwqDebugPrint(BELMU_DEBUG_LINK, "Ensuring loopback mode is not set.\n");
  context->LoopbackMode = BELMU_LOOPBACK_NONE;
  // These are the two bits ReadLoopbackMode decodes as MAC or SerDes loopback, so clearing them
  // also changes what the link state reports.
  BelmuMacClear(adapter, BELMU_REG_RCTL, 0xC0);
  if (!BelmuIsCopper(adapter)) {
    if (id == BELMU_ID_G113 || id >= BELMU_ID_G126) BelmuMacWrite(adapter, 0x24, 0x400);
    // The restore area holds a CTRL_EXT value to put back. A null pointer means there is none, and
    // the register is then left alone.
    if (id == BELMU_ID_G118 && adapter->LoopbackRestoreArea != nullptr) {
      const uint32_t saved = *static_cast<uint32_t*>(adapter->LoopbackRestoreArea);
      HwqDebugPrint(BELMU_DEBUG_LINK, "Writing 0x%08x to CTRL_EXT\n", saved);
      BelmuMacWrite(adapter, 0x18, saved);
    }
  } else {
    // Depending on the PHY id, one extra bit on page 6 is cleared, in register 16 or 18. Other
    // PHYs need just the control register below.
    if (hw->phy.id == 0x01410C90) {
      BelmuPagedPhyClear(adapter, 6, 16, 0x20);
    } else if (hw->phy.id == 0x01410DC0 || hw->phy.id == 0x01410DD0 || hw->phy.id == 0x01410DF0 ||
               hw->phy.id == 0x01410EA0) {
      BelmuPagedPhyClear(adapter, 6, 18, 0x8);
    }
    // Bit 14 of PHY register 0 is the standard loopback bit. The PHY is reset only when that bit
    // was found set, because this function also runs ahead of every ordinary link set-up requested
    // with no loopback, where a reset would drop a working link for nothing.
    const uint16_t control = BelmuPhyRead(adapter, 0);
    if (control & 0x4000) {
      BelmuPhyWrite(adapter, 0, static_cast<uint16_t>(control & ~0x4000));
      HwqDebugPrint(BELMU_DEBUG_LINK, "Resetting PHY via shared code\n");
      (void)sorvel_phy_hw_reset(hw);
    }
  }
  ReapplyMphySettings(adapter);
  context->LoopbackMode = BELMU_LOOPBACK_NONE;
  return true;
}

// Translates the forced speed code to megabits: 2 gives 10 and 8 gives 100. Every other code, the
// half-duplex ones and zero included, gives 1000.
bool SetPhyLoopbackAtForcedSpeed(HWQ_ADAPTER_HANDLE adapter, HWQ_LINK_SETTINGS* settings) {
  sorvel_hw* hw = BelmuHw(adapter);
  // This branch rewrites the settings record in place, so whoever passed it sees an external
  // loopback at a forced speed afterwards. Device 0xF0E2 gets code 8, the others code 2.
  if (hw->mac.alt_phy_board && adapter->DeviceId != 0xF0FD) {
    // Prototype boards have no PHY loopback: a plug at a low speed stands in for it.
    settings->ForcedSpeedDuplex = adapter->DeviceId == 0xF0E2 ? 8 : 2;
    settings->AutoNegEnabled = 0;
    settings->LoopbackMode = BELMU_LOOPBACK_EXTERNAL;
    return _HwqBelmuSetExternalLoopback(adapter, settings);
  }
  uint32_t speed = 1000;
  if (settings->ForcedSpeedDuplex == 2) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting PHY loopback mode at 10mbit.\n");
    speed = 10;
  } else if (settings->ForcedSpeedDuplex == 8) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting PHY loopback mode at 100mbit.\n");
    speed = 100;
  } else {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Setting PHY loopback mode at 1gb.\n");
  }
  return _HwqBelmuSetPhyLoopback(adapter, speed);
}

// Returns whether the requested mode was applied, and may change settings->LoopbackMode on the
// way. The mode kept in the context matters beyond this file: the link-state query falls back to
// it when the hardware shows no loopback.
bool Dispatch(HWQ_ADAPTER_HANDLE adapter, HWQ_LINK_SETTINGS* settings) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(adapter);
  const uint32_t id = BelmuId(adapter);
  switch (settings->LoopbackMode) {
    case BELMU_LOOPBACK_NONE:
      return ClearLoopback(adapter);
    case BELMU_LOOPBACK_MAC:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Setting MAC loopback mode.\n");
      ReapplyMphySettings(adapter);
      return _HwqBelmuSetMacLoopback(adapter);
    case BELMU_LOOPBACK_PHY:
      ReapplyMphySettings(adapter);
      return SetPhyLoopbackAtForcedSpeed(adapter, settings);
    case BELMU_LOOPBACK_SERDES:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Setting transceiver loopback mode.\n");
      ReapplyMphySettings(adapter);
      if (id >= BELMU_ID_G103 && id <= BELMU_ID_G105) {
        // These parts loop their transceiver through the PHY.
        settings->LoopbackMode = BELMU_LOOPBACK_PHY;
        // The recursion goes one level deep, as the mode is now PHY and that case does not come
        // back here.
        return Dispatch(adapter, settings);
      }
      // A copper port has no transceiver to loop, so the request fails and the context keeps its
      // earlier mode.
      if (!BelmuIsCopper(adapter)) return _HwqBelmuSetSerdesLoopback(adapter);
      return false;
    case BELMU_LOOPBACK_EXTERNAL:
      ReapplyMphySettings(adapter);
      return _HwqBelmuSetExternalLoopback(adapter, settings);
    case BELMU_LOOPBACK_MPHY:
      HwqDebugPrint(BELMU_DEBUG_LINK, "Setting mPHY loopback mode.\n");
      BelmuMacUpdate(adapter, BELMU_REG_CTRL, 0x300, 0x1A41);
      BelmuMacUpdate(adapter, BELMU_REG_PCS_CONTROL, 1u << 16, 0x39);
      // CTRL and PCS control are set up before this call. The context names the mPHY mode only
      // once the call succeeds; recording it earlier would make a failed attempt show up as an
      // active loopback.
      if (HwqSetMphyLoopback(adapter) == HWQ_SUCCESS) {
        context->LoopbackMode = BELMU_LOOPBACK_MPHY;
        return true;
      }
      context->LoopbackMode = BELMU_LOOPBACK_NONE;
      return false;
    default:
      HwqDebugPrint(BELMU_DEBUG_LINK,
                    "Invalid Loopback Mode %x specified - not setting loopback.\n",
                    settings->LoopbackMode);
      ReapplyMphySettings(adapter);
      context->LoopbackMode = BELMU_LOOPBACK_NONE;
      // The caller's record is reset too, so it does not keep a mode that was not applied. No
      // loopback bit is cleared in this case.
      settings->LoopbackMode = BELMU_LOOPBACK_NONE;
      return false;
  }
}

// The result reflects sorvel_setup_link alone. The part-specific steps after it run whether it
// succeeded or not, and their outcome is not reported.
HWQ_STATUS SetUpNormalLink(HWQ_ADAPTER_HANDLE adapter) {
  sorvel_hw* hw = BelmuHw(adapter);
  const uint32_t id = BelmuId(adapter);
  HWQ_STATUS result = HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_LINK, 0x40, &index, 1);
  const int32_t setup = sorvel_setup_link(hw);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_LINK, index);
  if (setup == SORVEL_SUCCESS) {
    result = HWQ_SUCCESS;
    HwqDebugPrint(BELMU_DEBUG_LINK, "sorvel_setup_link success\n");
  } else {
    HwqDebugPrint(BELMU_DEBUG_LINK, "sorvel_setup_link failed\n");
  }
  // HwqBelmuGetLinkState turns K1 off again for this part whenever it handles a link change, so
  // the two places belong together.
  if (id == BELMU_ID_H122) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Reset Link: H122 disabling K1\n");
    (void)sorvel_configure_k1_h119lan(hw, false);
  }
  if (id == BELMU_ID_G126 || id == BELMU_ID_G127) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "Reset Link: Disabling SmartSpeed functionality.\n");
    BelmuPhyClear(adapter, 16, 0x80);
  }
  return result;
}

}  // namespace

extern "C" {

// Wraps Dispatch so that its many return paths share one pop of the debug mask. Settings must not
// be null.
bool _HwqBelmuSetLoopbackMode(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings) {
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_LINK, 0x4, &index, 1);
  const bool result = Dispatch(Adapter, Settings);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_LINK, index);
  return result;
}

// Settings may be null to reapply the stored ones, and State may be null when the caller does not
// want the record. Local copies stand in for either, and they are allocated up front and freed at
// the single exit.
HWQ_STATUS HwqBelmuResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State) {
  auto* own_state =
      static_cast<HWQ_LINK_STATE*>(HwqAllocateMemory(sizeof(HWQ_LINK_STATE), __FILE__, __LINE__));
  auto* own_settings = static_cast<HWQ_LINK_SETTINGS*>(
      HwqAllocateMemory(sizeof(HWQ_LINK_SETTINGS), __FILE__, __LINE__));
  HWQ_STATUS result = HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(0x11000, "Entering HwqBelmuResetLink ....\n");
  // Kept in a variable because the delay at the end must not ask for the id of a rejected handle.
  const bool valid = HwqIsHandleValid(Handle, "belmu_link", __LINE__);
  if (!valid || own_state == nullptr || own_settings == nullptr) {
    HwqDebugPrint(BELMU_DEBUG_LINK, "HwqBelmu failed because parameters were invalid\n");
  } else {
    HWQ_LINK_SETTINGS* settings = Settings;
    if (settings != nullptr) {
      _HwqBelmuApplyLinkSettings(settings, BelmuHw(Handle));
      // Stored before the mode is rewritten below, so the adapter keeps the mode that was asked
      // for and not the internal normal-link value. _HwqBelmuGetLinkSettings answers from this
      // copy.
      Handle->LinkSettings = *settings;
      TraceSettings(settings);
    } else {
      *own_settings = {};
      own_settings->Size = sizeof(HWQ_LINK_SETTINGS);
      (void)HwqGetLinkSettings(Handle, own_settings);
      settings = own_settings;
    }

    // A request for no loopback runs in two stages: the loopback is cleared, then the mode becomes
    // NORMAL_LINK, which selects the ordinary set-up below. Passing NORMAL_LINK directly skips the
    // clearing.
    if (settings->LoopbackMode == BELMU_LOOPBACK_NONE) {
      (void)_HwqBelmuSetLoopbackMode(Handle, settings);
      settings->LoopbackMode = BELMU_LOOPBACK_NORMAL_LINK;
    }
    if (settings->LoopbackMode == BELMU_LOOPBACK_NORMAL_LINK) {
      result = SetUpNormalLink(Handle);
    } else if (_HwqBelmuSetLoopbackMode(Handle, settings)) {
      result = HWQ_SUCCESS;
    }
    // Turns the internal value back into NONE, so a caller who passed NONE finds it unchanged.
    if (settings->LoopbackMode == BELMU_LOOPBACK_NORMAL_LINK) {
      settings->LoopbackMode = BELMU_LOOPBACK_NONE;
    }

    HWQ_LINK_STATE* state = State;
    // The record is zeroed because the query reads its MediaType on entry. A link that is down
    // replaces any earlier result with HWQ_NO_LINK, a failed set-up included.
    if (state == nullptr) {
      *own_state = {};
      own_state->Size = sizeof(HWQ_LINK_STATE);
      state = own_state;
    }
    HwqDebugPrint(BELMU_DEBUG_LINK, "Calling HwqGetLinkState\n");
    (void)HwqBelmuGetLinkState(Handle, state);
    // The caller sees the link of what was set up, loopbacks included.
    if (state->LinkEstablished == 0) result = HWQ_NO_LINK;
  }
  // Each pointer is tested separately, as one allocation may have succeeded where the other
  // failed.
  if (own_state != nullptr) HwqFreeMemory(own_state, __FILE__, __LINE__);
  if (own_settings != nullptr) HwqFreeMemory(own_settings, __FILE__, __LINE__);
  // The wait applies to this part even when the reset failed, as long as the handle was valid.
  if (valid && BelmuId(Handle) == BELMU_ID_G130) HwqDelayMilliseconds(100);
  return result;
}

}  // extern "C"
