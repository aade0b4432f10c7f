// The formatting functions of the C runtime and wsprintf, over the Windows formatter.
#include <cerrno>
#include <cstring>

#include "crt/format.h"
#include "crt/streams.h"
#include "winplat/varargs.h"
#include "windows.h"

namespace {

// Turns each printf-style call into two steps: the Windows formatter builds the complete text in a
// string, then one of the templates below copies it out under the rule of that family of
// functions. The families differ in what happens when the text does not fit: cut with a zero, cut
// without one, or emptied. Variadic functions only collect their arguments and call their va_list
// twin, so a change of behavior belongs in the twin or the template. Sizes and results count
// characters of the buffer's type, not bytes.
template <class Ch>
void Put(Ch* buffer, const std::basic_string<Ch>& text, size_t count) {
  std::memcpy(buffer, text.data(), count * sizeof(Ch));
}

// The whole text and its terminating zero; the result is the text's length.
template <class Ch>
int Whole(Ch* buffer, const std::basic_string<Ch>& text) {
  // There is no bound here, so the caller must have checked for, or been promised, room for size()
  // + 1 characters.
  Put(buffer, text, text.size());
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

// ISO vsnprintf-like (swprintf with count): truncated and terminated; -1 when cut.
template <class Ch>
int IsoBounded(Ch* buffer, size_t count, const std::basic_string<Ch>& text) {
  if (!buffer || count == 0) {
    errno = EINVAL;
    return -1;
  }
  // Strictly less, because the zero needs a place too: five characters with a count of 5 store
  // four and a zero, and return -1.
  if (text.size() < count) {
    return Whole(buffer, text);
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
  // Here a text that does not fit is never cut: "abcd" with a size of 4 leaves an empty buffer and
  // ERANGE, since five places are needed.
  if (text.size() >= size) {
    buffer[0] = 0;
    errno = ERANGE;
    return -1;
  }
  return Whole(buffer, text);
}

// _snprintf: no terminating zero when the text fills the count or is cut.
template <class Ch>
int Unterminated(Ch* buffer, size_t count, const std::basic_string<Ch>& text) {
  if (text.size() < count) {
    return Whole(buffer, text);
  }
  // With a count of 3, "ab" is stored with its zero and returns 2, "abc" is stored without one and
  // returns 3, and "abcd" stores "abc" and returns -1. A count of 0 writes nothing.
  if (count > 0) Put(buffer, text, count);
  return text.size() == count ? static_cast<int>(count) : -1;
}

// Combines the buffer's size with a separate limit on the text. With a size of 8 and a count of 3,
// "abcdef" becomes "abc" plus a zero and returns -1. A count that reaches the size gives no
// permission to cut, so the text must fit whole or Secure empties the buffer.
template <class Ch>
int SecureCount(Ch* buffer, size_t size, size_t count, const std::basic_string<Ch>& text) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  size_t limit;
  // Tested first because _TRUNCATE is the largest size_t value and would otherwise land in the
  // Secure branch. Both limits stay below `size`, which leaves room for the zero.
  if (count == _TRUNCATE)
    limit = size - 1;
  else if (count < size)
    limit = count;
  else
    return Secure(buffer, size, text);
  if (text.size() <= limit) {
    return Whole(buffer, text);
  }
  Put(buffer, text, limit);
  buffer[limit] = 0;
  return -1;
}

// wsprintf writes at most 1024 characters with the terminating zero.
template <class Ch>
int Wsprintf(Ch* buffer, std::basic_string<Ch> text) {
  constexpr size_t kLimit = 1024;
  // `text` is a copy, so it can be shortened in place. A text of 1024 characters or more ends up
  // as 1023 plus the zero, and the result is 1023.
  if (text.size() >= kLimit) text.resize(kLimit - 1);
  return Whole(buffer, text);
}

}  // namespace

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return IsoBounded(buffer, count, winplat::FormatWide(format, args));
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  // The macro supplies the `args` that the second argument uses, starting after `format`, and
  // returns that expression's value.
  WINPLAT_RETURN_WITH_ARGS(format, vswprintf(buffer, count, format, args));
}

