// sscanf / swscanf with the Windows meaning of the conversions (%I64X, 32-bit %l, %S, %hs).
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "winplat/varargs.h"
#include "text/ansi.h"
#include "windows.h"

namespace {

// Reads values out of a string under the control of a format, for narrow and wide input with one
// template. Run walks the format and the input side by side, works out the prefix, width and size
// of each conversion, and hands over to Integer, Floating or Text. These move the shared position
// pos_ past what they take and store through the next pointer of the argument list; the first
// failure ends the scan. The secure variants differ only in Text, which then expects a buffer size
// after each pointer.
enum class ScanSize { None, Char, Short, Long, LongLong, Wide };

template <class Ch>
bool Blank(Ch c) {
  // The range 9 to 13 runs from tab to carriage return.
  return c == ' ' || (c >= 9 && c <= 13);
}

int Digit(unsigned c, int base) {
  // 99 lies above every base in use, so characters that are no digits fail the test below, as does
  // 'g' in base 16, whose value is 16.
  int d = c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
          : c >= 'a' && c <= 'z' ? static_cast<int>(c - 'a' + 10)
          : c >= 'A' && c <= 'Z' ? static_cast<int>(c - 'A' + 10)
                                 : 99;
  return d < base ? d : -1;
}

template <class Ch>
class Scanner {
 public:
  // A null input is read as an empty one, so the first conversion reports the end of the input.
  Scanner(const Ch* input, bool secure) : in_(input ? input : Empty()), secure_(secure) {}

  int Run(const Ch* format, va_list args) {
    if (!format) return -1;
    int assigned = 0;
    bool converted_any = false;
    const Ch* f = format;
    while (*f) {
      // A blank in the format matches any run of blanks in the input, including none.
      if (Blank(*f)) {
        while (Blank(*f)) ++f;
        while (Blank(in_[pos_])) ++pos_;
        continue;
      }
      // Ordinary characters and "%%" must match the input exactly. For "%%" the first sign is
      // skipped and the second is compared.
      if (*f != '%' || f[1] == '%') {
        if (*f == '%') ++f;
        if (in_[pos_] != *f) break;
        ++pos_;
        ++f;
        continue;
      }
      ++f;
      bool suppress = false;
      if (*f == '*') {
        suppress = true;
        ++f;
      }
      size_t width = 0;
      while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<size_t>(*f++ - '0');
      ScanSize size = ScanSize::None;
      if (*f == 'h') {
        ++f;
        size = ScanSize::Short;
        if (*f == 'h') {
          ++f;
          size = ScanSize::Char;
        }
      } else if (*f == 'l') {
        ++f;
        size = ScanSize::Long;
        if (*f == 'l') {
          ++f;
          size = ScanSize::LongLong;
        }
      } else if (*f == 'w') {
        ++f;
        size = ScanSize::Wide;
      } else if (*f == 'I') {
        // "I64" is 64 bits and "I32" is 32 bits. A bare "I" has the size of a pointer, which is 64
        // bits here.
        if (f[1] == '6' && f[2] == '4') {
          size = ScanSize::LongLong;
          f += 3;
        } else if (f[1] == '3' && f[2] == '2') {
          size = ScanSize::Long;
          f += 3;
        } else {
          size = ScanSize::LongLong;
          ++f;
        }
      } else if (*f == 'L' || *f == 'j' || *f == 'z' || *f == 't' || *f == 'q') {
        size = *f == 'L' ? ScanSize::None : ScanSize::LongLong;
        ++f;
      }
      Ch type = *f;
      if (!type) break;
      ++f;
      // Handled before the test for the end of the input, so it also works there. It stores the
      // position and does not count as an assignment.
      if (type == 'n') {
        if (!suppress) *va_arg(args, int*) = static_cast<int>(pos_);
        continue;
      }
      // For %c and %[ blanks are input like any other character, so they must not be skipped.
      if (type != 'c' && type != '[') {
        while (Blank(in_[pos_])) ++pos_;
      }
      if (!in_[pos_]) {
        if (!converted_any) return -1;  // the input ended before the first conversion
        break;
      }
      // Set before the conversion is tried, so a mismatch gives 0 and not -1: "abc" with "%d"
      // returns 0, an empty input returns -1, and "12" with "%d %d" returns 1.
      converted_any = true;
      bool ok;
      switch (type) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
          ok = Integer(type, size, width, suppress, args);
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
          ok = Floating(size, width, suppress, args);
          break;
        case 's':
        case 'S':
        case 'c':
        case 'C':
        case '[':
          ok = Text(type, size, width, suppress, &f, args);
          break;
        default:
          ok = false;
      }
      if (!ok) break;
      // Suppressed conversions use up input but take no argument and are not counted.
      if (!suppress) ++assigned;
    }
    return assigned;
  }

