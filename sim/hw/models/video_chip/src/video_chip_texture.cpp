// The drawing engine's texture-mapped copy (operation 6): each destination pixel of the rectangle
// (columns left .. right - 1 of 0x1C84; rows from 0x1C88 when started through 0x1D88, else top
// 0x1C90 and height 0x1C5C) takes the texel at (S >> (20 - nw), T >> (20 - nh)) of the texture at
// 0x2C24 whose pitch (pixels) is in bits 20-9 of the control word 0x2C30 and its texel kind in
// bits 3-0 (1 8 bits, 2 15 bits, 3 16 bits, 6 32 bits). S and T start at 0x2C18 and 0x2C1C and
// step by 0x2C00 and 0x2C08 a column and 0x2C04 and 0x2C0C a row (signed); nw and nh are bits 5-0
// of the width and height words 0x2C28 and 0x2C2C. With texture-stage bit 24 (0x2C7C) the texel
// is blended over the destination with the constant alpha in bits 22-15 of 0x2C70: each channel
// s x a + d x (255 - a), each product divided by 255 rounding to nearest.
#include <algorithm>
#ifdef __x86_64__
#include <immintrin.h>
#endif
#include <cstring>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_bulk.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kVcStepSx = 0x2C00, kVcStepSy = 0x2C04, kVcStepTx = 0x2C08, kVcStepTy = 0x2C0C;
constexpr uint32_t kVcStartS = 0x2C18, kVcStartT = 0x2C1C, kVcTexture = 0x2C24;
constexpr uint32_t kVcWidthWord = 0x2C28, kVcHeightWord = 0x2C2C, kVcTextureControl = 0x2C30;
constexpr uint32_t kVcAlpha = 0x2C70, kVcTextureStage = 0x2C7C;
constexpr uint32_t kVcBlend = 1u << 24;

unsigned VcTexelBytes(uint32_t kind) {
  switch (kind) {
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

uint32_t VcMul255(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// One channel pair blended; at 15 and 16 bits the channels widen to 8 bits and narrow back.
uint32_t VcBlendPixel(uint32_t s, uint32_t d, uint32_t a, uint32_t kind) {
  auto mix = [a](uint32_t sc, uint32_t dc) {
    return std::min(255u, VcMul255(sc, a) + VcMul255(dc, 255 - a));
  };
  if (kind == 6) {
    uint32_t out = d & 0xFF000000u;
    for (unsigned shift = 0; shift < 24; shift += 8)
      out |= mix((s >> shift) & 0xFF, (d >> shift) & 0xFF) << shift;
    return out;
  }
  if (kind == 1) return mix(s & 0xFF, d & 0xFF);
  // 5-6-5 (kind 3) or 5-5-5 (kind 2).
  const unsigned green_bits = kind == 3 ? 6 : 5, red_shift = kind == 3 ? 11 : 10;
  auto widen = [](uint32_t v, unsigned bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
  const uint32_t green_mask = (1u << green_bits) - 1;
  const uint32_t r = mix(widen((s >> red_shift) & 31, 5), widen((d >> red_shift) & 31, 5)) >> 3;
  const uint32_t g =
      mix(widen((s >> 5) & green_mask, green_bits), widen((d >> 5) & green_mask, green_bits)) >>
      (8 - green_bits);
  const uint32_t b = mix(widen(s & 31, 5), widen(d & 31, 5)) >> 3;
  return r << red_shift | g << 5 | b | (kind == 2 ? (d & 0x8000) : 0);
}

// The blend of one channel in 16-bit lanes: x x y / 255 rounded as VcMul255 rounds (each
// product and its rounding fit in 16 bits).
#ifdef __SSE2__
inline __m128i VcMul255x8(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VC_BLEND_WIDE 1
__attribute__((target("avx2"))) inline __m256i VcMul255x16(__m256i x, __m256i y) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Eight pixels at a time where the processor has 256-bit lanes; returns the pixels done.
__attribute__((target("avx2"))) size_t VcBlendWide(uint8_t* out, const uint8_t* source,
                                                   const uint8_t* under, size_t count, uint32_t a) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i source_alpha = _mm256_set1_epi16(static_cast<int16_t>(a));
  const __m256i under_alpha = _mm256_set1_epi16(static_cast<int16_t>(255 - a));
  const __m256i top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + 4 * i));
    const __m256i low = _mm256_add_epi16(VcMul255x16(_mm256_unpacklo_epi8(s, zero), source_alpha),
                                         VcMul255x16(_mm256_unpacklo_epi8(d, zero), under_alpha));
    const __m256i high = _mm256_add_epi16(VcMul255x16(_mm256_unpackhi_epi8(s, zero), source_alpha),
                                          VcMul255x16(_mm256_unpackhi_epi8(d, zero), under_alpha));
    const __m256i mixed = _mm256_packus_epi16(low, high);  // per 128-bit half, as unpacked
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                        _mm256_or_si256(_mm256_andnot_si256(top, mixed), _mm256_and_si256(top, d)));
  }
  return i;
}
#endif

