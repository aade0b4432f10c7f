// Wide string functions of the C runtime on WCHAR text, and the Windows-only narrow ones.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "text/case.h"
#include "windows.h"

namespace {

// Counts code units up to the terminator, so a surrogate pair counts as two. The pointer must not
// be null.
template <class Ch>
size_t StrLength(const Ch* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Measures the source, up to count characters, before writing, so a copy that doesn't fit never
// leaves partial text unless count is _TRUNCATE. With size 4, "abcdef" and count 3 gives "abc";
// count 4 needs five places, so dest is emptied and ERANGE returned; _TRUNCATE gives "abc" and
// STRUNCATE.
template <class Ch>
errno_t CopyS(Ch* dest, size_t size, const Ch* src, size_t count) {
  if (!dest || size == 0) return EINVAL;
  if (!src) {
    dest[0] = 0;
    return EINVAL;
  }
  size_t n = 0;
  while (n < count && src[n]) ++n;
  if (count == _TRUNCATE && n >= size) {
    for (size_t i = 0; i + 1 < size; ++i) dest[i] = src[i];
    dest[size - 1] = 0;
    return STRUNCATE;
  }
  if (n >= size) {
    dest[0] = 0;
    return ERANGE;
  }
  for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  dest[n] = 0;
  return 0;
}

// Appends by running CopyS on the free tail of dest. With size 8 and "abc" in dest, five places
// are left, so four more characters fit beside the terminator.
template <class Ch>
errno_t CatS(Ch* dest, size_t size, const Ch* src, size_t count) {
  if (!dest || size == 0) return EINVAL;
  size_t used = 0;
  while (used < size && dest[used]) ++used;
  if (used == size) {  // not terminated
    dest[0] = 0;
    return EINVAL;
  }
  errno_t e = CopyS(dest + used, size - used, src, count);
  // CopyS empties only the tail on failure, which would leave the old text in place; this clears
  // the whole string. STRUNCATE is left out because the shortened result is meant to be kept.
  if (e == ERANGE || e == EINVAL) dest[0] = 0;
  return e;
}

// Compares code unit by code unit without locale rules and returns -1, 0 or 1. Neither pointer may
// be null; a count of 0 compares equal.
template <class Ch>
int Compare(const Ch* a, const Ch* b, size_t count, bool fold) {
  for (size_t i = 0; i < count; ++i) {
    // Going through the unsigned type keeps narrow bytes from 0x80 up above ASCII, even where char
    // is signed.
    unsigned x = static_cast<std::make_unsigned_t<Ch>>(a[i]);
    unsigned y = static_cast<std::make_unsigned_t<Ch>>(b[i]);
    if (fold && sizeof(Ch) == 2) {
      // Folding to lower case affects the order as well as equality: '_' (0x5F) sorts before 'A'
      // folded to 0x61, but would sort after 0x41.
      x = winplat::LowerCase(static_cast<char16_t>(x));
      y = winplat::LowerCase(static_cast<char16_t>(y));
    } else if (fold) {  // narrow text folds ASCII only, as the runtime's "C" locale does
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
    }
    if (x != y) return x < y ? -1 : 1;
    // Both characters are equal here, so one zero means both strings ended; reading on would pass
    // their terminators.
    if (!x) return 0;
  }
  return 0;
}

int DigitValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  // 99 exceeds the largest base, 36, so a caller's "less than base" test stops at the terminator
  // and at other non-digits alike.
  return 99;
}

bool IsSpace(unsigned c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

// strtoull-style parsing of narrow or wide text into a magnitude and a sign; saturates and sets
// ERANGE on overflow of 64 bits.
template <class Ch>
bool ParseInteger(const Ch* s, Ch** end, int base, uint64_t* magnitude, bool* negative) {
  const Ch* p = s;
  *magnitude = 0;
  *negative = false;
  // Only bad arguments return false. Text without digits returns true with magnitude 0 and leaves
  // errno alone.
  if (!s || base < 0 || base == 1 || base > 36) {
    if (end) *end = const_cast<Ch*>(s);
    errno = EINVAL;
    return false;
  }
  while (IsSpace(static_cast<unsigned>(*p))) ++p;
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  // The prefix is skipped only if a hex digit follows. With base 0, "0x1F" is read as hex 1F,
  // while "0xg" falls to base 8, yields 0 and leaves end at the 'x'.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 isn't consumed, so a lone "0" still counts as having a digit.
    base = p[0] == '0' ? 8 : 10;
  }
  const Ch* digits = p;
  bool overflow = false;
  while (DigitValue(static_cast<unsigned>(*p)) < base) {
    uint64_t d = static_cast<uint64_t>(DigitValue(static_cast<unsigned>(*p)));
    // Tests before multiplying, since the product could wrap. In base 10, 1844674407370955161
    // still accepts a 5, giving UINT64_MAX, but a 6 sets overflow. The loop then goes on through
    // the remaining digits, so end lands after the whole number.
    if (*magnitude > (UINT64_MAX - d) / static_cast<uint64_t>(base))
      overflow = true;
    else
      *magnitude = *magnitude * base + d;
    ++p;
  }
  if (p == digits) {
    // Without digits, end goes back to the very start, before any skipped spaces or sign, which
    // tells the caller that nothing was converted.
    if (end) *end = const_cast<Ch*>(s);
    *negative = false;
    return true;
  }
  if (end) *end = const_cast<Ch*>(p);
  if (overflow) {
    *magnitude = UINT64_MAX;
    errno = ERANGE;
  }
  return true;
}

// Applies the sign and clamps to min or max with ERANGE. min must equal -max - 1, because the
// negative limit is derived from max.
template <class Ch>
int64_t ParseSigned(const Ch* s, Ch** end, int base, int64_t min, int64_t max) {
  uint64_t m;
  bool negative;
  if (!ParseInteger(s, end, base, &m, &negative)) return 0;
  if (negative) {
    // The negative side reaches one further: for 32 bits, "-2147483648" is accepted and
    // "-2147483649" gives min with ERANGE.
    if (m > static_cast<uint64_t>(max) + 1) {
      errno = ERANGE;
      return min;
    }
    return static_cast<int64_t>(0 - m);
  }
  if (m > static_cast<uint64_t>(max)) {
    errno = ERANGE;
    return max;
  }
  return static_cast<int64_t>(m);
}

// max serves as both limit and bit mask, so it must be all ones, such as UINT32_MAX.
template <class Ch>
uint64_t ParseUnsigned(const Ch* s, Ch** end, int base, uint64_t max) {
  uint64_t m;
  bool negative;
  if (!ParseInteger(s, end, base, &m, &negative)) return 0;
  if (m > max) {
    errno = ERANGE;
    return max;
  }
  // A minus sign wraps within the width of max instead of failing: "-1" with UINT32_MAX gives
  // 4294967295.
  return negative ? (0 - m) & max : m;
}

// Produces digits from the lowest up, then copies them out reversed. For -42 in radix 10, digits
// holds "24-" and the buffer gets "-42", which needs a size of 4.
template <class Ch>
errno_t ToText(uint64_t magnitude, bool negative, Ch* buffer, size_t size, int radix) {
  if (!buffer || size == 0) return EINVAL;
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return EINVAL;
  }
  // The longest text is 64 binary digits and a sign, 65 characters; the terminator goes straight
  // into buffer.
  char digits[72];
  size_t n = 0;
  // The body runs at least once, so zero prints as "0".
  do {
    int d = static_cast<int>(magnitude % radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    magnitude /= radix;
  } while (magnitude);
  if (negative) digits[n++] = '-';
  if (n + 1 > size) {
    buffer[0] = 0;
    return ERANGE;
  }
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<Ch>(digits[n - 1 - i]);
  buffer[n] = 0;
  return 0;
}

// Tries each start position in turn. The inner loop can't run past s, because its terminator
// differs from any remaining character of find. An empty find matches at the start.
template <class Ch>
const Ch* FindSubstring(const Ch* s, const Ch* find) {
  if (!*find) return s;
  for (; *s; ++s) {
    size_t i = 0;
    while (find[i] && s[i] == find[i]) ++i;
    if (!find[i]) return s;
  }
  return nullptr;
}

bool InSet(WCHAR c, const WCHAR* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

}  // namespace

size_t wcslen(const WCHAR* s) {
  return StrLength(s);
}
// Returns max when no terminator lies within the first max characters, which _wcsupr_s and
// _wcslwr_s use to detect unterminated buffers.
size_t wcsnlen(const WCHAR* s, size_t max) {
  size_t n = 0;
  if (!s) return 0;
  while (n < max && s[n]) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* dest, const WCHAR* src) {
  size_t i = 0;
  do dest[i] = src[i];
  while (src[i++]);
  return dest;
}

// Fills the rest of count with zeros after a short source. A source of count or more characters
// leaves dest without a terminator.
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src) {
  wcscpy(dest + StrLength(dest), src);
  return dest;
}

