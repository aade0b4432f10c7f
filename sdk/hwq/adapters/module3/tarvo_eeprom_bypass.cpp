// The bypass adapters (devices 0x155C and 0x155D): the controller's pin wiring, its event actions
// and watchdog, and the clearing of its event log, all through the shared code's bypass
// operations.
#include "tarvo_module.h"

namespace {

constexpr uint16_t kEepromBypassDevices[] = {0x155C, 0x155D};
constexpr uint32_t kEvents = 6;
// Mask and shift belong together by index, two bits per event: event 0 has bits 0 and 1, bits 2
// and 3 are skipped, and events 1 to 5 fill bits 4 to 13. The watchdog fields lie above them in
// the same word.
constexpr uint32_t kEventMasks[kEvents] = {0x0003, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x3000};
constexpr uint32_t kEventShifts[kEvents] = {0, 4, 6, 8, 10, 12};
constexpr uint32_t kWatchdogEnable = 0x4000;
constexpr uint32_t kWatchdogTimeoutMask = 0x70000, kWatchdogTimeoutShift = 16;
constexpr uint32_t kReadStatus = 0;
constexpr uint32_t kLogReadFirst = 0xA0000100, kLogReadSecond = 0x80000100;
constexpr uint32_t kLogWrite = 0xA0010000;
// One entry fewer is collected than there are positions, so the backward walk ends before it
// returns to its start.
constexpr uint32_t kLogEntryBytes = 5, kLogPositions = 44, kLogMaximumEntries = 43;
constexpr uint32_t kLogEnd = 1u << 27, kLogPresent = 1u << 26;

bool IsBypassDevice(uint16_t id) {
  for (uint16_t bypass : kEepromBypassDevices)
    if (bypass == id) return true;
  return false;
}

HWQ_STATUS Set(HWQ_ADAPTER_HANDLE handle, uint32_t mask, uint32_t value) {
  return tarvo_bypass_set(TarvoHw(handle), 0, mask, value) == TARVO_SUCCESS ? HWQ_SUCCESS
                                                                            : HWQ_INVALID_PARAMETER;
}

HWQ_STATUS Status(HWQ_ADAPTER_HANDLE handle, uint32_t* status) {
  return tarvo_bypass_rw(TarvoHw(handle), kReadStatus, status) == TARVO_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_CONFIGURATION_FAILED;
}

HWQ_STATUS RwFailed() {
  HwqDebugPrint(0x40, "Error in _HwqTarvoClearBypassLog: tarvo_bypass_rw() failed ");
  return HWQ_CONFIGURATION_FAILED;
}

}  // namespace

extern "C" {

void _HwqTarvoInitializeBypassPins(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // Handle is read only after the context test. Only PCI function 1 of a listed device gets the
  // pin wiring.
  if (context == nullptr || !IsBypassDevice(Handle->DeviceId) ||
      HwqLocationFunction(Handle->Location.PciAddress) != 1)
    return;
  context->BypassPresent = 1;
  // In each row the third value is the second shifted left by 8, for example 0x80 and 0x8000.
  // Other MAC types are still marked as present but get no pins here.
  if (Handle->MacType == HWQ_TARVO_T102) {
    context->BypassPins[0] = {0x20, 0x01, 0x0100};
    context->BypassPins[1] = {0x20, 0x80, 0x8000};
    context->BypassPins[2] = {0x20, 0x40, 0x4000};
  } else if (Handle->MacType == HWQ_TARVO_T104) {
    context->BypassPins[0] = {0x20, 0x08, 0x0800};
    context->BypassPins[1] = {0x20, 0x02, 0x0200};
    context->BypassPins[2] = {0x20, 0x01, 0x0100};
  }
}

HWQ_STATUS _HwqTarvoSetBypassEventMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t Action) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t value = 0;
  // Actions 0 and 4 share the encoding 0, and 1 to 3 are stored as they are. Event 3 with action 2
  // becomes 0x200 under mask 0x300.
  if (Action == 0 || Action == 4)
    value = 0;
  else if (Action <= 3)
    value = Action;
  else
    return HWQ_INVALID_PARAMETER;
  // Must stay ahead of the table lookups, which Event indexes.
  if (Event >= kEvents) return HWQ_INVALID_PARAMETER;
  return Set(Handle, kEventMasks[Event], value << kEventShifts[Event]);
}

