// What the graphics engine stand-in's files share: the test font's glyphs of a text step, its
// background, and a polyline step as a path.
#pragma once
#include <vector>

#include "graphics_engine.h"
#include "winplat/graphics_engine_sim.h"

namespace simeng {

std::vector<winkernel::StringGlyph> TestFontGlyphs(const SceneStep& step);
RECTL TextBackground(const SceneStep& step);
PATHOBJ* ScenePath(const SceneStep& step);
// A stretch, alpha, transparent or gradient step drawn with the engine's own routine, screen to
// screen; true for the steps that draw nothing.
bool EngineDrawStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step);
// The driver's hooked calls the engine's own drawing goes through on a surface it cannot draw
// itself: a path is painted as a region by the driver's block transfer, an upright parallelogram
// stretched by the driver's stretch. Null: the engine's routine.
struct HookedCalls {
  PFN bit_blt = nullptr;
  PFN stretch_blt = nullptr;
  PFN stroke_path = nullptr;
};
// A fillpath, strokefill, paint, plgblt or stretchrop step through the driver's call (when given)
// or the engine's own drawing; false when the one asked refuses.
bool PathDrawStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, PFN driver,
                  const HookedCalls& hooked);
// An image step: its 32-bit bitmap copied through the driver's DrvCopyBits (when given) or the
// engine's routine with the translation to the target's format (graphics_engine_colours.cpp).
bool ImageStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, XLATEOBJ* xlate, PFN copy_bits);
// Whether an image of that size is one a scene may hold.
bool ImageSizeFits(LONG width, LONG height);

}  // namespace simeng
