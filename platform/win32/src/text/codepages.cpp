// Code pages: UTF-8 and 1252 by hand (Windows' exact behaviour, including 1252's unassigned
// bytes), the others (932, 437, ...) through the host's iconv tables.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "text/ansi.h"

namespace winplat {

namespace {

// 0x80-0x9F of code page 1252; the five unassigned bytes map to the C1 controls of their value.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the byte, or -1 when 1252 lacks the character. U+20AC is found at index 0 and gives
// 0x80. The unassigned bytes map to themselves in the table, so U+0081 encodes, while U+0080 does
// not.
int Encode1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at `p`; returns its length, or 0 for an invalid byte (which then
// stands alone). Overlong forms, surrogates and values above U+10FFFF are invalid.
size_t DecodeUtf8(const unsigned char* p, size_t avail, char32_t* out) {
  // The first byte is read before any length check, so callers must have at least one byte left.
  unsigned char b = p[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  size_t n;
  // min is the smallest value that needs n bytes; the final check uses it to refuse overlong
  // forms, such as C0 80, which decodes to 0.
  char32_t c, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (avail < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return n;
}

void AppendUtf16(std::u16string* out, char32_t c) {
  if (c >= 0x10000) {
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600 and then D83D DE00.
    c -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (c >> 10));
    *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    *out += static_cast<char16_t>(c);
  }
}

// Does not check for surrogates, so callers replace lone ones first; otherwise they would come out
// as invalid three-byte UTF-8.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one code point of UTF-16; a lone surrogate comes back as itself with `lone` set.
size_t NextCodePoint(const char16_t* text, size_t length, size_t i, char32_t* c, bool* lone) {
  char16_t u = text[i];
  *lone = false;
  // A high surrogate is joined only with a low one right after it. Otherwise it is returned alone
  // and the next unit is left for the next call. The result is the number of units used, 1 or 2.
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF) {
    *c = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    return 2;
  }
  *c = u;
  *lone = u >= 0xD800 && u <= 0xDFFF;
  return 1;
}

// Code pages 65001 and 1252 are absent because both conversions handle them before asking here. A
// null result makes the conversion return false.
const char* IconvName(unsigned code_page) {
  switch (code_page) {
    case 932:
      return "CP932";
    case 437:
      return "CP437";
    case 850:
      return "CP850";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 10000:
      return "MACINTOSH";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    case 28605:
      return "ISO-8859-15";
    default:
      return nullptr;
  }
}

// The character a code page shows for bytes it cannot read.
char16_t DecodeDefault(unsigned code_page) {
  return code_page == 932 ? 0x30FB : u'?';
}

// Tells where a two-byte character starts; bytes in the gap 0xA0 to 0xDF are converted singly.
bool IsLeadByte932(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Owns one iconv descriptor for the length of a conversion. Check ok() after construction, because
// Convert uses the descriptor without testing it.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts one unit completely or not at all.
  bool Convert(const char* in, size_t in_len, std::string* out) {
    char buffer[16];
    // iconv takes a non-const pointer but does not write to the input.
    char* src = const_cast<char*>(in);
    char* dst = buffer;
    size_t left = in_len, room = sizeof(buffer);
    // Resets the conversion state, so a unit that failed earlier cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &src, &left, &dst, &room) == static_cast<size_t>(-1) || left != 0) return false;
    out->assign(buffer, dst);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// Works unit by unit so that each unreadable one can be replaced and counted while the rest still
// decodes. The outputs are cleared first, so an unknown code page leaves an empty text and a zero
// count.
bool DecodeCodePage(unsigned code_page, const char* bytes, size_t length, std::u16string* out,
                    size_t* invalid) {
  out->clear();
  *invalid = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (code_page == 65001) {
    for (size_t i = 0; i < length;) {
      char32_t c;
      size_t n = DecodeUtf8(p + i, length - i, &c);
      if (n == 0) {
        *out += u'\uFFFD';
        ++*invalid;
        // Only the bad byte is skipped, so decoding resumes right after it: E2 41 gives U+FFFD and
        // then "A".
        n = 1;
      } else {
        AppendUtf16(out, c);
      }
      i += n;
    }
    return true;
  }
  if (code_page == 1252) {
    for (size_t i = 0; i < length; ++i)
      *out += p[i] >= 0x80 && p[i] < 0xA0 ? kCp1252High[p[i] - 0x80] : static_cast<char16_t>(p[i]);
    return true;
  }
  const char* name = IconvName(code_page);
  if (!name) return false;
  // Naming the byte order keeps iconv from adding a byte order mark and fits the low-byte-first
  // assembly below.
  Iconv cv("UTF-16LE", name);
  if (!cv.ok()) return false;
  std::string unit;
  for (size_t i = 0; i < length;) {
    // ASCII bypasses iconv and keeps its value, except in code page 10000, where every byte is
    // converted.
    if (p[i] < 0x80 && code_page != 10000) {
      *out += static_cast<char16_t>(p[i++]);
      continue;
    }
    size_t n = code_page == 932 && IsLeadByte932(p[i]) ? 2 : 1;
    // The length test comes first, so Convert is not handed a pair that runs past the end.
    if (i + n > length || !cv.Convert(bytes + i, n, &unit) || unit.size() < 2) {
      *out += DecodeDefault(code_page);
      ++*invalid;
      // An unreadable pair is skipped whole and yields one default character; a lead byte at the
      // very end consumes just itself.
      i += n > length - i ? length - i : n;
      continue;
    }
    // Loops because one character can yield more than one UTF-16 unit.
    for (size_t k = 0; k + 1 < unit.size(); k += 2)
      *out += static_cast<char16_t>(static_cast<unsigned char>(unit[k]) |
                                    (static_cast<unsigned char>(unit[k + 1]) << 8));
    i += n;
  }
  return true;
}

// Works by code point, so a surrogate pair without a mapping adds one default character and one to
// the count. UTF-8 output ignores default_char and writes U+FFFD for a lone surrogate.
bool EncodeCodePage(unsigned code_page, const char16_t* text, size_t length, std::string* out,
                    size_t* unmapped, char default_char) {
  out->clear();
  *unmapped = 0;
  if (code_page == 65001) {
    out->reserve(length);
    for (size_t i = 0; i < length;) {
      if (text[i] < 0x80) {
        *out += static_cast<char>(text[i++]);
        continue;
      }
      char32_t c;
      bool lone;
      i += NextCodePoint(text, length, i, &c, &lone);
      if (lone) {
        c = 0xFFFD;
        ++*unmapped;
      }
      AppendUtf8(out, c);
    }
    return true;
  }
  if (code_page == 1252) {
    for (size_t i = 0; i < length;) {
      char32_t c;
      bool lone;
      i += NextCodePoint(text, length, i, &c, &lone);
      int b = lone ? -1 : Encode1252(c);
      if (b < 0) {
        *out += default_char;
        ++*unmapped;
      } else {
        *out += static_cast<char>(b);
      }
    }
    return true;
  }
  const char* name = IconvName(code_page);
  if (!name) return false;
  Iconv cv(name, "UTF-16LE");
  if (!cv.ok()) return false;
  std::string unit;
  for (size_t i = 0; i < length;) {
    char32_t c;
    bool lone;
    size_t n = NextCodePoint(text, length, i, &c, &lone);
    if (c < 0x80 && code_page != 10000) {
      *out += static_cast<char>(c);
      i += n;
      continue;
    }
    char in[4];
    // One or two units, low byte first as "UTF-16LE" requires, fill at most the four bytes of the
    // array.
    for (size_t k = 0; k < n; ++k) {
      in[2 * k] = static_cast<char>(text[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
    }
    // Lone surrogates never reach iconv, and an empty result counts as unmapped, so no character
    // vanishes silently.
    if (lone || !cv.Convert(in, 2 * n, &unit) || unit.empty()) {
      *out += default_char;
      ++*unmapped;
    } else {
      *out += unit;
    }
    i += n;
  }
  return true;
}

// Scans the whole text before choosing: C3 A9 is read as UTF-8 and a single E9 as 1252, and both
// give U+00E9. One invalid sequence sends the entire text to 1252; the two readings are never
// mixed.
std::u16string FromAnsi(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  bool multibyte = false;
  bool valid = true;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = DecodeUtf8(p + i, text.size() - i, &c);
    if (n == 0) {
      valid = false;
      break;
    }
    if (n > 1) multibyte = true;
    i += n;
  }
  std::u16string out;
  size_t invalid;
  // Pure ASCII also takes the 1252 route, where it decodes to the same characters.
  DecodeCodePage(valid && multibyte ? 65001 : 1252, text.data(), text.size(), &out, &invalid);
  return out;
}

std::u16string FromAnsi(const char* text) {
  return text ? FromAnsi(std::string(text)) : std::u16string();
}

std::string ToAnsi(const std::u16string& text) {
  std::string out;
  size_t unmapped;
  EncodeCodePage(1252, text.data(), text.size(), &out, &unmapped, '?');
  return out;
}

std::string ToAnsi(const WCHAR* text) {
  return ToAnsi(WideString(text));
}

std::string ToHostText(const std::u16string& text) {
  return ToHostText(text.data(), text.size());
}

std::string ToHostText(const char16_t* text, size_t length) {
  std::string out;
  size_t unmapped;
  EncodeCodePage(65001, text, length, &out, &unmapped, '?');
  return out;
}

bool IsHostText(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    size_t n = DecodeUtf8(p + i, length - i, &c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string AnsiToHostText(const char* text, size_t length) {
  // Returning valid UTF-8 as it is matches FromAnsi's choice; anything else is 1252 in full, so
  // the loop below needs no sequence decoding.
  if (IsHostText(text, length)) return std::string(text, length);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(length + length / 2);
  for (size_t i = 0; i < length; ++i) {
    if (p[i] < 0x80)
      out += static_cast<char>(p[i]);
    else
      AppendUtf8(&out, p[i] < 0xA0 ? kCp1252High[p[i] - 0x80] : p[i]);
  }
  return out;
}

DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD size) {
  // A size equal to the length is too small because of the zero: "abc" needs 4, so size 3 returns
  // 4 and size 4 returns 3. A result below size therefore means the text was copied.
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

DWORD CopyOutAnsi(const std::u16string& text, char* buffer, DWORD size) {
  // Converts before measuring, since the narrow length can differ: a surrogate pair becomes a
  // single "?".
  std::string narrow = ToAnsi(text);
  if (!buffer || size <= narrow.size()) return static_cast<DWORD>(narrow.size() + 1);
  narrow.copy(buffer, narrow.size());
  buffer[narrow.size()] = 0;
  return static_cast<DWORD>(narrow.size());
}

size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::u16string WideString(const WCHAR* text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace winplat
