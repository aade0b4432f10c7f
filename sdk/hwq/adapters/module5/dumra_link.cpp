// The link slots of a 40 GbE port: link resets with new settings, the link state (from the
// firmware, or from the MAC's link-status register where the firmware does not manage the
// link), capabilities, link-status events, media, physical layers and link modes.
#include <cstring>

#include "dumra_link_phy.h"
#include "dumra_txrx.h"
#include "shared/dumra_commands.h"
#include "shared/dumra_link.h"

namespace {

// Trace masks for the debug output: the first for entry into a slot, the second for settings being
// applied, the third for link state and media. Errors go out under the all-ones mask below.
constexpr HWQ_DEBUG_MASK kLkEntry = 0x11000, kLkSettings = 0x1000, kLkState = 0x2000;
constexpr HWQ_DEBUG_MASK kLkAlways = 0xFFFFFFFF;
// Size of the buffer that receives a PHY capability record. The code here uses its first 13 bytes:
// PHY types in 0-3, speeds in 4, abilities in 5, and 6-12 copied unread into requests.
constexpr uint32_t kLkRecordBytes = 536;
constexpr uint32_t kLkStatusRegister = 0x1E2420, kLkStatusUp = 1u << 30;
constexpr uint32_t kLkPauseA = 0x1E4640, kLkPauseB = 0x1E2400;
constexpr uint16_t kLkOpLinkInfo = 0x0607;
// Upper bound on the modes one query can list. The PHY-type table has 23 known entries and the
// four copper ones count as one, which makes 20; a new table entry needs a new bound.
constexpr uint32_t kLkMaxModes = 20;
constexpr uint32_t kLkMediaUnknown = 0xFFFF;

// Library speed/duplex bits and the firmware's link-speed codes.
struct LkSpeed {
  uint32_t library;
  uint8_t code;
};
// Each code is a single bit, so the table serves both for one current speed (exact match) and for
// a set of speeds (bit tests).
constexpr LkSpeed kLkSpeeds[] = {
    {0x08, 0x02}, {0x20, 0x04}, {0x80, 0x08}, {0x200, 0x10}, {0x100, 0x20}};
// The library value of register speed codes 0-4 (bits 29:27 of the link-status register).
constexpr uint32_t kLkRegisterSpeeds[] = {0x08, 0x20, 0x80, 0x200, 0x100};

// Matches the whole code, not its bits: 0x04 gives 0x20, while a combination such as 0x06 or an
// unlisted code gives 0.
uint32_t LkLibrarySpeed(uint32_t code) {
  for (const LkSpeed& s : kLkSpeeds)
    if (s.code == code) return s.library;
  return 0;
}

// Every speed bit of a library speed/duplex value as firmware codes (0x04 counts as 0x08).
uint8_t LkSpeedCodes(uint32_t library) {
  uint8_t codes = (library & 0x04) != 0 ? 0x02 : 0;
  // Library bits without a table entry drop out silently. Example: 0x28 matches 0x08 and 0x20 and
  // becomes 0x02 | 0x04 = 0x06.
  for (const LkSpeed& s : kLkSpeeds)
    if ((library & s.library) != 0) codes |= s.code;
  return codes;
}

// The reverse of LkSpeedCodes for a set of codes: 0x0E becomes 0x08 | 0x20 | 0x80 = 0xA8. Library
// bit 0x04 never comes out, since its code maps back to 0x08.
uint32_t LkSpeedsOfCodes(uint8_t codes) {
  uint32_t library = 0;
  for (const LkSpeed& s : kLkSpeeds)
    if ((codes & s.code) != 0) library |= s.library;
  return library;
}

// A PHY type's link mode, its text, the mode reported as supported (0: none) and its
// physical-layer bit.
struct LkPhyType {
  uint32_t mode;
  const char* text;
  // Equal to the mode except for the KX entry, which runs as mode 13 but is listed as supported
  // mode 5.
  uint32_t supported;
  uint32_t layer;
};
// The index is the PHY type number, which is also its bit in the record's PHY-type word, so
// entries must not move. Entry 12 doubles as the fallback for a type that is out of range or could
// not be read.
constexpr LkPhyType kLkPhyTypes[31] = {
    {3, "SGMII", 3, 0x100000},
    {13, "KX 1gb", 5, 0x200},
    {12, "KX4 10gb No AN", 12, 0x80},
    {17, "KR 10gb Serial No Backplane AN", 17, 0x800},
    {28, "KR4 40gb Serial No Backplane AN", 28, 0x4000},
    {6, "XAUI 10gb No AN", 6, 0x1000},
    {18, "XFI 10gb Serial No Backplane AN", 18, 0x200000},
    {16, "SFI 10gb Serial No Backplane AN", 16, 0x400000},
    {29, "XLAUI", 29, 0x800000},
    {30, "XLPPI", 30, 0x1000000},
    {32, "CR4 40gb", 32, 0x8000},
    {31, "CR1 10gb", 31, 0x10000},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {2, "Copper", 2, 0x4},
    {2, "Copper", 2, 0x2},
    {2, "Copper", 2, 0x1},
    {35, "SR 10gb", 35, 0x40},
    {33, "LR 10gb", 33, 0x10},
    {2, "Copper", 2, 0x8},
    {31, "CR1 10gb", 31, 0x10000},
    {32, "CR4 40gb", 32, 0x8000},
    {36, "SR4 40gb", 36, 0x20000},
    {34, "LR4 40gb", 34, 0x40000},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {0, "Unknown", 0, 0},
    {27, "KR2 20gb Serial No Backplane AN", 27, 0x80000},
};
constexpr uint32_t kLkFirstCopper = 17;
// Must name exactly the table entries with mode 2: types 17, 18, 19 and 22. The supported-mode
// list relies on this to report copper once.
constexpr uint32_t kLkCopperTypes = 1u << 17 | 1u << 18 | 1u << 19 | 1u << 22;
bool LkIsCopper(uint32_t type) {
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
  return type < 32 && (kLkCopperTypes >> type & 1) != 0;
}

// The PHY type a link mode asks for. Modes that several types read as take the type a link
// reset and the capability record name for them (CR4 and CR1 cables, the first copper type).
struct LkModeType {
  uint32_t mode, type;
};
constexpr LkModeType kLkModeTypes[] = {{3, 0},  {13, 1},  {12, 2},  {17, 3},  {28, 4},  {6, 5},
                                       {18, 6}, {16, 7},  {29, 8},  {30, 9},  {32, 24}, {31, 23},
                                       {2, 17}, {35, 20}, {33, 21}, {36, 25}, {34, 26}, {27, 30}};

uint32_t LkPhyTypeOfMode(uint32_t mode) {
  for (const LkModeType& m : kLkModeTypes)
    if (m.mode == mode) return m.type;
  return 0;
}

// Holds the tools admin queue for one scope. Code that sends firmware commands creates one, checks
// Status() before the first command and lets any return path release the queue.
struct LkTools {
  explicit LkTools(HWQ_ADAPTER_HANDLE handle)
      : handle_(handle), status_(_HwqDumraAcquireToolsAdminQ(handle)) {}
  ~LkTools() {
    // A failed acquire has nothing to give back, so the release depends on the stored status.
    if (status_ == HWQ_SUCCESS) (void)_HwqDumraReleaseToolsAdminQ(handle_);
  }
  // A copy would release the same acquisition a second time.
  LkTools(const LkTools&) = delete;
  LkTools& operator=(const LkTools&) = delete;
  HWQ_STATUS Status() const { return status_; }

