// The service's persistent reports: event-log entries under the source "nictherm" (event ID 0,
// category 0), also printed in console mode.
#include <iterator>
#include "wide_literal.h"

#include "tmsvc.h"

namespace nictherm {

namespace {

// Writes errors and plain messages to the event log and, in console mode, prints them too.
// ReportError looks up the system's text for a Win32 code, and ReportSkippedCard widens its text
// and continues through ReportInformation. Without an event source Log does nothing, but the
// console line still appears.
constexpr DWORD kMessageChars = 4096;

void Log(HANDLE source, WORD type, const WCHAR* text) {
  if (source == nullptr) return;
  LPCWSTR strings[1] = {text};
  ReportEventW(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
}

}  // namespace

void TMSvc::ReportError(DWORD error) {
  WCHAR text[kMessageChars];
  // System texts can hold placeholders such as %1; no arguments are passed, so they must be left
  // unexpanded.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, kMessageChars, nullptr);
  if (n == 0) return;
  if (!service_mode_) wprintf(WSTR("%s\n"), text);
  Log(event_source_, EVENTLOG_ERROR_TYPE, text);
}

void TMSvc::ReportInformation(const WCHAR* text) {
  if (!service_mode_) wprintf(WSTR("%s\n"), text);
  Log(event_source_, EVENTLOG_INFORMATION_TYPE, text);
}

void TMSvc::ReportSkippedCard(const char* text) {
  WCHAR wide[256];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(std::size(wide)));
  if (n <= 0) return;
  wide[std::size(wide) - 1] = 0;
  ReportInformation(wide);
}

}  // namespace nictherm
