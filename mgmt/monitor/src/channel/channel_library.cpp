// The channel library's objects: start-up and clean-up, creation and closing, and the exchange
// of one request packet and its reply under the channel's lock.
#include "channel_library.h"

#include <cstdlib>
#include <cstring>

#include "channel_internal.h"
#include "channel_object.h"
#include "device/device_access.h"

// Keeps the process's channel objects and runs request and reply exchanges over whichever back-end
// was detected. A transaction checks the object, takes its lock, connects or reconnects if needed,
// then sends the packet and reads until a reply with the same sequence number arrives. Back-end
// statuses pass through ChannelResult, which gives the Win32 code and may mark the channel broken
// or drop its connection. The mode in g_ChannelMode is shared by the whole process and decides
// what type channel->connection points to.
volatile LONG g_ChannelMode = kChannelModeNone;
// Set to -1 when the legacy mode is chosen; LegacyConnect refuses to work while it is 0.
volatile LONG g_LegacyAvailable = 0;

namespace {

volatile LONG g_LibraryReferences = 0;
// Whether the library holds its own reference on the device-access layer.
LONG g_HoldsDeviceAccess = 0;
// ChanCreate and ChanClose hold this while they change the list head and the objects' links.
CRITICAL_SECTION g_ListLock;
ChannelObject* g_ChannelList = nullptr;

// Probes by opening and closing at once; a failure of any kind counts as the device not being
// there.
bool DeviceOpens(const char16_t* path) {
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Detects the back-end while none is known; a back-end found later is set up as at start-up.
void DetectBackend() {
  if (g_ChannelMode != kChannelModeNone) return;
  // The driver's device is tried first, so it wins when both devices can be opened.
  if (DeviceOpens(chif::kDevicePath)) {
    // The compare-exchange lets just one of several racing callers set up the mode, and the flag
    // keeps that caller from taking a second device-access reference.
    if (InterlockedCompareExchange(&g_ChannelMode, kChannelModeDriver, kChannelModeNone) ==
            kChannelModeNone &&
        InterlockedExchange(&g_HoldsDeviceAccess, 1) == 0)
      StartDeviceAccess();
  } else if (DeviceOpens(chif::kLegacyDevicePath)) {
    if (InterlockedCompareExchange(&g_ChannelMode, kChannelModeLegacy, kChannelModeNone) ==
        kChannelModeNone)
      InterlockedExchange(&g_LegacyAvailable, -1);
  }
}

bool Started() {
  return g_LibraryReferences > 0;
}

bool Valid(const ChannelObject* channel) {
  return channel && channel->magic == kChannelMagic;
}

DWORD Connect(ChannelObject* channel) {
  // Detection is tried again here, so a driver that appears after start-up is found at the next
  // connect.
  DetectBackend();
  const ChannelBackend* backend = CurrentChannelBackend();
  return backend ? backend->connect(channel) : kChanNotFound;
}

// The pointer is cleared even when no back-end is known, so the channel then counts as not
// connected.
void Disconnect(ChannelObject* channel) {
  const ChannelBackend* backend = CurrentChannelBackend();
  if (backend && channel->connection) backend->disconnect(channel);
  channel->connection = nullptr;
}

// Needs a detected back-end, as it uses the table without a null check. The count is zeroed first
// because the back-ends can return early without writing it.
DWORD Receive(ChannelObject* channel, void* buffer, DWORD size, DWORD timeoutMs, DWORD* bytes) {
  *bytes = 0;
  return CurrentChannelBackend()->receive(channel, buffer, size, timeoutMs, bytes);
}

// Reconnects under the channel's lock: a driver-mode connection is reset in place when it can
// be; otherwise the connection is made anew. Stale replies are discarded.
DWORD ReconnectLocked(ChannelObject* channel) {
  bool kept = false;
  if (channel->connection) {
    const ChannelBackend* backend = CurrentChannelBackend();
    if (g_ChannelMode == kChannelModeDriver && backend->reset &&
        backend->reset(channel) == kChanOk) {
      kept = true;
    } else {
      // Without a reset, or when it fails, the old connection is dropped, and a short pause
      // precedes the new one.
      Disconnect(channel);
      Sleep(100);
    }
  }
  if (!kept) {
    DWORD status = Connect(channel);
    if (status != kChanOk) return ChannelResult(channel, status);
  }
  // A new device record does not know the channel's cancel event, so it is handed over after each
  // reconnect.
  if (g_ChannelMode == kChannelModeDriver)
    static_cast<DeviceRecord*>(channel->connection)->cancelEvent = channel->cancelEvent;
  Sleep(100);
  BYTE stale[8];
  DWORD bytes = 0;
  // Reads at most eight leftovers and stops at the first status other than kChanOk, such as
  // kChanNoData when nothing is waiting.
  for (int i = 0; i < 8 && Receive(channel, stale, sizeof stale, 0, &bytes) == kChanOk; ++i) {
  }
  // Cleared only at the end, so a failed connect leaves the flag as it was.
  InterlockedExchange(&channel->broken, 0);
  return 0;
}

// Sends the request and reads replies until one carries its sequence number.
DWORD ExchangeLocked(ChannelObject* channel, const BYTE* request, BYTE* reply, DWORD replySize,
                     DWORD* received) {
  DWORD status = CurrentChannelBackend()->send(channel, request);
  if (status != kChanOk) return ChannelResult(channel, status);
  const WORD sequence = PacketU16(request, 2);
  // At most five replies are read, each with the full time-out: with the default 10000 ms the
  // waits can add up to about 50 seconds.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!channel->connection) return ERROR_BROKEN_PIPE;
    DWORD bytes = 0;
    status = Receive(channel, reply, replySize, channel->replyTimeoutMs, &bytes);
    if (status != kChanOk) return ChannelResult(channel, status);
    // The length, sequence and marker fields read below lie in the first 8 bytes.
    if (bytes < 8) return ERROR_INVALID_DATA;
    if (PacketU16(reply, 2) != sequence) continue;  // a stale reply: read the next
    // Set before the length checks, so the caller also learns the count when one of them fails.
    if (received) *received = bytes;
    const WORD length = PacketU16(reply, 0);
    if (length > replySize) return ERROR_INSUFFICIENT_BUFFER;
    if (bytes >= length) return 0;
    // Fewer bytes came than the header claims, say 24 of 40. That is accepted only with the
    // short-reply marker, and the caller must then go by the received count.
    return PacketU16(reply, 4) == chif::kIpmiShortReplyMarker ? 0 : ERROR_INVALID_DATA;
  }
  // Five replies with other sequence numbers mean the two sides are out of step; later exchanges
  // fail until ChanReconnect succeeds.
  InterlockedExchange(&channel->broken, 1);
  return ERROR_BROKEN_PIPE;
}

}  // namespace