// Always adds a terminator after the copied characters, so dest needs room for its old text, up to
// count characters and one more.
WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count) {
  WCHAR* d = dest + StrLength(dest);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dest;
}

// SIZE_MAX - 1 means no practical limit; SIZE_MAX itself is _TRUNCATE and would make CopyS shorten
// the text instead of returning ERANGE.
errno_t wcscpy_s(WCHAR* dest, size_t size, const WCHAR* src) {
  return CopyS(dest, size, src, SIZE_MAX - 1);
}
errno_t wcsncpy_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count) {
  return CopyS(dest, size, src, count);
}
errno_t wcscat_s(WCHAR* dest, size_t size, const WCHAR* src) {
  return CatS(dest, size, src, SIZE_MAX - 1);
}
errno_t wcsncat_s(WCHAR* dest, size_t size, const WCHAR* src, size_t count) {
  return CatS(dest, size, src, count);
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  return Compare(a, b, SIZE_MAX, false);
}
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
  return Compare(a, b, count, false);
}
int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  return Compare(a, b, SIZE_MAX, true);
}
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
  return Compare(a, b, count, true);
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Testing for c before the end lets a search for 0 return the terminator's position; wcsrchr
    // keeps the same order.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) {
  // The cast to const selects the other overload; without it this function would call itself
  // forever.
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
  return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
  return FindSubstring(s, find);
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* find) {
  return const_cast<WCHAR*>(FindSubstring<WCHAR>(s, find));
}

