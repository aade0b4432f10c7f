/*
 * Formats printf-style text in the Windows dialect, for narrow and wide strings, from either a
 * va_list or an array of 64-bit slots. One Formatter template does the work: Run copies plain
 * text, parses each conversion into a Spec and passes it to Convert, which fetches the value from
 * the argument source and appends the result. The source is passed by reference and keeps its
 * position between conversions, so each one must take exactly the arguments its format calls for,
 * or the later ones are misread.
 */
#include "crt/format.h"

#include <cstdio>
#include <cstring>

#include "text/ansi.h"

namespace winplat {

namespace {

enum class Size { None, Char, Short, Long, LongLong, Wide, Pointer, LongDouble };

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  // -1 means that no precision was given, which differs from 0: %d of 0 prints "0", while %.0d of
  // 0 prints nothing.
  int precision = -1;
  Size size = Size::None;
  char type = 0;
};

// The ANSI_STRING / UNICODE_STRING layout of the kernel headers.
struct CountedString {
  // Counted in bytes, not characters, also when Buffer holds UTF-16. The text needs no terminator.
  USHORT Length;
  USHORT MaximumLength;
  void* Buffer;
};

// Arguments from a va_list.
class VaArgs {
 public:
  // Works on a copy, so that the caller's va_list is not advanced; the copy needs its own va_end.
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() { va_end(args_); }
  int Int() { return va_arg(args_, int); }
  unsigned UInt() { return va_arg(args_, unsigned); }
  long long LongLong() { return va_arg(args_, long long); }
  unsigned long long ULongLong() { return va_arg(args_, unsigned long long); }
  const void* Pointer() { return va_arg(args_, const void*); }
  double Double() { return va_arg(args_, double); }
  long double LongDouble() { return va_arg(args_, long double); }

 private:
  va_list args_;
};

// Arguments from an array of 64-bit slots (FormatMessage's argument arrays); no floating point.
class ArrayArgs {
 public:
  ArrayArgs(const uint64_t* values, size_t count) : values_(values), count_(count) {}
  // Keeps the low 32 bits of the slot. Every argument takes one whole slot, whatever its size.
  int Int() { return static_cast<int>(Next()); }
  unsigned UInt() { return static_cast<unsigned>(Next()); }
  long long LongLong() { return static_cast<long long>(Next()); }
  unsigned long long ULongLong() { return Next(); }
  const void* Pointer() { return reinterpret_cast<const void*>(static_cast<uintptr_t>(Next())); }
  double Double() { return static_cast<double>(Next()); }
  long double LongDouble() { return static_cast<long double>(Next()); }

 private:
  // Reading past the end gives 0 instead of running off the array, so a missing %d argument prints
  // 0 and a missing %s argument prints "(null)".
  uint64_t Next() { return next_ < count_ ? values_[next_++] : 0; }
  const uint64_t* values_;
  size_t count_;
  size_t next_ = 0;
};

// Ch is the output character and Args the argument source. narrow_ matters only when Ch is char,
// where it selects the encoding for wide arguments.
template <class Ch, class Args>
class Formatter {
 public:
  Formatter(NarrowOutput narrow) : narrow_(narrow) {}

