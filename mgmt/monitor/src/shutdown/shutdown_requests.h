// The shutdown orders the health engine hands to the host (callback slots 8 and 10) and the
// state they share with the shutdown service "zevadiv".
#pragma once
#include <windows.h>

struct ShutdownRequest;

// Shutdown reasons and the reason texts.
inline constexpr DWORD kReasonLostCooling = 1;
inline constexpr DWORD kReasonTooHot = 2;
inline constexpr DWORD kReasonRequested = 3;
inline constexpr DWORD kReasonTooFewSupplies = 4;

// Process-wide: written by the monitor's threads, read by the zevadiv service's thread after the
// request event (the values are written before the event is signalled).
struct HostShutdownState {
  HANDLE requestEvent;  // auto-reset; exists while zevadiv runs (SetShutdownRequestEvent)
  volatile LONG requested;
  volatile LONG started;
  volatile LONG reason;
  volatile LONG timeoutSeconds;
  volatile LONG abortable;
  volatile LONG reboot;
  volatile LONG stoppedByStop;
};

extern HostShutdownState g_HostShutdown;

// A shared word as another thread last wrote it.
inline LONG ReadShared(volatile LONG& word) {
  return InterlockedCompareExchange(&word, 0, 0);
}

// Replaces the request event (null: none), handing back the one it held.
void SetShutdownRequestEvent(HANDLE event, HANDLE* previous);
HANDLE ShutdownRequestEvent();
// Signals the request event when it exists.
void SignalShutdownRequest();
void RequestShutdown(ShutdownRequest* request);
bool CancelShutdown(ShutdownRequest* request);
// Sets or clears the pending-shutdown bits of the ROM variable "ZKHCSM".
void ShutdownRomVariable(bool on);