// The overload without a count: it writes the whole text and its zero, so the caller must provide
// a buffer large enough for the result.
int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = winplat::FormatWide(format, args);
  va_end(args);
  return Whole(buffer, text);
}

int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  return Secure(buffer, size, winplat::FormatWide(format, args));
}

int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vswprintf_s(buffer, size, format, args));
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return Unterminated(buffer, count, winplat::FormatWide(format, args));
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnwprintf(buffer, count, format, args));
}

int _vsnwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, va_list args) {
  return SecureCount(buffer, size, count, winplat::FormatWide(format, args));
}

int _snwprintf_s(WCHAR* buffer, size_t size, size_t count, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnwprintf_s(buffer, size, count, format, args));
}

int _vscwprintf(const WCHAR* format, va_list args) {
  // Formats the text just to measure it. The terminating zero is not included, so a buffer for the
  // result needs one character more.
  return static_cast<int>(winplat::FormatWide(format, args).size());
}

int _scwprintf(const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vscwprintf(format, args));
}

int vfwprintf(FILE* stream, const WCHAR* format, va_list args) {
  std::u16string text = winplat::FormatWide(format, args);
  // WriteWide picks the bytes by the stream's encoding, so the result below counts UTF-16 units
  // and can differ from the number of bytes written.
  if (winplat::WriteWide(stream, text) != 0) return -1;
  return static_cast<int>(text.size());
}

int fwprintf(FILE* stream, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vfwprintf(stream, format, args));
}

int vwprintf(const WCHAR* format, va_list args) {
  return vfwprintf(stdout, format, args);
}

int wprintf(const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vwprintf(format, args));
}

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  return Secure(buffer, size, winplat::FormatNarrow(format, args));
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, vsprintf_s(buffer, size, format, args));
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  return Unterminated(buffer, count, winplat::FormatNarrow(format, args));
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnprintf(buffer, count, format, args));
}

int _vsnprintf_s(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  return SecureCount(buffer, size, count, winplat::FormatNarrow(format, args));
}

int _snprintf_s(char* buffer, size_t size, size_t count, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vsnprintf_s(buffer, size, count, format, args));
}

int _vscprintf(const char* format, va_list args) {
  return static_cast<int>(winplat::FormatNarrow(format, args).size());
}

int _scprintf(const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, _vscprintf(format, args));
}

int winplat_vfprintf(FILE* stream, const char* format, va_list args) {
  // Host output makes wide arguments UTF-8 for the console or file, whereas the buffer functions
  // keep the ANSI code page. The result counts bytes.
  std::string text = winplat::FormatNarrow(format, args, winplat::NarrowOutput::Host);
  if (!stream || std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
  return static_cast<int>(text.size());
}

int winplat_fprintf(FILE* stream, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, winplat_vfprintf(stream, format, args));
}

int winplat_vprintf(const char* format, va_list args) {
  return winplat_vfprintf(stdout, format, args);
}

int winplat_printf(const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, winplat_vprintf(format, args));
}

int winplat_vsprintf(char* buffer, const char* format, va_list args) {
  // No size is known here, so the caller's buffer must hold the whole text and its zero.
  return Whole(buffer, winplat::FormatNarrow(format, args));
}

int winplat_sprintf(char* buffer, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, winplat_vsprintf(buffer, format, args));
}

// Unlike _vsnprintf it ends the text with a zero whenever count is above 0, and returns the full
// length even when the text was cut: "abcdef" with a count of 4 stores "abc" and returns 6. A null
// buffer or a count of 0 only measures.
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
  WINPLAT_RETURN_WITH_ARGS(format, winplat_vsnprintf(buffer, count, format, args));
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  // The 1024-character limit of Wsprintf is the only bound, so a buffer of that many characters
  // holds every result.
  return Wsprintf(buffer, winplat::FormatWide(format, args));
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, wvsprintfW(buffer, format, args));
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  // The limit counts bytes of the ANSI text here.
  return Wsprintf(buffer, winplat::FormatNarrow(format, args));
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, wvsprintfA(buffer, format, args));
}
