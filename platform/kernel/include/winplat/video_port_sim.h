// What the tests and the machine ask of the video port driver beyond a miniport's calls: to play
// an older port driver (which refuses the full 144-byte initialisation data), and the state of
// an adapter it runs. Drivers never include this header.
#pragma once
#include "video.h"

namespace winkernel {

void SetOlderVideoPort(bool older);

struct VideoAdapterInfo {
  PVOID hw_extension = nullptr;
  bool found = false, initialized = false, interrupt_connected = false;
  ULONG interrupts_taken = 0;
  ULONG init_data_size = 0;
  VIDEO_PORT_CONFIG_INFO config{};
};
// The adapter \Device\Video<number>; false when there is none.
bool VideoAdapterState(ULONG number, VideoAdapterInfo* info);

}  // namespace winkernel
