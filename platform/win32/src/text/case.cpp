/*
 * Maps single UTF-16 code units between cases by range arithmetic, with no locale. UpperCase and
 * LowerCase test matching blocks and share two helpers that tell whether the even or the odd code
 * point of a Latin Extended-A pair is the capital. Units outside the ranges, surrogates included,
 * come back unchanged.
 */
#include "text/case.h"

namespace winplat {

namespace {

bool InPairedRange(char16_t c) {
  // Latin Extended-A letters that come in (upper, lower) pairs at (even, odd) code points.
  return (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
}

bool InShiftedPairRange(char16_t c) {
  // ... and those at (odd, even) code points.
  return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

}  // namespace

char16_t UpperCase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // The capital of 0xFF lies outside Latin-1, so the subtraction above cannot reach it.
  if (c == 0xFF) return 0x178;
  if (InPairedRange(c)) return c & 1 ? c - 1 : c;
  if (InShiftedPairRange(c)) return c & 1 ? c : c - 1;
  // Final sigma 0x3C2 shares the capital 0x3A3 with 0x3C3, so LowerCase does not bring it back.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

char16_t LowerCase(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (InPairedRange(c)) return c & 1 ? c : c + 1;
  if (InShiftedPairRange(c)) return c & 1 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace winplat
