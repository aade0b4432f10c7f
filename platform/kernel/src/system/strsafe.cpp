// The kernel's bounded string routines and the printf they format with. The kernel formats as its
// own runtime does on a 64-bit system, whatever the host's C library would do with the same
// format: `long` is 32 bits, pointers print as 16 upper-case hex digits.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel_internal.h"
#include "ntstrsafe.h"
#include "winplat/strings.h"

namespace winkernel {
namespace {

// Fills caller-supplied buffers with formatted, copied or appended text, cutting what does not fit
// but still terminating it. The printf entry points all end in RtlStringCchVPrintfA, where Format
// builds the complete text in a std::string and Store then copies it out; the copy and append
// routines go to Store directly. Counts are validated before Store runs, because it relies on room
// for at least a terminator. Truncation returns STATUS_BUFFER_OVERFLOW with the kept part in
// place, whereas a rejected argument leaves the destination untouched.
enum class Size { kDefault, kChar, kShort, kLong32, kLong64 };

// One conversion's flags, width and precision as written, without length modifiers.
std::string Spec(const std::string& flags, int width, int precision) {
  // A negative width or precision means none was given, so it is left out; flags "-", width 8 and
  // precision 3 give "%-8.3".
  std::string s = "%" + flags;
  if (width >= 0) s += std::to_string(width);
  if (precision >= 0) s += "." + std::to_string(precision);
  return s;
}

// The conversion must take a 64-bit argument, since v is always passed as one. Output beyond 127
// characters is cut by the buffer.
std::string FormatOne(const std::string& spec, const char* conversion, unsigned long long v) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), v);
  return buffer;
}

std::string Wide(const WCHAR* text, size_t length) {
  return winplat::ToUtf8(std::u16string(text, length));
}

