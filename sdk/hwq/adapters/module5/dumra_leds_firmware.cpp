// LEDs, firmware information and NVM configuration: the port's LED pins forced on or off and
// blinked (on the MAC's pins, or on the outside PHY's LED registers), the firmware version text and
// status, the part number, the firmware's NVM configuration fields, the UDP tunnel ports and the
// stored data-path settings.
#include <cstdio>
#include <cstring>

#include "dumra_module.h"

namespace {

// One 32-bit register per pin: pin 0 is at 0x88100 and pin 29 at 0x88100 + 4 * 29 = 0x88174.
constexpr uint32_t kLedPinBase = 0x88100, kLedPins = 30;
constexpr uint32_t kPinFunctionLed = 1;
// The mode field is bits 16:12. Forcing a LED on sets all five bits, forcing it off clears them.
constexpr uint32_t kLedModeMask = 0x1F000, kLedModeOn = 0x1F000;
constexpr uint32_t kDebugRegister = 0x78E8C;
constexpr uint32_t kPortNumberRegister = 0x1C0480;
// The firmware version text callers provide room for.
constexpr size_t kFirmwareTextBytes = 64;
constexpr uint32_t kPhyLedDevice = 30;
constexpr uint32_t kPhyLedRegisters[] = {0xC430, 0xC431, 0xC432};
constexpr uint16_t kPhyLedOn = 0x100;

// Bits 9:7 give the pin's function and bits 1:0 its port. For 0x82 the function is (0x82 >> 7) & 7
// = 1 and the port 0x82 & 3 = 2, so only port 2 takes it as its LED. The port number register is
// read only for pins that pass the function test.
bool DumraPinIsOurLed(HWQ_ADAPTER_HANDLE handle, uint32_t value) {
  return ((value >> 7) & 7) == kPinFunctionLed && (value & 3) == _HwqDumraGetPortNumber(handle);
}

}  // namespace

extern "C" {

uint32_t _HwqDumraGetPortNumber(HWQ_ADAPTER_HANDLE Handle) {
  return HwqReadMacRegister(Handle, kPortNumberRegister) & 3;
}

// A missing context also answers 0, so a caller who must tell that from an id of 0 has to check
// the handle first.
uint32_t _HwqDumraGetPfId(HWQ_ADAPTER_HANDLE Handle) {
  dumra_hw* hw = DumraHw(Handle);
  return hw != nullptr ? hw->pf_id : 0;
}

HWQ_STATUS _HwqDumraSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  for (uint32_t pin = 0; pin < kLedPins; ++pin) {
    const uint32_t reg = kLedPinBase + 4 * pin;
    const uint32_t value = HwqReadMacRegister(Handle, reg);
    // The pins are shared between ports; writing one that fails the test would change another
    // port's LED or a pin with another use.
    if (!DumraPinIsOurLed(Handle, value)) continue;
    (void)HwqWriteMacRegister32(Handle, reg, (value & ~kLedModeMask) | (On ? kLedModeOn : 0));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t IntervalMs) {
  // Each pin's value and ownership are recorded before the blinking changes anything, so the
  // restore at the end does not depend on what the registers hold by then.
  uint32_t kept[kLedPins] = {};
  bool ours[kLedPins] = {};
  for (uint32_t pin = 0; pin < kLedPins; ++pin) {
    const uint32_t reg = kLedPinBase + 4 * pin;
    kept[pin] = HwqReadMacRegister(Handle, reg);
    ours[pin] = DumraPinIsOurLed(Handle, kept[pin]);
    if (ours[pin]) (void)HwqWriteMacRegister32(Handle, reg, kept[pin]);
  }
  // With a zero interval t would never advance and the loop would not end. Either argument being
  // zero skips the blinking, but the LEDs are still switched on and then restored.
  if (Seconds != 0 && IntervalMs != 0) {
    bool on = true;
    // The 64-bit count keeps 1000 * Seconds from overflowing. The time is rounded up to whole
    // intervals: 1 s at 300 ms runs for t = 0, 300, 600 and 900, four toggles over 1.2 s.
    for (uint64_t t = 0; t < uint64_t{1000} * Seconds; t += IntervalMs) {
      (void)HwqSetLedState(Handle, on);
      on = !on;
      HwqDelayMilliseconds(IntervalMs);
    }
  }
  (void)HwqSetLedState(Handle, 1);
  for (uint32_t pin = 0; pin < kLedPins; ++pin)
    if (ours[pin]) (void)HwqWriteMacRegister32(Handle, kLedPinBase + 4 * pin, kept[pin]);
  return HWQ_SUCCESS;
}

// The outside PHY's LED registers: only one whose LED bits (7:4) are set is blinked and restored;
// when none qualifies nothing is written.
HWQ_STATUS _HwqDumraBlinkPhyLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                 uint32_t IntervalMs) {
  // Zero means that no register was chosen; none of the candidates is zero.
  uint32_t reg = 0;
  uint16_t kept = 0;
  for (uint32_t candidate : kPhyLedRegisters) {
    uint16_t value = 0;
    // A register that cannot be read is passed over and the next one tried, so a failed read is
    // not reported.
    if (HwqReadPhyRegister16Ex(Handle, kPhyLedDevice, candidate, &value) != HWQ_SUCCESS) continue;
    if ((value & 0xF0) != 0) {
      reg = candidate;
      kept = value;
      break;
    }
  }
  // Having nothing to blink still counts as success.
  if (reg == 0) return HWQ_SUCCESS;
  (void)HwqWritePhyRegister16Ex(Handle, kPhyLedDevice, reg, 0);
  // The register has just been cleared, so the first pass finds bit 0x100 off and turns the LED
  // on. Each pass reads the register back and writes the opposite state, instead of keeping a flag
  // as the MAC pin version does.
  if (Seconds != 0 && IntervalMs != 0) {
    for (uint64_t t = 0; t < uint64_t{1000} * Seconds; t += IntervalMs) {
      uint16_t value = 0;
      (void)HwqReadPhyRegister16Ex(Handle, kPhyLedDevice, reg, &value);
      (void)HwqWritePhyRegister16Ex(Handle, kPhyLedDevice, reg,
                                    (value & kPhyLedOn) != 0 ? 0 : kPhyLedOn);
      HwqDelayMilliseconds(IntervalMs);
    }
  }
  (void)HwqWritePhyRegister16Ex(Handle, kPhyLedDevice, reg, kPhyLedOn);
  (void)HwqWritePhyRegister16Ex(Handle, kPhyLedDevice, reg, kept);
  return HWQ_SUCCESS;
}

