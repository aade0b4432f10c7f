// The gigabit port's link as the library reports it: the link-state record with the loopback in
// force, the link settings, the flow-control pause timer and the firmware's link-reset block.
#include "belmu_access.h"
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_ich.h"
#include "shared/sorvel_phy.h"

namespace {

constexpr uint32_t kFlowControlTimer = 0x170;
constexpr uint32_t kManageability = 0x5820;
constexpr uint32_t kIcrLinkStatusChange = 0x4;

// The loopback the hardware shows, or the one ResetLink last applied when it shows none.
uint32_t ReadLoopbackMode(HWQ_ADAPTER_HANDLE handle, uint32_t entry_media) {
  const uint32_t id = BelmuId(handle);
  sorvel_hw* hw = BelmuHw(handle);
  uint32_t mode = 0;
  if (!BelmuIsChipsetLan(id)) {
    switch (BelmuMacRead(handle, BELMU_REG_RCTL) & 0xC0) {
      case 0x40:
        mode = BELMU_LOOPBACK_MAC;
        break;
      case 0xC0:
        mode = BELMU_LOOPBACK_SERDES;
        break;
      default:
        break;
    }
    // The PHY is asked only if the receive-control field showed nothing, and on ids below G105
    // only if the record came in with media type 0.
    if (mode == 0 && (entry_media == 0 || id >= BELMU_ID_G105) &&
        (BelmuPhyRead(handle, 0) & 0x4000)) {
      mode = BELMU_LOOPBACK_PHY;
    }
  } else if (hw->phy.type != sorvel_phy_p104) {
    // Starts at zero so that a failed read decodes as no loopback and falls through to the
    // context.
    uint16_t value = 0;
    (void)sorvel_read_n102_reg(hw, 3, &value);
    switch (value & 0x3000) {
      case 0x1000:
      case 0x3000:
        mode = BELMU_LOOPBACK_MAC;
        break;
      case 0x2000:
        mode = BELMU_LOOPBACK_PHY;
        break;
      default:
        break;
    }
  }
  if (mode == 0 || mode == 0xFFFF) mode = BelmuContext(handle)->LoopbackMode;
  return mode;
}

// Duplex 2 is full and 1 is half. Each pair has its own bit: 1000 full gives 0x20 and 100 half
// gives 0x04. Anything else, such as speed 0 without a link, gives 0xFFFF.
uint32_t SpeedDuplexCode(uint16_t speed, uint16_t duplex) {
  if (duplex == 2) {
    if (speed == 1000) return 0x20;
    if (speed == 100) return 0x08;
    if (speed == 10) return 0x02;
  } else if (duplex == 1) {
    if (speed == 1000) return 0x10;
    if (speed == 100) return 0x04;
    if (speed == 10) return 0x01;
  }
  return 0xFFFF;
}

void FillCopper(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_STATE* state) {
  sorvel_hw* hw = BelmuHw(handle);
  const uint32_t id = BelmuId(handle);
  (void)BelmuPhyRead(handle, 1);  // the link bit latches low: the second read is current
  state->LinkEstablished = (BelmuPhyRead(handle, 1) & 0x4) ? 1 : 0;
  state->LinkSpeedDuplex = 0xFFFF;
  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, "Loopback mode %d\n", state->LoopbackMode);
  // A looped port may show no link and still have a speed to report, so the early return needs
  // both conditions. The speed then stays at 0xFFFF.
  if (!state->LinkEstablished && state->LoopbackMode == 0) return;
  // The first chipset LAN's lock-loss workaround would take a looped link down: it is off for
  // the query and back on afterwards.
  bool workaround = false;
  if (id == BELMU_ID_H119) {
    workaround = sorvel_get_n102_lock_loss_workaround_h119lan(hw);
    if (state->LoopbackMode != 0) {
      sorvel_set_n102_lock_loss_workaround_h119lan(hw, false);
      HwqDebugPrint(BELMU_DEBUG_LINK_STATE, "Disable N102 lock loss for loopback mode %d\n",
                    state->LoopbackMode);
    }
  }
  uint16_t speed = 0, duplex = 0;
  (void)sorvel_get_link_up_info(hw, &speed, &duplex);
  // The workaround is switched back on only if it was on before; without that test a query would
  // enable it on a port that had it off.
  if (id == BELMU_ID_H119 && state->LoopbackMode != 0 && workaround) {
    sorvel_set_n102_lock_loss_workaround_h119lan(hw, true);
  }
  state->LinkSpeedDuplex = SpeedDuplexCode(speed, duplex);
}