// Walks the format once and takes arguments from args in order. Each conversion is parsed as
// flags, width, precision, size modifiers and letter; wide text is turned into UTF-8 so the result
// is one narrow string.
std::string Format(const char* format, va_list args) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    // The test of *p is needed because strchr also finds the terminating NUL, which would carry
    // the scan past the end of the format.
    std::string flags;
    while (*p && std::strchr("-+ #0", *p)) flags += *p++;
    int width = -1, precision = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      // A negative width argument means left-justify: -8 becomes the flag '-' and width 8.
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      // A dot with no digits after it means precision 0, which differs from -1, no precision at
      // all.
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    Size size = Size::kDefault;
    bool wide = false;
    // Modifiers can repeat, so this loops until none matches: "hh" goes from kShort to kChar and
    // "ll" from kLong32 to kLong64. "I64" and "I32" must be tried before the bare "I", which would
    // otherwise consume their first letter and leave the digits as the conversion.
    for (bool more = true; more;) {
      if (*p == 'h') {
        size = size == Size::kShort ? Size::kChar : Size::kShort;
        ++p;
      } else if (*p == 'l') {
        size = size == Size::kLong32 ? Size::kLong64 : Size::kLong32;
        // An 'l' also marks text as wide, so %ls and %lc take WCHAR data; for integers the flag
        // has no effect.
        wide = true;
        ++p;
      } else if (*p == 'w') {
        wide = true;
        ++p;
      } else if (*p == 'z' || *p == 'j' || *p == 't') {
        size = Size::kLong64;
        ++p;
      } else if (std::strncmp(p, "I64", 3) == 0) {
        size = Size::kLong64;
        p += 3;
      } else if (std::strncmp(p, "I32", 3) == 0) {
        size = Size::kLong32;
        p += 3;
      } else if (*p == 'I') {
        size = Size::kLong64;
        ++p;
      } else {
        more = false;
      }
    }
    const std::string spec = Spec(flags, width, precision);
    const char c = *p;
    // The format ended inside a conversion. Leaving the loop here keeps its ++p from stepping over
    // the NUL.
    if (!c) break;
    switch (c) {
      case 'd':
      case 'i': {
        // Only kLong64 takes 64 bits from the argument list; kLong32 reads an int, and shorter
        // types arrive promoted to int. They are narrowed afterwards, so %hd with 70000 prints
        // 4464.
        long long v = size == Size::kLong64 ? va_arg(args, long long) : va_arg(args, int);
        if (size == Size::kShort) v = static_cast<short>(v);
        if (size == Size::kChar) v = static_cast<signed char>(v);
        out += FormatOne(spec, "lld", static_cast<unsigned long long>(v));
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        // Reading an unsigned int keeps the widening free of sign extension: %x with -1 prints
        // ffffffff, not sixteen digits. %hhu with 300 narrows to 44.
        unsigned long long v =
            size == Size::kLong64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
        if (size == Size::kShort) v = static_cast<unsigned short>(v);
        if (size == Size::kChar) v = static_cast<unsigned char>(v);
        const char conversion[] = {'l', 'l', c, '\0'};
        out += FormatOne(spec, conversion, v);
        break;
      }
      case 'p':
        // Flags, width and precision from the format are ignored here.
        out += FormatOne("%016", "llX", reinterpret_cast<uintptr_t>(va_arg(args, void*)));
        break;
      case 'c': {
        int v = va_arg(args, int);
        // The wide case reads the low 16 bits of v as one UTF-16 unit.
        std::string text = wide ? Wide(reinterpret_cast<const WCHAR*>(&v), 1)
                                : std::string(1, static_cast<char>(v));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, (Spec(flags, width, -1) + "s").c_str(), text.c_str());
        out += buffer;
        break;
      }
      case 's':
      case 'S':
      case 'Z': {
        std::string text;
        const bool wide_text = (c == 'S') != wide;  // %S and %ws are wide in a narrow format
        if (c == 'Z') {
          if (wide_text) {
            // With the wide flag, as in %wZ, the argument is a UNICODE_STRING pointer; plain %Z
            // takes an ANSI_STRING. Their lengths are used because neither has to be terminated,
            // and a null pointer or Buffer prints as empty text.
            auto* u = va_arg(args, PCUNICODE_STRING);
            if (u && u->Buffer) text = Wide(u->Buffer, u->Length / sizeof(WCHAR));
          } else {
            auto* a = va_arg(args, PCANSI_STRING);
            if (a && a->Buffer) text.assign(a->Buffer, a->Length);
          }
        } else if (wide_text) {
          auto* w = va_arg(args, const WCHAR*);
          text = w ? winplat::ToUtf8(w) : "(null)";
        } else {
          auto* n = va_arg(args, const char*);
          text = n ? n : "(null)";
        }
        // Precision cuts before width pads, both counted in bytes of the converted text: "%-6.3s"
        // with "abcdef" gives "abc" and three spaces. Padding is done with spaces even if the 0
        // flag is given.
        if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(precision);
        if (width > 0 && text.size() < static_cast<size_t>(width))
          text = flags.find('-') != std::string::npos
                     ? text + std::string(width - text.size(), ' ')
                     : std::string(width - text.size(), ' ') + text;
        out += text;
        break;
      }
      case '%':
        out += '%';
        break;
      default:  // an unknown conversion prints as written
        out += '%';
        out += c;
    }
  }
  return out;
}

// Zero is refused because no terminator would fit and Store's count - 1 would wrap around.
bool ValidCount(size_t count) {
  return count != 0 && count <= NTSTRSAFE_MAX_CCH;
}

// Copies as much of `text` as fits with its terminator.
template <class Char>
NTSTATUS Store(Char* dest, size_t count, const Char* text, size_t length) {
  // One element is kept back for the terminator: "abcd" into a count of 4 stores "abc" and a NUL
  // and reports overflow, while a count of 5 takes it whole.
  const size_t kept = length < count ? length : count - 1;
  std::memcpy(dest, text, kept * sizeof(Char));
  dest[kept] = 0;
  return kept == length ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

// Returns max if no terminator is found in the first max elements; callers use that result to
// recognise unterminated text.
template <class Char>
size_t LengthOf(const Char* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

}  // namespace
}  // namespace winkernel

NTSTATUS RtlStringCchVPrintfA(NTSTRSAFE_PSTR pszDest, size_t cchDest, NTSTRSAFE_PCSTR pszFormat,
                              va_list argList) {
  if (!winkernel::ValidCount(cchDest) || !pszDest) return STATUS_INVALID_PARAMETER;
  va_list copy;
  // Format consumes the copy, leaving the caller's argList where it was.
  va_copy(copy, argList);
  std::string text = winkernel::Format(pszFormat, copy);
  va_end(copy);
  return winkernel::Store(pszDest, cchDest, text.data(), text.size());
}

