// The library's debug print: one line per call, prefixed with its mask (and, with a time-stamp
// rate, the milliseconds since the first timed line), sent to the caller's debug file or the
// debugger output and, while the log is enabled, also to "QJSDK.LOG". Lines are formatted into
// a fixed buffer and cut to fit it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "debug_state.h"

extern "C" {
HWQ_DEBUG_STATE g_HwqDebug;
}

namespace {

// Prefix ("%08x:%05d: ", 16 characters) and 512 characters of text with its terminator.
constexpr size_t kLineSize = 16 + 512 + 1;
constexpr char kCutMark[] = "...\n";

// Formats behind the prefix; a text that does not fit is cut and ends with the cut mark, so
// that the line still ends as a line.
void FormatInto(char* line, size_t used, const char* format, va_list arguments) {
  const size_t room = kLineSize - used;
  int written = vsnprintf(line + used, room, format != nullptr ? format : "", arguments);
  if (written < 0) {
    line[used] = '\0';
  } else if (static_cast<size_t>(written) >= room) {
    memcpy(line + kLineSize - sizeof(kCutMark), kCutMark, sizeof(kCutMark));
  }
}

void Emit(const char* line, bool toLog) {
  if (g_HwqDebug.DebugFileOpen && g_HwqDebug.DebugFile != nullptr) {
    fputs(line, g_HwqDebug.DebugFile);
    fflush(g_HwqDebug.DebugFile);
  } else {
    OutputDebugStringA(line);
  }
  if (toLog && g_HwqDebug.LogEnabled && g_HwqDebug.LogFile != nullptr) {
    fputs(line, g_HwqDebug.LogFile);
    fflush(g_HwqDebug.LogFile);
  }
}

constexpr char kOpening[] = "-------------Opening debuglog file-------------\n";
constexpr char kClosing[] = "-------------Closing debuglog file-------------\n";

}  // namespace

extern "C" {

uint32_t HwqDebugPrint(HWQ_DEBUG_MASK Mask, const char* Format, ...) {
  if ((Mask & (g_HwqDebug.CurrentMask | g_HwqDebug.LogMask)) == 0) return 0;
  const uint64_t rate = HwqGetTimeStampsPerMillisecond();
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  char line[kLineSize];
  int prefix;
  if (rate != 0) {
    const uint64_t now = HwqGetTimeStamp();
    if (g_HwqDebug.TimeBase == 0) g_HwqDebug.TimeBase = now;
    const uint64_t elapsed = now >= g_HwqDebug.TimeBase ? (now - g_HwqDebug.TimeBase) / rate : 0;
    prefix = snprintf(line, kLineSize, "%08x:%05d: ", Mask, static_cast<int>(elapsed & 0xFFFF));
  } else {
    prefix = snprintf(line, kLineSize, "%08x: ", Mask);
  }
  va_list arguments;
  va_start(arguments, Format);
  FormatInto(line, prefix > 0 ? static_cast<size_t>(prefix) : 0, Format, arguments);
  va_end(arguments);
  Emit(line, true);
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  return 0;
}

uint32_t HwqDebugPrintError(const char* Format, ...) {
  if ((g_HwqDebug.CurrentMask & 0x1) == 0) return 0;
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  char line[kLineSize];
  va_list arguments;
  va_start(arguments, Format);
  FormatInto(line, 0, Format, arguments);
  va_end(arguments);
  Emit(line, false);
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  return 0;
}

void HwqSetLogMask(uint32_t Mask) {
  g_HwqDebug.LogMask = Mask;
  if (Mask & HWQ_DEBUG_DRIVER_SWITCH) HwqSetDriverDebug(1);
  g_HwqDebug.LogEnabled = 1;
  HwqInitializeSpinLock(&g_HwqDebug.Lock);
}

HWQ_STATUS HwqOpenLogFile(void) {
  if (g_HwqDebug.LogFile != nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  FILE* file = fopen("QJSDK.LOG", "a");
  if (file == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  fputs(kOpening, file);
  fflush(file);
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  g_HwqDebug.LogFile = file;
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqCloseLogFile(void) {
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  FILE* file = g_HwqDebug.LogFile;
  g_HwqDebug.LogFile = nullptr;
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  if (file != nullptr) {
    fputs(kClosing, file);
    fclose(file);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqOpenDebugFile(const char* FileName) {
  if (FileName == nullptr || g_HwqDebug.DebugFileOpen) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (g_HwqDebug.LogEnabled) {
    // A debug file of the caller's takes the place of the log.
    HwqCloseLogFile();
    g_HwqDebug.LogMask = 0;
    g_HwqDebug.LogEnabled = 0;
  }
  FILE* file = fopen(FileName, "a");
  if (file == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  fputs(kOpening, file);
  fflush(file);
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  g_HwqDebug.DebugFile = file;
  g_HwqDebug.DebugFileOpen = 1;
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqCloseDebugFile(void) {
  HwqAcquireSpinLock(&g_HwqDebug.Lock);
  FILE* file = g_HwqDebug.DebugFileOpen ? g_HwqDebug.DebugFile : nullptr;
  g_HwqDebug.DebugFile = nullptr;
  g_HwqDebug.DebugFileOpen = 0;
  HwqReleaseSpinLock(&g_HwqDebug.Lock);
  if (file != nullptr) {
    fputs(kClosing, file);
    fclose(file);
  }
  return HWQ_SUCCESS;
}

bool HwqIsDebugFileOpen(void) {
  return g_HwqDebug.DebugFileOpen != 0;
}

}  // extern "C"
