// DrvStrokePath: a path of one record either as a polyline the engine steps from point to point
// (solid, integer vertices) or through the strip line engine (fractional points, styles, clips);
// paths of several records, wide lines and patterned pens go to the graphics engine's routine.
#include "line_draw.h"
#include "stream.h"

namespace {

bool AllIntegers(const PATHOBJ* path, const PATHDATA& record) {
  if (path->fl & PO_ALL_INTEGERS) return true;
  for (ULONG i = 0; i < record.count; ++i)
    if ((record.pptfx[i].x | record.pptfx[i].y) & 15) return false;
  return true;
}

// A style array the strip engine keeps: at most 32 entries, each within the 16 bits that the
// style state counts in (longer ones are the graphics engine's).
bool StyleFits(const LINEATTRS* attributes) {
  if (attributes == nullptr || attributes->pstyle == nullptr) return true;
  if (attributes->cstyle > 32) return false;
  for (ULONG i = 0; i < attributes->cstyle; ++i)
    if (attributes->pstyle[i].l < 0 || attributes->pstyle[i].l > 0xFFFF) return false;
  return true;
}

uint32_t Vertex(const POINTFIX& p) {
  return DvPoint(p.x >> 4, p.y >> 4);
}

// The points after the first through the end register's start alias, four a packet; the last one
// to three in packets padded at the front.
void EmitPolyline(DvPdev* pdev, ULONG command, ULONG colour, const PATHDATA& record) {
  const uint32_t first[5] = {0x10160900, command, colour, 0x80000000, Vertex(record.pptfx[0])};
  DvStreamEmit(pdev, first, 5);
  ULONG i = 1;
  for (; i + 4 <= record.count; i += 4) {
    const uint32_t four[5] = {0x51515151, Vertex(record.pptfx[i]), Vertex(record.pptfx[i + 1]),
                              Vertex(record.pptfx[i + 2]), Vertex(record.pptfx[i + 3])};
    DvStreamEmit(pdev, four, 5);
  }
  static constexpr uint32_t kTail[4] = {0, 0x15151551, 0x15155151, 0x15515151};
  if (const ULONG left = record.count - i; left > 0) {
    uint32_t tail[5] = {kTail[left], 0, 0, 0, 0};
    for (ULONG k = 0; k < left; ++k) tail[1 + k] = Vertex(record.pptfx[i + k]);
    DvStreamEmit(pdev, tail, 5);
  }
  if (record.flags & PD_CLOSEFIGURE) {
    const uint32_t close[5] = {0x15151551, Vertex(record.pptfx[0]), 0, 0, 0};
    DvStreamEmit(pdev, close, 5);
  }
}

void StrokeRecords(DvPdev* pdev, PATHOBJ* path, CLIPOBJ* clip, ULONG command, ULONG colour,
                   LINEATTRS* attributes) {
  DvStripEngine engine;
  DvStripBegin(&engine, pdev, command, colour, clip, attributes);
  if (engine.complexity == DC_COMPLEX) {
    // The graphics engine cuts each line into the runs of its pixels that the region shows.
    union {
      CLIPLINE line;
      uint8_t bytes[184];
    } buffer;
    PATHOBJ_vEnumStartClipLines(path, clip, nullptr, attributes);
    BOOL more;
    do {
      buffer.line.c = 0;
      more = PATHOBJ_bEnumClipLines(path, sizeof buffer, &buffer.line);
      if (buffer.line.c == 0) continue;
      if (engine.style.styled) {
        const ULONG state = static_cast<ULONG>(buffer.line.lStyleState);
        engine.style.position =
            static_cast<LONG>((state >> 16) * engine.style.density + (state & 0xFFFF)) %
            engine.style.cycle;
      }
      DvStripSegment(&engine, buffer.line.ptfxA, buffer.line.ptfxB, buffer.line.arun,
                     buffer.line.c);
    } while (more);
  } else {
    PATHOBJ_vEnumStart(path);
    PATHDATA record{};
    POINTFIX last{}, figure{};
    bool have_last = false;
    BOOL more;
    do {
      more = PATHOBJ_bEnum(path, &record);
      if (record.count == 0) continue;
      ULONG i = 0;
      if (record.flags & PD_BEGINSUBPATH) {
        figure = record.pptfx[0];
        last = figure;
        have_last = true;
        engine.style.position = engine.style.start_position;
        i = 1;
      }
      for (; i < record.count; ++i) {
        if (have_last) DvStripSegment(&engine, last, record.pptfx[i], nullptr, 0);
        last = record.pptfx[i];
        have_last = true;
      }
      if ((record.flags & PD_CLOSEFIGURE) && have_last)
        DvStripSegment(&engine, last, figure, nullptr, 0);
    } while (more);
  }
  DvStripEnd(&engine, attributes);
}

}  // namespace

