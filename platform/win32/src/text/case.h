// Letter case of UTF-16 characters as Windows compares names: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and the full-width Latin letters.
#pragma once

namespace winplat {

char16_t UpperCase(char16_t c);
char16_t LowerCase(char16_t c);

}  // namespace winplat
