// The channel interface driver's device: a device record of its interface class, configured and
// connected with control requests, one packet per overlapped write and one reply per read.
#include "channel_object.h"
#include "device/device_access.h"

namespace {

// Gives the channel library its driver-mode operations through the function table at the end.
// DriverConnect opens a device record and keeps it in channel->connection; sending, receiving and
// resetting work on that record and answer kChanNoDriverConnection while it is null, and
// DriverDisconnect closes it. Win32 errors become channel statuses before they leave, so the
// library can treat both back-ends alike.
const GUID kChifInterface = {
    chif::kInterfaceGuidData1,
    chif::kInterfaceGuidData2,
    chif::kInterfaceGuidData3,
    {chif::kInterfaceGuidData4[0], chif::kInterfaceGuidData4[1], chif::kInterfaceGuidData4[2],
     chif::kInterfaceGuidData4[3], chif::kInterfaceGuidData4[4], chif::kInterfaceGuidData4[5],
     chif::kInterfaceGuidData4[6], chif::kInterfaceGuidData4[7]}};

DeviceRecord* Record(ChannelObject* channel) {
  return static_cast<DeviceRecord*>(channel->connection);
}

DWORD DriverConnect(ChannelObject* channel) {
  DeviceRecord* record = nullptr;
  DWORD error = OpenDeviceRecord(&kChifInterface, 0, &record);
  if (error != 0) return ChannelStatusFromWin32(error);
  chif::QueueConfiguration queues = {channel->sendCount, channel->sendBufferSize,
                                     channel->receiveCount, channel->receiveBufferSize};
  DWORD returned = 0;
  // The option and the queue sizes go to the driver before the connect request, and the first
  // failure skips the remaining steps.
  error = DeviceRecordIoControl(record, chif::kIoctlSetChannelOption, &channel->option,
                                sizeof channel->option, nullptr, 0, &returned);
  if (error == 0)
    error = DeviceRecordIoControl(record, chif::kIoctlConfigureQueues, &queues, sizeof queues,
                                  nullptr, 0, &returned);
  if (error == 0)
    error = DeviceRecordIoControl(record, chif::kIoctlConnect, nullptr, 0, nullptr, 0, &returned);
  if (error != 0) {
    CloseDeviceRecord(record);
    return ChannelStatusFromWin32(error);
  }
  // Stored only after all three requests succeeded, so a non-null connection is a fully configured
  // one.
  channel->connection = record;
  return kChanOk;
}

void DriverDisconnect(ChannelObject* channel) {
  if (channel->connection) CloseDeviceRecord(Record(channel));
  channel->connection = nullptr;
}

DWORD DriverSend(ChannelObject* channel, const BYTE* packet) {
  if (!channel->connection) return kChanNoDriverConnection;
  DWORD written = 0;
  // The packet's own first u16 is the number of bytes written, so the caller must have filled in
  // the header.
  return ChannelStatusFromWin32(
      DeviceRecordWrite(Record(channel), packet, PacketU16(packet, 0), &written));
}

DWORD DriverReceive(ChannelObject* channel, void* buffer, DWORD size, DWORD timeoutMs,
                    DWORD* bytes) {
  if (!channel->connection) return kChanNoDriverConnection;
  DeviceRecord* record = Record(channel);
  HANDLE handle = nullptr;
  DWORD error = DeviceRecordAcquire(record, &handle);
  if (error != 0) return ChannelStatusFromWin32(error);
  // Done with the record's lock held, which a successful DeviceRecordAcquire leaves to this
  // function to release.
  ResetEvent(record->request.hEvent);
  DWORD read = 0;
  if (ReadFile(handle, buffer, size, &read, &record->request)) {
    error = 0;
  } else {
    // Read before the lock is released, since a later call may overwrite the thread's last error.
    error = GetLastError();
  }
  LeaveCriticalSection(&record->lock);
  if (error == ERROR_IO_PENDING || error == 0) error = DeviceRecordWait(record, &read, timeoutMs);
  DWORD status = ChannelStatusFromWin32(error);
  // An empty read and a time-out both end as kChanNoData, which ChannelResult reports as 232
  // without marking the channel broken.
  if (status == kChanOk && read == 0) status = kChanNoData;
  if (status == kChanTimeout) status = kChanNoData;
  *bytes = status == kChanOk ? read : 0;
  return status;
}

DWORD DriverReset(ChannelObject* channel) {
  if (!channel->connection) return kChanNoDriverConnection;
  DWORD returned = 0;
  return ChannelStatusFromWin32(
      DeviceRecordIoControl(Record(channel), chif::kIoctlReset, nullptr, 0, nullptr, 0, &returned));
}

}  // namespace

const ChannelBackend g_DriverBackend = {DriverConnect, DriverDisconnect, DriverSend, DriverReceive,
                                        DriverReset};