  std::basic_string<Ch> Run(const Ch* format, Args& args) {
    std::basic_string<Ch> out;
    // A null format gives an empty string.
    if (!format) return out;
    const Ch* p = format;
    while (*p) {
      if (*p != '%') {
        out += *p++;
        continue;
      }
      // Remembers where the % stands, so that a cut-off or unknown conversion can be copied to the
      // output unchanged.
      const Ch* start = p++;
      Spec spec;
      for (;; ++p) {
        if (*p == '-')
          spec.left = true;
        else if (*p == '+')
          spec.plus = true;
        else if (*p == ' ')
          spec.space = true;
        else if (*p == '#')
          spec.alt = true;
        else if (*p == '0')
          spec.zero = true;
        else
          break;
      }
      if (*p == '*') {
        // A width of * takes an int before the value itself. A negative one means left alignment:
        // -8 is treated like the flag - with width 8.
        spec.width = args.Int();
        if (spec.width < 0) {
          spec.left = true;
          spec.width = -spec.width;
        }
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
      }
      if (*p == '.') {
        ++p;
        // A dot without digits means precision 0, so "%.s" prints an empty string.
        spec.precision = 0;
        if (*p == '*') {
          spec.precision = args.Int();
          // A negative precision from * counts as none given.
          if (spec.precision < 0) spec.precision = -1;
          ++p;
        } else {
          while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
        }
      }
      switch (*p) {
        case 'h':
          ++p;
          if (*p == 'h') {
            spec.size = Size::Char;
            ++p;
          } else
            spec.size = Size::Short;
          break;
        case 'l':
          ++p;
          if (*p == 'l') {
            spec.size = Size::LongLong;
            ++p;
          } else
            spec.size = Size::Long;
          // Long is 32 bits on Windows, so Integer reads %ld as an int; for strings and characters
          // the l selects a wide argument.
          break;
        case 'w':
          ++p;
          spec.size = Size::Wide;
          break;
        case 'L':
          ++p;
          spec.size = Size::LongDouble;
          break;
        // These sizes are all read as 64-bit values.
        case 'j':
        case 'z':
        case 't':
        case 'q':
          ++p;
          spec.size = Size::LongLong;
          break;
        case 'I':
          // %I64d reads 64 bits, %I32d reads 32, and a bare I, as in %Id, reads a pointer-sized
          // value, here 64 bits. The tests stop at the first mismatch, so they don't read past the
          // terminator.
          if (p[1] == '6' && p[2] == '4') {
            spec.size = Size::LongLong;
            p += 3;
          } else if (p[1] == '3' && p[2] == '2') {
            spec.size = Size::Long;
            p += 3;
          } else {
            spec.size = Size::Pointer;
            ++p;
          }
          break;
        default:
          break;
      }
      if (!*p) {  // a cut-off conversion is copied as it stands
        out.append(start, p);
        break;
      }
      spec.type = static_cast<char>(*p++);
      Convert(spec, args, &out, start, p);
    }
    return out;
  }

 private:
  static constexpr bool kWide = sizeof(Ch) == 2;

  // Fills with spaces up to the width; a longer body is not cut. With width 5, "ab" becomes "
  // ab", or "ab   " when left-aligned.
  void Pad(std::basic_string<Ch>* out, const std::basic_string<Ch>& body, const Spec& spec) {
    size_t width = static_cast<size_t>(spec.width);
    if (body.size() >= width) {
      *out += body;
    } else if (spec.left) {
      *out += body;
      out->append(width - body.size(), Ch(' '));
    } else {
      out->append(width - body.size(), Ch(' '));
      *out += body;
    }
  }

  // Widens char by char, which is correct only for ASCII text such as digits, signs and "(null)".
  static std::basic_string<Ch> Ascii(const std::string& text) {
    return std::basic_string<Ch>(text.begin(), text.end());
  }

  std::basic_string<Ch> FromNarrowArg(const char* text, size_t length) {
    if constexpr (kWide) {
      return FromAnsi(std::string(text, length));
    } else {
      return std::string(text, length);
    }
  }

  std::basic_string<Ch> FromWideArg(const char16_t* text, size_t length) {
    if constexpr (kWide) {
      return std::u16string(text, length);
    } else {
      std::u16string wide(text, length);
      // The host encoding or the ANSI code page, as the caller of FormatNarrow chose.
      return narrow_ == NarrowOutput::Host ? ToHostText(wide) : ToAnsi(wide);
    }
  }

  // Whether a %s / %c argument is wide, by the function's width, the letter's case and the size.
  bool WideArgument(const Spec& spec) const {
    // An explicit size wins over the letter: %hs is narrow and %ls or %ws is wide in both kinds of
    // function. Without one, lowercase follows the function's own width and uppercase is the
    // opposite, so %S in a wide function takes a narrow string.
    if (spec.size == Size::Short) return false;
    if (spec.size == Size::Long || spec.size == Size::Wide) return true;
    bool lower = spec.type == 's' || spec.type == 'c';
    return lower ? kWide : !kWide;
  }