 private:
  HWQ_ADAPTER_HANDLE handle_;
  HWQ_STATUS status_;
};

// The PHY capability record: what the port supports (`report`) or its current configuration.
HWQ_STATUS LkReadPhy(HWQ_ADAPTER_HANDLE handle, bool report, uint8_t* record) {
  // Any firmware error becomes HWQ_AQ_COMMAND_FAILED. The caller supplies a buffer of
  // kLkRecordBytes and must already hold the tools queue.
  return dumra_aq_get_phy_capabilities(DumraHw(handle), false, report, record, nullptr) == 0
             ? HWQ_SUCCESS
             : HWQ_AQ_COMMAND_FAILED;
}

// A link-settings request from the record's pass-through fields.
void LkBuildRequest(const uint8_t* record, uint32_t phy_types, uint8_t speeds, uint8_t abilities,
                    uint8_t request[16]) {
  // Request layout: PHY types in bytes 0-3, speeds in 4, abilities in 5, the record's bytes 6-12
  // in the same places, and zero in 13-15.
  std::memset(request, 0, 16);
  std::memcpy(request, &phy_types, 4);
  request[4] = speeds;
  request[5] = abilities;
  // These seven bytes carry over what the record held, so a change of speed or type does not reset
  // them to zero.
  std::memcpy(request + 6, record + 6, 7);
}

bool LkSpeedLocked(HWQ_ADAPTER_HANDLE handle) {
  return DumraHw(handle)->dev_caps.speed_duplex_locked;
}

// Takes the admin receive queue's events; true when one of them reported the link.
bool LkDrainEvents(HWQ_ADAPTER_HANDLE handle) {
  dumra_hw* hw = DumraHw(handle);
  LkTools tools(handle);
  if (tools.Status() != HWQ_SUCCESS) return false;
  bool changed = false;
  // One pass more than the ring has entries, so a steady arrival of new events cannot keep the
  // loop running.
  const uint32_t limit = hw->aq.receive_ring.count + 1u;
  for (uint32_t taken = 0; taken < limit; ++taken) {
    dumra_arq_event event;
    // Cleared for every pass so nothing from the previous event is carried into the next receive.
    // Only the descriptor's opcode is looked at.
    std::memset(&event, 0, sizeof event);
    uint16_t pending = 0;
    if (dumra_aq_receive_event(hw, &event, &pending) != 0) break;
    // The loop goes on after a link event: the rest of the queue is taken too, and events with
    // other opcodes are dropped.
    if (event.desc.opcode == kLkOpLinkInfo) changed = true;
    if (pending == 0) break;
  }
  return changed;
}

// The pause registers and bits 0-1 of the ability byte for the requested flow control.
uint8_t LkFlowControl(HWQ_ADAPTER_HANDLE handle, uint32_t mode, uint8_t abilities) {
  uint32_t value = 0;
  (void)_HwqDumraReadRegisterEx(handle, kLkPauseA, &value);
  // Both bits are cleared before 0x8 is set, so mode 0 leaves them off and any other mode leaves
  // only 0x8 of the pair.
  value &= ~0x18u;
  if (mode != 0) value |= 0x8;
  (void)_HwqDumraWriteRegisterEx(handle, kLkPauseA, value);
  value = 0;
  (void)_HwqDumraReadRegisterEx(handle, kLkPauseB, &value);
  if (mode != 0) value = (value & ~0x4u) | 0x8;
  (void)_HwqDumraWriteRegisterEx(handle, kLkPauseB, value);
  // The pause bits of the current configuration give way to the requested ones.
  abilities &= static_cast<uint8_t>(~0x3);
  // Mode 1 is receive, 2 transmit, 3 both, the same coding the link state reports. Example:
  // abilities 0x3B with mode 2 lose bits 0-1 (0x38) and gain bit 0, giving 0x39.
  if (mode == 2 || mode == 3) abilities |= 0x1;
  if (mode == 1 || mode == 3) abilities |= 0x2;
  return abilities;
}

// The request of a link reset once the current state is known; the loopback steps around it
// are the caller's.
HWQ_STATUS LkApplySettings(HWQ_ADAPTER_HANDLE handle, const HWQ_LINK_SETTINGS& settings) {
  dumra_hw* hw = DumraHw(handle);
  uint32_t capabilities = 0;
  // Queried before this function takes the tools queue, because the capability query acquires and
  // releases it itself.
  HWQ_STATUS status = HwqGetLinkCapabilities(handle, &capabilities);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kLkAlways, "ERROR: Failed to get link capabilities\n");
    return status;
  }
  LkTools tools(handle);
  if (tools.Status() != HWQ_SUCCESS) return tools.Status();
  uint8_t record[kLkRecordBytes] = {};
  if (LkReadPhy(handle, false, record) != HWQ_SUCCESS) {
    HwqDebugPrint(kLkAlways, "ERROR: Failed to get PHY capabilities\n");
    return HWQ_AQ_COMMAND_FAILED;
  }
  // Starts from the current configuration, so ability bits that the steps below do not touch
  // survive the reset.
  uint8_t abilities = record[5];
  const bool old_firmware = hw->aq.fw_major < 4;
  uint32_t speed = 0;
  if (settings.AutoNegEnabled == 1) {
    // Firmware before major version 4 wants only 0x10 of the pair, later firmware both bits. From
    // 0x0B the old form gives 0x13 and the new one 0x1B.
    abilities = static_cast<uint8_t>(old_firmware ? (abilities & ~0x08) | 0x10 : abilities | 0x18);
    speed = settings.AutoNegAdvertisedSpeedDuplex;
    HwqDebugPrint(kLkSettings, "Autoneg link reset\n");
    // An unsupported speed is only traced; the request still goes out and the firmware decides.
    if ((speed & ~capabilities) != 0) HwqDebugPrint(kLkSettings, "AutoNeg an unsupported speed\n");
  } else {
    // Forcing clears 0x10 and treats 0x08 by firmware version: 0x1B becomes 0x03 on old firmware
    // and 0x0B on newer.
    abilities = static_cast<uint8_t>(old_firmware ? abilities & ~0x18 : (abilities & ~0x10) | 0x08);
    speed = settings.ForcedSpeedDuplex;
    HwqDebugPrint(kLkSettings, "Forced link reset\n");
    if ((speed & ~capabilities) != 0) HwqDebugPrint(kLkSettings, "Forcing an unsupported speed\n");
  }
  abilities = LkFlowControl(handle, settings.AutoNegAdvertisedFlowControl, abilities);
  // The pause registers have been written by now; on a locked port only the firmware request is
  // left out.
  if (LkSpeedLocked(handle)) {
    HwqDebugPrint(kLkAlways, "Speed & duplex settings are not available in current mode\n");
    return HWQ_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  uint32_t phy_types = 0;
  // The PHY types of the current configuration go back unchanged: a link reset alters speeds and
  // abilities, not the types.
  std::memcpy(&phy_types, record, 4);
  uint8_t request[16];
  LkBuildRequest(record, phy_types, LkSpeedCodes(speed), static_cast<uint8_t>(abilities | 0x20),
                 request);
  if (dumra_aq_set_link_settings(hw, request, nullptr) != 0) {
    HwqDebugPrint(kLkAlways, "ERROR: AQ set link settings failed\n");
    return HWQ_ADAPTER_RESET_FAILED;
  }
  return HWQ_SUCCESS;
}

