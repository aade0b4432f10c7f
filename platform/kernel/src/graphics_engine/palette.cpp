// The graphics engine's palettes (indexed, bit fields, RGB and BGR) and colour translations:
// a table, or a translation between two palettes that goes through the colour each value stands
// for (the nearest entry of an indexed target palette, the target's bit fields otherwise).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "eng_internal.h"
#include "kernel_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace {

// Holds palettes in one mutex-guarded map and converts colour values between their layouts through
// a common form with red in the low byte, green next, then blue. PaletteToRgb decodes a value into
// that form and PaletteFromRgb encodes it for the target; XLATEOBJ_iXlate chains the two unless a
// flag or a table answers first. CreateXlateBetween fills that table ahead of time for indexed
// sources. A translation keeps plain pointers to both palettes, so they must stay in the map as
// long as it is used.
struct PlTable {
  std::mutex mutex;
  std::map<HPALETTE, std::unique_ptr<wineng::Palette>> palettes;
};
// The table is allocated once and never destroyed, so palettes can still be looked up while other
// static objects are torn down at exit.
PlTable& Palettes() {
  static PlTable* t = new PlTable;
  return *t;
}

// Position of the lowest set bit, 11 for 0xF800; a zero mask ends the loop at once and gives 0.
unsigned PlShift(FLONG mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
// Length of the run of ones that starts at the lowest set bit: 0xF800 shifts down to 0x1F, which
// gives 5.
unsigned PlWidth(FLONG mask) {
  mask >>= PlShift(mask);
  unsigned w = 0;
  while (mask & 1) {
    mask >>= 1;
    ++w;
  }
  return w;
}
// A field of `width` bits as 8 bits (its bits repeated) and back.
ULONG PlExpand(ULONG v, unsigned width) {
  if (width == 0) return 0;
  if (width >= 8) return v >> (width - 8);
  ULONG out = 0;
  // Each pass lays another copy of the field below the last until 8 bits are full. For width 5 the
  // shifts are 3 and -2, so 0x10 becomes 0x80 | 0x04 = 0x84 and 0x1F becomes 0xFF, which keeps
  // full intensity full.
  for (int shift = 8 - static_cast<int>(width); shift > -static_cast<int>(width); shift -= width)
    out |= shift >= 0 ? v << shift : v >> -shift;
  return out & 0xFF;
}
ULONG PlField(ULONG value, FLONG mask) {
  return PlExpand((value & mask) >> PlShift(mask), PlWidth(mask));
}
// Keeps the top bits of the 8-bit channel, so a value widened by PlExpand comes back unchanged:
// 0x84 >> 3 is 0x10 again for a 5-bit field.
ULONG PlPack(ULONG c8, FLONG mask) {
  const unsigned w = PlWidth(mask);
  const ULONG v = w >= 8 ? c8 << (w - 8) : c8 >> (8 - w);
  return (v << PlShift(mask)) & mask;
}

}  // namespace

