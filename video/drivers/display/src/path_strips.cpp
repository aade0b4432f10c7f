// The strip line engine: each segment of a path, its end points in 28.4 fixed point, reduced to
// the pixels the diamond-exit rule lights. Unstyled, unclipped segments with integer end points
// are engine lines from start to end; other unstyled, unclipped segments under 2048 pixels are
// stepped by the engine from three error terms; the rest (styled, clipped, longer) become runs of
// strips, each a short engine line.
#include <algorithm>
#include <cstdlib>

#include "line_draw.h"
#include "stream.h"

namespace {

// Segment flags.
constexpr ULONG kExchanged = 0x200, kNegatedY = 8, kYMajor = 5, kSlopeOne = 0x10;
constexpr ULONG kDiagonal = 2, kSimpleClip = 0x20, kComplexClip = 0x40, kStyled = 0x400;
// kRound80 shifts the threshold at which an end point on a pixel row counts as past a diamond;
// kRound8000 takes 1 from the error numerator, so exact ties go to the lower minor coordinate.
constexpr ULONG kRound80 = 0x80, kRound8000 = 0x8000;
// Indexed by flag bits 2 to 4: y-major, negated y, slope 1. Y-major and slope 1 exclude each
// other, so entries 5 and 7 are not reached.
constexpr ULONG kStripRounding[8] = {0x8080, 0x8080, 0x80, 0x8000, 0x8000, 0, 0x80, 0};

// The engine-stepped line, by its octant (bit 0 y-major, bit 1 y negated, bit 2 x negated, bit
// 3 slope 1): rounding words, and the engine's sign codes by the low three bits.
constexpr ULONG kStepRounding[16] = {0x300, 0x300, 0x100, 0x200, 0x200, 0x100, 0,     0,
                                     0x200, 0,     0x100, 0,     0x200, 0,     0x100, 0};
// In a code, bit 0 means x-major, bit 1 x negated and bit 2 y negated.
constexpr ULONG kSignCodes[8] = {1, 0, 5, 4, 3, 2, 7, 6};

constexpr int64_t kStepLimit = 0x8000;  // 2048 pixels in 28.4

// C++ division truncates toward zero, but pixel positions left of or above the origin need the
// floor: -7 / 4 gives -2 here. The divisor must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Runs at the first segment that lights a pixel, so a stroke that lights none emits nothing and
// DvStripEnd has nothing to kick.
void StartGroup(DvStripEngine* e) {
  if (e->group_started) return;
  DvLoadDestination(e->pdev);
  const uint32_t packet[5] = {0x15150900, e->command, e->colour, 0, 0};
  DvStreamEmit(e->pdev, packet, 5);
  e->group_started = TRUE;
}

// A segment the engine steps itself; false when it is not one (too long).
bool SteppedSegment(DvStripEngine* e, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // Negation and swapping fold the segment into the octant with 0 <= dy <= dx; the octant bits
  // record how to undo it.
  ULONG octant = 0;
  if (x1 < x0) x0 = -x0, x1 = -x1, octant |= 4;
  if (y1 < y0) y0 = -y0, y1 = -y1, octant |= 2;
  int64_t dx = x1 - x0, dy = y1 - y0;
  if (dy >= dx) {
    if (dy == dx) {
      octant |= 8;
    } else {
      std::swap(x0, y0), std::swap(x1, y1), std::swap(dx, dy);
      octant |= 1;
    }
  }
  if (dx >= kStepLimit) return false;
  const ULONG h = kStepRounding[octant];
  const bool slope_one = octant & 8;
  const int64_t l = x0 & 15, m = x1 & 15, o = y0 & 15, t = y1 & 15;
  const int64_t u = (h & 0x100) ? 0 : 1;
  // v is the last major step, counted from the start's pixel. It drops by one when the end has not
  // left that pixel's diamond; s below likewise skips the first pixel when the start is already
  // past it.
  int64_t v = (dx + l) >> 4;
  if (m == 0 || (t != 0 && m < std::llabs(t - 8)) || (t == 0 && u + m + 7 < 16)) --v;
  const int64_t w = slope_one && (h & 0x100) && m != 0 && t == m + 8 ? v - 1 : v;
  int64_t a = (dx * (o + 8) - ((h >> 9) & 1) - dy * l) >> 4;
  int64_t s = 0;
  if ((l != 0 && o != 0 && l >= std::llabs(o - 8)) || (o == 0 && l != 0 && u + l + 7 >= 16)) s = 1;
  if (slope_one && (h & 0x100) && l != 0 && o == l + 8) s = 0;
  a += (s ? dy : 0) - dx;
  // A non-negative a means the first pixel is already one minor step up; the error is rebased by
  // dx and minor raised by 1 to match.
  const int64_t b = a < 0 ? a : a - dx;
  int64_t minor = (y0 >> 4) + (a >= 0 ? 1 : 0), major = (x0 >> 4) + s;
  // No diamond is left, so the segment is complete with nothing drawn; false would send it on to
  // the strips.
  if (w - s < 0) return true;
  int64_t px = major, py = minor;
  // Undone in reverse order: the swap first, then the signs.
  if (octant & 1) std::swap(px, py);
  if (octant & 4) px = -px;
  if (octant & 2) py = -py;
  StartGroup(e);
  // From (0, 0) to (2.5, 0.5), dx is 40 and dy 8: the terms sent are 8, -13 and -32, with a count
  // of 3 pixels.
  const uint32_t terms[5] = {0x1A191800, e->command & ~1u, static_cast<uint32_t>(dy),
                             static_cast<uint32_t>(dy + b), static_cast<uint32_t>(dy - dx)};
  const uint32_t start[5] = {0x0062162C, static_cast<uint32_t>(px), kSignCodes[octant & 7],
                             DvPoint(static_cast<LONG>(w - s + 1), static_cast<LONG>(py)),
                             e->command};
  DvStreamEmit(e->pdev, terms, 5);
  DvStreamEmit(e->pdev, start, 5);
  return true;
}

}  // namespace

