// Private requests of the video input: capture started and stopped through the field routine's
// registration on interrupt source 5, and the capture value word.
#include "interrupts.h"
#include "private_requests.h"

namespace {

#define V310_CAPTURE_SOURCE_MASK 0x10000u  // source 5, the video input's fields
#define V310_CAPTURE_START 1u
#define V310_CAPTURE_STOP 2u

// The field routine at interrupt time: keeps the field's status and counts it.
void CaptureField(ULONG status, ULONG, PVOID context, PVOID) {
  V310_CAPTURE& capture = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(context)->Runtime.Capture;
  capture.StatusWord = status;
  ++capture.Fields;
}

BOOLEAN ClearStatusWord(PVOID context) {
  static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(context)->Runtime.Capture.StatusWord = 0;
  return TRUE;
}

VP_STATUS SetVideoCapture(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const VIDEO_PRIV_INTERRUPT_REGISTRATION registration = {V310_CAPTURE_SOURCE_MASK, CaptureField, e,
                                                          nullptr};
  switch (CallIn32(c, 0)) {
    case V310_CAPTURE_START:
      if (InterruptSourceService(e, V310_SOURCE_REGISTER, &registration) != 0)
        return ERROR_INVALID_PARAMETER;
      if (InterruptSourceService(e, V310_SOURCE_ENABLE, &registration) != 0) {
        // A routine that cannot run is not left registered.
        InterruptSourceService(e, V310_SOURCE_UNREGISTER, &registration);
        return ERROR_INVALID_PARAMETER;
      }
      VideoPortSynchronizeExecution(e, VpMediumPriority, ClearStatusWord, e);
      e->Runtime.Capture.Running = TRUE;
      return NO_ERROR;
    case V310_CAPTURE_STOP:
      if (InterruptSourceService(e, V310_SOURCE_DISABLE, &registration) != 0 ||
          InterruptSourceService(e, V310_SOURCE_UNREGISTER, &registration) != 0)
        return ERROR_INVALID_PARAMETER;
      e->Runtime.Capture.Running = FALSE;
      return NO_ERROR;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

VP_STATUS SetCaptureValue(V310_PRIVATE_CALL* c) {
  c->Target->Runtime.Capture.ValueWord = CallIn32(c, 0);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kCapturePrivateRows[] = {
    {IOCTL_VIDEO_PRIV_SET_VIDEO_CAPTURE, 4, kAtLeast, 0, kAtLeast, SetVideoCapture},
    {IOCTL_VIDEO_PRIV_SET_CAPTURE_VALUE, 4, kAtLeast, 0, kAtLeast, SetCaptureValue},
};
const ULONG kCapturePrivateRowCount = sizeof kCapturePrivateRows / sizeof kCapturePrivateRows[0];
