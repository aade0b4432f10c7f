// The machine's video drivers as its description installs them, and the desktop its kernel host
// draws at the machine's start:
//   [video]
//   service  = vidtest          the miniport's kernel service (the chip's [pnp] section names it)
//   miniport = vidtest.sys      the miniport's image, a driver module of the build
//   display  = disptest.sys     the display driver's image, a driver module of the build
//   mode     = 640x480x32 60    the desktop's mode (width x height x bits, refresh; refresh 0 or
//                               left out: the first the driver offers of that size)
// The images are copied from the build folder (drivers/, then test-programs/) to
// C:\Windows\System32\drivers\<miniport> and C:\Windows\System32\<display>, and the service is
// created for the miniport (system start). The machine host starts the service once its kernel
// is up; the graphics engine in the kernel host then loads the display driver, sets the mode and
// draws the scripted scene on the desktop, which stays until the machine ends. An image the build
// lacks is left out and the host's log says so.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sim/machine/machine.h"

namespace sim {

struct VideoDesktop {
  std::string service;
  std::string miniport;
  std::string display;
  uint32_t width = 640, height = 480, bits = 32, frequency = 0;
};

// The machine's [video] section; nullopt when it has none. Throws std::runtime_error with the
// key and what is wrong when a value is malformed.
std::optional<VideoDesktop> ReadVideoDesktop(Machine& machine);
// Host path of the display driver's image in the machine's file system.
std::string VideoDisplayImagePath(Machine& machine, const VideoDesktop& desktop);
// Whether the miniport's service runs (the machine host starts it).
bool VideoMiniportRunning(Machine& machine, const VideoDesktop& desktop);

}  // namespace sim