  // Builds the digits and the sign or base prefix separately, because zero fill goes between them,
  // then lets Pad add the spaces.
  void Integer(const Spec& spec, Args& args, std::basic_string<Ch>* out) {
    bool is_signed = spec.type == 'd' || spec.type == 'i';
    bool wide_value = spec.size == Size::LongLong || spec.size == Size::Pointer;
    uint64_t magnitude;
    bool negative = false;
    if (is_signed) {
      int64_t v;
      if (wide_value)
        v = args.LongLong();
      else
        v = args.Int();
      // Small types arrive promoted to int, so the value is cut back to its real size: %hhd of 200
      // prints -56.
      if (spec.size == Size::Char) v = static_cast<signed char>(v);
      if (spec.size == Size::Short) v = static_cast<short>(v);
      negative = v < 0;
      // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart
      // doesn't fit in int64_t.
      magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
      if (wide_value)
        magnitude = args.ULongLong();
      else
        magnitude = args.UInt();
      if (spec.size == Size::Char) magnitude = static_cast<unsigned char>(magnitude);
      if (spec.size == Size::Short) magnitude = static_cast<unsigned short>(magnitude);
    }
    unsigned base = 10;
    const char* digits = "0123456789abcdef";
    if (spec.type == 'o') base = 8;
    if (spec.type == 'x') base = 16;
    if (spec.type == 'X') {
      base = 16;
      digits = "0123456789ABCDEF";
    }
    std::string number;
    // Digits come out lowest first and are put in front: 255 in base 16 gives "f", then "ff". Zero
    // gives no digits at all, which the precision handling below relies on.
    for (uint64_t v = magnitude; v; v /= base) number.insert(number.begin(), digits[v % base]);
    // Precision is the minimum number of digits: %.3d of 5 gives "005".
    if (spec.precision >= 0) {
      if (static_cast<size_t>(spec.precision) > number.size())
        number.insert(0, static_cast<size_t>(spec.precision) - number.size(), '0');
    } else if (number.empty()) {
      number = "0";
    }
    std::string prefix;
    if (is_signed) {
      if (negative)
        prefix = "-";
      else if (spec.plus)
        prefix = "+";
      else if (spec.space)
        prefix = " ";
    }
    // Zero gets no 0x prefix, so %#x of 0 prints "0".
    if (spec.alt && magnitude != 0) {
      if (spec.type == 'x') prefix += "0x";
      if (spec.type == 'X') prefix += "0X";
    }
    // The octal mark is a leading zero, added only if the digits don't already start with one: %#o
    // of 8 prints "010", and %#.3o of 8 also prints "010".
    if (spec.alt && spec.type == 'o' && (number.empty() || number[0] != '0')) number.insert(0, "0");
    // Zero fill gives way to left alignment and to an explicit precision. For %05d of -5 the sign
    // and digit use 2 places, so 3 zeros go after the sign: "-0005".
    if (spec.zero && !spec.left && spec.precision < 0) {
      size_t used = prefix.size() + number.size();
      if (used < static_cast<size_t>(spec.width)) number.insert(0, spec.width - used, '0');
    }
    Pad(out, Ascii(prefix + number), spec);
  }

  // Rebuilds the conversion as a narrow format for the C library's snprintf, which also applies
  // flags and width, so Pad is not used here.
  void Floating(const Spec& spec, Args& args, std::basic_string<Ch>* out) {
    std::string f = "%";
    if (spec.left) f += '-';
    if (spec.plus) f += '+';
    if (spec.space) f += ' ';
    if (spec.alt) f += '#';
    if (spec.zero) f += '0';
    // A zero width is left out. A negative one from * has already been turned into the left flag.
    if (spec.width) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    char buffer[512];
    int n;
    if (spec.size == Size::LongDouble) {
      f += 'L';
      f += spec.type;
      long double v = args.LongDouble();
      n = std::snprintf(buffer, sizeof(buffer), f.c_str(), v);
    } else {
      f += spec.type;
      double v = args.Double();
      n = std::snprintf(buffer, sizeof(buffer), f.c_str(), v);
    }
    if (n < 0) return;
    // snprintf returns the length the full text needs, which can exceed what it wrote. The cap at
    // 511 keeps the copy within the buffer.
    if (static_cast<size_t>(n) >= sizeof(buffer)) n = sizeof(buffer) - 1;
    *out += Ascii(std::string(buffer, static_cast<size_t>(n)));
  }

