// What the library's own exchanges use beside the public interface.
#pragma once
#include <windows.h>

struct ChannelObject;

// ChanTransact that also hands out the number of reply bytes received.
DWORD ChanTransactReceived(ChannelObject* channel, const void* request, void* reply,
                           DWORD replySize, DWORD* received);
