// The 10/100 family's link control: ResetLink (autonegotiation, advertised speeds, flow control,
// forced speed and duplex, the loopback modes, the fibre board), the link state and settings,
// and the link-change indication. Byte-map bits reach the controller with ResetLink's configure.
#include <cstring>

#include "pindro_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kLinkTrace = 0x1000;
// With 100 ms between tries, a copper wait lasts about 5.5 seconds at most and a fibre wait about
// 1.5 seconds.
constexpr uint32_t kLinkTries = 55, kFibreLinkTries = 15, kLinkPauseMs = 100;

// A failed read that stores nothing comes back as 0, so callers see every status bit as clear,
// which reads as no link.
uint16_t LinkPhy(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint16_t value = 0;
  (void)HwqReadPhyRegister16(handle, reg, &value);
  return value;
}
HWQ_STATUS LinkPhyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t value) {
  return HwqWritePhyRegister16(handle, reg, value);
}
// Hands out a reference into the context, so an assignment through it changes the byte map at
// once. The context must exist, which the callers check first.
uint8_t& LinkMapByte(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  return PindroContext(handle)->ConfigurationByteMap[index];
}
uint32_t LinkPhyId(HWQ_ADAPTER_HANDLE handle) {
  uint32_t id = 0;
  (void)HwqGetPhyId(handle, &id);
  return id;
}

// Each try reads PHY register 1 twice: the first read clears the latched bits.
bool LinkWaitFor(HWQ_ADAPTER_HANDLE handle, uint16_t bit, uint32_t tries) {
  for (uint32_t i = 0; i < tries; ++i) {
    (void)LinkPhy(handle, 1);
    if (LinkPhy(handle, 1) & bit) return true;
    HwqDelayMilliseconds(kLinkPauseMs);
  }
  return false;
}

// Runs a step with the PHY traces added while link tracing is on.
template <typename Step>
HWQ_STATUS LinkTraced(Step step) {
  // The pop runs only if the push took effect, and it goes back to the index the push returned, so
  // the mask stack stays balanced whatever status the step gives.
  uint32_t index = 0;
  const bool pushed =
      HwqDebugMaskPushIfSet(kLinkTrace, kLinkTrace | 0x100, &index, 1) == HWQ_SUCCESS;
  const HWQ_STATUS status = step();
  if (pushed) (void)HwqDebugMaskPopTo(kLinkTrace, index);
  return status;
}

HWQ_STATUS LinkForcedSpeedDuplex(HWQ_ADAPTER_HANDLE handle, const HWQ_LINK_SETTINGS* settings) {
  if (!_HwqPindroIsValid(handle) || settings == nullptr) return HWQ_SUCCESS;
  // In PHY register 0, 0x1000 enables autonegotiation and 0x4000 is loopback; both must be off for
  // a forced mode to hold. Below, 0x2000 selects 100 Mb/s and 0x0100 full duplex, so setting 8
  // turns 0x3000 into 0x2100. Bit 0x40 of byte 19 follows the duplex bit, to keep the controller
  // and the PHY in agreement.
  uint16_t control = static_cast<uint16_t>(LinkPhy(handle, 0) & ~(0x1000 | 0x4000));
  uint8_t& byte19 = LinkMapByte(handle, 19);
  HWQ_STATUS status = HWQ_SUCCESS;
  switch (settings->ForcedSpeedDuplex) {
    case 8:
      control |= 0x2000 | 0x0100;
      byte19 |= 0x40;
      break;
    case 4:
      control = static_cast<uint16_t>((control | 0x2000) & ~0x0100);
      byte19 &= static_cast<uint8_t>(~0x40);
      break;
    case 1:
      control &= static_cast<uint16_t>(~(0x2000 | 0x0100));
      byte19 &= static_cast<uint8_t>(~0x40);
      break;
    case 2:
      control = static_cast<uint16_t>((control & ~0x2000) | 0x0100);
      byte19 |= 0x40;
      break;
    // Nothing is forced: the speed and duplex bits stay as the PHY had them, and only
    // autonegotiation and loopback are switched off.
    case 0:
    case 0xFFFF:
      break;
    default:
      status = HWQ_INVALID_PARAMETER;
      break;
  }
  (void)LinkPhyWrite(handle, 0, control);
  HwqDelayMilliseconds(100);
  return status;
}

