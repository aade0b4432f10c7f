// The outputs around a mode: the fixed output size of scaled heads, the TV encoder's settings and
// the return to text.
#pragma once
#include "miniport.h"

// The fixed output size from the second head's monitor (a panel, a TV or a second analog output).
void DefaultOutputSize(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The encoder's standard and cable type from the adapter, then its picture settings (rows 64-70).
ULONG ApplyTvSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The VGA text screen back: the text entry set again where the VGA adapter shows one, else the
// video BIOS's text mode 3.
ULONG ReturnToTextMode(PVIDEO_PRIV_DEVICE_EXTENSION extension);
