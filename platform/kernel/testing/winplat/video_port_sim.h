// What the tests and the machine ask of the video port driver beyond a miniport's calls: to play
// an older port driver (which refuses the full 144-byte initialisation data), and the state of
// an adapter it runs. Drivers never include this header.
#pragma once
#include <cstdint>
#include <vector>

#include "video.h"

namespace winkernel {

void SetOlderVideoPort(bool older);

// What each adapter start of this process's kernel gave: HwFindAdapter's code and Again, and
// whether HwInitialize then accepted the adapter (the last start last); `clear` forgets them.
struct VideoDiscovery {
  ULONG number = 0;
  VP_STATUS find = 0;
  bool again = false;
  bool initialized = false;
};
std::vector<VideoDiscovery> VideoDiscoveries(bool clear = false);

struct VideoAdapterInfo {
  PVOID hw_extension = nullptr;
  bool found = false, initialized = false, interrupt_connected = false;
  ULONG interrupts_taken = 0;
  ULONG init_data_size = 0;
  VIDEO_PORT_CONFIG_INFO config{};
};
// The adapter \Device\Video<number>; false when there is none.
bool VideoAdapterState(ULONG number, VideoAdapterInfo* info);

// The children the adapter's last enumeration found (the adapter itself first, as index 0), and
// how many enumerations ran (the start's and each VideoPortEnumerateChildren).
struct VideoChildInfo {
  ULONG index = 0;
  VIDEO_CHILD_TYPE type = Other;
  ULONG uid = 0;
  std::vector<uint8_t> descriptor;
};
std::vector<VideoChildInfo> VideoChildren(ULONG number);
// Mappings of the adapter that VideoPortMapMemory handed out and VideoPortUnmapMemory has not
// released yet.
long VideoCallerMappings(ULONG number);
ULONG VideoChildEnumerations(ULONG number);

// A power request for the adapter (DISPLAY_ADAPTER_HW_ID) or one of its children, as the port
// sends it: the miniport's HwGetPowerState, then HwSetPowerState. Answers the miniport's code.
VP_STATUS SetVideoPower(ULONG number, ULONG hw_id, VIDEO_POWER_STATE state);

// The port's own bug check (0xEA, a thread stuck in the display driver): each registered
// callback of that code fills its data for the dump; then every adapter returns to text mode
// (its miniport's HwResetHw, or INT 10h mode 3 where that answers FALSE).
struct VideoBugcheckData {
  ULONG adapter = 0;
  std::vector<uint8_t> bytes;
};
std::vector<VideoBugcheckData> RaiseVideoBugcheck(ULONG code);

// A port access of a virtual DOS machine on the adapter's screen: ports the miniport made directly
// accessible reach the machine's ports, others its emulator access routine (refused without one).
VP_STATUS VdmPortAccess(ULONG number, ULONG port, ULONG size, bool write, ULONG* value);

// Whether the machine has an AGP bridge whose services the port offers (off by default).
void SetVideoAgp(bool available);
// Common buffers and AGP reservations an adapter holds.
size_t VideoCommonBuffers(ULONG number);

}  // namespace winkernel
