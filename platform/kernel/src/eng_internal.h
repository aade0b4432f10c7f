// The graphics engine's own records behind the objects a display driver sees: a surface with its
// bits, a clip region's rectangles and enumeration cursor, a brush's pattern, a colour
// translation's table. Each record begins with the public object, so the engine finds its record
// from the object's address.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "winddi.h"

namespace wineng {

struct Surface {
  SURFOBJ so{};
  std::vector<uint8_t> storage;  // the bits when the engine allocated them
  FLONG hooks = 0;
  int locks = 0;
};

struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // DC_COMPLEX: the region's rectangles, in no particular order
  std::vector<RECTL> order;  // the enumeration's rectangles in the order asked for
  size_t next = 0;
};

struct Brush {
  BRUSHOBJ bo{};
  SURFOBJ* pattern = nullptr;  // a pattern brush's bits, in the target's format
};

struct Xlate {
  XLATEOBJ xo{};
  std::vector<ULONG> table;
};

// The surface behind a handle, or null for an unknown one.
Surface* FindSurface(HSURF handle);

// Bits per pixel of a bitmap format (0 for an unknown or compressed one).
unsigned FormatBits(ULONG format);

// One pixel of a bitmap surface (no bounds check: callers clip first).
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y);
void PutPixel(SURFOBJ* so, LONG x, LONG y, ULONG value);
// The mask of the bits a pixel of this format holds.
ULONG PixelMask(ULONG format);

// The rectangles to draw into: `bounds` cut by the clip object (none, one rectangle or a region).
std::vector<RECTL> ClipRectangles(CLIPOBJ* pco, const RECTL& bounds);

}  // namespace wineng
