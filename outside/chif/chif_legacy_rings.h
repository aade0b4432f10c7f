// The channel driver's legacy interface, its controller side: channels opened through the control
// device, each with a send ring and a receive ring of buffers in memory shared with the caller, a
// receive event "Global\ZpkCiReceive<n>", and one server thread that takes requests from every
// channel's send ring and posts the controller's replies into its receive ring. Kept apart from
// the driver's own file, which sees only kernel headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "chif_channel.h"

namespace chifstandin {

// Channels that may be open at once; channel k is reached through device "ZpkCiCh<k>".
inline constexpr unsigned kLegacyChannels = 8;

// Memory a channel shares with its caller: the driver sees it at `kernel`, the caller's process
// at `user`; `pages` is the driver's own record of it.
struct LegacySharedRegion {
  uint8_t* kernel = nullptr;
  uint64_t user = 0;
  void* pages = nullptr;
};

// How the driver gets such memory: `allocate` maps `bytes` of zeroed pages for the kernel and
// into the process of the request being served (false when it cannot); `release` unmaps and
// frees them, in the caller's process when its request is the one being served.
struct LegacySharedMemoryOps {
  bool (*allocate)(size_t bytes, LegacySharedRegion* region);
  void (*release)(LegacySharedRegion* region);
};

// Opens a channel for the caller's open block (inputs read, outputs written) and answers the
// block's result: 0, or a channel status (12 every channel in use, 3 no memory, 39 bad counts or
// sizes, or what a test forces). The rings and the send-posted word lie in one region from
// `memory`; the block's addresses are the caller's. `owner` is the control device's file that
// asked; `slot` receives the channel's number.
uint32_t LegacyOpen(chif::LegacyOpenBlock* block, const LegacySharedMemoryOps* memory,
                    const void* owner, unsigned* slot);
// A file opened channel device `slot`: true when that channel was waiting for its one opener.
bool LegacyBind(unsigned slot, const void* file);
// A file closed: the channel it holds ends, and so does a channel that the closing control-device
// file opened and nobody took.
void LegacyRelease(const void* file);
// The caller found nothing to take: the server looks at the rings now.
void LegacyDoorbell();
// Unload: every channel ends (down flags set first) and the server thread stops.
void LegacyShutdown();

}  // namespace chifstandin
