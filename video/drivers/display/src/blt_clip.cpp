// Rectangle intersection and the clip pieces every drawing call walks.
#include "blt.h"

namespace {
// Rectangles a clip enumeration hands over at a time.
constexpr ULONG kPieceBatch = 50;
// Laid out as CLIPOBJ_bEnum fills it, a count followed by rectangles: 4 + 50 * 16 = 804 bytes.
struct PieceBuffer {
  ULONG count;
  RECTL rects[kPieceBatch];
};
static_assert(sizeof(PieceBuffer) == 804, "enumeration buffer of 50 rectangles");
}  // namespace

BOOL DvIntersect(const RECTL& a, const RECTL& b, RECTL* out) {
  const RECTL r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  // Right and bottom edges are exclusive, so spans 0-10 and 10-20 give left 10, right 10 and count
  // as empty; `out` then keeps its old value.
  if (r.left >= r.right || r.top >= r.bottom) return FALSE;
  *out = r;
  return TRUE;
}

ULONG DvIntersectList(const RECTL& a, RECTL* list, ULONG n) {
  ULONG kept = 0;
  for (ULONG i = 0; i < n; ++i) {
    RECTL r;
    // `kept` never passes `i`, so packing in place overwrites only entries already read.
    if (DvIntersect(a, list[i], &r)) list[kept++] = r;
  }
  return kept;
}

BOOL DvForEachPiece(CLIPOBJ* clip, const RECTL& target, ULONG direction,
                    BOOL (*piece)(void* context, const RECTL& piece), void* context) {
  // An empty target counts as success, and `piece` is not called.
  if (target.left >= target.right || target.top >= target.bottom) return TRUE;
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return piece(context, target);
  if (clip->iDComplexity == DC_RECT) {
    RECTL r;
    return DvIntersect(target, clip->rclBounds, &r) ? piece(context, r) : TRUE;
  }
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, direction, 0);
  PieceBuffer buffer;
  BOOL more;
  do {
    // The call that returns FALSE can still deliver the last rectangles, so the batch is drawn
    // before `more` is tested.
    more = CLIPOBJ_bEnum(clip, sizeof buffer, reinterpret_cast<ULONG*>(&buffer));
    const ULONG n = DvIntersectList(target, buffer.rects,
                                    buffer.count < kPieceBatch ? buffer.count : kPieceBatch);
    for (ULONG i = 0; i < n; ++i)
      if (!piece(context, buffer.rects[i])) return FALSE;
  } while (more);
  return TRUE;
}

const ULONG* DvXlateVector(XLATEOBJ* x) {
  if (x == nullptr) return nullptr;
  // A vector already present is used directly; otherwise only a table translation is asked for
  // one.
  if (x->pulXlate != nullptr) return x->pulXlate;
  return (x->flXlate & XO_TABLE) ? XLATEOBJ_piVector(x) : nullptr;
}