const ChannelBackend* CurrentChannelBackend() {
  switch (g_ChannelMode) {
    case kChannelModeDriver:
      return &g_DriverBackend;
    case kChannelModeLegacy:
      return &g_LegacyBackend;
    default:
      return nullptr;
  }
}

void ChannelLibraryStartup() {
  if (InterlockedIncrement(&g_LibraryReferences) != 1) return;
  DetectBackend();
  InitializeCriticalSection(&g_ListLock);
  g_ChannelList = nullptr;
}

void ChannelLibraryCleanup() {
  if (InterlockedDecrement(&g_LibraryReferences) != 0) return;
  while (g_ChannelList) ChanClose(g_ChannelList);
  DeleteCriticalSection(&g_ListLock);
  // Gives the device-access reference back only if DetectBackend took one, and clears the flag so
  // a later start can take it again.
  if (InterlockedExchange(&g_HoldsDeviceAccess, 0)) StopDeviceAccess();
  // The next start detects the back-end again.
  InterlockedExchange(&g_ChannelMode, kChannelModeNone);
  InterlockedExchange(&g_LegacyAvailable, 0);
}

// Opens no connection; the first transaction or ChanReconnect does. The zeroed allocation supplies
// the null connection, cancel event and list links.
DWORD ChanCreate(ChannelObject** channel, DWORD kind) {
  if (!Started()) return ERROR_NOT_READY;
  if (!channel) return ERROR_INVALID_PARAMETER;
  auto* c = static_cast<ChannelObject*>(calloc(1, sizeof(ChannelObject)));
  if (!c) return ERROR_NOT_ENOUGH_MEMORY;
  c->magic = kChannelMagic;
  c->kind = kind;
  c->sendCount = 2;
  c->sendBufferSize = kind == kChannelKindIpmi ? 1024 : 4096;
  c->receiveCount = 2;
  c->receiveBufferSize = c->sendBufferSize;
  c->replyTimeoutMs = 10000;
  InitializeCriticalSection(&c->lock);
  EnterCriticalSection(&g_ListLock);
  c->next = g_ChannelList;
  if (g_ChannelList) g_ChannelList->previous = c;
  g_ChannelList = c;
  LeaveCriticalSection(&g_ListLock);
  *channel = c;
  return 0;
}

