// The channel library: channel objects over the controller's channel interface driver, which
// offers either its device interface (one packet per write, one reply per read) or its legacy
// control device with shared rings. Callers see Win32 codes; the back-end is chosen at start-up.
#pragma once
#include <windows.h>

// Kinds of channel object.
inline constexpr DWORD kChannelKindMemoryData = 0;
inline constexpr DWORD kChannelKindIpmi = 2;

struct ChannelObject;

// Process-wide reference on the library: the first starts it (back-end detection), the last
// closes every channel object still open.
void ChannelLibraryStartup();
void ChannelLibraryCleanup();

DWORD ChanCreate(ChannelObject** channel, DWORD kind);
DWORD ChanClose(ChannelObject* channel);
// 0 connected; 1 not connected or broken; 21 library not started; 87 bad object.
DWORD ChanIsDown(ChannelObject* channel);
DWORD ChanReconnect(ChannelObject* channel);
// One request packet (its length is its first u16) and its reply.
DWORD ChanTransact(ChannelObject* channel, const void* request, void* reply, DWORD replySize);
// The event that ends the channel's waits (the service's stop event).
void ChanSetCancelEvent(ChannelObject* channel, HANDLE event);
