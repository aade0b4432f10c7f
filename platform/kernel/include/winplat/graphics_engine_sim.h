// What the graphics engine stand-in and the tests build for a display driver beyond its own calls:
// clip regions, solid and pattern brushes and colour translation tables, as the engine hands them
// to drawing calls. Drivers never include this header.
#pragma once
#include <vector>

#include "winddi.h"

namespace winkernel {

// A clip region of these rectangles (none: trivial, draw everywhere; one: DC_RECT). Free with
// EngDeleteClip.
CLIPOBJ* CreateClipRegion(const std::vector<RECTL>& rects);
// A brush of one colour (a value of the target's format), or of a pattern whose bits are in the
// target's format and repeat from the brush origin.
BRUSHOBJ* CreateSolidBrush(ULONG color);
BRUSHOBJ* CreatePatternBrush(SURFOBJ* pattern);
void DeleteBrush(BRUSHOBJ* brush);
// A translation of source colour indices through a table.
XLATEOBJ* CreateXlateTable(const std::vector<ULONG>& table);
void DeleteXlate(XLATEOBJ* xlate);

}  // namespace winkernel
