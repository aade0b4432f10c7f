// DrvAlphaBlend: a constant-alpha blend of one rectangle of the desktop onto another of the same
// size runs on the engine's texture stage, whose state the register template loads; per-pixel
// alpha, translations, other operations and other surfaces go to the graphics engine's routine.
// Each blend waits for the previous one's sync tag, so at most one is in the engine at a time.
#include <algorithm>

#include "stream.h"
#include "stretch.h"

namespace {

// The texture stage takes the source pitch in 11 bits.
constexpr ULONG kBlendLargestPitch = 0x7FF;

bool BlendAccelerated(DvPdev* pdev, SURFOBJ* src, XLATEOBJ* xlate, const RECTL* target,
                      const RECTL* source, const BLENDOBJ* blend) {
  if (pdev == nullptr || !pdev->alpha_present || DevicePdev(src) != pdev || target == nullptr ||
      source == nullptr || blend == nullptr || DvStream(pdev) == nullptr ||
      pdev->frame_buffer == nullptr)
    return false;
  if (xlate != nullptr && !(xlate->flXlate & XO_TRIVIAL)) return false;
  const LONG width = target->right - target->left, height = target->bottom - target->top;
  if (width <= 0 || height <= 0 || source->right - source->left != width ||
      source->bottom - source->top != height)
    return false;
  return blend->BlendFunction.BlendOp == AC_SRC_OVER &&
         blend->BlendFunction.AlphaFormat != AC_SRC_ALPHA &&
         DesktopPitchPixels(pdev) <= kBlendLargestPitch;
}

// The next sync tag; the stream is brought to rest when the counter wraps to 0.
uint32_t BlendNextTag(DvPdev* pdev) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  shared->SyncCounter += 4;
  if (shared->SyncCounter == 0) {
    DvStreamSynchronize(pdev);
    shared->SyncCounter += 4;
  }
  return shared->SyncCounter;
}

// The number of bits of the source pitch: 2^N >= pitch, at least 1.
ULONG BlendPitchBits(ULONG pitch) {
  ULONG n = 1;
  while ((1u << n) < pitch) ++n;
  return n;
}

struct BlendTagWait {
  VIDEO_PRIV_SHARED_BLOCK* shared;
  uint32_t tag;
};

// The previous blend's tag, when it is still ahead of the engine.
void BlendWaitPrevious(DvPdev* pdev) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  const uint32_t previous = shared->AlphaSyncWord;
  if (previous == 0 || previous > shared->SyncCounter || previous <= shared->SyncWord) return;
  if (DvStream(pdev)->options & streamopt::kUnaligned) DvStreamKick(pdev);
  BlendTagWait wait{shared, previous};
  DvWaitFor(
      [](void* c) -> BOOL {
        auto* w = static_cast<BlendTagWait*>(c);
        return *static_cast<volatile uint32_t*>(&w->shared->SyncWord) >= w->tag;
      },
      &wait);
}

void BlendRectangles(DvPdev* pdev, CLIPOBJ* clip, const RECTL& target, const RECTL& source,
                     ULONG alpha) {
  const ULONG pitch = DesktopPitchPixels(pdev), n = BlendPitchBits(pitch);
  // The destination's addressing (the desktop), with a tag of its own.
  const uint32_t setup[5] = {0x9301AE23, pitch, pdev->desktop_start_bytes, pdev->access_word,
                             BlendNextTag(pdev)};
  DvStreamEmit(pdev, setup, 5);
  pdev->shared->LoadedSurface = 0xFFFFFFFF;  // the desktop has no heap block of its own
  const RECTL desktop{0, 0, static_cast<LONG>(pdev->desktop_width),
                      static_cast<LONG>(pdev->desktop_height)};
  auto blend_rectangle = [&](const RECTL& p) {
    const LONG left = std::max({LONG{0}, p.left - target.left, desktop.left - target.left});
    const LONG right = std::max({LONG{0}, target.right - p.right, target.right - desktop.right});
    const LONG top = std::max({LONG{0}, p.top - target.top, desktop.top - target.top});
    const LONG bottom =
        std::max({LONG{0}, target.bottom - p.bottom, target.bottom - desktop.bottom});
    const LONG width = target.right - target.left - left - right;
    const LONG height = target.bottom - target.top - top - bottom;
    if (width <= 0 || height <= 0) return;
    const uint32_t words[15] = {
        0x808A898C,
        (pitch & 0x7FF) << 9 | pdev->alpha_format,
        pdev->desktop_start_bytes,
        (pitch - 1) << 18 | n,
        1u << (20 - n),
        0x91908786,
        static_cast<uint32_t>(source.left + left) << (20 - n),
        static_cast<uint32_t>(source.top + top) << 9,
        // A general-purpose secondary buffer: the engine's transfer mode in the low bits.
        pdev->alpha_start | 1,
        pdev->alpha_end | 2,
        0x1562219C,
        alpha << 15,
        static_cast<uint32_t>(target.right - right) << 16 |
            static_cast<uint32_t>(target.left + left),
        static_cast<uint32_t>(target.top + top) << 16 | static_cast<uint32_t>(height),
        0,
    };
    DvStreamEmit(pdev, words, 15);
  };
  ForEachClipRectangle(clip, desktop, blend_rectangle);
  pdev->shared->TextureStageRecord = pdev->texture_stage_word;
  BlendWaitPrevious(pdev);
  const uint32_t tag = BlendNextTag(pdev);
  pdev->shared->AlphaSyncWord = tag;
  const uint32_t sync[5] = {video_private::packet::kSyncPacket, 0, tag, 0, 0};
  DvStreamEmit(pdev, sync, 5);
  DvStreamKick(pdev);
}

}  // namespace

namespace dvddi {

BOOL AlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                RECTL* source, BLENDOBJ* blend) {
  DvPdev* pdev = DevicePdev(dst);
  if (!DvTurnedDesktop(pdev) && BlendAccelerated(pdev, src, xlate, target, source, blend)) {
    StretchSetOwner(pdev, 8);
    BlendRectangles(pdev, clip, *target, *source, blend->BlendFunction.SourceConstantAlpha);
    return TRUE;
  }
  DvSynchronizeForCpu(pdev != nullptr ? pdev : DevicePdev(src));
  SURFOBJ* to = DvBits(dst);
  return DvRefreshTurnedViews(
      EngAlphaBlend(to, DvSourceBits(src), clip, xlate, target, source, blend), dst, clip, target);
}

}  // namespace dvddi
