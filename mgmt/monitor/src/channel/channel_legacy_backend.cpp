// The legacy interface: a control device opens the channel and names its rings in shared memory;
// requests go through the send ring without a system call, replies come back through the
// receive ring with a receive event and a doorbell request when nothing is there.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel_object.h"
#include "legacy_ring.h"

namespace {

LegacyConnection* Block(ChannelObject* channel) {
  return static_cast<LegacyConnection*>(channel->connection);
}
HANDLE ChannelDevice(const LegacyConnection* b) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(b->caller_channel_handle));
}
HANDLE ReceiveEvent(const LegacyConnection* b) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(b->caller_event_handle));
}

HANDLE OpenNamed(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Release(LegacyConnection* b) {
  if (HANDLE e = ReceiveEvent(b)) CloseHandle(e);
  HANDLE d = ChannelDevice(b);
  if (d && d != INVALID_HANDLE_VALUE) CloseHandle(d);
  free(b);
}

// Opens the channel through the control device, which stays open until the channel device is.
DWORD OpenChannelDevice(ChannelObject* channel, LegacyConnection* b, HANDLE control) {
  b->option = channel->option;
  b->send_count = channel->sendCount;
  b->send_buffer_size = channel->sendBufferSize;
  b->receive_count = channel->receiveCount;
  b->receive_buffer_size = channel->receiveBufferSize;
  b->zero = 0;
  b->result = 4;
  DWORD returned = 0;
  if (!DeviceIoControl(control, chif::kIoctlLegacyOpenChannel, b, sizeof *b, b, sizeof *b,
                       &returned, nullptr))
    return kChanNotFound;
  if (b->result != 0) return b->result;
  // The driver's name must end within its field: an unterminated one could name anything.
  if (!memchr(b->channel_name, 0, sizeof b->channel_name)) return kChanNoConnection;
  char path[sizeof b->channel_name + 16];
  snprintf(path, sizeof path, "%s%s", "\\\\.\\Global\\", b->channel_name);
  HANDLE device = OpenNamed(path);
  if (device == INVALID_HANDLE_VALUE) return kChanNoConnection;
  b->caller_channel_handle = reinterpret_cast<ULONG_PTR>(device);
  char event[64];
  snprintf(event, sizeof event, "%s%s%u", "Global\\", "ZpkCiReceive", b->receive_event);
  b->caller_event_handle = reinterpret_cast<ULONG_PTR>(OpenEventA(SYNCHRONIZE, FALSE, event));
  Sleep(20);
  return kChanOk;
}

DWORD OpenChannel(ChannelObject* channel, LegacyConnection* b) {
  char name[68];
  snprintf(name, sizeof name, "%s%s%u", "\\\\.\\Global\\", "ZpkCiAO", 0u);
  HANDLE control = OpenNamed(name);
  if (control == INVALID_HANDLE_VALUE) return kChanNotFound;
  DWORD status = OpenChannelDevice(channel, b, control);
  CloseHandle(control);
  return status;
}

DWORD LegacyConnect(ChannelObject* channel) {
  if (g_LegacyAvailable == 0) return kChanLegacyUnavailable;
  auto* b = static_cast<LegacyConnection*>(calloc(1, sizeof(LegacyConnection)));
  if (!b) return kChanNoMemory;
  DWORD status = OpenChannel(channel, b);
  if (status != kChanOk) {
    Release(b);
    return status;
  }
  channel->connection = b;
  return kChanOk;
}

void LegacyDisconnect(ChannelObject* channel) {
  if (channel->connection) Release(Block(channel));
  channel->connection = nullptr;
}

LegacyRing SendRing(ChannelObject* channel) {
  return MakeLegacyRing(Block(channel)->send_ring, channel->sendCount);
}
LegacyRing ReceiveRing(ChannelObject* channel) {
  return MakeLegacyRing(Block(channel)->receive_ring, channel->receiveCount);
}

// A buffer the driver names must lie in the area the channel asked for, its length within the
// buffer: anything else means the ring cannot be trusted.
bool Usable(const LegacyRing& ring, RingBuffer* buffer) {
  if (buffer->index >= ring.count) return false;
  const DWORD size = DWORD{1} << ring.shift;
  if (buffer->length > size) buffer->length = size;
  return true;
}

DWORD SendOnce(ChannelObject* channel, const BYTE* packet) {
  if (!channel->connection) return kChanNoConnection;
  LegacyRing send = SendRing(channel), receive = ReceiveRing(channel);
  if (RingDown(send) || RingDown(receive)) return kChanDown;
  RingBuffer buffer;
  if (!RingTake(send, &buffer)) return kChanNoSendBuffer;
  if (!Usable(send, &buffer)) return kChanDown;
  const DWORD length = PacketU16(packet, 0);
  DWORD status = kChanOk, copied = length;
  if (length > buffer.length) {
    copied = buffer.length;
    status = kChanPacketTooLong;
  }
  memcpy(buffer.address, packet, copied);
  RingPost(send, buffer.index, copied);
  auto* posted =
      reinterpret_cast<volatile LONG*>(static_cast<ULONG_PTR>(Block(channel)->send_posted_word));
  InterlockedExchange(posted, 1);
  return status;
}

DWORD LegacySend(ChannelObject* channel, const BYTE* packet) {
  DWORD status = SendOnce(channel, packet);
  for (int attempt = 1; attempt < 11 && status == kChanNoSendBuffer; ++attempt) {
    Sleep(50);
    status = SendOnce(channel, packet);
  }
  return status;
}

ULONG64 NowMs() {
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  return ((ULONG64{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 10000;
}

// Takes a reply when one is there: copies what fits and gives the buffer back whole.
bool TakeReply(const LegacyRing& ring, void* out, DWORD size, DWORD* bytes, DWORD* status) {
  RingBuffer buffer;
  if (!RingTake(ring, &buffer)) return false;
  if (!Usable(ring, &buffer)) {
    *status = kChanDown;
    return true;
  }
  const DWORD copied = buffer.length < size ? buffer.length : size;
  memcpy(out, buffer.address, copied);
  RingPost(ring, buffer.index, DWORD{1} << ring.shift);
  *bytes = copied;
  *status = kChanOk;
  return true;
}

DWORD LegacyReceive(ChannelObject* channel, void* out, DWORD size, DWORD timeoutMs, DWORD* bytes) {
  if (!channel->connection) return kChanNoConnection;
  LegacyConnection* b = Block(channel);
  LegacyRing send = SendRing(channel), receive = ReceiveRing(channel);
  DWORD remaining = timeoutMs;
  while (!RingDown(send)) {
    if (RingDown(receive)) return kChanDown;
    DWORD status = kChanOk;
    if (TakeReply(receive, out, size, bytes, &status)) return status;
    if (remaining == 0) return kChanNoData;  // the time-out has run out (or was 0)
    if (!ReceiveEvent(b)) return kChanNoReceiveEvent;
    DWORD returned = 0;
    if (!DeviceIoControl(ChannelDevice(b), chif::kIoctlLegacyDoorbell, nullptr, 0, nullptr, 0,
                         &returned, nullptr))
      return kChanDown;
    if (TakeReply(receive, out, size, bytes, &status)) return status;
    const ULONG64 start = NowMs();
    WaitForSingleObject(ReceiveEvent(b), remaining);
    if (timeoutMs != INFINITE) {
      const ULONG64 elapsed = NowMs() - start;
      remaining = elapsed >= remaining ? 0 : remaining - static_cast<DWORD>(elapsed);
    }
  }
  return kChanDown;
}

}  // namespace

const ChannelBackend g_LegacyBackend = {LegacyConnect, LegacyDisconnect, LegacySend, LegacyReceive,
                                        nullptr};
