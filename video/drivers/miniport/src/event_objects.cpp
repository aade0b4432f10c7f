// Kernel event objects the display driver hands the miniport by user-mode handle: referenced,
// released and signalled for it, and the three requests that do so.
#include <cstring>

#include "interrupts.h"
#include "event_objects.h"

#define V310_EVENT_ALL_ACCESS 0x1F0003u

PVOID ReferenceUserEvent(HANDLE handle) {
  PVOID object = nullptr;
  if (handle == nullptr) return nullptr;
  if (!NT_SUCCESS(ObReferenceObjectByHandle(handle, V310_EVENT_ALL_ACCESS, *ExEventObjectType,
                                            UserMode, &object, nullptr)))
    return nullptr;
  return object;
}

void ReleaseEvent(PVOID object) {
  if (object != nullptr) ObDereferenceObject(object);
}

void SignalEvent(PVOID object) {
  if (object != nullptr) KeSetEvent(static_cast<PRKEVENT>(object), 0, FALSE);
}

// The registered table answers 1 for a missing buffer or short length; the detail goes into the
// output's status word.
VP_STATUS EventObjectRequest(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  const ULONG code = packet->IoControlCode;
  const ULONG out_needed = code == IOCTL_VIDEO_PRIV_REFERENCE_EVENT ? 16 : 4;
  if (packet->InputBuffer == nullptr || packet->InputBufferLength < 8 ||
      packet->OutputBuffer == nullptr || packet->OutputBufferLength < out_needed)
    return 1;
  ULONG_PTR value;
  std::memcpy(&value, packet->InputBuffer, sizeof value);
  UCHAR* out = static_cast<UCHAR*>(packet->OutputBuffer);
  if (code == IOCTL_VIDEO_PRIV_REFERENCE_EVENT) {
    const ULONG_PTR object =
        reinterpret_cast<ULONG_PTR>(ReferenceUserEvent(reinterpret_cast<HANDLE>(value)));
    std::memset(out, 0, 16);
    std::memcpy(out + 8, &object, sizeof object);
  } else {
    if (code == IOCTL_VIDEO_PRIV_DEREFERENCE_EVENT)
      ReleaseEvent(reinterpret_cast<PVOID>(value));
    else
      SignalEvent(reinterpret_cast<PVOID>(value));
    std::memset(out, 0, 4);
  }
  packet->StatusBlock->Information = out_needed;
  return NO_ERROR;
}
