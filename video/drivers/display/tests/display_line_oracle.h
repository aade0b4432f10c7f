// The diamond-exit rule, worked out exactly for a segment with end points in 28.4 fixed point:
// a pixel is lit when the segment meets the diamond |x - px| + |y - py| < 1/2 around its centre
// and does not end inside it (it leaves the diamond). The diamond holds its right corner and its
// bottom corner (the larger y), none of its other boundary points: a line through a corner
// shared by two diamonds lights the pixel to the left of it or above it. A line of slope 1 or -1
// that runs along a diamond's edge is inside that diamond all along its lower edge (the one that
// ends in the bottom corner) and outside it along its upper edge.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

namespace displaytest {

using Pixels = std::set<std::pair<long, long>>;

// A fraction num / den with den > 0, and whether the bound it makes is open.
struct Bound {
  int64_t num, den;
  bool open;
};
inline int Compare(const Bound& a, const Bound& b) {
  const __int128 l = static_cast<__int128>(a.num) * b.den, r = static_cast<__int128>(b.num) * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// Narrows [lo, hi] to the parameters t where lower < w0 + t dw < upper (open on both sides).
inline void Narrow(int64_t w0, int64_t dw, int64_t lower, int64_t upper, Bound* lo, Bound* hi,
                   bool* empty) {
  if (dw == 0) {
    if (!(w0 > lower && w0 < upper)) *empty = true;
    return;
  }
  Bound a{lower - w0, dw, true}, b{upper - w0, dw, true};
  if (dw < 0) a = {w0 - lower, -dw, true}, b = {w0 - upper, -dw, true}, std::swap(a, b);
  if (Compare(a, *lo) >= 0) *lo = a;
  if (Compare(b, *hi) <= 0) *hi = b;
}

// Whether point (X, Y) lies on the segment (all in 1/16 pixel).
inline bool OnSegment(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t X, int64_t Y) {
  if ((x1 - x0) * (Y - y0) != (y1 - y0) * (X - x0)) return false;
  return X >= std::min(x0, x1) && X <= std::max(x0, x1) && Y >= std::min(y0, y1) &&
         Y <= std::max(y0, y1);
}

inline bool InDiamond(int64_t X, int64_t Y, long px, long py) {
  const int64_t u = X - 16 * px, v = Y - 16 * py;
  if (std::llabs(u) + std::llabs(v) < 8) return true;
  return (u == 8 && v == 0) || (u == 0 && v == 8);
}

inline Pixels DiamondExit(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  Pixels lit;
  const long left = static_cast<long>((std::min(x0, x1) >> 4) - 1);
  const long right = static_cast<long>((std::max(x0, x1) >> 4) + 2);
  const long top = static_cast<long>((std::min(y0, y1) >> 4) - 1);
  const long bottom = static_cast<long>((std::max(y0, y1) >> 4) + 2);
  const int64_t dx = x1 - x0, dy = y1 - y0;
  for (long py = top; py <= bottom; ++py)
    for (long px = left; px <= right; ++px) {
      // Slope 1 keeps u - v, slope -1 keeps u + v: along an edge when that is 8 or -8.
      const int64_t u0 = x0 - 16 * px, v0 = y0 - 16 * py, u1 = x1 - 16 * px, v1 = y1 - 16 * py;
      const int64_t along = dx == dy ? u0 - v0 : dx == -dy ? -(u0 + v0) : 0;
      if (dx != 0 && along == 8) continue;  // its upper edge: outside
      if (dx != 0 && along == -8) {
        // Its lower edge, bottom corner included: lit when the segment runs along part of it
        // and ends off it.
        auto on_edge = [](int64_t u, int64_t v) { return v >= 0 && v <= 8 && std::llabs(u) <= 8; };
        const bool ends_on = on_edge(u1, v1);
        const int64_t lo = std::min(v0, v1), hi = std::max(v0, v1);
        if (!ends_on && lo <= 8 && hi >= 0) lit.insert({px, py});
        continue;
      }
      if (InDiamond(x1, y1, px, py)) continue;  // it ends inside: it never leaves
      bool meets = false;
      // The open diamond: |u + v| < 8 and |u - v| < 8 for some t in [0, 1].
      Bound lo{0, 1, false}, hi{1, 1, false};
      bool empty = false;
      Narrow(u0 + v0, dx + dy, -8, 8, &lo, &hi, &empty);
      Narrow(u0 - v0, dx - dy, -8, 8, &lo, &hi, &empty);
      const int c = Compare(lo, hi);
      if (!empty && (c < 0 || (c == 0 && !lo.open && !hi.open))) meets = true;
      // Its two corners.
      if (!meets && (OnSegment(x0, y0, x1, y1, 16 * px + 8, 16 * py) ||
                     OnSegment(x0, y0, x1, y1, 16 * px, 16 * py + 8)))
        meets = true;
      if (meets) lit.insert({px, py});
    }
  return lit;
}

}  // namespace displaytest