namespace wineng {

// The lock covers the lookup alone; the returned pointer stays valid until EngDeletePalette erases
// the entry.
Palette* FindPalette(HPALETTE handle) {
  std::lock_guard<std::mutex> lock(Palettes().mutex);
  auto it = Palettes().palettes.find(handle);
  return it == Palettes().palettes.end() ? nullptr : it->second.get();
}

ULONG PaletteToRgb(const Palette* p, ULONG value) {
  switch (p->mode) {
    // The top byte of an entry is not colour and is masked off; an index past the end reads as
    // black.
    case PAL_INDEXED: return value < p->colors.size() ? p->colors[value] & 0xFFFFFF : 0;
    case PAL_RGB: return value & 0xFFFFFF;
    case PAL_BGR: return (value & 0xFF) << 16 | (value & 0xFF00) | (value >> 16 & 0xFF);
    case PAL_BITFIELDS:
      return PlField(value, p->red) | PlField(value, p->green) << 8 | PlField(value, p->blue) << 16;
    default: return 0;
  }
}

ULONG PaletteFromRgb(const Palette* p, ULONG rgb) {
  const ULONG r = rgb & 0xFF, g = rgb >> 8 & 0xFF, b = rgb >> 16 & 0xFF;
  switch (p->mode) {
    case PAL_INDEXED: {
      // The nearest entry by squared distance; the first of equals.
      ULONG best = 0, best_distance = ~0u;
      for (size_t i = 0; i < p->colors.size(); ++i) {
        const ULONG c = p->colors[i];
        // Widened to signed 64 bits because a channel difference can be negative.
        const int64_t dr = int64_t{c & 0xFF} - r, dg = int64_t{c >> 8 & 0xFF} - g,
                      db = int64_t{c >> 16 & 0xFF} - b;
        // At most 3 * 255 * 255 = 195075, so it fits a ULONG and the first entry always beats the
        // initial ~0u. With black and white entries, grey 0x808080 is 49152 from black and 48387
        // from white, so white wins.
        const ULONG d = static_cast<ULONG>(dr * dr + dg * dg + db * db);
        if (d < best_distance) {
          best = static_cast<ULONG>(i);
          best_distance = d;
        }
      }
      return best;
    }
    case PAL_RGB: return rgb & 0xFFFFFF;
    case PAL_BGR: return r << 16 | g << 8 | b;
    case PAL_BITFIELDS: return PlPack(r, p->red) | PlPack(g, p->green) | PlPack(b, p->blue);
    default: return 0;
  }
}

}  // namespace wineng

extern "C" HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                     FLONG flGreen, FLONG flBlue) {
  if (winkernel::Injected("EngCreatePalette", nullptr)) return nullptr;
  auto p = std::make_unique<wineng::Palette>();
  p->mode = iMode;
  switch (iMode) {
    case PAL_INDEXED:
      if (cColors == 0 || cColors > 65536 || pulColors == nullptr) return nullptr;
      p->colors.assign(pulColors, pulColors + cColors);
      break;
    case PAL_BITFIELDS:
      // Each channel needs at least one bit and no bit may serve two channels, otherwise packed
      // channels would overwrite each other.
      if (flRed == 0 || flGreen == 0 || flBlue == 0 || (flRed & flGreen) || (flRed & flBlue) ||
          (flGreen & flBlue))
        return nullptr;
      p->red = flRed;
      p->green = flGreen;
      p->blue = flBlue;
      break;
    case PAL_RGB:
    case PAL_BGR: break;
    default: return nullptr;
  }
  // The handle is the palette's own address, taken before the move empties p; moving the
  // unique_ptr leaves the object where it is.
  auto handle = reinterpret_cast<HPALETTE>(p.get());
  std::lock_guard<std::mutex> lock(Palettes().mutex);
  Palettes().palettes[handle] = std::move(p);
  return handle;
}

extern "C" BOOL EngDeletePalette(HPALETTE hpal) {
  std::lock_guard<std::mutex> lock(Palettes().mutex);
  return Palettes().palettes.erase(hpal) ? TRUE : FALSE;
}

extern "C" ULONG PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors) {
  if (ppalo == nullptr) return 0;
  const auto* p = reinterpret_cast<const wineng::Palette*>(ppalo);
  // Rejecting a start at or past the end also keeps the subtraction below from wrapping. With 16
  // colours, a start of 10 and a request for 20, the count is 6.
  if (p->mode != PAL_INDEXED || iStart >= p->colors.size()) return 0;
  const ULONG n = std::min<ULONG>(cColors, static_cast<ULONG>(p->colors.size()) - iStart);
  if (pulColors) std::copy_n(p->colors.begin() + iStart, n, pulColors);
  return n;
}