void DvStripBegin(DvStripEngine* e, DvPdev* pdev, ULONG command, ULONG colour, CLIPOBJ* clip,
                  const LINEATTRS* attributes) {
  *e = DvStripEngine{};
  e->pdev = pdev;
  e->command = command;
  e->colour = colour;
  e->complexity = clip == nullptr ? DC_TRIVIAL : clip->iDComplexity;
  if (e->complexity == DC_RECT) {
    RECTL c;
    // An empty rectangle makes the clip tests in DvStripSegment reject each segment.
    if (!DvIntersect(clip->rclBounds, DvDesktopRect(pdev), &c)) c = RECTL{0, 0, 0, 0};
    e->clip_forms[0] = c;
    // One form per folding, indexed by y-major (1) and negated y (2), so segments are clipped
    // without unfolding. Negated rows stay half-open: top 10 and bottom 20 become -19 and -9.
    e->clip_forms[1] = RECTL{c.top, c.left, c.bottom, c.right};
    e->clip_forms[2] = RECTL{c.left, 1 - c.bottom, c.right, 1 - c.top};
    e->clip_forms[3] = RECTL{1 - c.bottom, c.left, 1 - c.top, c.right};
  }
  DvStyle& style = e->style;
  if (attributes == nullptr) return;
  const ULONG state = static_cast<ULONG>(attributes->elStyleState.l);
  if (attributes->fl & LA_ALTERNATE) {
    style.styled = TRUE;
    style.elements[0] = 1;
    style.count = 1;
    style.density = 1;
    style.pass = 1;
    style.cycle = 2;
    style.position = static_cast<LONG>(state >> 16);
  } else if (attributes->pstyle != nullptr && attributes->cstyle > 0) {
    style.count = std::min<ULONG>(attributes->cstyle, 32);
    LONG sum = 0;
    for (ULONG i = 0; i < style.count; ++i) {
      // Positions advance by one per pixel, so each style unit covers three pixels: an entry of 2
      // is a run of 6.
      style.elements[i] = std::max<LONG>(attributes->pstyle[i].l, 0) * 3;
      sum += style.elements[i];
    }
    if (sum == 0) return;  // no dash has a length: drawn solid
    style.styled = TRUE;
    style.density = 3;
    style.pass = sum;
    // Two passes, because an odd number of entries swaps dashes and gaps on the second one.
    style.cycle = 2 * sum;
    // The high word counts whole units and the low word thirds: 0x00020001 gives 7. DvStripEnd
    // packs it the same way.
    style.position = static_cast<LONG>((state >> 16) * 3 + (state & 0xFFFF));
  } else {
    return;
  }
  style.start_gap = (attributes->fl & LA_STARTGAP) != 0;
  style.position %= style.cycle;
  // Kept so that the caller can restart the style at each new subpath.
  style.start_position = style.position;
}