const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
  for (; *s; ++s)
    if (InSet(*s, set)) return s;
  return nullptr;
}
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) {
  return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set));
}

size_t wcsspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && InSet(s[n], set)) ++n;
  return n;
}

// InSet never matches the terminator, so the separate s[n] test is what ends the loop.
size_t wcscspn(const WCHAR* s, const WCHAR* set) {
  size_t n = 0;
  while (s[n] && !InSet(s[n], set)) ++n;
  return n;
}

// Pass the string on the first call and null afterwards; context carries the position between
// calls and the string is cut in place. "a,,b" split at "," gives "a", then "b": runs of
// delimiters yield no empty tokens.
WCHAR* wcstok_s(WCHAR* s, const WCHAR* delimiters, WCHAR** context) {
  if (!context || !delimiters || (!s && !*context)) {
    errno = EINVAL;
    return nullptr;
  }
  WCHAR* p = s ? s : *context;
  p += wcsspn(p, delimiters);
  if (!*p) {
    *context = p;
    return nullptr;
  }
  WCHAR* token = p;
  p += wcscspn(p, delimiters);
  // Steps over the delimiter just overwritten, but stays on the terminator at the end of the text,
  // so the next call finds nothing and returns null.
  if (*p) *p++ = 0;
  *context = p;
  return token;
}

// The copy comes from malloc and belongs to the caller, to be released with free. Null comes back
// for a null input or a failed allocation.
WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  size_t n = StrLength(s) + 1;
  auto* copy = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, s, n * sizeof(WCHAR));
  return copy;
}