// `given` may be null, in which case the stored settings are fetched into `work` and applied
// again. `work` must point to valid storage either way.
HWQ_STATUS LkResetLink(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* given,
                       HWQ_LINK_SETTINGS* work) {
  dumra_hw* hw = DumraHw(handle);
  // On this FPGA variant the loopback mode is the only setting applied; the function returns
  // without storing the settings or sending a link request.
  if (handle->MacType == HWQ_DUMRA_Q102 && hw->is_fpga && !LkSpeedLocked(handle) &&
      given != nullptr) {
    if (_HwqDumraSetLoopbackMode(handle, given->LoopbackMode)) return HWQ_SUCCESS;
    HwqDebugPrint(kLkAlways, "ERROR: Cannot set Loopback = 0x%X\n", given->LoopbackMode);
    return HWQ_ADAPTER_RESET_FAILED;
  }
  (void)LkDrainEvents(handle);
  // Link events queued before the reset have just been consumed, so a later change query will not
  // report them.
  HWQ_LINK_STATE current;
  std::memset(&current, 0, sizeof current);
  (void)_HwqDumraGetLinkState(handle, &current);
  const HWQ_LINK_SETTINGS* settings = given;
  if (given != nullptr) {
    // Stored before anything is attempted, so these remain the adapter's settings even when a
    // later step fails.
    handle->LinkSettings = *given;
    _HwqDumraTraceLinkSettings(kLkSettings, "HwqDumraResetLink - New specified settings:\n", given);
  } else {
    (void)HwqGetLinkSettings(handle, work);
    settings = work;
  }
  // Leaving loopback comes before the new settings and entering it comes after them, so the
  // settings are never applied while a loopback that should end is still on.
  if (current.LoopbackMode != 0 && settings->LoopbackMode == 0 &&
      !_HwqDumraSetLoopbackMode(handle, 0)) {
    HwqDebugPrint(kLkAlways, "ERROR: Failed to reset Loopback mode to non = 0x%X\n",
                  settings->LoopbackMode);
    return HWQ_ADAPTER_RESET_FAILED;
  }
  const HWQ_STATUS status = LkApplySettings(handle, *settings);
  // A locked port is not a dead end: the loopback mode is still set below, and the not-supported
  // status is returned at the end.
  if (status != HWQ_SUCCESS && status != HWQ_FEATURE_NOT_SUPPORTED_IN_MODE) return status;
  if (settings->LoopbackMode != 0 && !_HwqDumraSetLoopbackMode(handle, settings->LoopbackMode)) {
    HwqDebugPrint(kLkAlways, "ERROR: Failed to set Loopback mode = 0x%X\n", settings->LoopbackMode);
    return HWQ_AQ_COMMAND_FAILED;
  }
  return status;
}

}  // namespace

