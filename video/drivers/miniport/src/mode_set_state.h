// What the mode setting keeps per adapter: the colour count of the depth set, the surface start
// of the head and whether a mode is on the screen.
#pragma once
#include "miniport_os.h"

typedef struct _V310_MODE_STATE {
  ULONG ColorCount;
  ULONG SurfaceStart;  // in pixels
  BOOLEAN HasMode;
} V310_MODE_STATE;