// A run of 32-bit texels `source` blended over `under` into `out` (which may be `under`) as
// VcBlendPixel blends each pixel (the top byte stays the destination's), several pixels at a
// time; in video memory each group is one access, as the engine's bursts are.
void VcBlendRow32(uint8_t* out, const uint8_t* source, const uint8_t* under, size_t count,
                  uint32_t a) {
  size_t i = 0;
#ifdef VC_BLEND_WIDE
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) i = VcBlendWide(out, source, under, count, a);
#endif
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i source_alpha = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i under_alpha = _mm_set1_epi16(static_cast<int16_t>(255 - a));
  const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + 4 * i));
    const __m128i low = _mm_add_epi16(VcMul255x8(_mm_unpacklo_epi8(s, zero), source_alpha),
                                      VcMul255x8(_mm_unpacklo_epi8(d, zero), under_alpha));
    const __m128i high = _mm_add_epi16(VcMul255x8(_mm_unpackhi_epi8(s, zero), source_alpha),
                                       VcMul255x8(_mm_unpackhi_epi8(d, zero), under_alpha));
    const __m128i mixed = _mm_packus_epi16(low, high);  // saturates: the min with 255
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm_or_si128(_mm_andnot_si128(top, mixed), _mm_and_si128(top, d)));
  }
#endif
  for (; i < count; ++i) {
    const uint64_t s = SharedLoad(source + 4 * i, 4), d = SharedLoad(under + 4 * i, 4);
    SharedStore(out + 4 * i, 4,
                VcBlendPixel(static_cast<uint32_t>(s), static_cast<uint32_t>(d), a, 6));
  }
}
}  // namespace

