// Where the saved hardware state keeps each part, from the start of its header.
#pragma once
#include "miniport_os.h"

namespace vgastate {
constexpr ULONG kHeader = 168;
constexpr ULONG kSequencer = 168, kSequencerCount = 5;
constexpr ULONG kCrtc = 173, kCrtcCount = 25;
constexpr ULONG kGraphics = 198, kGraphicsCount = 9;
constexpr ULONG kAttribute = 207, kAttributeCount = 21;
constexpr ULONG kDac = 228, kDacBytes = 768;
constexpr ULONG kLatches = 996, kLatchBytes = 4;
constexpr ULONG kExtended = 1000, kValidatorBytes = 560;
constexpr ULONG kPlaneLength = 0x10000;
constexpr ULONG kPlanes[4] = {1560, 67096, 132632, 198168};
// Where the header keeps a port's value: ports 0x3B0-0x3DF.
constexpr ULONG Port(ULONG port) {
  return port - 0x3B0;
}
// VGAStateFlags: the DAC was left in its read or its write phase; writes were queued.
constexpr ULONG kDacReadPhase = 0x10, kDacWritePhase = 0x20;
constexpr ULONG kQueuedWrites = 2;
}  // namespace vgastate