  void Convert(const Spec& spec, Args& args, std::basic_string<Ch>* out, const Ch* start,
               const Ch* end) {
    switch (spec.type) {
      case '%':
        *out += Ch('%');
        return;
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        Integer(spec, args, out);
        return;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        Floating(spec, args, out);
        return;
      case 'p': {
        uintptr_t v = reinterpret_cast<uintptr_t>(args.Pointer());
        char buffer[32];
        // Pointers print as 16 uppercase hex digits without a prefix: 0x1234 becomes
        // 0000000000001234. Only the width and left alignment affect them.
        std::snprintf(buffer, sizeof(buffer), "%016llX", static_cast<unsigned long long>(v));
        Spec plain = spec;
        Pad(out, Ascii(buffer), plain);
        return;
      }
      case 'c':
      case 'C': {
        // Variadic calls promote characters to int, so both narrow and wide ones are fetched as
        // int.
        int v = args.Int();
        std::basic_string<Ch> body;
        if (WideArgument(spec)) {
          char16_t c = static_cast<char16_t>(v);
          body = FromWideArg(&c, 1);
        } else {
          char c = static_cast<char>(v);
          if constexpr (kWide) {
            std::u16string wide;
            size_t invalid;
            // A narrow character in wide output is decoded as code page 1252: byte 0x80 becomes
            // U+20AC.
            DecodeCodePage(1252, &c, 1, &wide, &invalid);
            body = wide;
          } else {
            body.assign(1, c);
          }
        }
        Pad(out, body, spec);
        return;
      }
      case 's':
      case 'S': {
        std::basic_string<Ch> body;
        if (WideArgument(spec)) {
          const auto* s = static_cast<const char16_t*>(args.Pointer());
          if (!s) {
            body = Ascii("(null)");
          } else {
            size_t n = 0;
            while (s[n] && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
            // The precision counts characters of the argument here, before any conversion to the
            // output encoding.
            body = FromWideArg(s, n);
          }
        } else {
          const auto* s = static_cast<const char*>(args.Pointer());
          if (!s) {
            body = Ascii("(null)");
          } else {
            size_t n = 0;
            while (s[n] && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
            body = FromNarrowArg(s, n);
          }
        }
        // Conversion can lengthen the text, so the precision is applied again to the output. It
        // also shortens "(null)": %.3s of a null pointer prints "(nu".
        if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision))
          body.resize(spec.precision);
        Pad(out, body, spec);
        return;
      }
      case 'Z': {
        const auto* s = static_cast<const CountedString*>(args.Pointer());
        std::basic_string<Ch> body;
        if (!s || !s->Buffer) {
          body = Ascii("(null)");
        } else if (spec.size == Size::Wide || spec.size == Size::Long) {
          // Length is in bytes, so 10 bytes are 5 UTF-16 units. %wZ and %lZ take this path, while
          // a plain %Z reads narrow text even in a wide function.
          body = FromWideArg(static_cast<const char16_t*>(s->Buffer), s->Length / 2);
        } else {
          body = FromNarrowArg(static_cast<const char*>(s->Buffer), s->Length);
        }
        Pad(out, body, spec);
        return;
      }
      // The argument is still fetched, so that the conversions after it read the right ones.
      case 'n':
        (void)args.Pointer();  // writing through %n is refused, as the Windows runtime does
        return;
      default:
        // An unknown conversion appears as written, from the % through its letter, and takes no
        // value: "%y" prints "%y".
        out->append(start, end);
        return;
    }
  }

  NarrowOutput narrow_;
};

}  // namespace

std::u16string FormatWide(const WCHAR* format, va_list args) {
  VaArgs source(args);
  // The output choice has no effect here, since wide arguments need no conversion for wide output.
  return Formatter<char16_t, VaArgs>(NarrowOutput::Ansi).Run(format, source);
}

std::string FormatNarrow(const char* format, va_list args, NarrowOutput output) {
  VaArgs source(args);
  return Formatter<char, VaArgs>(output).Run(format, source);
}

// The array must hold at least count slots. String arguments are passed as pointers stored in
// their slots.
std::u16string FormatWideArray(const WCHAR* format, const uint64_t* args, size_t count) {
  ArrayArgs source(args, count);
  return Formatter<char16_t, ArrayArgs>(NarrowOutput::Ansi).Run(format, source);
}

std::string FormatNarrowArray(const char* format, const uint64_t* args, size_t count) {
  ArrayArgs source(args, count);
  return Formatter<char, ArrayArgs>(NarrowOutput::Ansi).Run(format, source);
}

}  // namespace winplat
