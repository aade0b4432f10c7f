// The NIC code's logging wrapper. The finished text goes to the log as text, never as a format,
// so that a percent sign in a device name or a message cannot be read as a conversion.
#include "component_logger.h"
#include "wide_literal.h"

#include <cstdarg>
#include <cwchar>

namespace {

void Format(WCHAR* out, const WCHAR* prefix, const WCHAR* format, va_list arguments) {
  out[0] = 0;
  size_t used = 0;
  if (prefix != nullptr && prefix[0] != 0) {
    _snwprintf_s(out, COMPONENT_LOGGER_TEXT_CHARS, _TRUNCATE, WSTR("%s "), prefix);
    used = wcslen(out);
  }
  if (format != nullptr)
    _vsnwprintf_s(out + used, COMPONENT_LOGGER_TEXT_CHARS - used, _TRUNCATE, format, arguments);
}

}  // namespace

void ComponentLogger::Attach(CCmpLog* new_log, const WCHAR* new_prefix) {
  log = new_log;
  prefix[0] = 0;
  if (new_prefix != nullptr) wcsncpy_s(prefix, new_prefix, _TRUNCATE);
}

void ComponentLogger::LogShared(const char* source, int line, const WCHAR* format, ...) {
  if (log == nullptr) return;
  WCHAR text[COMPONENT_LOGGER_TEXT_CHARS];
  va_list arguments;
  va_start(arguments, format);
  Format(text, nullptr, format, arguments);
  va_end(arguments);
  log->Write(LOG_SHARED, LOG_INFORMATION, source, line, WSTR("%s"), text);
}

void ComponentLogger::LogVerbose(const char* source, int line, const WCHAR* format, ...) {
  if (log == nullptr) return;
  WCHAR text[COMPONENT_LOGGER_TEXT_CHARS];
  va_list arguments;
  va_start(arguments, format);
  Format(text, prefix, format, arguments);
  va_end(arguments);
  log->Write(LOG_VERBOSE_TAGGED, LOG_INFORMATION, source, line, WSTR("%s"), text);
}

ComponentLogger* GetComponentLogger() {
  // Plain static storage: nothing to free, and usable from any static construction.
  static ComponentLogger logger = {nullptr, {0}};
  return &logger;
}
