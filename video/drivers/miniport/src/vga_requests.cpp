// The standard requests served by the VGA side: the text console's font, cursor and palette, the
// hardware state around full-screen text use, the ports of a full-screen application and the
// return to 80 x 25 text.
#include <cstring>

#include "miniport.h"
#include "vga.h"

namespace {

VP_STATUS VqEnableVdm(PV310_VGA_EXTENSION e) {
  if (!VgaPortsPresent(e)) return ERROR_INVALID_FUNCTION;
  std::memset(&e->Vga.Queue, 0, sizeof e->Vga.Queue);
  e->Vga.Queue.TrapRanges = kVgaOpenTrapSet;
  e->Vga.Queue.TrapRangeCount = 4;
  return VideoPortSetTrappedEmulatorPorts(e, 4, const_cast<PVIDEO_ACCESS_RANGE>(kVgaOpenTrapSet));
}

}  // namespace

BOOLEAN VgaStandardRequest(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet, VP_STATUS* status) {
  switch (packet->IoControlCode) {
    case IOCTL_VIDEO_ENABLE_VDM:
      *status = VqEnableVdm(e);
      return TRUE;
    case IOCTL_VIDEO_SAVE_HARDWARE_STATE:
      RecordEvent(e, 50);
      *status = VgaSaveHardwareState(e, packet);
      return TRUE;
    case IOCTL_VIDEO_RESTORE_HARDWARE_STATE:
      RecordEvent(e, 49);
      *status = VgaRestoreHardwareState(e, packet);
      return TRUE;
    case IOCTL_VIDEO_RESET_DEVICE:
      RecordEvent(e, 46);
      *status = VgaResetDevice(e);
      return TRUE;
    case IOCTL_VIDEO_LOAD_AND_SET_FONT:
      *status = VgaLoadFont(e, packet);
      return TRUE;
    case IOCTL_VIDEO_SET_PALETTE_REGISTERS:
      RecordEvent(e, 53);
      *status = VgaSetPaletteRegisters(e, packet);
      return TRUE;
    case IOCTL_VIDEO_SET_CURSOR_ATTR:
    case IOCTL_VIDEO_SET_CURSOR_POSITION:
      RecordEvent(e, packet->IoControlCode == IOCTL_VIDEO_SET_CURSOR_ATTR ? 51 : 52);
      *status = VgaCursorRequest(e, packet);
      return TRUE;
    case IOCTL_VIDEO_QUERY_CURSOR_ATTR:
    case IOCTL_VIDEO_QUERY_CURSOR_POSITION:
      *status = VgaCursorRequest(e, packet);
      return TRUE;
    default:
      return FALSE;
  }
}
