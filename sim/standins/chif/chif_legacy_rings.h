// The channel driver's legacy interface, its controller side: channels opened through the control
// device, each with a send ring and a receive ring of buffers in memory the caller shares, a
// receive event "Global\ZpkCiReceive<n>", and one server thread that takes requests from every
// channel's send ring and posts the controller's replies into its receive ring. Kept apart from
// the driver's own file, which sees only kernel headers.
#pragma once
#include <cstdint>

#include "chif_channel.h"

namespace chifstandin {

// Channels that may be open at once; channel k is reached through device "ZpkCiCh<k>".
inline constexpr unsigned kLegacyChannels = 8;

// Opens a channel for the caller's open block (inputs read, outputs written) and answers the
// block's result: 0, or a channel status (12 every channel in use, 3 no memory, 39 bad counts or
// sizes, 31 the caller does not share the driver's memory, or what a test forces). `owner` is the
// control device's file that asked; `slot` receives the channel's number.
uint32_t LegacyOpen(chif::LegacyOpenBlock* block, bool caller_shares_memory, const void* owner, unsigned* slot);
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
