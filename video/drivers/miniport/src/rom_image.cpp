// Reading a video BIOS image that lies in memory: the PCI data structure's version, the build
// characters of the "BIOS" text and the board-parameter (PINS) block. Every offset taken from the
// image is checked against the image's size; a block that runs past the image is no candidate.
#include <cstring>

#include "hal.h"

namespace {

ULONG RiWord(const UCHAR* p) {
  return p[0] | static_cast<ULONG>(p[1]) << 8;
}

}  // namespace

BOOLEAN PinsBlockValid(const UCHAR* block, ULONG available) {
  if (available < 3 || RiWord(block) != 0x412E) return FALSE;
  const ULONG length = block[2];
  if (length > 128 || length > available) return FALSE;
  UCHAR sum = 0;
  for (ULONG i = 0; i < length; ++i) sum = static_cast<UCHAR>(sum + block[i]);
  return sum == 0;
}

BOOLEAN ScanRomForPins(const UCHAR* image, ULONG bytes, UCHAR* out) {
  const ULONG end = bytes < 0x10000 ? bytes : 0x10000;
  for (ULONG at = 0; at + 4 <= end && at <= 0xFFFB; ++at) {
    if (RiWord(image + at) != 0x412E || image[at + 2] > 128) continue;
    if (image[at + 2] > end - at) continue;  // runs past the image
    if (PinsBlockValid(image + at, end - at)) {
      std::memset(out, 0, 128);
      std::memcpy(out, image + at, image[at + 2]);
      return TRUE;
    }
  }
  // The 64-byte form, found through the pointer at 0x7FFC.
  if (end < 0x7FFE) return FALSE;
  const ULONG pointer = RiWord(image + 0x7FFC);
  if (pointer + 64 > end || image[pointer] != 0x40) return FALSE;
  std::memset(out, 0, 128);
  std::memcpy(out, image + pointer, 64);
  return TRUE;
}

BOOLEAN RomVersion(const UCHAR* image, ULONG bytes, ULONG* version) {
  if (bytes < 0x1A || image[0] != 0x55 || image[1] != 0xAA) return FALSE;
  const ULONG pointer = RiWord(image + 0x18);
  if (pointer + 20 > bytes || std::memcmp(image + pointer, "PCIR", 4) != 0) return FALSE;
  // The code-revision word: its low byte is the major version.
  *version = static_cast<ULONG>(image[pointer + 18]) << 12 | image[pointer + 19];
  return TRUE;
}

ULONG RomBuildCharacters(const UCHAR* image, ULONG bytes) {
  const ULONG limit = bytes < 256 ? bytes : 256;
  ULONG i = 0;
  while (i + 4 <= limit && std::memcmp(image + i, "BIOS", 4) != 0) ++i;
  if (i + 4 > limit) return 0;
  ULONG j = i;
  while (j < limit && image[j] != '(') ++j;
  if (j >= limit || j + 5 >= limit) return 0;
  ULONG build = 0;
  if (image[j + 5] != ')') {
    build = image[j + 5];
    if (j + 6 < limit && image[j + 6] != ')') build |= static_cast<ULONG>(image[j + 6]) << 8;
  }
  return build;
}