extern "C" {

void _HwqDumraTraceLinkSettings(HWQ_DEBUG_MASK Mask, const char* Title,
                                const HWQ_LINK_SETTINGS* Settings) {
  HwqDebugPrint(Mask, "%s", Title);
  HwqDebugPrint(Mask, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
  HwqDebugPrint(Mask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                Settings->AutoNegAdvertisedFlowControl);
  HwqDebugPrint(Mask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                Settings->AutoNegAdvertisedSpeedDuplex);
  HwqDebugPrint(Mask, " ForcedSpeedDuplex            = 0x%X\n", Settings->ForcedSpeedDuplex);
  HwqDebugPrint(Mask, " LoopbackMode                 = 0x%X\n", Settings->LoopbackMode);
}

HWQ_STATUS _HwqDumraResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                              HWQ_LINK_STATE* State) {
  HwqDebugPrint(kLkEntry, "Entering %s\n", "_HwqDumraResetLink");
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  auto* work = static_cast<HWQ_LINK_SETTINGS*>(
      HwqAllocateMemory(sizeof(HWQ_LINK_SETTINGS), __FILE__, __LINE__));
  // The result when the work buffer cannot be allocated: the reset is skipped, but the state is
  // still read for the caller.
  HWQ_STATUS status = HWQ_NOT_ENOUGH_SPACE;
  if (work != nullptr) {
    std::memset(work, 0, sizeof *work);
    status = LkResetLink(Handle, Settings, work);
  }
  // Read straight after the request with no wait for the link to come up, and also after a failed
  // reset. Its own result is dropped, so the returned status is that of the reset alone.
  if (State != nullptr) (void)HwqGetLinkState(Handle, State);
  if (work != nullptr) HwqFreeMemory(work, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqDumraGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  dumra_hw* hw = &context->Hw;
  std::memset(State, 0, sizeof *State);
  HWQ_STATUS status = HWQ_SUCCESS;
  // Without firmware link management, or without the queue to ask it, the state comes from the MAC
  // register.
  if (hw->is_fpga || (Handle->InitFlags & HWQ_DUMRA_INIT_PF_QUEUE) == 0) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Handle, kLkStatusRegister, &value);
    if ((value & kLkStatusUp) != 0) State->LinkEstablished = State->MediaPresent = 1;
    // Example: 0x50000000 has bit 30 set (up) and binary 010 in bits 29:27, so code 2 gives speed
    // 0x80. Codes 5-7 give 0. The speed is decoded even when the link is down.
    const uint32_t code = (value >> 27) & 7;
    State->LinkSpeedDuplex = code < 5 ? kLkRegisterSpeeds[code] : 0;
    (void)_HwqDumraGetLoopbackMode(Handle, &State->LoopbackMode);
  } else {
    LkTools tools(Handle);
    if (tools.Status() != HWQ_SUCCESS) return tools.Status();
    State->Size = sizeof *State;
    hw->get_link_info = true;
    bool up = false;
    // A failed command does not end the function: the fields below are filled from whatever
    // link_info holds, and the caller learns of the failure from the status.
    if (dumra_get_link_status(hw, &up) != 0) status = HWQ_AQ_COMMAND_FAILED;
    State->LinkEstablished = up ? 1 : 0;
    const uint8_t info = hw->link_info.link_info;
    State->MediaPresent = (info >> 6) & 1;
    (void)_HwqDumraGetLoopbackMode(Handle, &State->LoopbackMode);
    State->LinkSpeedDuplex = LkLibrarySpeed(hw->link_info.link_speed);
    // Acquires the tools queue again while this scope still holds it, and sends its own link-info
    // command.
    State->MediaType = _HwqDumraGetMediaType(Handle);
    // Pause as negotiated: transmit 0x20, receive 0x40 of the auto-negotiation byte.
    const uint8_t an = hw->link_info.an_info;
    const bool a = (an & 0x20) != 0, b = (an & 0x40) != 0;
    // 0x60 gives 3, 0x20 alone 2 and 0x40 alone 1, matching the modes LkFlowControl accepts.
    State->LinkFlowControl = a && b ? 3 : (a ? 2 : (b ? 1 : 0));
  }
  HwqDebugPrint(kLkState, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                State->LinkEstablished ? "UP" : "DOWN", State->LinkSpeedDuplex,
                State->LoopbackMode);
  return status;
}