NTSTATUS RtlStringCbVPrintfA(NTSTRSAFE_PSTR pszDest, size_t cbDest, NTSTRSAFE_PCSTR pszFormat,
                             va_list argList) {
  // Bytes and characters are the same count for narrow text, so the byte variants pass their size
  // straight through.
  return RtlStringCchVPrintfA(pszDest, cbDest, pszFormat, argList);
}

NTSTATUS RtlStringCbPrintfA(NTSTRSAFE_PSTR pszDest, size_t cbDest, NTSTRSAFE_PCSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  NTSTATUS status = RtlStringCchVPrintfA(pszDest, cbDest, pszFormat, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCchPrintfA(NTSTRSAFE_PSTR pszDest, size_t cchDest, NTSTRSAFE_PCSTR pszFormat,
                             ...) {
  va_list args;
  va_start(args, pszFormat);
  NTSTATUS status = RtlStringCchVPrintfA(pszDest, cchDest, pszFormat, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCchCopyA(NTSTRSAFE_PSTR pszDest, size_t cchDest, NTSTRSAFE_PCSTR pszSrc) {
  if (!winkernel::ValidCount(cchDest) || !pszDest) return STATUS_INVALID_PARAMETER;
  return winkernel::Store(pszDest, cchDest, pszSrc, std::strlen(pszSrc));
}

NTSTATUS RtlStringCbCopyA(NTSTRSAFE_PSTR pszDest, size_t cbDest, NTSTRSAFE_PCSTR pszSrc) {
  return RtlStringCchCopyA(pszDest, cbDest, pszSrc);
}

NTSTATUS RtlStringCchCopyW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszSrc) {
  if (!winkernel::ValidCount(cchDest) || !pszDest) return STATUS_INVALID_PARAMETER;
  // The source has no bound of its own and must be terminated.
  return winkernel::Store(pszDest, cchDest, pszSrc, winkernel::LengthOf(pszSrc, SIZE_MAX));
}

NTSTATUS RtlStringCbCopyW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszSrc) {
  // An odd trailing byte is dropped by the division; a size of 1 becomes a count of 0 and is
  // refused.
  return RtlStringCchCopyW(pszDest, cbDest / sizeof(WCHAR), pszSrc);
}

NTSTATUS RtlStringCbCatA(NTSTRSAFE_PSTR pszDest, size_t cbDest, NTSTRSAFE_PCSTR pszSrc) {
  if (!winkernel::ValidCount(cbDest) || !pszDest) return STATUS_INVALID_PARAMETER;
  const size_t used = winkernel::LengthOf(pszDest, cbDest);
  if (used == cbDest) return STATUS_INVALID_PARAMETER;  // not terminated within its buffer
  // Store starts on the old terminator with only the remaining room. With "abc" in 6 bytes, 3 are
  // left, so appending "xyz" gives "abcxy" and STATUS_BUFFER_OVERFLOW.
  return winkernel::Store(pszDest + used, cbDest - used, pszSrc, std::strlen(pszSrc));
}

NTSTATUS RtlStringCbLengthA(NTSTRSAFE_PCSTR psz, size_t cbMax, size_t* pcbLength) {
  if (!psz || !winkernel::ValidCount(cbMax)) return STATUS_INVALID_PARAMETER;
  const size_t n = winkernel::LengthOf(psz, cbMax);
  // The length is optional, and is set to 0 when no terminator lies within cbMax.
  if (pcbLength) *pcbLength = n == cbMax ? 0 : n;
  return n == cbMax ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

NTSTATUS RtlStringCbLengthW(NTSTRSAFE_PCWSTR psz, size_t cbMax, size_t* pcbLength) {
  const size_t cch = cbMax / sizeof(WCHAR);
  if (!psz || !winkernel::ValidCount(cch)) return STATUS_INVALID_PARAMETER;
  const size_t n = winkernel::LengthOf(psz, cch);
  // The search counts characters but the result is in bytes: "abc" yields 6.
  if (pcbLength) *pcbLength = n == cch ? 0 : n * sizeof(WCHAR);
  return n == cch ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}
