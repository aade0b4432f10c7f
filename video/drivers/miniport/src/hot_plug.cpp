// The display driver's monitor-change event: armed on the chip's hot-plug source while a client
// holds it, signalled when a child enumeration ends, disarmed across power-downs.
#include <cstring>

#include "event_objects.h"
#include "hot_plug.h"
#include "interrupts.h"

namespace chip = video_private::chip;

namespace {

#define V310_STATE_HOT_PLUG 0x4000000u

// Guards both arming and disarming: without a hardware layer or the state bit, neither touches the
// interrupt registers.
BOOLEAN HotPlugAvailable(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return extension->Hal != nullptr && (extension->Hal->StateBits & V310_STATE_HOT_PLUG) != 0;
}

// HotPlugArmed makes a second call harmless. The enable register is read and written back so that
// the other interrupt sources keep their setting.
void ArmHotPlug(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (!HotPlugAvailable(extension) || extension->Runtime.HotPlugArmed) return;
  extension->Runtime.HotPlugArmed = TRUE;
  WriteRegister32(extension, chip::kInterruptEnable,
                  ReadRegister32(extension, chip::kInterruptEnable) | chip::kStatusHotPlug);
}

void DisarmHotPlug(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (!HotPlugAvailable(extension) || !extension->Runtime.HotPlugArmed) return;
  WriteRegister32(extension, chip::kInterruptEnable,
                  ReadRegister32(extension, chip::kInterruptEnable) & ~chip::kStatusHotPlug);
  // Cleared only after the source is disabled, so that a new change cannot leave the status
  // pending again.
  WriteRegister32(extension, chip::kInterruptClear,
                  ReadRegister32(extension, chip::kInterruptClear) | chip::kStatusHotPlug);
  extension->Runtime.HotPlugArmed = FALSE;
}

// Replaces an event already held, dropping its reference first. The source is armed only on the
// first registration and only while powered; otherwise the registration is just recorded, and
// NotifyPowerHook arms it at power-up.
ULONG SetNotifyEvent(PVIDEO_PRIV_DEVICE_EXTENSION extension, HANDLE handle) {
  V310_RUNTIME& r = extension->Runtime;
  ReleaseEvent(r.NotifyEvent);
  r.NotifyEvent = ReferenceUserEvent(handle);
  if (!r.NotifyRegistered && r.NotifyEnabled) ArmHotPlug(extension);
  r.NotifyRegistered = TRUE;
  return 0;
}

ULONG ClearNotifyEvent(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_RUNTIME& r = extension->Runtime;
  // While powered down the source is already disarmed, so only the registration is dropped.
  if (r.NotifyRegistered && r.NotifyEnabled) DisarmHotPlug(extension);
  ReleaseEvent(r.NotifyEvent);
  r.NotifyEvent = nullptr;
  r.NotifyRegistered = FALSE;
  return 0;
}

}  // namespace

// Overwrites the event pointer without releasing it, so it must run before a client registers.
// NotifyEnabled starts TRUE, so the first registration arms at once.
void PrepareHotPlugRecords(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  RecordEvent(extension, 6);
  V310_RUNTIME& r = extension->Runtime;
  r.HotPlugArmed = FALSE;
  r.NotifyEvent = nullptr;
  r.NotifyRegistered = FALSE;
  r.NotifyEnabled = TRUE;
}

void SignalNotifyTarget(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  SignalEvent(extension->Runtime.NotifyEvent);
}

// Acts on a change of power only, and only for a registered client. NotifyEnabled is updated last
// because both tests compare against the previous state.
void NotifyPowerHook(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN powered) {
  V310_RUNTIME& r = extension->Runtime;
  if (powered && !r.NotifyEnabled && r.NotifyRegistered) ArmHotPlug(extension);
  if (!powered && r.NotifyEnabled && r.NotifyRegistered) DisarmHotPlug(extension);
  r.NotifyEnabled = powered;
}

void HotPlugDpc(PVOID hw_extension, PVOID) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  RecordEvent(extension, 7);
  ++extension->Runtime.Dpcs;
  // The client's event is not signalled here; that is left to SignalNotifyTarget once the
  // enumeration asked for here has run.
  VideoPortEnumerateChildren(extension, nullptr);
}

VP_STATUS HotPlugRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  UCHAR* out = static_cast<UCHAR*>(packet->OutputBuffer);
  if (packet->IoControlCode == IOCTL_VIDEO_PRIV_GET_NOTIFY_STATUS) {
    // A refused request returns with Information still 0, so no output is reported.
    if (out == nullptr || packet->OutputBufferLength < 8) return 1;
    ULONG sense = 0;
    ChipRawReadConfig32(extension->Hal, 0x84, &sense);
    std::memset(out, 0, 8);
    // Byte 4 is bit 1 of the first monitor's flags. Byte 5 is 1 when bit 16 or 17 of configuration
    // dword 0x84 is set, so 0x20000 gives 1. The other six bytes stay 0.
    out[4] = (extension->Hal->Monitor[0].Flags >> 1) & 1;
    out[5] = (sense & 0x30000) != 0;
    packet->StatusBlock->Information = 8;
    return NO_ERROR;
  }
  // Clearing needs the 8 input bytes too, although it ignores the handle.
  if (packet->InputBuffer == nullptr || packet->InputBufferLength < 8 || out == nullptr ||
      packet->OutputBufferLength < 4)
    return 1;
  ULONG_PTR handle;
  // Copied bytewise, so the buffer needs no particular alignment.
  std::memcpy(&handle, packet->InputBuffer, sizeof handle);
  // The handle is read before the shared buffer takes the answer.
  const ULONG result = packet->IoControlCode == IOCTL_VIDEO_PRIV_SET_NOTIFY_EVENT
                           ? SetNotifyEvent(extension, reinterpret_cast<HANDLE>(handle))
                           : ClearNotifyEvent(extension);
  std::memcpy(out, &result, 4);
  packet->StatusBlock->Information = 4;
  return NO_ERROR;
}