// Flow control: false stops the copper set-up (an unknown value).
bool LinkFlowControl(HWQ_ADAPTER_HANDLE handle) {
  // Reads the adapter's own settings, not the caller's structure. HwqPindroResetLink copies the
  // new settings into the adapter beforehand, so the two agree here.
  const uint32_t fc = handle->LinkSettings.AutoNegAdvertisedFlowControl;
  uint16_t advertised = LinkPhy(handle, 4);
  uint8_t& byte19 = LinkMapByte(handle, 19);
  if (fc == 0) {
    HwqDebugPrint(kLinkTrace, "Setting flow control to none\n");
    (void)LinkPhyWrite(handle, 4, static_cast<uint16_t>(advertised & ~0x0400));
    byte19 = static_cast<uint8_t>((byte19 | 0x04) & ~0x18);
    return true;
  }
  // 0x0400 is the pause ability in the advertisement register, and it is offered for every
  // non-zero setting. The modes differ only in byte 19: starting from 0x04, setting 1 gives 0x0C,
  // setting 2 gives 0x00 and setting 3 gives 0x18.
  advertised |= 0x0400;
  (void)LinkPhyWrite(handle, 4, advertised);
  switch (fc) {
    case 1:
      byte19 |= 0x0C;
      return true;
    case 2:
      byte19 &= static_cast<uint8_t>(~0x04);
      return true;
    case 3:
      byte19 = static_cast<uint8_t>((byte19 & ~0x04) | 0x18);
      return true;
    default:
      return false;
  }
}

HWQ_STATUS LinkCopper(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* settings) {
  HWQ_LINK_SETTINGS* s = settings != nullptr ? settings : &handle->LinkSettings;
  // The forced path ends here: it neither touches the flow control bits nor waits for a link.
  if (!s->AutoNegEnabled) {
    (void)LinkForcedSpeedDuplex(handle, s);
    HwqDelayMilliseconds(100);
    return HWQ_SUCCESS;
  }
  // 0x01E0 covers the four speed and duplex abilities, which are cleared and rebuilt from the
  // settings; the rest of the register is kept. A request of 10 (masks 2 and 8) sets 0x40 and
  // 0x100, together 0x0140.
  uint16_t advertised = static_cast<uint16_t>(LinkPhy(handle, 4) & ~0x01E0);
  static constexpr struct {
    uint32_t mask;
    uint16_t bit;
    const char* text;
  } kAbilities[] = {{1, 0x20, "_HwqPindroSetAutoNegSpeedDuplex Setting 10 half\n"},
                    {2, 0x40, "_HwqPindroSetAutoNegSpeedDuplex Setting 10 full\n"},
                    {4, 0x80, "_HwqPindroSetAutoNegSpeedDuplex Setting 100 half\n"},
                    {8, 0x100, "_HwqPindroSetAutoNegSpeedDuplex Setting 100 full\n"}};
  for (const auto& a : kAbilities) {
    if ((s->AutoNegAdvertisedSpeedDuplex & a.mask) == 0) continue;
    advertised |= a.bit;
    HwqDebugPrint(kLinkTrace, "%s", a.text);
  }
  (void)LinkPhyWrite(handle, 4, advertised);
  (void)LinkPhyWrite(handle, 0, static_cast<uint16_t>(LinkPhy(handle, 0) | 0x9000));
  // The pause ability has to be in register 4 before negotiation restarts, because the partner
  // learns the advertisement only while negotiating. The write that follows clears loopback, and
  // its 0x1200 enables and restarts autonegotiation.
  if (!LinkFlowControl(handle)) return HWQ_SUCCESS;
  (void)LinkPhyWrite(handle, 0, static_cast<uint16_t>((LinkPhy(handle, 0) & ~0x4000) | 0x1200));
  // Bit 0x20 of register 1 reports that negotiation is complete. The wait is optional and its
  // outcome is dropped; HwqPindroResetLink judges the link by reading its state afterwards.
  if (s->PhyOption) (void)LinkWaitFor(handle, 0x20, kLinkTries);
  return HWQ_SUCCESS;
}

