// The tests' hold on the modes stand-in (modes_double.cpp): a control block that a test hands it
// by address with a request only the stand-in knows. It changes the modes the stand-in lists
// (visible size, row width, driver-specific attribute flags), gives the resolution pairs of the
// mode-list request, and answers and records the display-start and mode-selector requests and the
// mode queries, which the miniport does not serve yet.
#pragma once
#include <cstdint>

inline constexpr uint32_t kModesDoubleControlCode = 0x232FFCu;  // input: the block's address
inline constexpr uint32_t kModesDoubleModeSlots = 16;

struct ModesDoubleControl {
  uint32_t attributes[kModesDoubleModeSlots];  // the mode's DriverSpecificAttributeFlags
  uint32_t width[kModesDoubleModeSlots];       // 0: the mode's own visible size
  uint32_t height[kModesDoubleModeSlots];
  uint32_t bitmap_width[kModesDoubleModeSlots];  // pixels a row; 0: the visible width
  uint32_t pairs_valid;    // answer IOCTL_VIDEO_PRIV_GET_MODE_LISTS with `pairs`
  uint32_t pairs[256];     // width, height, width, height ...
  uint32_t serve_display;  // answer SET_DISPLAY_START and SET_MODE_SELECTOR (recorded)
  uint32_t fail_selector;  // ... the mode selector failing
  uint32_t starts[64][2];  // the display starts asked for, in order
  uint32_t start_count;
  uint32_t selectors[64];  // the mode selectors asked for
  uint32_t selector_count;
  uint32_t serve_mode_queries;  // QUERY_MODE_COUNT and QUERY_MODES: every record valid
  uint32_t mode_queries;        // how many of them came
};
