/*
 * Carries the engine's shutdown orders to the zevadiv thread through interlocked words and one
 * event. An order and a cancel signal the same event, and the waiting thread tells them apart by
 * the requested word. Both also update the pending flag and the ROM variable first, whether or not
 * the order itself then changes.
 */
#include "shutdown_requests.h"

#include <mutex>

#include "engine_link.h"
#include "shutdown_request_type.h"

HostShutdownState g_HostShutdown;

namespace {

// The request event is made and closed by zevadiv's thread and signalled from the monitor's.
std::mutex g_requestEventLock;

constexpr DWORD kRomValueSize = 7;

bool CancellableCode(DWORD code) {
  return code == 0x82 || code == 0x83 || code == 0x84 || code == 0x88;
}

}  // namespace

void SetShutdownRequestEvent(HANDLE event, HANDLE* previous) {
  std::lock_guard<std::mutex> guard(g_requestEventLock);
  if (previous) *previous = g_HostShutdown.requestEvent;
  g_HostShutdown.requestEvent = event;
}

HANDLE ShutdownRequestEvent() {
  std::lock_guard<std::mutex> guard(g_requestEventLock);
  return g_HostShutdown.requestEvent;
}

// The lock is held across SetEvent, so the handle cannot be swapped out and closed between the
// test and the signal.
void SignalShutdownRequest() {
  std::lock_guard<std::mutex> guard(g_requestEventLock);
  if (g_HostShutdown.requestEvent) SetEvent(g_HostShutdown.requestEvent);
}

void RequestShutdown(ShutdownRequest* request) {
  LinkSetShutdownPending(true);
  ShutdownRomVariable(true);
  if (request->reason < kReasonLostCooling || request->reason > kReasonTooFewSupplies) return;
  InterlockedExchange(&g_HostShutdown.reason, static_cast<LONG>(request->reason));
  InterlockedExchange(&g_HostShutdown.abortable, request->abortable);
  InterlockedExchange(&g_HostShutdown.reboot, request->reboot);
  InterlockedExchange(&g_HostShutdown.timeoutSeconds, request->timeoutSeconds);
  // Set after the values, because zevadiv tests this word before it reads them.
  InterlockedExchange(&g_HostShutdown.requested, 1);
  SignalShutdownRequest();
}

bool CancelShutdown(ShutdownRequest* request) {
  LinkSetShutdownPending(false);
  ShutdownRomVariable(false);
  // With code 0x85, for example, the order stays requested and the caller gets false, although the
  // pending flag and ROM bits are already cleared.
  if (!CancellableCode(request->alertCode)) return false;
  InterlockedExchange(&g_HostShutdown.requested, 0);
  SignalShutdownRequest();
  return true;
}

void ShutdownRomVariable(bool on) {
  BYTE value[kRomValueSize] = {};
  BYTE status = 0xFF;
  DWORD length = 0;
  // The other bits are written back as read, so without a good read nothing is written.
  if (!LinkReadRomVariable("ZKHCSM", value, kRomValueSize, &status, &length) || status != 0) return;
  if (on) {
    // A byte of 0x10 becomes 0x14 here, and clearing turns it back into 0x10.
    value[4] |= 0x04;
    value[5] |= 0x01;
  } else {
    value[4] &= static_cast<BYTE>(~0x04);
    value[5] &= static_cast<BYTE>(~0x01);
  }
  // The length the read returned, within the buffer.
  const WORD writeLength = static_cast<WORD>(length < kRomValueSize ? length : kRomValueSize);
  LinkWriteRomVariable("ZKHCSM", value, writeLength, &status);
}