HWQ_STATUS LinkFibre(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* settings) {
  HwqDebugPrint(kLinkTrace, "Setting up link for fiber adapter\n");
  HWQ_LINK_SETTINGS* s = settings != nullptr ? settings : &handle->LinkSettings;
  // The fibre board runs at forced 100 full only, so other requests are overwritten. The change
  // goes through the pointer, and a caller that passed its own settings sees it there.
  s->AutoNegEnabled = 0;
  s->ForcedSpeedDuplex = 8;
  // Goes through PHY addresses 1 to 31 with 0x0400, the standard isolate bit, leaving out address
  // 0. The mask 0xB3FF after the loop then clears loopback, power-down and isolate in the PHY in
  // use.
  for (uint32_t address = 1; address < 32; ++address) {
    (void)_HwqPindroMdioCtrl(handle, address, 0x04000000, 0, 0x0400);
    HwqDelayMicroseconds(100);
  }
  (void)LinkPhyWrite(handle, 0, static_cast<uint16_t>(LinkPhy(handle, 0) & 0xB3FF));
  HwqDelayMicroseconds(100);
  (void)LinkPhyWrite(handle, 19, static_cast<uint16_t>((LinkPhy(handle, 19) & 0xFF3F) | 0x80));
  (void)LinkPhy(handle, 1);
  const uint16_t status = LinkPhy(handle, 1);
  const uint16_t partner = LinkPhy(handle, 5);
  // Done early only if the link is up and bit 0x4000 of register 5, the partner's acknowledge, is
  // set as well. Otherwise the PHY is toggled and reset below.
  if ((status & 0x4) && (partner & 0x4000)) return HWQ_SUCCESS;
  // Flips the speed bit off and on 200 times, ending with it on. The write after the loop, 0xB000,
  // combines reset, 100 Mb/s and autonegotiation. The result is success even if no link follows
  // within the wait.
  for (int i = 0; i < 200; ++i) {
    (void)LinkPhyWrite(handle, 0, 0);
    (void)LinkPhyWrite(handle, 0, 0x2000);
  }
  (void)LinkPhyWrite(handle, 0, 0xB000);
  (void)LinkWaitFor(handle, 0x4, kFibreLinkTries);
  return HWQ_SUCCESS;
}

