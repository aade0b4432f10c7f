// The memory-protection module's records: boards (or processors), memory modules with their SPD
// images, the protection modes and the sizes, kept inside the engine state.
#pragma once
#include <windows.h>

inline constexpr int kMemoryBoards = 33;  // board numbers 0-32
inline constexpr int kMaxBoardNumber = 32;
inline constexpr int kMaxDimms = 256;
inline constexpr int kSpdBytes = 256;

// Mode flags, one byte per mode in this order.
enum MemoryModeSlot {
  kModeAdvancedEcc,
  kModeOnlineSpare,
  kModeOnlineSpareRank,
  kModeOnlineSpareChannel,
  kModeIntersocket,
  kModeIntrasocket,
  kModeRaid,
  kModeLockstep,
  kModeSlots
};

struct MemoryModeFlags {
  BYTE valid;
  BYTE mode[kModeSlots];
};

struct MemoryBoardRecord {
  BYTE board;
  DWORD status;
  BYTE hasMemory;
  BYTE removable;
  DWORD fault;
  DWORD redundancyGroup;
  DWORD redundancyState;
  DWORD totalSize, resilientSize, osSize;
  DWORD moduleCount;
};

struct DimmRecord {
  BYTE module;
  BYTE board;
  WORD handle;
  WORD dataWidth;
  DWORD size;  // MB
  BYTE formFactor;
  BYTE deviceSet;
  BYTE memoryType;
  BYTE rank;
  WORD speed;
  BYTE present;
  DWORD statusA, statusB, statusC;
  BYTE statusD, statusE, statusF;
  BYTE spdValid;
  BYTE spd[kSpdBytes];
  DWORD condition;  // 0 absent, 1 good, 2 degraded, 9 failed, 12 needs attention
};

struct MemoryModuleState {
  BYTE spdComplete;
  BYTE initialised;
  BYTE channelMode;
  BYTE zkhicru[8];
  BYTE featureAnnounced;
  MemoryModeFlags supported, configured, setup;
  DWORD subsystemStatus;
  DWORD currentMode;
  DWORD totalSize, resilientSize, osSize;
  WORD speed;
  BYTE degraded;
  BYTE eventSeen;
  DWORD moduleCount;
  DWORD firstBoard, lastBoard;
  DWORD boardCount;
  DWORD largestModuleCount;
  BYTE processorBoards;
  BYTE moduleOnBoard0, moduleOnOtherBoard;
  MemoryBoardRecord boards[kMemoryBoards];
  DimmRecord dimms[kMaxDimms];
};

// The memory status block (8 bytes of the engine state, the legacy answer 1711).
namespace memstatus {
inline constexpr int kAvailable = 0, kEventCount = 1, kFlags = 5, kSpdComplete = 6,
                     kInitialised = 7;
inline constexpr BYTE kFlagPresent = 0x01, kFlagProcessors = 0x02;
}  // namespace memstatus

#pragma pack(push, 1)
// A memory event as ReportMemoryEvent reads it.
struct MemoryEventRecord {
  BYTE unused0[2];
  DWORD logRecord;
  BYTE unused6;
  BYTE state;  // the alert's severity; 6: the condition is over
  WORD eventClass;
  WORD code;
  BYTE unused12[16];
  BYTE data[41];  // d0, d1, ...
};
#pragma pack(pop)
static_assert(sizeof(MemoryEventRecord) == 69);
