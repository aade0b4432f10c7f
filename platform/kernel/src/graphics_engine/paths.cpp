// The graphics engine's path objects: figures of 28.4 points handed to a driver's stroke, their
// enumeration record by record (one record per figure), their bounds, and their enumeration as
// lines cut into visible runs by a clip region.
#include <algorithm>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"
#include "winplat/graphics_engine_sim.h"

// Walks a path with two independent cursors, one over whole figures and one over clip lines and
// their runs. Each enumeration has its own start call, and the clip lines must be built by theirs
// before they are read. Both enumerators return whether more remains, so the last record arrives
// together with FALSE and has to be used before the result is tested.
extern "C" void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (ppo) reinterpret_cast<wineng::Path*>(ppo)->next = 0;
}

extern "C" BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (ppo == nullptr || ppd == nullptr) return FALSE;
  auto* path = reinterpret_cast<wineng::Path*>(ppo);
  *ppd = {};
  if (path->next >= path->figures.size()) return FALSE;
  auto& figure = path->figures[path->next++];
  // A figure is handed out whole, so each record both begins and ends a subpath.
  ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (figure.closed ? PD_CLOSEFIGURE : 0) |
               (figure.beziers ? PD_BEZIERS : 0);
  ppd->count = static_cast<ULONG>(figure.points.size());
  // Points into the path's own storage, so the record must not outlive the path.
  ppd->pptfx = figure.points.data();
  return path->next < path->figures.size();
}

extern "C" void PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  if (ppo == nullptr || prectfx == nullptr) return;
  const auto* path = reinterpret_cast<const wineng::Path*>(ppo);
  bool any = false;
  RECTFX r{};
  for (const auto& f : path->figures)
    for (const POINTFIX& p : f.points) {
      // The first point seeds the rectangle; starting from zeros would pull the origin into the
      // bounds. Bezier control points count too, so the box can exceed the curve.
      if (!any) r = {p.x, p.y, p.x, p.y};
      r.xLeft = std::min(r.xLeft, p.x);
      r.yTop = std::min(r.yTop, p.y);
      r.xRight = std::max(r.xRight, p.x);
      r.yBottom = std::max(r.yBottom, p.y);
      any = true;
    }
  *prectfx = r;
}

extern "C" void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso,
                                            LINEATTRS* pla) {
  if (ppo) wineng::BuildClipLines(reinterpret_cast<wineng::Path*>(ppo), pco, pso, pla);
}

extern "C" BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
  // The minimum size leaves room for at least one run, so a line with runs left advances on each
  // call.
  if (ppo == nullptr || pcl == nullptr || cb < sizeof(CLIPLINE)) return FALSE;
  auto* path = reinterpret_cast<wineng::Path*>(ppo);
  pcl->c = 0;
  if (path->next_line >= path->clip_lines.size()) return FALSE;
  const auto& line = path->clip_lines[path->next_line];
  pcl->ptfxA = line.a;
  pcl->ptfxB = line.b;
  pcl->lStyleState = line.style_state;
  // As many runs as the buffer holds; the rest of this line comes with the next call.
  const size_t room = (cb - offsetof(CLIPLINE, arun)) / sizeof(RUN);
  while (pcl->c < room && path->next_run < line.runs.size())
    pcl->arun[pcl->c++] = line.runs[path->next_run++];
  // With room for 2 runs, a line of 5 takes three calls (2, 2, 1), each repeating its end points;
  // the cursor moves to the next line after the third.
  if (path->next_run >= line.runs.size()) {
    ++path->next_line;
    path->next_run = 0;
  }
  return path->next_line < path->clip_lines.size();
}

namespace winkernel {

PATHOBJ* CreatePath(const std::vector<PathFigure>& figures) {
  auto* path = new wineng::Path;
  bool integers = true;
  for (const PathFigure& f : figures) {
    path->figures.push_back({f.points, f.closed, f.beziers});
    // The low four bits are the fraction: 160 is 10.0 and passes, 168 is 10.5 and clears the flag
    // for the whole path.
    for (const POINTFIX& p : f.points) integers = integers && (p.x & 15) == 0 && (p.y & 15) == 0;
    if (f.beziers) path->po.fl |= PO_BEZIERS;
  }
  if (integers) path->po.fl |= PO_ALL_INTEGERS;
  path->po.cCurves = static_cast<ULONG>(figures.size());
  return &path->po;
}

void DeletePath(PATHOBJ* path) { delete reinterpret_cast<wineng::Path*>(path); }

}  // namespace winkernel
