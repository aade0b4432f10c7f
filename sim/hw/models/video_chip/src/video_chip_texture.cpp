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

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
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
  for (int64_t j = 0; j < height; ++j)
    for (int64_t i = 0; i < right - left; ++i) {
      const int64_t u = (s0 + i * sx + j * sy) >> (20 - nw),
                    v = (t0 + i * tx + j * ty) >> (20 - nh);
      uint32_t colour =
          load(texture + (static_cast<uint64_t>(v) * pitch + static_cast<uint64_t>(u)) * bpp);
      if (blend) {
        const uint64_t at =
            target.origin +
            (static_cast<uint64_t>(top + j) * target.pitch + static_cast<uint64_t>(left + i)) * bpp;
        colour = VcBlendPixel(colour, load(at), alpha, kind);
      }
      PlotPixel(target, left + i, top + j, colour, op);
    }
}

}  // namespace sim
