// Events of the source "wnxekon3" and the engine's debug log.
#include <cstdarg>
#include <cstdio>

#include "host_services.h"
#include "wide_literal.h"

namespace {

// Writes engine events and filtered debug messages to the Windows event log. The public functions
// gather their texts and hand them to Report, which converts them to wide characters and uses one
// event source, registered on first use and shared by later calls.
constexpr int kMaxTexts = 8;
constexpr int kTextChars = 128;
HANDLE g_EventSource = nullptr;
volatile LONG g_SourceTried = 0;

// The top two bits of an id are its severity: 0x81020007 >> 30 is 2, a warning.
WORD EventType(DWORD id) {
  switch (id >> 30) {
    case 0:
      return EVENTLOG_SUCCESS;
    case 1:
      return EVENTLOG_INFORMATION_TYPE;
    case 2:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_ERROR_TYPE;
  }
}

HANDLE Source() {
  // Only the first caller registers the source. A failed registration is not repeated, and Report
  // then drops its events.
  if (InterlockedExchange(&g_SourceTried, 1) == 0)
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_EventSource),
                               RegisterEventSourceW(nullptr, WSTR("wnxekon3")));
  return g_EventSource;
}

void Report(DWORD id, const char* const* texts, int count) {
  WCHAR converted[kMaxTexts][kTextChars];
  LPCWSTR strings[kMaxTexts + 1];
  strings[0] = WSTR("");
  for (int i = 0; i < count; ++i) {
    // Conversion fails when the text does not fit in 128 wide characters, terminator included; the
    // placeholder is then logged instead.
    if (!MultiByteToWideChar(CP_ACP, 0, texts[i], -1, converted[i], kTextChars)) {
      const WCHAR unknown[] = WSTR("???");
      for (int k = 0; k < 4; ++k) converted[i][k] = unknown[k];
    }
    // Slot 0 is already taken, so the caller's first text becomes the second insertion string and
    // the total is count + 1.
    strings[i + 1] = converted[i];
  }
  HANDLE source = Source();
  if (!source) return;
  ReportEventW(source, EventType(id), 0, id, nullptr, static_cast<WORD>(count ? count + 1 : 0), 0,
               count ? strings : nullptr, nullptr);
}

}  // namespace

void ReportEngineEvent(DWORD eventId, ...) {
  const char* texts[kMaxTexts];
  int count = 0;
  va_list args;
  va_start(args, eventId);
  // The count is tested first, so no argument after the eighth text is read. Shorter lists must
  // end with a null pointer.
  for (const char* t; count < kMaxTexts && (t = va_arg(args, const char*)) != nullptr;)
    texts[count++] = t;
  va_end(args);
  Report(eventId, texts, count);
}

void ReportEngineEventNumber(DWORD eventId, int number) {
  char text[16];
  snprintf(text, sizeof text, "%d", number);
  const char* texts[1] = {text};
  Report(eventId, texts, 1);
}

void HostEngineLog(BYTE level, const char* format, ...) {
  // The low four bits must be 0, 2, 5 or 6, and the high four bits choose the id. kLogWarning
  // (0x30) and kLogError (0x40) pass, while kLogDebug (0x10) is dropped.
  const int kind = level & 0x0F;
  if (kind != 0 && kind != 2 && kind != 5 && kind != 6) return;
  DWORD id;
  switch (level >> 4) {
    case 3:
      id = 0x81020050;
      break;
    case 4:
      id = 0xC1020051;
      break;
    default:
      return;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  for (char* p = text; *p; ++p)
    if (*p == '\n') *p = ' ';
  const char* texts[1] = {text};
  Report(id, texts, 1);
}