HWQ_STATUS _HwqTarvoSetBypassWatchdogTimeout(HWQ_ADAPTER_HANDLE Handle, uint32_t Code) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The field has three bits, so 7 is the largest code; code 5 is sent as 0x50000.
  if (Code > 7) return HWQ_INVALID_PARAMETER;
  return Set(Handle, kWatchdogTimeoutMask, Code << kWatchdogTimeoutShift);
}

HWQ_STATUS _HwqTarvoSetBypassWatchdog(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // Only the value 1 enables the watchdog; any other value, nonzero ones included, turns it off.
  return Set(Handle, kWatchdogEnable, Enable == 1 ? kWatchdogEnable : 0);
}

HWQ_STATUS _HwqTarvoGetBypassEventMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Event,
                                       uint32_t* Action) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t status = 0;
  const HWQ_STATUS read = Status(Handle, &status);
  if (read != HWQ_SUCCESS) return read;
  if (Event >= kEvents || Action == nullptr) return HWQ_INVALID_PARAMETER;
  // Reverses the encoding of _HwqTarvoSetBypassEventMode. A field of 0 is ambiguous there, so it
  // is reported as 0 for event 0 and as 4 for the others; the setter accepts both.
  const uint32_t field = (status & kEventMasks[Event]) >> kEventShifts[Event];
  *Action = field != 0 ? field : (Event == 0 ? 0 : 4);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetBypassWatchdogTimeout(HWQ_ADAPTER_HANDLE Handle, uint8_t* Enabled,
                                             uint32_t* Code) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Enabled == nullptr || Code == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t status = 0;
  const HWQ_STATUS read = Status(Handle, &status);
  if (read != HWQ_SUCCESS) return read;
  *Enabled = (status & kWatchdogEnable) != 0 ? 1 : 0;
  *Code = (status & kWatchdogTimeoutMask) >> kWatchdogTimeoutShift;
  return HWQ_SUCCESS;
}

// Works in two passes, first collecting entries and then writing. A failed read therefore returns
// before anything has been written.
HWQ_STATUS _HwqTarvoClearBypassLog(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  uint32_t first = 0, second = 0;
  // Both commands are issued in this order, but only the second answer is used: its low byte is
  // the log's base address and bits 20 to 27 are the starting index.
  if (tarvo_bypass_rw(hw, kLogReadFirst, &first) != TARVO_SUCCESS ||
      tarvo_bypass_rw(hw, kLogReadSecond, &second) != TARVO_SUCCESS)
    return RwFailed();
  const uint32_t base = second & 0xFF;
  uint32_t index = (second >> 20) & 0xFF;
  uint32_t addresses[kLogMaximumEntries];
  uint32_t entries[kLogMaximumEntries];
  uint32_t collected = 0;
  while (collected < kLogMaximumEntries) {
    // Entries are five bytes apart: base 0x10 and index 3 give address 0x1F.
    const uint32_t address = base + kLogEntryBytes * index;
    uint32_t word = 0;
    uint8_t byte = 0;
    for (uint32_t i = 0; i <= 4; ++i) {
      if (tarvo_bypass_rd_eep(hw, address + i, &byte) != TARVO_SUCCESS) {
        HwqDebugPrint(0x40, "Error in _HwqTarvoClearBypassLog: tarvo_bypass_rd_eep() failed ");
        return HWQ_EEPROM_READ_FAILED;
      }
      // The first four bytes form the word, lowest byte first, so the flags in bits 26 and 27 come
      // from the byte at offset 3. The fifth is read but not kept.
      if (i < 4) word |= uint32_t{byte} << (8 * i);
    }
    if ((word & kLogEnd) != 0 || (word & kLogPresent) == 0) break;
    addresses[collected] = address;
    entries[collected] = word;
    ++collected;
    // Steps backwards through a ring, from position 0 to 43.
    index = index == 0 ? kLogPositions - 1 : index - 1;
  }
  // Goes from the entry collected last to the first. Testing n before decrementing it lets the
  // unsigned counter stop at 0 and skips the loop when nothing was collected.
  for (uint32_t n = collected; n-- > 0;) {
    // Offset 3 selects the entry's flag byte, and its address goes into bits 8 to 15: an entry at
    // 0x1F gives 0x2200.
    const uint32_t command = kLogWrite | (((addresses[n] + 3) << 8) & 0xFF00) |
                             ((entries[n] >> 24) & ~(kLogEnd >> 24) & 0xFF);
    uint32_t status = 0;
    if (tarvo_bypass_rw(hw, command, &status) != TARVO_SUCCESS) return RwFailed();
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