 private:
  static const Ch* Empty() {
    static const Ch empty[1] = {0};
    return empty;
  }

  bool Integer(Ch type, ScanSize size, size_t width, bool suppress, va_list args) {
    size_t limit = width ? width : SIZE_MAX;
    size_t start = pos_, used = 0;
    bool negative = false;
    if (used < limit && (in_[pos_] == '+' || in_[pos_] == '-')) {
      negative = in_[pos_] == '-';
      ++pos_;
      ++used;
    }
    // Base 0 stands for %i, where the digits themselves decide: "0x1F" is 31, "017" is 15 and "17"
    // is 17.
    int base = type == 'x' || type == 'X' ? 16 : type == 'o' ? 8 : type == 'i' ? 0 : 10;
    // The prefix counts only when a hex digit follows. In "0xg" just the 0 is read and "xg" stays
    // in the input. The tests go left to right, so the terminating zero is never passed.
    if ((base == 16 || base == 0) && used + 1 < limit && in_[pos_] == '0' &&
        (in_[pos_ + 1] == 'x' || in_[pos_ + 1] == 'X') &&
        Digit(static_cast<unsigned>(in_[pos_ + 2]), 16) >= 0) {
      pos_ += 2;
      used += 2;
      base = 16;
    } else if (base == 0) {
      base = in_[pos_] == '0' ? 8 : 10;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (used < limit) {
      int d = Digit(static_cast<unsigned>(in_[pos_]), base);
      if (d < 0) break;
      // Large numbers wrap and are not clamped: "4294967297" read with %d stores 1, the low 32
      // bits.
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      ++pos_;
      ++used;
      ++digits;
    }
    if (digits == 0) {
      pos_ = start;
      return false;
    }
    // Negation modulo 2^64 keeps the right low bits for each size: "-1" becomes all ones, which a
    // 32-bit int reads as -1.
    if (negative) value = 0 - value;
    if (suppress) return true;
    switch (size) {
      case ScanSize::Char:
        *va_arg(args, unsigned char*) = static_cast<unsigned char>(value);
        break;
      case ScanSize::Short:
        *va_arg(args, unsigned short*) = static_cast<unsigned short>(value);
        break;
      case ScanSize::LongLong:
        *va_arg(args, unsigned long long*) = value;
        break;
      default:
        *va_arg(args, uint32_t*) = static_cast<uint32_t>(value);
        break;  // long is 32 bits
    }
    return true;
  }

  bool Floating(ScanSize size, size_t width, bool suppress, va_list args) {
    std::string text;
    size_t limit = width ? width : SIZE_MAX;
    // Copies the run up to a blank, a non-ASCII character or the width, so strtod cannot read past
    // the width: "%3f" on "1.2345" sees "1.2".
    for (size_t i = 0; i < limit && in_[pos_ + i] && !Blank(in_[pos_ + i]) && in_[pos_ + i] < 0x80;
         ++i)
      text += static_cast<char>(in_[pos_ + i]);
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    // Moves on only by what strtod used: "1.5abc" advances by three and leaves "abc" for the rest
    // of the format.
    pos_ += static_cast<size_t>(end - text.c_str());
    if (!suppress) {
      if (size == ScanSize::Long || size == ScanSize::LongLong)
        *va_arg(args, double*) = value;
      else
        *va_arg(args, float*) = static_cast<float>(value);
    }
    return true;
  }

  bool InSet(const Ch* set_begin, const Ch* set_end, Ch c) const {
    bool negate = set_begin < set_end && *set_begin == '^';
    const Ch* p = negate ? set_begin + 1 : set_begin;
    bool found = false;
    for (; p < set_end; ++p) {
      // A range needs a character after the '-', so in "a-" the '-' is an ordinary member. The
      // step of 2 and the loop's own step pass all three characters of a range.
      if (p + 2 < set_end && p[1] == '-') {
        if (c >= p[0] && c <= p[2]) found = true;
        p += 2;
      } else if (*p == c) {
        found = true;
      }
    }
    // For "^0-9" the character '5' is found and negated, so it is not in the set, while 'x' is.
    return found != negate;
  }

  bool Text(Ch type, ScanSize size, size_t width, bool suppress, const Ch** format, va_list args) {
    const Ch* set_begin = nullptr;
    const Ch* set_end = nullptr;
    if (type == '[') {
      // Run has already passed the '['. The caller's format pointer is moved behind the closing
      // ']', and a set without one fails the conversion.
      set_begin = *format;
      const Ch* p = set_begin;
      if (*p == '^') ++p;
      if (*p == ']') ++p;  // a leading ']' is part of the set
      while (*p && *p != ']') ++p;
      if (!*p) return false;
      set_end = p;
      *format = p + 1;
    }
    bool lower = type == 's' || type == 'c' || type == '[';
    // The prefix decides first. Without one, lower-case types store the function's own width and
    // upper-case types the other: %S stores narrow text in swscanf and wide text in sscanf.
    bool wide_target = size == ScanSize::Short ? false
                       : (size == ScanSize::Long || size == ScanSize::Wide)
                           ? true
                           : (lower ? sizeof(Ch) == 2 : sizeof(Ch) == 1);
    bool is_char = type == 'c' || type == 'C';
    size_t limit = width ? width : (is_char ? 1 : SIZE_MAX);
    std::basic_string<Ch> taken;
    while (taken.size() < limit && in_[pos_]) {
      Ch c = in_[pos_];
      if (type == '[' ? !InSet(set_begin, set_end, c) : (!is_char && Blank(c))) break;
      taken += c;
      ++pos_;
    }
    // %c needs its full width: "%3c" on "ab" fails, whereas %s accepts a shorter text.
    if (taken.empty() || (is_char && taken.size() < limit)) return false;
    if (suppress) return true;
    void* target = va_arg(args, void*);
    // The size follows the pointer as an unsigned argument and counts characters of the target.
    // Suppressed conversions returned above, so they must be passed neither of the two.
    size_t room = secure_ ? va_arg(args, unsigned) : SIZE_MAX;
    std::u16string wide;
    std::string narrow;
    if constexpr (sizeof(Ch) == 2) {
      wide = taken;
      narrow = winplat::ToAnsi(taken);
    } else {
      narrow = taken;
      wide = winplat::FromAnsi(taken);
    }
    size_t length = wide_target ? wide.size() : narrow.size();
    // Tested on the converted text before anything is stored. "abcd" needs five places for %s but
    // four for %c, which gets no zero.
    if (length + (is_char ? 0 : 1) > room) return false;
    if (wide_target) {
      auto* out = static_cast<char16_t*>(target);
      wide.copy(out, wide.size());
      if (!is_char) out[wide.size()] = 0;
    } else {
      auto* out = static_cast<char*>(target);
      narrow.copy(out, narrow.size());
      if (!is_char) out[narrow.size()] = 0;
    }
    return true;
  }

  const Ch* in_;
  size_t pos_ = 0;
  bool secure_;
};

}  // namespace

int vswscanf(const WCHAR* input, const WCHAR* format, va_list args) {
  va_list copy;
  // Scans a copy, so the caller's own list is not advanced.
  va_copy(copy, args);
  int n = Scanner<char16_t>(input, false).Run(format, copy);
  va_end(copy);
  return n;
}

int swscanf(const WCHAR* input, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, Scanner<char16_t>(input, false).Run(format, args));
}

int swscanf_s(const WCHAR* input, const WCHAR* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, Scanner<char16_t>(input, true).Run(format, args));
}

int sscanf_s(const char* input, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, Scanner<char>(input, true).Run(format, args));
}

int winplat_vsscanf(const char* input, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = Scanner<char>(input, false).Run(format, copy);
  va_end(copy);
  return n;
}

int winplat_sscanf(const char* input, const char* format, ...) {
  WINPLAT_RETURN_WITH_ARGS(format, Scanner<char>(input, false).Run(format, args));
}