HWQ_STATUS _HwqDumraGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return static_cast<HWQ_STATUS>(1);
  *Settings = Handle->LinkSettings;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Capabilities == nullptr) return HWQ_INVALID_PARAMETER;
  // The FPGA answers with a fixed speed and needs no firmware command.
  if (hw->is_fpga) {
    *Capabilities = 0x20;
    return HWQ_SUCCESS;
  }
  HwqDelayMilliseconds(10);
  LkTools tools(Handle);
  if (tools.Status() != HWQ_SUCCESS) return tools.Status();
  uint8_t record[kLkRecordBytes] = {};
  if (LkReadPhy(Handle, true, record) != HWQ_SUCCESS) return HWQ_AQ_COMMAND_FAILED;
  *Capabilities = LkSpeedsOfCodes(record[4]);
  return HWQ_SUCCESS;
}

bool _HwqDumraIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr || hw->is_fpga) return false;
  return LkDrainEvents(Handle);
}

uint32_t _HwqDumraGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return kLkMediaUnknown;
  LkTools tools(Handle);
  if (tools.Status() != HWQ_SUCCESS) return kLkMediaUnknown;
  if (dumra_aq_get_link_info(hw, true, nullptr, nullptr) != 0) return kLkMediaUnknown;
  // The media type is read only after the link-info command has succeeded; the cases translate it
  // to the library's media values.
  switch (hw->media_type) {
    case 2:
      HwqDebugPrint(kLkState, "Media type is copper.\n");
      return 0;
    case 1:
    case 4:
      HwqDebugPrint(kLkState, "Media type is fiber.\n");
      return 1;
    case 3:
      HwqDebugPrint(kLkState, "Media type is backplane.\n");
      return 7;
    case 5:
      HwqDebugPrint(kLkState, "Media type is Direct Attach.\n");
      return 6;
    default:
      HwqDebugPrint(kLkState, "Media type unknown.\n");
      return kLkMediaUnknown;
  }
}

