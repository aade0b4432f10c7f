// Colour pointer shapes (boards 15 and 17): the bitmap reduced to at most 15 colours plus colour
// 0, written as the DAC's sixteen-colour image with the mask's planes.
#include <cstring>

#include "v310rkd.h"

namespace {

// A pixel of the colour bitmap as a 24-bit colour 0xRRGGBB.
ULONG ReadColour(DvPdev* pdev, SURFOBJ* bitmap, XLATEOBJ* translation, LONG x, LONG y) {
  // The stride is signed, so this also walks a bitmap whose rows run upwards in memory from
  // pvScan0.
  const auto* row = static_cast<const UCHAR*>(bitmap->pvScan0) + y * bitmap->lDelta;
  switch (bitmap->iBitmapFormat) {
    case BMF_8BPP: {
      const UCHAR i = row[x];
      // A translation table takes precedence; without one the index goes through the device's
      // palette shadow.
      if (translation != nullptr && translation->pulXlate != nullptr)
        return translation->pulXlate[i] & 0xFFFFFF;
      const uint8_t* e = pdev->palette_shadow.entries[i];
      return ULONG{e[0]} << 16 | ULONG{e[1]} << 8 | e[2];
    }
    case BMF_16BPP: {
      const ULONG v = row[2 * x] | row[2 * x + 1] << 8;
      // The top code becomes 255 rather than 248, so white stays 0xFFFFFF; 30 gives 240.
      auto five = [](ULONG c) { return c == 31 ? 255u : c << 3; };
      auto six = [](ULONG c) { return c == 63 ? 255u : c << 2; };
      return five(v >> 11) << 16 | six((v >> 5) & 63) << 8 | five(v & 31);
    }
    case BMF_24BPP:
      return ULONG{row[3 * x + 2]} << 16 | ULONG{row[3 * x + 1]} << 8 | row[3 * x];
    default: {
      ULONG v = 0;
      std::memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
  }
}

// Levels 1 to 4 keep the top 5, 4, 3 and 2 bits of a channel and repeat them below, so 0 and 255
// survive: 0xAB becomes 0xAD, 0xAA, 0xB6 and 0xAA. The masks drop bits shifted in from the
// neighbouring channel.
ULONG Reduce(ULONG c, ULONG level) {
  switch (level) {
    case 0:
      return c;
    case 1:
      return (c & 0xF8F8F8) | ((c >> 5) & 0x070707);
    case 2:
      return (c & 0xF0F0F0) | ((c >> 4) & 0x0F0F0F);
    case 3:
      return (c & 0xE0E0E0) | ((c >> 3) & 0x1C1C1C) | ((c >> 6) & 0x030303);
    case 4: {
      const ULONG b = (c & 0xC0C0C0) | ((c >> 2) & 0x303030);
      return b | b >> 4;
    }
    default: {  // the nearest of the standard VGA palette's 16 colours
      static const ULONG kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                     0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
      ULONG best = 0;
      int64_t best_d = -1;
      for (ULONG v : kVga) {
        int64_t d = 0;
        for (int s = 0; s < 24; s += 8) {
          const int64_t e = int64_t{(c >> s) & 0xFF} - int64_t{(v >> s) & 0xFF};
          d += e * e;
        }
        // At equal distance the earlier entry stays; -1 means nothing has been measured yet.
        if (best_d < 0 || d < best_d) best = v, best_d = d;
      }
      return best;
    }
  }
}

// Builds the 4-bit image (rows of 32 bytes) and its palette; false when the colours do not fit.
bool ReducePointerColours(DvPdev* pdev, SURFOBJ* bitmap, XLATEOBJ* translation, UCHAR image[64][32],
                          ULONG palette[16], ULONG* count) {
  const LONG w = bitmap->sizlBitmap.cx, h = bitmap->sizlBitmap.cy;
  for (ULONG level = 0; level < 6; ++level) {
    // Pixels are ORed in below, so nibbles of an abandoned level must go; what lies outside the
    // bitmap stays colour 0.
    std::memset(image, 0, 64 * 32);
    palette[0] = 0;
    *count = 1;
    bool fits = true;
    for (LONG y = 0; y < h && fits; ++y)
      for (LONG x = 0; x < w && fits; ++x) {
        const ULONG c = Reduce(ReadColour(pdev, bitmap, translation, x, y), level);
        ULONG i = 0;
        while (i < *count && palette[i] != c) ++i;
        if (i == *count) {
          // Index 15 is never handed out: the palette ends at 15 entries, with black as entry 0
          // among them.
          if (i == 15) {
            fits = false;
            break;
          }
          palette[(*count)++] = c;
        }
        // Even x takes the low nibble: x = 5 with index 3 puts 0x30 into byte 2.
        image[y][x / 2] |= static_cast<UCHAR>(i << (4 * (x & 1)));
      }
    if (fits) return true;
    // Without this flag the exact colours of level 0 are the only attempt.
    if (!(pdev->pointer.flags & 0x10)) return false;
  }
  return false;
}

}  // namespace

// Every refusal comes before p.current flips, so a declined shape leaves the shown image
// untouched. p.full, p.width and p.height may already hold the new mask by then.
bool DvSetColourPointer(DvPdev* pdev, SURFOBJ* mask, SURFOBJ* colour, XLATEOBJ* translation) {
  DvPointer& p = pdev->pointer;
  if ((pdev->board != 15 && pdev->board != 17) || colour->pvScan0 == nullptr ||
      colour->sizlBitmap.cx <= 0 || colour->sizlBitmap.cx > 64 || colour->sizlBitmap.cy <= 0 ||
      colour->sizlBitmap.cy > 64 || mask == nullptr || mask->sizlBitmap.cx != colour->sizlBitmap.cx)
    return false;
  UCHAR indices[64][32];
  ULONG palette[16], count = 0;
  if (!ReducePointerColours(pdev, colour, translation, indices, palette, &count)) return false;
  if ((indices[0][0] & 0x0F) != 0 && (indices[0][0] & 0xF0) != 0) return false;
  // Fills p.full, which both turning calls below rely on. The colour bitmap gives the height, as
  // the mask may have one or two sets of rows.
  if (!DvConvertPointerMask(pdev, mask, colour->sizlBitmap.cy)) return false;
  // A rotated desktop turns 32-pixel-wide shapes only.
  if ((pdev->flags & kDvFlagRotatedRefresh) && colour->sizlBitmap.cx != 32) return false;
  p.turn = DvPointerTurnAt(pdev, p.x - pdev->origin_x, p.y - pdev->origin_y);
  UCHAR shown[64][32];
  std::memcpy(shown, indices, sizeof shown);
  if (p.turn != kDvPointerUpright) {
    // The turned nibbles are ORed in, so the upright copy has to be cleared first.
    std::memset(shown, 0, sizeof shown);
    DvTurnPointerPixels(p, p.turn, [&](ULONG i, ULONG j, ULONG u, ULONG v) {
      const UCHAR index = (indices[j][i / 2] >> (4 * (i & 1))) & 0xF;
      shown[v][u / 2] |= static_cast<UCHAR>(index << (4 * (u & 1)));
    });
  }
  uint64_t planes[64][2];
  DvTurnPointerPlanes(p, p.turn, planes);
  p.current ^= 1;
  UCHAR* out = p.images[p.current].address;
  // A row takes 48 bytes, 32 of colour indices and two planes of 8, so 64 rows fill 3072 bytes.
  for (ULONG r = 0; r < 64; ++r) {
    std::memcpy(out + 48 * r, shown[r], 32);
    // Low byte first: the leftmost pixel, bit 63, ends up in byte 7 of its plane.
    for (ULONG k = 0; k < 2; ++k)
      for (ULONG b = 0; b < 8; ++b)
        out[48 * r + 32 + 8 * k + b] = static_cast<UCHAR>(planes[r][k] >> (8 * b));
  }
  for (ULONG k = 0; k < count; ++k) {
    // Entries 0 to 2 start at 8, 12 and 16; later ones are packed by threes from 96, so entry 14
    // uses 129 to 131.
    const ULONG first = k < 3 ? 8 + 4 * k : 96 + 3 * (k - 3);
    for (ULONG c = 0; c < 3; ++c)
      DvPointerDacWrite(pdev, static_cast<UCHAR>(first + c),
                        static_cast<UCHAR>(palette[k] >> (16 - 8 * c)));
  }
  p.flags |= kDvPointerColoursNotLoaded;  // colour 0 and 1 changed: reload for monochrome shapes
  p.kind_in_use = 3;
  p.hardware = 1;
  p.cropped = 0;
  // The base moves once image and palette are complete.
  DvPointerBase(pdev, p.images[p.current]);
  DvPointerControl(pdev, TRUE);
  return true;
}