void DvStripSegment(DvStripEngine* e, POINTFIX a, POINTFIX b, const RUN* runs, ULONG run_count) {
  int64_t x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  if (x0 == x1 && y0 == y1) return;  // it ends where it starts: it leaves no diamond
  DvStyle& style = e->style;
  const bool clipped = runs != nullptr || e->complexity == DC_RECT;
  if (!style.styled && !clipped) {
    if (((x0 | y0 | x1 | y1) & 15) == 0) {
      StartGroup(e);
      const uint32_t packet[5] = {
          0x15511016, 0x80000000, DvPoint(static_cast<LONG>(x0 >> 4), static_cast<LONG>(y0 >> 4)),
          DvPoint(static_cast<LONG>(x1 >> 4), static_cast<LONG>(y1 >> 4)), 0};
      DvStreamEmit(e->pdev, packet, 5);
      return;
    }
    if (SteppedSegment(e, x0, y0, x1, y1)) return;
  }

  ULONG flags = 0;
  // The ends are exchanged so the walk goes left to right. The flag must survive, since the pixel
  // left out belongs to the end as given, which is now on the left.
  if (x1 < x0) {
    std::swap(x0, x1), std::swap(y0, y1);
    flags |= kExchanged;
  }
  int64_t dx = x1 - x0;
  if (y1 < y0) {
    y0 = -y0, y1 = -y1;
    flags |= kNegatedY;
  }
  int64_t dy = y1 - y0;
  if (dy >= dx) {
    if (dy == dx) {
      flags |= kSlopeOne;
    } else {
      std::swap(x0, y0), std::swap(x1, y1), std::swap(dx, dy);
      flags |= kYMajor;
    }
  }
  flags |= kStripRounding[(flags >> 2) & 7];
  if (runs != nullptr)
    flags |= kComplexClip;
  else if (e->complexity == DC_RECT)
    flags |= kSimpleClip;
  if (style.styled) flags |= kStyled;
  const bool slope_one = flags & kSlopeOne;

  const int64_t xs = x0 >> 4, ys = y0 >> 4, fx = x0 & 15, fy = y0 & 15;
  // At column X from xs, the minor offset is floor((S + dy * X) / dx). For (0, 0) to (10, 3), dx
  // is 160, dy 48 and S 79: column 1 gives 0, column 2 gives 1, and the tie at column 5 stays at
  // 1.
  const int64_t S = (dx * (fy + 8) - dy * fx - ((flags & kRound8000) ? 1 : 0)) >> 4;
  // Solves the same relation for X: the last column at offset g is floor((dx * (g + 1) + E) / dy),
  // which is 1 for g = 0 in that example.
  const int64_t E = -S - 1;
  const int64_t ex = (dx + fx) & 15, ey = (dy + fy) & 15, r = (flags & kRound80) ? 0 : 1;
  int64_t M = (dx + fx) >> 4, h, g;
  // h and M are the first and last lit columns and g the minor offset at h. Here the left end is
  // the path's end, so h begins at 1, or 2 if the line stops before leaving the next diamond.
  if (flags & kExchanged) {
    M += ey != 0 ? (std::llabs(ey - 8) + ex > 16) : (r + ex + 7 >= 16);
    int64_t t = 0;
    if (slope_one && !(flags & kRound80) && ey != 0 && ex == ey + 8) ++M;
    if (slope_one && !(flags & kRound80) && fy != 0 && fx == fy + 8) {
      h = 2, t = dy;
    } else if ((fy != 0 && std::llabs(fy - 8) + fx > 16) || (fy == 0 && r + fx + 7 >= 16)) {
      h = 2, t = dy;
    } else {
      h = 1;
    }
    g = S + t >= 2 * dx - dy ? 2 : S + t >= dx - dy ? 1 : 0;
  } else {
    M -= ex == 0 ? 1 : ey != 0 ? (ex < std::llabs(ey - 8)) : (r + ex + 7 < 16);
    if (slope_one && (flags & kRound80) && ex != 0 && ey == ex + 8) --M;
    if (slope_one && (flags & kRound80) && fx != 0 && fy == fx + 8) {
      h = 0;
      g = S >= dx ? 1 : 0;
    } else {
      h = fx != 0 && (fy != 0 ? fx >= std::llabs(fy - 8) : r + fx + 7 >= 16) ? 1 : 0;
      g = S >= dx - (h ? dy : 0) ? 1 : 0;
    }
  }
  const int64_t first = h, last = M;  // the whole segment's pixels, before clipping
  if (M < h) return;
  const LONG segment_start = style.position;  // of the segment's first pixel as given
  // Advances by the whole segment, clipped or not, so the dashes do not shift with what is
  // visible.
  if (style.styled)
    style.position = static_cast<LONG>((style.position + (M - h + 1)) % style.cycle);

  // Pixels h .. M with minor offset g at h, as runs of strips.
  auto draw = [&](int64_t h, int64_t M, int64_t g) {
    if (M < h) return;
    ULONG routine = (flags & kYMajor) ? kDvStripYMajor : 0;
    if (style.styled) {
      // The walk goes backwards through the style when the ends were exchanged.
      const bool backwards = flags & kExchanged;
      style.step = backwards ? -1 : 1;
      // Exchanged segments start from the far end of the style: with pixels 1 to 10 and h = 1, the
      // walk begins 9 positions on and steps down.
      style.walk =
          static_cast<LONG>((segment_start + (backwards ? last - h : h - first)) % style.cycle);
      routine |= kDvStripStyled;
    }
    int64_t sx = xs + h, sy = ys + g;
    if (flags & kYMajor) std::swap(sx, sy);
    if (flags & kNegatedY) sy = -sy;
    int64_t minor = dy, error = E;
    // Above slope one half, level strips would be only a pixel or two long, so diagonal ones are
    // used. g then counts the steps without a minor move, and the same relation holds with dx - dy
    // and S - dx.
    if (!style.styled && dx < 2 * dy) {
      routine |= kDvStripDiagonal;
      error = S - dx;
      g = h - g;
      minor = dx - dy;
    }
    DvStripRun run{};
    run.flip = (flags & kNegatedY) ? 8 : 0;
    run.x = static_cast<LONG>(sx), run.y = static_cast<LONG>(sy);
    StartGroup(e);
    auto store = [&](int64_t length) {
      run.lengths[run.count++] = static_cast<LONG>(length);
      // A full batch is drawn at once. Only the count is reset; x and y stay as DvDrawStrips
      // leaves them.
      if (run.count == 96) {
        DvDrawStrips(e, &run, routine);
        run.count = 0;
      }
    };
    // A level or exactly diagonal line is one strip, and dividing by minor would fail.
    if (minor == 0) {
      store(M - h + 1);
    } else {
      const int64_t whole = dx / minor, part = dx % minor;
      const int64_t q = error + dx * (g + 1);
      int64_t length = FloorDiv(q, minor) - h + 1, rest = q - FloorDiv(q, minor) * minor;
      int64_t left = M - h - length + 1;
      // Each strip is whole long, plus one when the remainders add up to minor. The (10, 3)
      // example gives 2, 4, 3 and then 3 cut to 1, ten pixels in all; the last strip is stored
      // after the loop because it may overshoot.
      while (left > 0) {
        store(length);
        rest += part;
        length = whole + (rest >= minor ? 1 : 0);
        if (rest >= minor) rest -= minor;
        left -= length;
      }
      store(left + length);
    }
    if (run.count > 0) DvDrawStrips(e, &run, routine);
  };

  if (flags & kSimpleClip) {
    const RECTL& c = e->clip_forms[((flags & kYMajor) ? 1 : 0) | ((flags & kNegatedY) ? 2 : 0)];
    const int64_t o = c.left - xs, l = c.top - ys, u = c.right - xs, b = c.bottom - ys;
    if (g >= b || h >= u || M < o) return;
    M = std::min<int64_t>(M, u - 1);
    const int64_t m = FloorDiv(S + dy * M, dx);
    if (m < l) return;
    // Ends at the last column whose offset is b - 1. dy is not zero here: a level line keeps
    // offset g, which was found below b.
    if (m >= b) M = FloorDiv(dx * b + E, dy);
    if (h < o) {
      g = FloorDiv(S + dy * o, dx);
      if (g >= b) return;
      h = o;
    }
    if (g < l) {
      // One past the last column at offset l - 1 is the first column inside the top edge.
      h = FloorDiv(dx * l + E, dy) + 1;
      if (h >= u) return;
      g = l;
    }
    draw(h, M, g);
  } else if (flags & kComplexClip) {
    for (ULONG i = 0; i < run_count; ++i) {
      int64_t from = first + runs[i].iStart, to = first + runs[i].iStop;
      // Runs count pixels in the given direction, so they are mirrored: with pixels 1 to 10, run 0
      // to 2 becomes 8 to 10.
      if (flags & kExchanged) from = last - runs[i].iStop, to = last - runs[i].iStart;
      from = std::max(from, first), to = std::min(to, last);
      if (to >= from) draw(from, to, FloorDiv(S + dy * from, dx));
    }
  } else {
    draw(h, M, g);
  }
}

void DvStripEnd(DvStripEngine* e, LINEATTRS* attributes) {
  if (e->group_started) DvStreamKick(e->pdev);
  const DvStyle& style = e->style;
  if (style.styled && attributes != nullptr) {
    // Writes the position back so that a later stroke with these attributes can continue the
    // style.
    const LONG position = ((style.position % style.cycle) + style.cycle) % style.cycle;
    attributes->elStyleState.l = static_cast<LONG>(
        static_cast<ULONG>(position / style.density) << 16 | (position % style.density));
  }
}

bool DvStyleDash(const DvStyle& style, LONG position) {
  // A backwards walk can make the position negative, so it is wrapped into 0 to cycle - 1.
  LONG q = ((position % style.cycle) + style.cycle) % style.cycle;
  bool dash = !style.start_gap;
  if (q >= style.pass) {
    q -= style.pass;
    if (style.count & 1) dash = !dash;
  }
  // Ends because q is now less than pass, the sum of the elements. For the alternate style,
  // position 0 is a dash and position 1, in the second pass, a gap, unless start_gap swaps them.
  for (ULONG i = 0;; i = (i + 1) % style.count) {
    if (q < style.elements[i]) return dash;
    q -= style.elements[i];
    dash = !dash;
  }
}