HWQ_STATUS LinkSetup(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* settings) {
  if (!_HwqPindroIsValid(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  return LinkTraced([&] {
    return _HwqPindroIsFibre(handle) ? LinkFibre(handle, settings) : LinkCopper(handle, settings);
  });
}

HWQ_STATUS LinkLoopback(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* settings) {
  return LinkTraced([&]() -> HWQ_STATUS {
    HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
    // Kept in the context because HwqPindroGetLinkState reports it and gives no speed while a
    // loopback is active. The settings pointer is dereferenced without a check, so it must not be
    // null.
    context->LoopbackMode = settings->LoopbackMode;
    uint8_t& byte10 = LinkMapByte(handle, 10);
    uint8_t& byte19 = LinkMapByte(handle, 19);
    switch (settings->LoopbackMode) {
      // Undoes the other modes in both places: the loopback bit in the PHY, and the top two bits
      // of byte 10 and bit 0x40 of byte 19 in the map.
      case 0: {
        HwqDebugPrint(kLinkTrace, "_HwqPindroSetLoopbackMode: NONE\n");
        const HWQ_STATUS status =
            LinkPhyWrite(handle, 0, static_cast<uint16_t>(LinkPhy(handle, 0) & ~0x4000));
        byte10 &= 0x3F;
        byte19 &= static_cast<uint8_t>(~0x40);
        return status;
      }
      case 1:
        HwqDebugPrint(kLinkTrace, "_HwqPindroSetLoopbackMode: MAC in config byte map\n");
        // The top two bits of byte 10 select the loopback: 01 here, 11 for the PHY loopback and 00
        // for none. For example, 0xC5 becomes 0x45, with the low six bits kept.
        byte10 = static_cast<uint8_t>((byte10 & 0x3F) | 0x40);
        return HWQ_SUCCESS;
      case 2:
        HwqDebugPrint(kLinkTrace, "_HwqPindroSetLoopbackMode: PHY\n");
        (void)LinkPhyWrite(handle, 0, 0x4000);
        byte10 |= 0xC0;
        byte19 |= 0x40;
        return HWQ_SUCCESS;
      case 4: {
        HwqDebugPrint(kLinkTrace, "_HwqPindroSetLoopbackMode: LOOPBACK_MODE_EXTERNAL_10_100\n");
        // Group A PHYs take the forced speed from the settings. The others are reset and
        // negotiate, as 0x9200 is reset, autonegotiation enable and restart, so only they wait for
        // completion before the wait for link.
        const bool group_a = _HwqPindroIsGroupAPhy(LinkPhyId(handle));
        if (group_a) {
          (void)LinkForcedSpeedDuplex(handle, settings);
        } else {
          (void)LinkPhyWrite(handle, 0,
                             static_cast<uint16_t>((LinkPhy(handle, 0) & ~0x4000) | 0x9200));
        }
        HwqDelayMilliseconds(500);
        if (!group_a) (void)LinkWaitFor(handle, 0x20, kLinkTries);
        return LinkWaitFor(handle, 0x4, kLinkTries) ? HWQ_SUCCESS : HWQ_NO_LINK;
      }
      // Other modes are recorded in the context but program nothing.
      default:
        return HWQ_SUCCESS;
    }
  });
}

}  // namespace

extern "C" {

// Runs in a fixed order: start the adapter if needed, take over the settings, set up the link or
// loopback, send the configure command, then read the link state. The PHY steps edit the byte map
// only in memory, so leaving out or moving up the configure would keep the controller on its old
// duplex, flow control and loopback bits.
HWQ_STATUS HwqPindroResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                              HWQ_LINK_STATE* State) {
  HWQ_STATUS result = HWQ_INVALID_ADAPTER_HANDLE;
  if (!_HwqPindroIsValid(Handle)) return result;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (!context->AdapterStarted) {
    HwqDebugPrint(kLinkTrace,
                  "HwqPindroResetLink - WARNING: Resetting link before calling "
                  "HwqStartAdapter!!!\nStarting adapter\n");
    (void)HwqPindroStartAdapter(Handle);
  }
  HWQ_LINK_SETTINGS* s = &Handle->LinkSettings;
  if (Settings != nullptr) {
    std::memcpy(&Handle->LinkSettings, Settings, sizeof(HWQ_LINK_SETTINGS));
    // From here s is the caller's structure, so whatever the steps below change through it shows
    // up there. With null Settings the adapter's stored settings are used and changed instead.
    s = Settings;
    HwqDebugPrint(kLinkTrace, "HwqPindroResetLink - New specified settings:\n");
    HwqDebugPrint(kLinkTrace, " AutoNegEnabled               = %d\n", s->AutoNegEnabled);
    HwqDebugPrint(kLinkTrace, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  s->AutoNegAdvertisedFlowControl);
    HwqDebugPrint(kLinkTrace, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  s->AutoNegAdvertisedSpeedDuplex);
    HwqDebugPrint(kLinkTrace, " ForcedSpeedDuplex            = 0x%X\n", s->ForcedSpeedDuplex);
    HwqDebugPrint(kLinkTrace, " LoopbackMode                 = 0x%X\n", s->LoopbackMode);
  }
  // 0 asks for loopback to be removed and 0xFFFF for no loopback handling at all. After the
  // removal the mode becomes 0xFFFF, so the next test goes on to the ordinary link set-up; any
  // other mode goes to LinkLoopback.
  if (s->LoopbackMode == 0) {
    HwqDebugPrint(kLinkTrace, "Removing loopback mode\n");
    (void)LinkLoopback(Handle, s);
    s->LoopbackMode = 0xFFFF;
  }
  if (s->LoopbackMode == 0xFFFF)
    (void)LinkSetup(Handle, s);
  else
    (void)LinkLoopback(Handle, s);
  HwqDebugPrint(kLinkTrace, "Issuing new configure command\n");
  _HwqPindroPrintConfigurationByteMap(Handle);
  result = _HwqPindroExecuteCb(Handle, nullptr, 0, _HwqPindroFillConfigureCb);
  // A local state stands in when the caller passes none, because the result depends on it: a
  // missing link turns even a successful configure into HWQ_NO_LINK.
  HWQ_LINK_STATE local = {};
  local.Size = sizeof(local);
  HWQ_LINK_STATE* state = State != nullptr ? State : &local;
  (void)HwqPindroGetLinkState(Handle, state);
  if (!state->LinkEstablished) result = HWQ_NO_LINK;
  HwqDebugPrint(kLinkTrace, "Returning from HwqPindroResetLink w/ 0x%08X\n", result);
  return result;
}

HWQ_STATUS HwqPindroGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  constexpr HWQ_DEBUG_MASK trace = 0x2000;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  // The fields are preset so that those not filled below read as unknown, 0xFFFF, and not as old
  // data.
  State->LinkEstablished = 0;
  State->LinkSpeedDuplex = 0xFFFF;
  State->LinkFlowControl = 0xFFFF;
  State->MediaType = 0xFFFF;
  State->LoopbackMode = 0xFFFF;
  State->MediaPresent = 0;
  // Group A PHYs report the link in bit 0x0400 of register 17. The others use bit 0x4 of register
  // 1, which latches a lost link, so it is read twice and the second value counts.
  const bool group_a = _HwqPindroIsGroupAPhy(LinkPhyId(Handle));
  if (group_a) {
    State->LinkEstablished = (LinkPhy(Handle, 17) & 0x0400) != 0 ? 1 : 0;
  } else {
    (void)LinkPhy(Handle, 1);
    State->LinkEstablished = (LinkPhy(Handle, 1) & 0x4) != 0 ? 1 : 0;
  }
  State->MediaPresent = State->LinkEstablished;
  State->MediaType = HwqGetMediaType(Handle);
  State->LoopbackMode = context->LoopbackMode;
  HWQ_STATUS status = HWQ_SUCCESS;
  // During a loopback the status is HWQ_NO_LINK and the speed stays 0xFFFF, but LinkEstablished
  // still holds the PHY's answer, and HwqPindroResetLink goes by that field.
  if (context->LoopbackMode != 0 && context->LoopbackMode != 0xFFFF) {
    HwqDebugPrint(trace, "HwqPindroGetLinkState: Unknown link status\n");
    status = HWQ_NO_LINK;
  } else if (!Handle->LinkSettings.AutoNegEnabled) {
    // The forced setting is reported as it is, without asking the PHY.
    State->LinkSpeedDuplex = Handle->LinkSettings.ForcedSpeedDuplex;
    Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex = Handle->LinkSettings.ForcedSpeedDuplex;
  } else {
    uint16_t value = 0;
    status = HwqReadPhyRegister16(Handle, group_a ? 17 : 16, &value);
    // Both layouts give a code from 0 to 3 in the order of kSpeeds, and shifting 1 by it yields
    // the settings' mask. On group A, 0x6000 >> 13 is 3, so the speed is 8, 100 full; elsewhere a
    // low pair of 2 gives 4, 100 half.
    const uint32_t code = group_a ? (value >> 13) & 3 : value & 3;
    static constexpr const char* kSpeeds[4] = {
        "HwqPindroGetLinkState: 10_HALF\n", "HwqPindroGetLinkState: 10_FULL\n",
        "HwqPindroGetLinkState: 100_HALF\n", "HwqPindroGetLinkState: 100_FULL\n"};
    HwqDebugPrint(trace, "%s", kSpeeds[code]);
    State->LinkSpeedDuplex = 1u << code;
    State->LinkFlowControl = 0xFFFF;
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(trace, " LinkEstablished = %d\n", State->LinkEstablished);
    HwqDebugPrint(trace, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
    HwqDebugPrint(trace, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
    HwqDebugPrint(trace, " MediaPresent    = %d\n", State->MediaPresent);
    HwqDebugPrint(trace, " MediaType       = %d\n", State->MediaType);
    HwqDebugPrint(trace, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  }
  HwqDebugPrint(trace, "HwqPindroGetLinkState: returning(%08X)\n", status);
  return status;
}

HWQ_STATUS _HwqPindroGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  std::memcpy(Settings, &Handle->LinkSettings, sizeof(HWQ_LINK_SETTINGS));
  return HWQ_SUCCESS;
}

bool _HwqPindroIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return false;
  // A read that fails without storing a value leaves 0, which counts as no change. When bit 31 is
  // set, the value is written back as read, so a caller should act on a true result at once.
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Handle, HWQ_PINDRO_LINK_CHANGE, &value);
  if ((value & 0x80000000u) == 0) return false;
  (void)HwqWriteMacRegister32(Handle, HWQ_PINDRO_LINK_CHANGE, value);
  return true;
}

}  // extern "C"