void VideoChip::TextureCopy() {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const uint32_t control = VcReg(r, kVcTextureControl), kind = control & 0xF;
  const unsigned texel_bytes = VcTexelBytes(kind);
  if (texel_bytes == 0 || texel_bytes != target.bpp) {
    StrictFault(VcHex("texture of texel kind %llu on a surface of another pixel size", kind));
    return;
  }
  const unsigned nw = VcReg(r, kVcWidthWord) & 0x3F, nh = VcReg(r, kVcHeightWord) & 0x3F;
  if (nw > 20 || nh > 20) {
    StrictFault(VcHex("texture size codes 0x%llX above 20", uint64_t{nw} << 8 | nh));
    return;
  }
  const uint64_t pitch = (control >> 9) & 0xFFF, texture = VcReg(r, kVcTexture),
                 size = settings_.memory_bytes;
  const int64_t s0 = static_cast<int32_t>(VcReg(r, kVcStartS)),
                t0 = static_cast<int32_t>(VcReg(r, kVcStartT));
  const int64_t sx = static_cast<int32_t>(VcReg(r, kVcStepSx)),
                sy = static_cast<int32_t>(VcReg(r, kVcStepSy));
  const int64_t tx = static_cast<int32_t>(VcReg(r, kVcStepTx)),
                ty = static_cast<int32_t>(VcReg(r, kVcStepTy));
  const uint32_t bounds = VcReg(r, vchip::kXBounds);
  const int64_t left = bounds & 0xFFFF, right = bounds >> 16;
  const int64_t top = rows_ >> 16, height = rows_ & 0xFFFF;
  const bool blend = VcReg(r, kVcTextureStage) & kVcBlend;
  const uint32_t alpha = (VcReg(r, kVcAlpha) >> 15) & 0xFF;
  const unsigned op = (VcReg(r, vchip::kDrawControl) >> 16) & 0xF, bpp = target.bpp;
  auto load = [&](uint64_t at) {
    uint32_t v = 0;
    for (unsigned b = 0; b < bpp; ++b)
      v |= static_cast<uint32_t>(SharedLoad(memory_ + ((at + b) & (size - 1)), 1)) << (8 * b);
    return v;
  };
  auto texel_at = [&](int64_t i, int64_t j) {
    const int64_t u = (s0 + i * sx + j * sy) >> (20 - nw), v = (t0 + i * tx + j * ty) >> (20 - nh);
    return texture + (static_cast<uint64_t>(v) * pitch + static_cast<uint64_t>(u)) * bpp;
  };
  // Pixel by pixel in the engine's order: texel, destination, write; addresses wrap at the
  // memory's size.
  auto pixels = [&](int64_t j) {
    for (int64_t i = 0; i < right - left; ++i) {
      uint32_t colour = load(texel_at(i, j));
      if (blend) {
        const uint64_t at =
            target.origin +
            (static_cast<uint64_t>(top + j) * target.pitch + static_cast<uint64_t>(left + i)) * bpp;
        colour = VcBlendPixel(colour, load(at), alpha, kind);
      }
      PlotPixel(target, left + i, top + j, colour, op);
    }
  };
  if (right <= left) return;
  const size_t count = static_cast<size_t>(right - left);
  std::vector<uint8_t> under(blend ? count * bpp : 0);
  row_colours_.resize(count);
  for (int64_t j = 0; j < height; ++j) {
    const int64_t y = top + j;
    if (!target.clip.Row(y, target.pitch)) continue;  // nothing drawn; the reads have no effect
    // A row whose texels and destination lie inside video memory apart from each other reads the
    // same values whether its pixels go one at a time or the row at once: texels and destination
    // in one pass, then the row written.
    const int64_t last = static_cast<int64_t>(count) - 1;
    const int64_t ua = (s0 + j * sy) >> (20 - nw), ub = (s0 + last * sx + j * sy) >> (20 - nw);
    const int64_t va = (t0 + j * ty) >> (20 - nh), vb = (t0 + last * tx + j * ty) >> (20 - nh);
    const int64_t u_low = std::min(ua, ub), u_high = std::max(ua, ub);
    const int64_t v_low = std::min(va, vb), v_high = std::max(va, vb);
    const uint64_t row_at =
        target.origin +
        (static_cast<uint64_t>(y) * target.pitch + static_cast<uint64_t>(left)) * bpp;
    const uint64_t row_end = row_at + count * bpp;
    bool whole = u_low >= 0 && v_low >= 0 && u_high < (int64_t{1} << 32) &&
                 v_high < (int64_t{1} << 32) && row_end <= size;
    uint64_t texels = 0, texels_end = 0;
    if (whole) {
      texels =
          texture + (static_cast<uint64_t>(v_low) * pitch + static_cast<uint64_t>(u_low)) * bpp;
      texels_end = texture +
                   (static_cast<uint64_t>(v_high) * pitch + static_cast<uint64_t>(u_high)) * bpp +
                   bpp;
      whole = texels_end <= size && (texels_end <= row_at || row_end <= texels);
    }
    if (!whole) {
      pixels(j);
      continue;
    }
    uint32_t* colours = row_colours_.data();
    const bool run = bpp == 4 && sx == (int64_t{1} << (20 - nw)) && tx == 0;
#ifdef VC_BULK_BURSTS
    if (run && blend && kind == 6 && op == 0xC && left >= int64_t{target.clip.left} &&
        right - 1 <= int64_t{target.clip.right}) {
      // The whole row blended in place.
      VcBlendRow32(memory_ + row_at, memory_ + texel_at(0, j), memory_ + row_at, count, alpha);
      continue;
    }
#endif
    if (run) {
      // Each pixel the next texel of one texture row: the run read at once.
      SharedRead(colours, memory_ + texel_at(0, j), count * 4);
    } else {
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = memory_ + texel_at(static_cast<int64_t>(i), j);
        uint32_t colour = 0;
        if (bpp == 4 && reinterpret_cast<uintptr_t>(p) % 4 == 0)
          colour = VcBulkLoad<uint32_t>(p);
        else
          for (unsigned b = 0; b < bpp; ++b)
            colour |= uint32_t{VcBulkLoad<uint8_t>(p + b)} << (8 * b);
        colours[i] = colour;
      }
    }
    if (blend) {
      SharedRead(under.data(), memory_ + row_at, count * bpp);
      if (kind == 6) {
        auto* bytes = reinterpret_cast<uint8_t*>(colours);
        VcBlendRow32(bytes, bytes, under.data(), count, alpha);
      } else {
        for (size_t i = 0; i < count; ++i) {
          uint32_t d = 0;
          std::memcpy(&d, under.data() + i * bpp, bpp);
          colours[i] = VcBlendPixel(colours[i], d, alpha, kind);
        }
      }
    }
    WriteRow(target, y, left, count, false, op);
  }
}

}  // namespace sim