DWORD ChanClose(ChannelObject* channel) {
  if (!Started() || !Valid(channel)) return ERROR_INVALID_PARAMETER;
  EnterCriticalSection(&g_ListLock);
  if (channel->previous)
    channel->previous->next = channel->next;
  else
    g_ChannelList = channel->next;
  if (channel->next) channel->next->previous = channel->previous;
  LeaveCriticalSection(&g_ListLock);
  // Waits for an exchange in progress to finish before its connection is taken away.
  EnterCriticalSection(&channel->lock);
  Disconnect(channel);
  LeaveCriticalSection(&channel->lock);
  DeleteCriticalSection(&channel->lock);
  channel->magic = kChannelFreedMagic;
  free(channel);
  return 0;
}

DWORD ChanIsDown(ChannelObject* channel) {
  if (!Started()) return ERROR_NOT_READY;
  if (!Valid(channel)) return ERROR_INVALID_PARAMETER;
  return !channel->connection || channel->broken ? 1 : 0;
}

DWORD ChanReconnect(ChannelObject* channel) {
  if (!Started()) return ERROR_NOT_READY;
  if (!Valid(channel)) return ERROR_INVALID_PARAMETER;
  // A healthy channel is left alone and reported as success.
  if (channel->connection && !channel->broken) return 0;
  EnterCriticalSection(&channel->lock);
  DWORD result = ReconnectLocked(channel);
  LeaveCriticalSection(&channel->lock);
  return result;
}

DWORD ChanTransactReceived(ChannelObject* channel, const void* request, void* reply,
                           DWORD replySize, DWORD* received) {
  if (received) *received = 0;
  if (!Started()) return ERROR_NOT_READY;
  if (!Valid(channel) || !request || !reply || replySize < 8) return ERROR_INVALID_PARAMETER;
  // A broken connection waits for ChanReconnect; a channel that lost its connection (no back-end,
  // device gone) connects again here.
  if (channel->broken && channel->connection) return ERROR_BROKEN_PIPE;
  EnterCriticalSection(&channel->lock);
  DWORD result = 0;
  // Tested again under the lock, because another thread's exchange may have broken or dropped the
  // connection while this one waited.
  if (!channel->connection || channel->broken) result = ReconnectLocked(channel);
  if (result == 0)
    result = ExchangeLocked(channel, static_cast<const BYTE*>(request), static_cast<BYTE*>(reply),
                            replySize, received);
  LeaveCriticalSection(&channel->lock);
  return result;
}

DWORD ChanTransact(ChannelObject* channel, const void* request, void* reply, DWORD replySize) {
  return ChanTransactReceived(channel, request, reply, replySize, nullptr);
}

void ChanSetCancelEvent(ChannelObject* channel, HANDLE event) {
  if (!Started() || !Valid(channel)) return;
  channel->cancelEvent = event;
  if (g_ChannelMode == kChannelModeDriver && channel->connection)
    static_cast<DeviceRecord*>(channel->connection)->cancelEvent = event;
}
