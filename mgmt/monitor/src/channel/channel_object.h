// The channel object and what the library's parts share about it: the back-end mode, the channel
// statuses the back-ends report and their mapping to Win32 codes.
#pragma once
#include <windows.h>

#include "chif_channel.h"

inline constexpr DWORD kChannelMagic = 0x6E616843;  // "Chan"
inline constexpr DWORD kChannelFreedMagic = 0xDEADBEEF;

enum ChannelMode : DWORD {
  kChannelModeNone = 0,
  kChannelModeLegacy = 1,
  kChannelModeDriver = 2,
};

// Channel statuses the library itself produces (the others come from the legacy driver).
enum ChannelStatus : DWORD {
  kChanOk = 0,
  kChanNotFound = 1,
  kChanNoMemory = 3,
  kChanNoConnection = 4,
  kChanNoSendBuffer = 20,
  kChanNoData = 21,
  kChanPacketTooLong = 22,
  kChanNoReceiveEvent = 33,
  kChanTimeout = 34,
  kChanLegacyUnavailable = 35,
  kChanDown = 38,
  kChanNoDriverConnection = 39,
  kChanLast = 41,
};

// The legacy connection: the open block with the handles the monitor keeps in it.
using LegacyConnection = chif::LegacyOpenBlock;

struct ChannelObject {
  DWORD magic;
  DWORD kind;
  DWORD sendCount;
  DWORD sendBufferSize;
  DWORD receiveCount;
  DWORD receiveBufferSize;
  DWORD option;
  DWORD replyTimeoutMs;
  void* connection;  // DeviceRecord (driver mode) or LegacyConnection (legacy mode)
  HANDLE cancelEvent;
  CRITICAL_SECTION lock;
  volatile LONG broken;
  ChannelObject* next;
  ChannelObject* previous;
};

// Library state shared by its files.
extern volatile LONG g_ChannelMode;
extern volatile LONG g_LegacyAvailable;

// Maps a channel status to the caller's Win32 code, with its side effects on the channel.
DWORD ChannelResult(ChannelObject* channel, DWORD status);
// Maps a device-access Win32 error to a channel status (driver mode).
DWORD ChannelStatusFromWin32(DWORD error);

// One back-end: connect, disconnect, send, receive (bytes out) and reset; statuses.
struct ChannelBackend {
  DWORD (*connect)(ChannelObject* channel);
  void (*disconnect)(ChannelObject* channel);
  DWORD (*send)(ChannelObject* channel, const BYTE* packet);
  DWORD (*receive)(ChannelObject* channel, void* buffer, DWORD size, DWORD timeoutMs, DWORD* bytes);
  DWORD (*reset)(ChannelObject* channel);  // null: the back-end has no reset
};

extern const ChannelBackend g_DriverBackend;
extern const ChannelBackend g_LegacyBackend;
const ChannelBackend* CurrentChannelBackend();

inline WORD PacketU16(const void* packet, DWORD offset) {
  const BYTE* p = static_cast<const BYTE*>(packet) + offset;
  return static_cast<WORD>(p[0] | p[1] << 8);
}
