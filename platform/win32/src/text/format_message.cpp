// FormatMessage: system texts and caller templates with %1..%99 inserts.
#include <cstring>
#include <map>
#include <vector>

#include "core/platform_internal.h"
#include "crt/format.h"
#include "text/ansi.h"
#include "text/system_messages.h"
#include "winplat/strings.h"

namespace {

// Converts element by element, which is right only for ASCII; other text needs a real conversion.
template <class Ch>
std::basic_string<Ch> WidenAscii(const std::string& ascii) {
  return std::basic_string<Ch>(ascii.begin(), ascii.end());
}

// Puts the '%' back in front of the spec, so "08X" is formatted as "%08X" with the value as a
// one-element argument array. The character size selects the wide or narrow formatter.
template <class Ch>
std::basic_string<Ch> FormatInsert(const std::basic_string<Ch>& spec, uint64_t value) {
  std::basic_string<Ch> format = WidenAscii<Ch>("%") + spec;
  if constexpr (sizeof(Ch) == 2)
    return winplat::FormatWideArray(format.c_str(), &value, 1);
  else
    return winplat::FormatNarrowArray(format.c_str(), &value, 1);
}

// Offsets are half-open. For "%1!08X!" at the start of a template, begin is 0, end is 7, and the
// spec runs from 3 to 6.
struct MessageInsert {
  size_t begin, end;  // the whole "%N!spec!" in the template
  unsigned index;
  size_t spec_begin, spec_end;  // the spec without the '!' (empty: "s")
};

// Finds the inserts of a template.
template <class Ch>
std::vector<MessageInsert> FindInserts(const std::basic_string<Ch>& text) {
  std::vector<MessageInsert> inserts;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    Ch c = text[i + 1];
    if (c < '1' || c > '9') {
      // Steps over the escaped character too, so that "%%1" is a percent sign and a 1, not an
      // insert. "%0" also passes here.
      ++i;  // an escape: "%%", "%n", ...
      continue;
    }
    MessageInsert insert{i, i + 2, static_cast<unsigned>(c - '0'), 0, 0};
    // At most two digits belong to the number: "%123" is insert 12 followed by the text "3".
    if (insert.end < text.size() && text[insert.end] >= '0' && text[insert.end] <= '9') {
      insert.index = insert.index * 10 + static_cast<unsigned>(text[insert.end] - '0');
      ++insert.end;
    }
    if (insert.end < text.size() && text[insert.end] == '!') {
      size_t close = text.find(Ch('!'), insert.end + 1);
      // Without a closing '!' the first one stays ordinary text and the insert keeps its default
      // spec.
      if (close != std::basic_string<Ch>::npos) {
        insert.spec_begin = insert.end + 1;
        insert.spec_end = close;
        insert.end = close + 1;
      }
    }
    inserts.push_back(insert);
    // The loop's own increment then lands on the first character after the insert.
    i = insert.end - 1;
  }
  return inserts;
}

// Breaks lines at blanks so that none is longer than `width` (the template's own line breaks
// having become blanks).
template <class Ch>
std::basic_string<Ch> WrapMessage(const std::basic_string<Ch>& text, size_t width) {
  std::basic_string<Ch> out;
  size_t line_start = 0;
  size_t last_blank = std::basic_string<Ch>::npos;
  for (Ch c : text) {
    out += c;
    if (c == '\n') {
      line_start = out.size();
      last_blank = std::basic_string<Ch>::npos;
      continue;
    }
    if (c == ' ') last_blank = out.size() - 1;
    // Breaks at the last blank once the line is too long. With width 5, "ab cd ef" reaches six
    // characters at the second blank, which becomes the break: "ab cd", then "ef". A word longer
    // than the width has no blank to break at and stays whole.
    if (out.size() - line_start > width && last_blank != std::basic_string<Ch>::npos &&
        last_blank >= line_start) {
      out.replace(last_blank, 1, WidenAscii<Ch>("\r\n"));
      // The blank became two characters, so the new line starts two past its position.
      line_start = last_blank + 2;
      last_blank = std::basic_string<Ch>::npos;
    }
  }
  return out;
}

