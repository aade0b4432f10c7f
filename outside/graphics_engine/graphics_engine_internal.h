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

}  // namespace simeng