HWQ_STATUS _HwqDumraGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Layers == nullptr) return HWQ_INVALID_PARAMETER;
  *Layers = 0;
  if (Handle->MacType == HWQ_DUMRA_Q102 && hw->is_fpga) return HWQ_NOT_IMPLEMENTED;
  LkTools tools(Handle);
  if (tools.Status() != HWQ_SUCCESS) return tools.Status();
  uint8_t record[kLkRecordBytes] = {};
  if (LkReadPhy(Handle, true, record) != HWQ_SUCCESS) return HWQ_AQ_COMMAND_FAILED;
  uint32_t types = 0;
  std::memcpy(&types, record, 4);
  // Bit 31 has no table entry and is left out, and unknown types add nothing. Example: types
  // 0x03000000 (24 and 25) give 0x8000 | 0x20000 = 0x28000.
  for (uint32_t type = 0; type < 31; ++type)
    if ((types >> type & 1) != 0) *Layers |= kLkPhyTypes[type].layer;
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetLinkMode(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  bool known = false;
  if (hw != nullptr) {
    LkTools tools(Handle);
    known =
        tools.Status() == HWQ_SUCCESS && dumra_aq_get_link_info(hw, true, nullptr, nullptr) == 0;
  }
  // A null context, a busy queue and a failed command all end at entry 12, mode 0. `hw` is
  // dereferenced only when the query succeeded.
  const uint32_t type = known ? hw->link_info.phy_type : 12;
  const LkPhyType& entry = type < 31 ? kLkPhyTypes[type] : kLkPhyTypes[12];
  (void)HwqRegisterValueName(entry.mode, entry.text);
  return entry.mode;
}