namespace dvddi {

BOOL StrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* transform,
                BRUSHOBJ* brush, POINTL* brush_origin, LINEATTRS* attributes, MIX mix) {
  DvPdev* pdev = DvEngineTarget(surface);
  if (pdev == nullptr) {
    DvSynchronizeForCpu(DvSurfaceDevice(surface));
    return DvRefreshTurnedViews(
        EngStrokePath(DvBits(surface), path, clip, transform, brush, brush_origin, attributes, mix),
        surface, clip, nullptr);
  }
  auto punt = [&] {
    DvSynchronizeForCpu(pdev);
    return DvRefreshTurnedViews(
        EngStrokePath(DvBits(surface), path, clip, transform, brush, brush_origin, attributes, mix),
        surface, clip, nullptr);
  };
  PATHOBJ_vEnumStart(path);
  PATHDATA record{};
  if (PATHOBJ_bEnum(path, &record)) return punt();  // more than one record
  if (record.count < 2) return TRUE;
  const FLONG style_flags = attributes == nullptr ? 0 : attributes->fl;
  if ((style_flags & LA_GEOMETRIC) || brush == nullptr || brush->iSolidColor == 0xFFFFFFFF ||
      !StyleFits(attributes))
    return punt();
  const bool plain = style_flags == 0 && (attributes == nullptr || attributes->pstyle == nullptr);
  const bool polyline = plain && AllIntegers(path, record);
  if (!polyline && !(pdev->form_flags & (2 | 8))) return punt();

  // The path's pixels lie within its bounds (28.4, rounded outwards, one pixel more each way for
  // the end pixels' rounding): the rectangle the pointer and a turned desktop's refresh need.
  RECTFX fix{};
  PATHOBJ_vGetBounds(path, &fix);
  const RECTL bounds{(fix.xLeft >> 4) - 1, (fix.yTop >> 4) - 1, ((fix.xRight + 15) >> 4) + 1,
                     ((fix.yBottom + 15) >> 4) + 1};
  const DvDirty dirty{surface, clip, &bounds};
  DvDrawing drawing;
  DvBeginDrawing(pdev, &bounds, &drawing, &dirty);
  const ULONG command = DvLineCommand(0xC40C4801, 0xC4004811, mix);
  if (polyline) {
    DvLoadDestination(pdev);
    DvClipPieces pieces;
    DvClipStart(&pieces, clip, pdev);
    RECTL piece;
    BOOL clipped = FALSE;
    ULONG current = command;
    while (DvClipNext(&pieces, &piece, &clipped)) {
      if (clipped) {
        DvEmitClip(pdev, piece);
        current = command & 0x7FFFFFFF;
      }
      EmitPolyline(pdev, current, brush->iSolidColor, record);
    }
    DvStreamKick(pdev);
  } else {
    StrokeRecords(pdev, path, clip, command, brush->iSolidColor, attributes);
  }
  DvEndDrawing(&drawing);
  return TRUE;
}

}  // namespace dvddi
