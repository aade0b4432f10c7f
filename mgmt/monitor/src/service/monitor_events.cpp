#include "monitor_events.h"

#include <cstdarg>

#include "service_context.h"
#include "wide_literal.h"

namespace {

constexpr size_t kEventTextChars = 1024;

// Registered on the first report and kept for the life of the process; a failed registration is
// remembered too and makes every later report a no-op.
HANDLE g_eventSource = nullptr;
bool g_eventSourceTried = false;
CRITICAL_SECTION* EventSourceLock() {
  static CRITICAL_SECTION* lock = [] {
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
  }();
  return lock;
}

}  // namespace

void ReportMonitorEvent(WORD eventType, DWORD eventId, const WCHAR* format, ...) {
  WCHAR text[kEventTextChars];
  const WCHAR* strings[1] = {text};
  WORD count = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    const int written = _vsnwprintf(text, kEventTextChars - 1, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= kEventTextChars - 1)
      text[kEventTextChars - 1] = 0;
    count = 1;
  }
  if (g_ConsoleMode) return;
  EnterCriticalSection(EventSourceLock());
  if (!g_eventSourceTried) {
    g_eventSource = RegisterEventSourceW(nullptr, WSTR("KavrelMonitor"));
    g_eventSourceTried = true;
  }
  HANDLE source = g_eventSource;
  LeaveCriticalSection(EventSourceLock());
  if (!source) return;
  ReportEventW(source, eventType, 0, eventId, nullptr, count, 0, count ? strings : nullptr,
               nullptr);
}