// size is the buffer's capacity in characters, terminator included. If no terminator lies within
// it, the buffer is emptied rather than converted.
errno_t _wcsupr_s(WCHAR* s, size_t size) {
  if (!s || size == 0) return EINVAL;
  if (wcsnlen(s, size) == size) {
    s[0] = 0;
    return EINVAL;
  }
  for (; *s; ++s) *s = winplat::UpperCase(*s);
  return 0;
}

errno_t _wcslwr_s(WCHAR* s, size_t size) {
  if (!s || size == 0) return EINVAL;
  if (wcsnlen(s, size) == size) {
    s[0] = 0;
    return EINVAL;
  }
  for (; *s; ++s) *s = winplat::LowerCase(*s);
  return 0;
}

WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; p && *p; ++p) *p = winplat::UpperCase(*p);
  return s;
}

WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; p && *p; ++p) *p = winplat::LowerCase(*p);
  return s;
}

WCHAR towupper(WCHAR c) {
  return winplat::UpperCase(c);
}
WCHAR towlower(WCHAR c) {
  return winplat::LowerCase(c);
}

// Out-of-range text clamps to the int limits with ERANGE. The template argument is spelled out
// because ParseSigned can't deduce one type from both s and nullptr.
int _wtoi(const WCHAR* s) {
  return static_cast<int>(ParseSigned<WCHAR>(s, nullptr, 10, INT32_MIN, INT32_MAX));
}
LONG _wtol(const WCHAR* s) {
  return static_cast<LONG>(ParseSigned<WCHAR>(s, nullptr, 10, INT32_MIN, INT32_MAX));
}
LONGLONG _wtoi64(const WCHAR* s) {
  return ParseSigned<WCHAR>(s, nullptr, 10, INT64_MIN, INT64_MAX);
}
LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
  return static_cast<LONG>(ParseSigned(s, end, base, INT32_MIN, INT32_MAX));
}
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
  return static_cast<ULONG>(ParseUnsigned(s, end, base, UINT32_MAX));
}
LONGLONG _wcstoi64(const WCHAR* s, WCHAR** end, int base) {
  return ParseSigned(s, end, base, INT64_MIN, INT64_MAX);
}
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base) {
  return ParseUnsigned(s, end, base, UINT64_MAX);
}

// Widening to 64 bits before negating lets INT_MIN yield the magnitude 2147483648, which int can't
// hold.
errno_t _itow_s(int value, WCHAR* buffer, size_t size, int radix) {
  // Like the Windows runtime, only radix 10 prints a sign; other radixes print the bit pattern.
  if (radix == 10)
    return ToText(value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : value,
                  value < 0, buffer, size, radix);
  // The cast to 32 bits stops sign extension: -1 in radix 16 prints "ffffffff", not sixteen f's.
  return ToText(static_cast<uint32_t>(value), false, buffer, size, radix);
}
errno_t _ultow_s(ULONG value, WCHAR* buffer, size_t size, int radix) {
  return ToText(value, false, buffer, size, radix);
}
// Negates in unsigned arithmetic, so INT64_MIN gives the magnitude 2^63 without signed overflow.
errno_t _i64tow_s(LONGLONG value, WCHAR* buffer, size_t size, int radix) {
  if (radix == 10)
    return ToText(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
                  value < 0, buffer, size, radix);
  return ToText(static_cast<uint64_t>(value), false, buffer, size, radix);
}
errno_t _ui64tow_s(ULONGLONG value, WCHAR* buffer, size_t size, int radix) {
  return ToText(value, false, buffer, size, radix);
}
WCHAR* _itow(int value, WCHAR* buffer, int radix) {
  // The real capacity isn't known here, so the caller must provide enough room. 34 covers 32
  // binary digits and a terminator, so a valid radix never gives ERANGE.
  _itow_s(value, buffer, 34, radix);
  return buffer;
}

errno_t strcpy_s(char* dest, size_t size, const char* src) {
  return CopyS(dest, size, src, SIZE_MAX - 1);
}
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count) {
  return CopyS(dest, size, src, count);
}
errno_t strcat_s(char* dest, size_t size, const char* src) {
  return CatS(dest, size, src, SIZE_MAX - 1);
}
int _stricmp(const char* a, const char* b) {
  return Compare(a, b, SIZE_MAX, true);
}
int _strnicmp(const char* a, const char* b, size_t count) {
  return Compare(a, b, count, true);
}