void FillSerdes(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_STATE* state) {
  sorvel_hw* hw = BelmuHw(handle);
  // Cleared first so that a true left from an earlier check cannot pass for a current link.
  hw->mac.serdes_has_link = false;
  (void)sorvel_check_for_link(hw);
  state->LinkEstablished = hw->mac.serdes_has_link ? 1 : 0;
  uint32_t speeds = 0;
  (void)HwqGetLinkCapabilities(handle, &speeds);
  // The speed comes from the port's capabilities, highest first, and not from the link itself.
  // Capabilities of 0x420 report 0x400, and a value is filled in even when the link is down.
  state->LinkSpeedDuplex = (speeds & 0x400) ? 0x400 : (speeds & 0x20) ? 0x20 : 0x08;
}

}  // namespace

extern "C" {

bool _HwqBelmuIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return false;
  return (BelmuMacRead(Handle, BELMU_REG_ICR) & kIcrLinkStatusChange) != 0;
}

// Refreshes the shared code's view of the link if a change was signalled, then fills the record in
// an order that matters: loopback mode first, link and speed by media type next, and the fields
// derived from them last.
HWQ_STATUS HwqBelmuGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_hw* hw = BelmuHw(Handle);
  const uint32_t id = BelmuId(Handle);

  hw->mac.get_link_status = HwqIsLinkStatusChanged(Handle);
  // The check runs only after a signalled change and with some bit of the top byte of InitFlags
  // set. Otherwise the record is built from the registers and the state the shared code already
  // holds.
  if (hw->mac.get_link_status && (Handle->InitFlags & 0xFF000000u)) {
    (void)sorvel_check_for_link(hw);
    if (id == BELMU_ID_H122) {
      HwqDebugPrint(BELMU_DEBUG_LINK_STATE, "H122 disabling K1\n");
      // The write goes through an optional function pointer, hence the null test; other PHY types
      // skip it.
      if (hw->phy.type == sorvel_phy_p109 && hw->phy.ops.write_reg_locked != nullptr) {
        (void)hw->phy.ops.write_reg_locked(hw, 0x6053, 0x100);
      }
      (void)sorvel_configure_k1_h119lan(hw, false);
    }
  }

  // Uses the MediaType the caller passed in, which is overwritten further down, so the record must
  // be initialised before the call. This also has to precede FillCopper, which reads LoopbackMode.
  State->LoopbackMode = ReadLoopbackMode(Handle, State->MediaType);
  switch (hw->phy.media_type) {
    case sorvel_media_type_copper:
      FillCopper(Handle, State);
      break;
    case sorvel_media_type_internal_serdes:
      FillSerdes(Handle, State);
      break;
    // Other media take the link from bit 1 of the status register. The speed is not measured: a
    // link that is up is reported as 0x20, 1000 full.
    default: {
      const bool up = (BelmuMacRead(Handle, BELMU_REG_STATUS) & 0x2) != 0;
      State->LinkEstablished = up ? 1 : 0;
      State->LinkSpeedDuplex = up ? 0x20 : 0xFFFF;
      break;
    }
  }
  // Media presence is not detected separately; it follows the link.
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = static_cast<uint32_t>(hw->fc.current_mode);
  State->MediaType = HwqGetMediaType(Handle);

  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, "HwqBelmuGetLinkState: returning(%08X)\n", HWQ_SUCCESS);
  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, " LinkEstablished = %d\n", State->LinkEstablished);
  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, " MediaType       = %d\n", State->MediaType);
  HwqDebugPrint(BELMU_DEBUG_LINK_STATE, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWQ_SUCCESS;
}

// Answers the copy the adapter keeps, which HwqBelmuResetLink updates when it is given settings.
// The hardware is not asked.
HWQ_STATUS _HwqBelmuGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  *Settings = Handle->LinkSettings;
  return HWQ_SUCCESS;
}

// Reads the register, so a value just passed to the setter does not show up here until a link
// set-up has programmed it.
HWQ_STATUS _HwqBelmuGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = BelmuMacRead(Handle, kFlowControlTimer);
  return HWQ_SUCCESS;
}

// The pause time is 16 bits wide and higher bits are dropped: 0x12345 is kept as 0x2345.
HWQ_STATUS _HwqBelmuSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Only the shared code's pause time changes; the next link set-up programs it.
  BelmuHw(Handle)->fc.pause_time = static_cast<uint16_t>(Value);
  return HWQ_SUCCESS;
}

// Bit 18 is looked at only when InitFlags has 0x10 set. Without that flag, or with a bad handle,
// the answer is not blocked.
bool _HwqBelmuIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuLinkHandleValid(Handle, __LINE__)) return false;
  if ((Handle->InitFlags & 0x10) == 0) return false;
  return (BelmuMacRead(Handle, kManageability) & (1u << 18)) != 0;
}

}  // extern "C"
