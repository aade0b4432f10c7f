// Text helpers of the installers: switch search, trimming and wrapping.
#include <new>
#include "wide_literal.h"

#include "support.h"

// Searches, trims and wraps wide strings held in the caller's buffers, without allocating. The
// search tries each start position, ignoring case, and returns the index of the first match, or -1
// for none, a null argument or an empty pattern. Trimming works in place, while wrapping, left out
// of the stub build, writes to a separate output through Append, which checks the room before each
// piece.
int FindStringNoCase(const WCHAR* text, const WCHAR* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  size_t text_length = wcslen(text), pattern_length = wcslen(pattern);
  if (pattern_length == 0 || text_length < pattern_length) return -1;
  for (size_t i = 0; i + pattern_length <= text_length; ++i) {
    if (_wcsnicmp(text + i, pattern, pattern_length) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Looks at no more than the first 254 characters and writes the terminator there, so a longer text
// is also cut to 254.
WCHAR* TrimTrailingWhitespace(WCHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = wcsnlen(text, 254);
  while (length > 0) {
    WCHAR c = text[length - 1];
    if (c != WSTR(' ') && c != WSTR('\t') && c != WSTR('\n') && c != WSTR('\r')) break;
    --length;
  }
  text[length] = 0;
  return text;
}

#ifndef ZPK_STUB_BUILD
namespace {

bool Append(WCHAR* output, size_t capacity, size_t* used, const WCHAR* text, size_t length) {
  // The extra 1 keeps room for the terminator, so output stays a complete string after each piece.
  if (*used + length + 1 > capacity) return false;
  for (size_t i = 0; i < length; ++i) output[*used + i] = text[i];
  *used += length;
  output[*used] = 0;
  return true;
}

}  // namespace

// Existing separators split the text into pieces, and each output line ends with a separator, the
// last one too. On failure output keeps the lines written so far.
int WrapText(WCHAR* output, int capacity, const WCHAR* text, int width, const WCHAR* separator) {
  if (output == nullptr || text == nullptr || separator == nullptr || separator[0] == 0) return 0;
  size_t length = wcslen(text), separator_length = wcslen(separator);
  if (width < 30 || capacity < 1 || static_cast<double>(capacity) < 1.5 * length) return 0;
  size_t used = 0;
  output[0] = 0;
  const size_t limit = static_cast<size_t>(width);
  for (size_t start = 0; start <= length;) {
    const WCHAR* found = wcsstr(text + start, separator);
    size_t end = found != nullptr ? static_cast<size_t>(found - text) : length;
    if (found == nullptr && start == length && start > 0) break;  // the text ended a line
    // One piece, broken into lines of at most `width` characters.
    size_t at = start;
    while (end - at > limit) {
      // With width 30 and at 0 the search for a blank starts at index 30, so a line may fill all
      // 30 characters. If no blank lies after at, the word is cut at 30 and nothing is dropped.
      size_t cut = at + limit;
      size_t blank = cut;
      while (blank > at && text[blank] != WSTR(' ')) --blank;
      size_t next;
      if (blank > at) {
        cut = blank;
        next = blank + 1;  // the blank is dropped
      } else {
        next = cut;
      }
      if (!Append(output, static_cast<size_t>(capacity), &used, text + at, cut - at) ||
          !Append(output, static_cast<size_t>(capacity), &used, separator, separator_length))
        return 0;
      at = next;
    }
    if (!Append(output, static_cast<size_t>(capacity), &used, text + at, end - at) ||
        !Append(output, static_cast<size_t>(capacity), &used, separator, separator_length))
      return 0;
    if (found == nullptr) break;
    start = end + separator_length;
  }
  return 1;
}
#endif