HWQ_STATUS _HwqDumraSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Where several types share a mode the lookup picks one: mode 32 asks for type 24, not 10.
  const uint32_t type = LkPhyTypeOfMode(Mode);
  if (LkSpeedLocked(Handle)) {
    HwqDebugPrint(kLkAlways, "Speed & duplex settings are not available in current mode\n");
    return HWQ_FEATURE_NOT_SUPPORTED_IN_MODE;
  }
  LkTools tools(Handle);
  if (tools.Status() != HWQ_SUCCESS) return tools.Status();
  uint8_t record[kLkRecordBytes] = {};
  if (LkReadPhy(Handle, false, record) != HWQ_SUCCESS) {
    HwqDebugPrint(kLkAlways, "ERROR: Failed to get PHY capabilities\n");
    return HWQ_AQ_COMMAND_FAILED;
  }
  // The PHY-type word is a bit map of PHY types, as in a link reset: bit n asks for type n.
  uint8_t request[16];
  // Only the type changes; speeds and abilities are the current ones, with 0x20 added. Mode 36 is
  // type 25, so the word is 0x02000000.
  LkBuildRequest(record, 1u << type, record[4], static_cast<uint8_t>(record[5] | 0x20), request);
  if (dumra_aq_set_link_settings(hw, request, nullptr) != 0) {
    HwqDebugPrint(kLkAlways, "ERROR: AQ set link settings failed\n");
    return HWQ_AQ_COMMAND_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count) {
  if (DumraHw(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  // Declared outside the block so the queue can be released before the record is evaluated.
  uint8_t record[kLkRecordBytes] = {};
  {
    LkTools tools(Handle);
    if (tools.Status() != HWQ_SUCCESS) return tools.Status();
    if (LkReadPhy(Handle, true, record) != HWQ_SUCCESS) return HWQ_AQ_COMMAND_FAILED;
  }
  uint32_t types = 0;
  std::memcpy(&types, record, 4);
  uint32_t count = 0;
  for (uint32_t type = 0; type < 31 && count < kLkMaxModes; ++type) {
    // The copper types answer once, where the first of them stands.
    const bool present = LkIsCopper(type) ? type == kLkFirstCopper && (types & kLkCopperTypes) != 0
                                          : (types >> type & 1) != 0;
    if (!present || kLkPhyTypes[type].supported == 0) continue;
    // A null `Modes` turns the call into a pure count.
    if (Modes != nullptr) Modes[count] = kLkPhyTypes[type].supported;
    ++count;
  }
  *Count = count;
  return HWQ_SUCCESS;
}

}  // extern "C"
