// Raster operations of brush and destination alone (no source, no mask), a row at a time: the
// brush's row is expanded once into the target's own pixel layout, then the operation runs over
// the row's bytes eight at a time. A bitwise operation on packed bytes equals the operation on
// each pixel, so this gives what the pixel-by-pixel path gives; the common operations have their
// own loops and the rest go through the operation's truth table on whole words.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "eng_internal.h"

namespace {

// The operation's result from its truth table: bit (P<<2 | D) of rop3 (source bits ignored).
template <typename T>
inline T PrTable(ULONG rop3, T p, T d) {
  T r = 0;
  if (rop3 & 0x01) r |= ~p & ~d;
  if (rop3 & 0x02) r |= ~p & d;
  if (rop3 & 0x10) r |= p & ~d;
  if (rop3 & 0x20) r |= p & d;
  return r;
}

// Blocks of a fixed size, which the compiler turns into vector operations, then the rest.
template <typename Op>
void PrApply(uint8_t* __restrict d, const uint8_t* __restrict p, size_t n, Op op) {
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) d[i + k] = static_cast<uint8_t>(op(p[i + k], d[i + k]));
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(op(p[i], d[i]));
}

void PrRun(ULONG rop3, uint8_t* d, const uint8_t* p, size_t n) {
  using B = uint8_t;
  switch (rop3) {
    case R3_BLACKNESS:
      std::memset(d, 0, n);
      break;
    case R3_WHITENESS:
      std::memset(d, 0xFF, n);
      break;
    case R3_PATCOPY:
      std::memcpy(d, p, n);
      break;
    case R3_PATINVERT:
      PrApply(d, p, n, [](B a, B b) { return B(a ^ b); });
      break;
    case R3_DSTINVERT:
      PrApply(d, p, n, [](B, B b) { return B(~b); });
      break;
    case 0xA5:
      PrApply(d, p, n, [](B a, B b) { return B(~(a ^ b)); });
      break;
    case 0x0F:
      PrApply(d, p, n, [](B a, B) { return B(~a); });
      break;
    case 0xA0:
      PrApply(d, p, n, [](B a, B b) { return B(a & b); });
      break;
    case 0xFA:
      PrApply(d, p, n, [](B a, B b) { return B(a | b); });
      break;
    default:
      PrApply(d, p, n, [rop3](B a, B b) { return PrTable<B>(rop3, a, b); });
      break;
  }
}

inline LONG PrWrap(LONG v, LONG n) {
  LONG m = v % n;
  return m < 0 ? m + n : m;
}

// Repeats the first `period` bytes of row[0, n) over the rest of it.
void PrRepeat(uint8_t* row, size_t period, size_t n) {
  for (size_t done = std::min(period, n); done < n;) {
    const size_t chunk = std::min(done, n - done);
    std::memcpy(row + done, row, chunk);
    done += chunk;
  }
}

}  // namespace

namespace wineng {

void PatternRows(SURFOBJ* so, const std::vector<RECTL>& rects, ULONG rop3, const SURFOBJ* pattern,
                 ULONG solid, POINTL org) {
  if (rop3 == 0xAA) return;  // the destination itself
  const unsigned bits = FormatBits(so->iBitmapFormat);
  const unsigned bytes = bits / 8;
  const ULONG keep = PixelMask(so->iBitmapFormat);
  const bool uses_pattern = ((rop3 >> 4) ^ rop3) & 0x0F;
  std::vector<uint8_t> brush_row;
  for (const RECTL& r : rects) {
    const LONG width = r.right - r.left;
    // The row's bytes, and for pixels narrower than a byte the bits of its end bytes it owns.
    const size_t first = static_cast<size_t>(r.left) * bits / 8;
    const size_t last = (static_cast<size_t>(r.right) * bits + 7) / 8;  // one past
    const size_t n = last - first;
    const unsigned head = static_cast<unsigned>(static_cast<size_t>(r.left) * bits % 8);
    const unsigned tail =
        static_cast<unsigned>(static_cast<size_t>(r.right) * bits - (last - 1) * 8);
    uint8_t own_first = static_cast<uint8_t>(0xFF >> head);
    const uint8_t own_last = static_cast<uint8_t>(0xFF << (8 - tail));
    if (n == 1) own_first &= own_last;
    brush_row.assign(n, 0);
    LONG built = -1;  // the brush row the buffer holds
    for (LONG y = r.top; y < r.bottom; ++y) {
      const LONG py = pattern != nullptr ? PrWrap(y - org.y, pattern->sizlBitmap.cy) : 0;
      if (uses_pattern && py != built) {
        built = py;
        const LONG cx = pattern != nullptr ? pattern->sizlBitmap.cx : 1;
        auto value = [&](LONG x) {
          return (pattern != nullptr ? GetPixel(pattern, PrWrap(x - org.x, cx), py) : solid) & keep;
        };
        if (bits >= 8) {
          // One period of the brush packed, then repeated over the row.
          const LONG period = std::min(cx, width);
          for (LONG i = 0; i < period; ++i) {
            const ULONG v = value(r.left + i);
            for (unsigned k = 0; k < bytes; ++k)
              brush_row[static_cast<size_t>(i) * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
          }
          PrRepeat(brush_row.data(), static_cast<size_t>(period) * bytes, n);
        } else {
          std::fill(brush_row.begin(), brush_row.end(), 0);
          for (LONG x = r.left; x < r.right; ++x) {
            const size_t bit = static_cast<size_t>(x) * bits - first * 8;
            brush_row[bit / 8] |= static_cast<uint8_t>(value(x) << (8 - bits - bit % 8));
          }
        }
      }
      uint8_t* d =
          static_cast<uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta + first;
      const uint8_t keep_first = d[0], keep_last = d[n - 1];
      PrRun(rop3, d, brush_row.data(), n);
      if (bits < 8) {
        // Bits of the end bytes that belong to pixels outside the rectangle stay as they were.
        d[n - 1] = static_cast<uint8_t>((d[n - 1] & own_last) | (keep_last & ~own_last));
        d[0] = static_cast<uint8_t>((d[0] & own_first) | (keep_first & ~own_first));
      }
    }
  }
}

}  // namespace wineng
