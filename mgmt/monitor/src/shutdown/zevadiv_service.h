// The shutdown service "zevadiv": holds the shutdown privilege and starts, or aborts, the
// operating system's timed shutdown when the controller orders it.
#pragma once
#include <windows.h>

#include "service_context.h"

// Events of the source "wnxekon3" that the service writes.
inline constexpr DWORD kEventShutdownStarted = 0xC1020012;
inline constexpr DWORD kEventShutdownAborted = 0x41020013;
// The shutdown's reason code for the operating system.
inline constexpr DWORD kShutdownReasonCode = 0x5000C;

struct ZevadivService : ServiceContext {
  ZevadivService();
  int Init(DWORD argc, LPWSTR* argv) override;
  void Run() override;
  void Stop() override;
  DWORD Control(DWORD control, DWORD eventType, LPVOID eventData) override;
};

extern ZevadivService g_ZevadivService;
void WINAPI ZevadivServiceMain(DWORD argc, LPWSTR* argv);

// The message shown with a shutdown of this reason.
const WCHAR* ShutdownReasonText(DWORD reason);
