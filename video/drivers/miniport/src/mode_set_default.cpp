// The adapter's own display control outside a mode request: the 640 x 480 mode at 8 bits per
// pixel a started adapter shows, and the blanking before a reset.
#include "crtc.h"
#include "miniport.h"

ULONG ProgramDefaultMode(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  VIDEO_PRIV_MODE_RECORD mode;
  DefaultModeRecord(&mode);
  return ChipSetMode(extension->Hal, &mode);
}

void BlankDisplay(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  ChipScreenOff(extension->Hal, nullptr);
}