extern "C" ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  // Tested before the table, because CreateXlateBetween can set both flags and the trivial one
  // must win.
  if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr)
    return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
  const auto* x = reinterpret_cast<const wineng::Xlate*>(pxlo);
  // A 5:6:5 red of 0xF800 decodes to 0x0000FF and encodes to 0xFF0000 for PAL_BGR. If either
  // palette is absent the value passes through unchanged.
  if (x->source && x->target)
    return wineng::PaletteFromRgb(x->target, wineng::PaletteToRgb(x->source, iColor));
  return iColor;
}

extern "C" ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  if (pxlo == nullptr || !(pxlo->flXlate & XO_TABLE)) return nullptr;
  return pxlo->pulXlate;
}

extern "C" ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  if (pxlo == nullptr) return 0;
  const auto* x = reinterpret_cast<const wineng::Xlate*>(pxlo);
  const wineng::Palette* p = iPal == XO_SRCPALETTE    ? x->source
                             : iPal == XO_DESTPALETTE ? x->target
                                                      : nullptr;
  if (p == nullptr) return 0;
  // A bit-field palette has no entries, so its red, green and blue masks are reported instead, cut
  // short if cPal is below 3. RGB and BGR palettes have neither and give 0.
  if (p->mode == PAL_BITFIELDS) {
    const ULONG masks[3] = {p->red, p->green, p->blue};
    const ULONG n = std::min<ULONG>(cPal, 3);
    if (pPal) std::copy_n(masks, n, pPal);
    return n;
  }
  const ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(p->colors.size()));
  if (pPal) std::copy_n(p->colors.begin(), n, pPal);
  return n;
}

namespace winkernel {

XLATEOBJ* CreateXlateBetween(HPALETTE source, HPALETTE target) {
  wineng::Palette* s = wineng::FindPalette(source);
  wineng::Palette* t = wineng::FindPalette(target);
  if (s == nullptr || t == nullptr) return nullptr;
  auto* x = new wineng::Xlate;
  x->source = s;
  x->target = t;
  x->xo.iSrcType = static_cast<USHORT>(s->mode);
  x->xo.iDstType = static_cast<USHORT>(t->mode);
  if (s->mode == PAL_INDEXED) {
    // From an indexed palette the translation is a vector a driver may read directly.
    for (size_t i = 0; i < s->colors.size(); ++i)
      x->table.push_back(wineng::PaletteFromRgb(t, s->colors[i] & 0xFFFFFF));
    x->xo.flXlate = XO_TABLE;
    x->xo.cEntries = static_cast<ULONG>(x->table.size());
    // Taken after the last push_back, since growing the vector could move its buffer.
    x->xo.pulXlate = x->table.data();
  }
  // Matters for an indexed palette translated to itself: if entries 2 and 5 hold the same colour,
  // the table maps 5 to 2, while the trivial flag makes XLATEOBJ_iXlate return 5.
  if (s == t || (s->mode == t->mode && s->mode == PAL_BITFIELDS && s->red == t->red &&
                 s->green == t->green && s->blue == t->blue))
    x->xo.flXlate |= XO_TRIVIAL;
  return &x->xo;
}

HPALETTE CopyPalette(HPALETTE palette) {
  const wineng::Palette* p = wineng::FindPalette(palette);
  if (p == nullptr) return nullptr;
  std::vector<ULONG> colors = p->colors;
  return EngCreatePalette(p->mode, static_cast<ULONG>(colors.size()), colors.data(), p->red,
                          p->green, p->blue);
}

bool SetPaletteColors(HPALETTE palette, ULONG first, const std::vector<ULONG>& colors) {
  wineng::Palette* p = wineng::FindPalette(palette);
  // Checking first before subtracting keeps the remaining room from wrapping. With 16 entries and
  // first at 14, two colours fit and three are refused whole. Translation tables built earlier
  // keep the old colours.
  if (p == nullptr || p->mode != PAL_INDEXED || first > p->colors.size() ||
      colors.size() > p->colors.size() - first)
    return false;
  std::copy(colors.begin(), colors.end(), p->colors.begin() + first);
  return true;
}

}  // namespace winkernel
