// Mode records for the chip layer's tests: a mode on the first CRTC's analog output, and the
// standard monitor timings of 640 x 480 and 1024 x 768 at 60 Hz.
#pragma once
#include "video_private_hal.h"

namespace crtctest {

inline VIDEO_PRIV_MODE_RECORD Mode(uint32_t width, uint32_t height, uint32_t depth) {
  VIDEO_PRIV_MODE_RECORD m{};
  m.Width = m.DesktopWidth = width;
  m.Height = m.DesktopHeight = height;
  m.Depth = depth;
  m.Variant = 1;
  m.ModeFlags = 0x1200000;
  return m;
}

// The size's standard 60 Hz timing: totals 800 x 525 at 640 x 480, 1344 x 806 at 1024 x 768.
inline VIDEO_PRIV_MODE_RECORD Standard60(uint32_t width, uint32_t height, uint32_t depth) {
  VIDEO_PRIV_MODE_RECORD m = Mode(width, height, depth);
  m.Refresh = 60;
  if (width == 1024) {
    m.PixelClock = 65000;
    m.HFrontPorch = 24, m.HSyncWidth = 136, m.HBackPorch = 160;
    m.VFrontPorch = 3, m.VSyncWidth = 6, m.VBackPorch = 29;
  } else {
    m.PixelClock = 25175;
    m.HFrontPorch = 16, m.HSyncWidth = 96, m.HBackPorch = 48;
    m.VFrontPorch = 10, m.VSyncWidth = 2, m.VBackPorch = 33;
  }
  return m;
}

}  // namespace crtctest
