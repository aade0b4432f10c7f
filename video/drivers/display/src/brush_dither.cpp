// Ordered dithering on the 8-bit palette: a colour becomes up to four of the palette's sixteen
// cube-vertex colours spread over an 8 x 8 pattern; DrvDitherColor also builds the monochrome
// dither of a colour's grey level.
#include <cstring>

#include "brush.h"

namespace {

// Palette indices of the cube's vertices, in vertex order.
constexpr UCHAR kVertexColours[16] = {0, 1,   2,   3,   4,   5,   6,   248,
                                      7, 249, 250, 251, 252, 253, 254, 255};

// Vertex numbers by the order of the three channels.
constexpr UCHAR kVertexRows[8][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                      {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
                                      {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15},
                                      {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
                                      {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15},
                                      {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
                                      {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
                                      {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}};

// The k-th pixel (1 to 64) set for a grey level, by row and column.
constexpr UCHAR kMonoOrder[8][8] = {
    {1, 33, 9, 41, 3, 35, 11, 43},  {49, 17, 57, 25, 51, 19, 59, 27},
    {13, 45, 5, 37, 15, 47, 7, 39}, {61, 29, 53, 21, 63, 31, 55, 23},
    {4, 36, 12, 44, 2, 34, 10, 42}, {52, 20, 60, 28, 50, 18, 58, 26},
    {16, 48, 8, 40, 14, 46, 6, 38}, {64, 32, 56, 24, 62, 30, 54, 22}};

// Writes eight ULONGs, one per row, with the leftmost pixel in bit 7. The channel weights add up
// to 256, so white keeps level 255.
void MonochromeDither(ULONG rgb, ULONG* out) {
  std::memset(out, 0, 8 * sizeof(ULONG));
  const ULONG level =
      (77 * (rgb & 0xFF) + 151 * ((rgb >> 8) & 0xFF) + 28 * ((rgb >> 16) & 0xFF)) >> 8;
  // Scales the level to 0-64 pixels: 0 sets none, 128 sets 32 and 255 sets all 64.
  const ULONG n = (level + 1) >> 2;
  for (ULONG row = 0; row < 8; ++row)
    for (ULONG column = 0; column < 8; ++column)
      if (kMonoOrder[row][column] <= n) out[row] |= 1u << (7 - column);
}

}  // namespace

// Must hold each of 0-63 exactly once. RealizeDither walks the same order, which keeps its
// two-colour patterns equal to those of DvDitherPixels.
const UCHAR kDvColourDitherOrder[64] = {
    0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63,
    31, 59, 11, 47, 15, 43, 25, 61, 29, 57, 1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35,
    17, 53, 21, 49, 8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};

// Sorts the three channels, picks the four vertices around the colour and shares 64 pixels among
// them. In each case the four counts add up to 64 and none is negative; zero shares are dropped,
// so one to four pairs come back. Half grey (128, 128, 128) gives the single pair (64, 248).
ULONG DvDitherPairs(ULONG rgb, DvDitherPair pairs[4]) {
  LONG max = rgb & 0xFF, middle = (rgb >> 8) & 0xFF, min = (rgb >> 16) & 0xFF;
  ULONG permutation = 0;
  auto swap = [](LONG& a, LONG& b) {
    const LONG t = a;
    a = b;
    b = t;
  };
  // Each swap sets its own bit, and the bits select the row of kVertexRows that undoes the
  // sorting. Pure blue swaps once, giving row 4, where entry 9 is vertex 12, palette index 252;
  // pure red swaps nothing and gets vertex 9, index 249. The order of these tests must therefore
  // match the table.
  if (max < min) {
    swap(max, min);
    permutation |= 4;
  }
  if (middle < min) {
    swap(middle, min);
    permutation |= 2;
  }
  if (max < middle) {
    swap(max, middle);
    permutation |= 1;
  }
  const UCHAR* v = kVertexRows[permutation];
  // Channels go from 0-255 to 0-64, so 255 counts as a full 64.
  const LONG f = (max + 1) >> 2, m = (middle + 1) >> 2, n = (min + 1) >> 2;
  struct Raw {
    LONG count;
    UCHAR vertex;
  } raw[4];
  ULONG listed = 4;
  // The sums and the 129 limit keep the subtractions below from going negative. Red 64 alone has f
  // = 16 and takes the first case: 32 pixels of index 0 and 32 of index 1.
  if (max + middle < 257) {
    if (max < 129) {
      raw[0] = {64 - 2 * f, v[0]}, raw[1] = {2 * f - 2 * m, v[1]};
      raw[2] = {2 * m - 2 * n, v[3]}, raw[3] = {2 * n, v[7]};
    } else {
      raw[0] = {128 - 2 * m - 2 * f, v[1]}, raw[1] = {2 * m - 2 * n, v[3]};
      raw[2] = {2 * n, v[7]}, raw[3] = {2 * f - 64, v[9]};
    }
  } else if (min + max < 257) {
    raw[0] = {128 - 2 * n - 2 * f, v[3]}, raw[1] = {2 * n, v[7]};
    raw[2] = {f - m, v[9]}, raw[3] = {m + f - 64, v[11]};
  } else {
    raw[0] = {max == 255 ? 0 : 128 - 2 * f, v[7]}, raw[1] = {f - m, v[9]};
    raw[2] = {m - n, v[11]}, raw[3] = {f + n - 64, v[15]};
  }
  ULONG count = 0;
  for (ULONG i = 0; i < listed; ++i)
    if (raw[i].count > 0)
      pairs[count++] = {static_cast<ULONG>(raw[i].count), kVertexColours[raw[i].vertex]};
  return count;
}

// Pairs take consecutive runs of the dither order, so their sequence decides where each colour
// lands. Counts beyond 64 are cut off, and positions left over get index 0.
void DvDitherPixels(const DvDitherPair* pairs, ULONG n, UCHAR out[64]) {
  ULONG position = 0;
  for (ULONG i = 0; i < n; ++i)
    for (ULONG k = 0; k < pairs[i].count && position < 64; ++k)
      out[kDvColourDitherOrder[position++]] = static_cast<UCHAR>(pairs[i].index);
  while (position < 64) out[kDvColourDitherOrder[position++]] = 0;
}

namespace dvddi {

// The caller's buffer must hold 32 bytes for DM_MONOCHROME and 64 bytes for any other mode.
ULONG DitherColor(DHPDEV, ULONG mode, ULONG rgb, ULONG* out) {
  if (out == nullptr) return DCR_SOLID;
  if (mode == DM_MONOCHROME) {
    MonochromeDither(rgb, out);
    return DCR_DRIVER;
  }
  DvDitherPair pairs[4];
  // The inner call is an argument, so it has filled the pairs before DvDitherPixels starts reading
  // them.
  DvDitherPixels(pairs, DvDitherPairs(rgb, pairs), reinterpret_cast<UCHAR*>(out));
  return DCR_DRIVER;
}

}  // namespace dvddi