template <class Ch>
bool Format(const std::basic_string<Ch>& text, DWORD flags, va_list* args,
            std::basic_string<Ch>* out) {
  DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  std::vector<MessageInsert> inserts = FindInserts(text);
  std::map<unsigned, uint64_t> values;
  if (!inserts.empty() && !ignore) {
    // Missing arguments are an error only when the template has inserts and they are not ignored.
    if (!args) return false;
    unsigned highest = 0;
    for (const auto& i : inserts) highest = i.index > highest ? i.index : highest;
    // Arguments are numbered by position: a va_list is read in order up to the highest insert,
    // each argument as one 64-bit slot (an integer or a pointer).
    for (unsigned n = 1; n <= highest; ++n) {
      // Insert numbers start at 1 and the array at 0, so %1 takes element 0.
      values[n] = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
                      ? reinterpret_cast<const DWORD_PTR*>(args)[n - 1]
                      : va_arg(*args, unsigned long long);
    }
  }
  out->clear();
  size_t next_insert = 0;
  for (size_t i = 0; i < text.size();) {
    // The inserts are in template order, so one cursor is enough. This loop must step over escapes
    // exactly as FindInserts does, or it would pass an insert's begin without matching it.
    if (next_insert < inserts.size() && inserts[next_insert].begin == i) {
      const MessageInsert& insert = inserts[next_insert++];
      if (ignore) {
        // An ignored insert is copied unchanged, its spec included; the other escapes are still
        // processed.
        out->append(text, insert.begin, insert.end - insert.begin);
      } else {
        std::basic_string<Ch> spec =
            insert.spec_end > insert.spec_begin
                ? text.substr(insert.spec_begin, insert.spec_end - insert.spec_begin)
                : WidenAscii<Ch>("s");
        *out += FormatInsert(spec, values[insert.index]);
      }
      i = insert.end;
      continue;
    }
    Ch c = text[i];
    // A lone '%' at the very end is not an escape and is copied as text.
    if (c == '%' && i + 1 < text.size()) {
      Ch e = text[i + 1];
      i += 2;
      switch (e) {
        case '0':
          // Leaves both the switch and the loop; wrapping still applies to what has been built.
          goto done;  // ends the message without a line break
        case 'n':
          *out += WidenAscii<Ch>("\r\n");
          break;
        case 'r':
          *out += Ch('\r');
          break;
        case 't':
          *out += Ch('\t');
          break;
        case 'b':
          *out += Ch(' ');
          break;
        default:
          *out += e;
          break;  // "%%", "%.", "%!", "% "
      }
      continue;
    }
    // Only breaks written directly in the template become blanks. Those from "%n" were appended
    // above and survive.
    if (width && (c == '\r' || c == '\n')) {
      // With a width, the template's own line breaks are not kept.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      *out += Ch(' ');
      ++i;
      continue;
    }
    *out += c;
    ++i;
  }
done:
  // The full mask value joins the template's lines without wrapping them; a width of 0 leaves them
  // untouched.
  if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) *out = WrapMessage(*out, width);
  return true;
}

bool LanguageAvailable(DWORD language) {
  // The low ten bits hold the primary language, so 0x0409 gives 9, English, whatever the
  // sublanguage.
  DWORD primary = language & 0x3FF;
  return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

// The template of a call, or an error.
template <class Ch>
DWORD Template(DWORD flags, LPCVOID source, DWORD id, DWORD language, std::basic_string<Ch>* text) {
  // A caller's string takes precedence over the other sources, and the message id and language
  // then play no part.
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return ERROR_INVALID_PARAMETER;
    *text = static_cast<const Ch*>(source);
    return ERROR_SUCCESS;
  }
  if (!(flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE)))
    return ERROR_INVALID_PARAMETER;
  if (!LanguageAvailable(language)) return ERROR_RESOURCE_LANG_NOT_FOUND;
  // Modules carry no message tables here; a module-only search finds none.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  const char* message = winplat::SystemMessage(id);
  if (!message) return ERROR_MR_MID_NOT_FOUND;
  std::u16string wide = winplat::ToUtf16(message) + u"\r\n";
  if constexpr (sizeof(Ch) == 2)
    *text = wide;
  else
    *text = winplat::ToAnsi(wide);
  return ERROR_SUCCESS;
}

template <class Ch>
DWORD FormatMessageImpl(DWORD flags, LPCVOID source, DWORD id, DWORD language, Ch* buffer,
                        DWORD size, va_list* args) {
  std::basic_string<Ch> text, out;
  // Nonzero is an error code; ERROR_SUCCESS is 0 and falls through.
  if (DWORD error = Template(flags, source, id, language, &text)) {
    SetLastError(error);
    return 0;
  }
  if (!Format(text, flags, args, &out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (!buffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // With an allocated buffer, size is a minimum: a 10-character text with size 64 gets 64
    // characters, with size 0 it gets 11. The argument called buffer is then really the address of
    // the caller's pointer, and the caller owns the LocalAlloc block.
    size_t chars = out.size() + 1 > size ? out.size() + 1 : size;
    auto* block = static_cast<Ch*>(LocalAlloc(LMEM_FIXED, chars * sizeof(Ch)));
    if (!block) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(block, out.c_str(), (out.size() + 1) * sizeof(Ch));
    *reinterpret_cast<Ch**>(buffer) = block;
    return static_cast<DWORD>(out.size());
  }
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The terminator must fit as well: five characters need a size of 6. On failure nothing is
  // written.
  if (out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(Ch));
  return static_cast<DWORD>(out.size());
}

}  // namespace

DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  WINPLAT_FAULT_POINT("FormatMessageW", 0);
  return FormatMessageImpl<char16_t>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                                     Arguments);
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  WINPLAT_FAULT_POINT("FormatMessageA", 0);
  return FormatMessageImpl<char>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize,
                                 Arguments);
}