// Text: room for 64 bytes.
HWQ_STATUS _HwqDumraGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Text == nullptr) return HWQ_INVALID_PARAMETER;
  // Arguments are checked before the tools queue is acquired, so the early returns hold nothing.
  // From here on there is one way out, and it releases the queue whatever the command answered.
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  const bool debug = (HwqReadMacRegister(Handle, kDebugRegister) & 1) != 0;
  uint16_t fw_major = 0, fw_minor = 0, api_major = 0, api_minor = 0;
  if (dumra_aq_get_firmware_version(hw, &fw_major, &fw_minor, nullptr, &api_major, &api_minor,
                                    nullptr) != 0) {
    // A failed command leaves an empty string for the caller to print. When the queue cannot be
    // acquired, Text is not written at all.
    Text[0] = '\0';
    HwqDebugPrint(0x200, "Failed to fetch firmware version\n");
    status = HWQ_AQ_COMMAND_FAILED;
  } else {
    // The longest text, with four numbers of five digits and DBG, is 34 characters, well inside
    // the 64 bytes. Without the debug bit it ends in a space.
    std::snprintf(Text, kFirmwareTextBytes, "FW:%d.%d API:%d.%d %s", fw_major, fw_minor,
                  api_major, api_minor, debug ? "DBG" : "");
  }
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

// The return value tells only whether the question could be answered. The firmware's state is in
// Status: 0 when the admin queue has been started and is running, otherwise 1.
HWQ_STATUS _HwqDumraGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Status == nullptr) return HWQ_INVALID_PARAMETER;
  *Status = context->AqStartedOnce && context->AqRunning ? 0 : 1;
  return HWQ_SUCCESS;
}

// Size is read as the room in Buffer and is not updated here, so it does not tell the caller how
// long the string is.
HWQ_STATUS _HwqDumraReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Buffer,
                                         uint32_t* Size) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  if (dumra_read_pba_string(hw, reinterpret_cast<uint8_t*>(Buffer), *Size) != 0) {
    HwqDebugPrint(HWQ_DUMRA_TRACE_EEPROM, "ERROR: Failed to read Part Number string.\n");
    return HWQ_EEPROM_READ_FAILED;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraWriteNvmConfig(HWQ_ADAPTER_HANDLE Handle, void* Data, uint16_t Length,
                                   uint16_t Count) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  // A failed command only changes the status; the release below must still run.
  if (dumra_aq_write_nvm_config(hw, 0, Data, Length, Count, nullptr) != 0)
    status = HWQ_AQ_COMMAND_FAILED;
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

HWQ_STATUS _HwqDumraReadNvmConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Data,
                                  uint16_t Length, uint16_t* Count) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = _HwqDumraAcquireToolsAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  // The second argument is 1 when FieldId is 0 and 0 for a named field, so a zero id selects a
  // different form of the read.
  if (dumra_aq_read_nvm_config(hw, FieldId == 0 ? 1 : 0, Data, Length, FieldId, Count,
                               nullptr) != 0)
    status = HWQ_AQ_COMMAND_FAILED;
  (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

// No tools queue is acquired here, unlike in the NVM configuration calls. Every failure of the
// shared code becomes HWQ_CONFIGURATION_FAILED, so its own code is lost.
HWQ_STATUS _HwqDumraAddUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Kind,
                                 uint8_t* Index) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return dumra_aq_add_udp_tunnel(hw, Port, Kind, Index, nullptr) == 0 ? HWQ_SUCCESS
                                                                       : HWQ_CONFIGURATION_FAILED;
}

// The tunnel is named by its index, not by its UDP port, so a caller has to keep the index that
// goes with the tunnel it added.
HWQ_STATUS _HwqDumraDelUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint8_t Index) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return dumra_aq_del_udp_tunnel(hw, Index, nullptr) == 0 ? HWQ_SUCCESS
                                                          : HWQ_CONFIGURATION_FAILED;
}

}  // extern "C"