// Changes ASCII letters only, so the bytes of multibyte UTF-8 characters stay as they are.
char* _strupr(char* s) {
  for (char* p = s; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
  return s;
}

char* _strlwr(char* s) {
  for (char* p = s; p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  return s;
}

errno_t _itoa_s(int value, char* buffer, size_t size, int radix) {
  if (radix == 10)
    return ToText(value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : value,
                  value < 0, buffer, size, radix);
  return ToText(static_cast<uint32_t>(value), false, buffer, size, radix);
}

char* _itoa(int value, char* buffer, int radix) {
  _itoa_s(value, buffer, 34, radix);
  return buffer;
}

char* _ultoa(ULONG value, char* buffer, int radix) {
  ToText(value, false, buffer, 34, radix);
  return buffer;
}

LONGLONG _atoi64(const char* s) {
  return ParseSigned<char>(s, nullptr, 10, INT64_MIN, INT64_MAX);
}
LONGLONG _strtoi64(const char* s, char** end, int base) {
  return ParseSigned(s, end, base, INT64_MIN, INT64_MAX);
}
ULONGLONG _strtoui64(const char* s, char** end, int base) {
  return ParseUnsigned(s, end, base, UINT64_MAX);
}

// Kernel string helpers of winbase.h.
int lstrlenW(LPCWSTR s) {
  return s ? static_cast<int>(StrLength(s)) : 0;
}
int lstrlenA(LPCSTR s) {
  return s ? static_cast<int>(std::strlen(s)) : 0;
}
LPWSTR lstrcpyW(LPWSTR a, LPCWSTR b) {
  // If either pointer is null, nothing is written and null is returned; the other lstrcpy and
  // lstrcat helpers do the same.
  return a && b ? wcscpy(a, b) : nullptr;
}
LPSTR lstrcpyA(LPSTR a, LPCSTR b) {
  return a && b ? std::strcpy(a, b) : nullptr;
}
// max includes the terminator: "abcdef" with max 4 gives "abc", and max 1 an empty string. With
// max of 0 or less, a is returned untouched.
LPWSTR lstrcpynW(LPWSTR a, LPCWSTR b, int max) {
  if (!a || !b || max <= 0) return a;
  int i = 0;
  for (; i < max - 1 && b[i]; ++i) a[i] = b[i];
  a[i] = 0;
  return a;
}
LPWSTR lstrcatW(LPWSTR a, LPCWSTR b) {
  return a && b ? wcscat(a, b) : nullptr;
}
LPSTR lstrcatA(LPSTR a, LPCSTR b) {
  return a && b ? std::strcat(a, b) : nullptr;
}
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Compare reads both pointers unchecked, so null arguments are replaced first.
  return Compare(a ? a : u"", b ? b : u"", SIZE_MAX, false);
}
int lstrcmpA(LPCSTR a, LPCSTR b) {
  return Compare(a ? a : "", b ? b : "", SIZE_MAX, false);
}
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  return Compare(a ? a : u"", b ? b : u"", SIZE_MAX, true);
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  return Compare(a ? a : "", b ? b : "", SIZE_MAX, true);
}

LPWSTR CharUpperW(LPWSTR s) {
  // A value below 0x10000 is a single character, returned converted.
  if (reinterpret_cast<uintptr_t>(s) < 0x10000)
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(
        winplat::UpperCase(static_cast<char16_t>(reinterpret_cast<uintptr_t>(s)))));
  return _wcsupr(s);
}

// Takes a character or a string as CharUpperW does: 0x41 is the letter 'A', not an address. The
// range test must come first, because _wcslwr would dereference such a value.
LPWSTR CharLowerW(LPWSTR s) {
  if (reinterpret_cast<uintptr_t>(s) < 0x10000)
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(
        winplat::LowerCase(static_cast<char16_t>(reinterpret_cast<uintptr_t>(s)))));
  return _wcslwr(s);
}
