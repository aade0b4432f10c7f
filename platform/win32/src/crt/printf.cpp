// The formatting functions of the C runtime and wsprintf, over the Windows formatter.
#include <cerrno>
#include <cstring>

#include "crt/format.h"
#include "crt/streams.h"
#include "windows.h"

namespace {

template <class Ch>
void Put(Ch* buffer, const std::basic_string<Ch>& text, size_t count) {
  std::memcpy(buffer, text.data(), count * sizeof(Ch));
}

// ISO vsnprintf-like (swprintf with count): truncated and terminated; -1 when cut.
template <class Ch>
int IsoBounded(Ch* buffer, size_t count, const std::basic_string<Ch>& text) {
  if (!buffer || count == 0) {
    errno = EINVAL;
    return -1;
  }
  if (text.size() < count) {
    Put(buffer, text, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  Put(buffer, text, count - 1);
  buffer[count - 1] = 0;
  return -1;
}

// The _s forms: the whole text or an empty buffer.
template <class Ch>
int Secure(Ch* buffer, size_t size, const std::basic_string<Ch>& text) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (text.size() >= size) {
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
  }
  Put(buffer, text, text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

// _snprintf: no terminating zero when the text fills the count or is cut.
template <class Ch>
int Unterminated(Ch* buffer, size_t count, const std::basic_string<Ch>& text) {
  if (text.size() < count) {
    Put(buffer, text, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  if (count > 0) Put(buffer, text, count);
  return text.size() == count ? static_cast<int>(count) : -1;
}

template <class Ch>
int SecureCount(Ch* buffer, size_t size, size_t count, const std::basic_string<Ch>& text) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  size_t limit;
  if (count == _TRUNCATE) limit = size - 1;
  else if (count < size) limit = count;
  else return Secure(buffer, size, text);
  if (text.size() <= limit) {
    Put(buffer, text, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  Put(buffer, text, limit);
  buffer[limit] = 0;
  return -1;
}

constexpr size_t kWsprintfLimit = 1024;

}  // namespace

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return IsoBounded(buffer, count, winplat::FormatWide(format, args));
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = winplat::FormatWide(format, args);
  va_end(args);
  Put(buffer, text, text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  return Secure(buffer, size, winplat::FormatWide(format, args));
}

int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vswprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return Unterminated(buffer, count, winplat::FormatWide(format, args));
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args) {
  return SecureCount(buffer, size, count, winplat::FormatWide(format, args));
}

int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf_s(buffer, size, count, format, args);
  va_end(args);
  return n;
}

int _vscwprintf(const WCHAR* format, va_list args) { return static_cast<int>(winplat::FormatWide(format, args).size()); }

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vscwprintf(format, args);
  va_end(args);
  return n;
}

int vfwprintf(FILE* stream, const WCHAR* format, va_list args) {
  std::u16string text = winplat::FormatWide(format, args);
  if (winplat::WriteWide(stream, text) != 0) return -1;
  return static_cast<int>(text.size());
}

int fwprintf(FILE* stream, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfwprintf(stream, format, args);
  va_end(args);
  return n;
}

int vwprintf(const WCHAR* format, va_list args) { return vfwprintf(stdout, format, args); }

int wprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vwprintf(format, args);
  va_end(args);
  return n;
}

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  return Secure(buffer, size, winplat::FormatNarrow(format, args));
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return Unterminated(buffer, count, winplat::FormatNarrow(format, args));
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  return SecureCount(buffer, size, count, winplat::FormatNarrow(format, args));
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf_s(buffer, size, count, format, args);
  va_end(args);
  return n;
}

int _vscprintf(const char* format, va_list args) { return static_cast<int>(winplat::FormatNarrow(format, args).size()); }

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vscprintf(format, args);
  va_end(args);
  return n;
}

int winplat_vfprintf(FILE* stream, const char* format, va_list args) {
  std::string text = winplat::FormatNarrow(format, args, winplat::NarrowOutput::Host);
  if (!stream || std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
  return static_cast<int>(text.size());
}

int winplat_fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = winplat_vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int winplat_vprintf(const char* format, va_list args) { return winplat_vfprintf(stdout, format, args); }

int winplat_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = winplat_vprintf(format, args);
  va_end(args);
  return n;
}

int winplat_vsprintf(char* buffer, const char* format, va_list args) {
  std::string text = winplat::FormatNarrow(format, args);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int winplat_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = winplat_vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

int winplat_vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  std::string text = winplat::FormatNarrow(format, args);
  if (buffer && count > 0) {
    size_t n = text.size() < count ? text.size() : count - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(text.size());
}

int winplat_snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = winplat_vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  std::u16string text = winplat::FormatWide(format, args);
  if (text.size() >= kWsprintfLimit) text.resize(kWsprintfLimit - 1);
  Put(buffer, text, text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  std::string text = winplat::FormatNarrow(format, args);
  if (text.size() >= kWsprintfLimit) text.resize(kWsprintfLimit - 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}
