// What the drawing routines share: the device surface a drawing call addresses, the entry and
// closing steps around accelerated work, clip pieces, the packets that load a surface's addressing
// and reset the clip window, and the fall-backs to the graphics engine's own routines.
#pragma once
#include "stream.h"

// Device flags the drawing routines test.
inline constexpr ULONG kDvFlagPointerExclusion = 0x4;
inline constexpr ULONG kDvFlagsEntry = 0xF64, kDvFlagsClosing = 0xE44;

// The copy ROP word outside the calls that set it for a step.
inline constexpr ULONG kDvRopCopy = 0xCCCC;

// A device surface as the drawing engine addresses it.
struct DvSurface {
  DvPdev* pdev;
  UCHAR* bits;      // the processor's address of pixel (0, 0)
  LONG stride;      // bytes from one row to the next
  ULONG pitch;      // pixels from one row to the next (the pitch word)
  ULONG origin;     // byte offset in video memory (the engine's origin registers)
  ULONG access;     // the pixel-format access word (register 0x1C04)
  LONG identifier;  // the heap block's identifier (what the shared block records as loaded)
  ULONG width, height;
  ULONG masks[2];  // drawing-control masks: bit 6 kept where block writes are allowed
  BOOL primary;
  DvOffscreenBitmap* bitmap;  // a device bitmap's placement; null for the desktop
};

// The surface handed in by the graphics engine as a device surface of this driver (the desktop
// or a device bitmap in video memory); FALSE for a bitmap in system memory (or a device bitmap
// that was moved there).
BOOL DvDeviceSurfaceOf(SURFOBJ* surface, DvSurface* out);
// The surface the processor reads and writes for `surface`: an evicted device bitmap's locked
// system-memory bitmap, else the surface itself.
SURFOBJ* DvSystemSurfaceOf(SURFOBJ* surface);
// The identifier of the primary surface's memory while the desktop has no heap block.
inline constexpr LONG kDvDesktopIdentifier = 0x7FFFFFFE;

// Entry and closing steps of every accelerated drawing call.
struct DvDrawing {
  DvPdev* pdev;
  BOOL locked, pointer_hidden;
};
// What a drawing call dirties on a turned desktop: the destination and its rectangle, cut to the
// clip's bounds when the clip is not trivial (the rules of RecordDirtyRect).
struct DvDirty {
  SURFOBJ* destination;
  CLIPOBJ* clip;
  const RECTL* rect;
};
// `affected` is the rectangle drawn (or read, for a video-memory source) on the primary surface;
// null when neither surface is the primary one. On a turned desktop `dirty` is recorded, and the
// closing steps copy it into the scan-out image; without it nothing is (the call draws the views
// itself).
void DvBeginDrawing(DvPdev* pdev, const RECTL* affected, DvDrawing* drawing,
                    const DvDirty* dirty = nullptr);
void DvEndDrawing(DvDrawing* drawing);
// Makes `owner` the engine's owner; returning to 2-D drawing loads the default drawing state.
void DvSetEngineOwner(DvPdev* pdev, ULONG owner);
// Waits until the engine no longer uses video memory (before the processor reads or writes it).
void DvWaitSurfaceIdle(DvPdev* pdev);

// Loads the destination's addressing unless the engine has it loaded already (a source in video
// memory always loads it again).
void DvLoadAddressing(DvPdev* pdev, const DvSurface& destination, const DvSurface* source);
// The clip window opened to all of video memory.
void DvEmitClipReset(DvPdev* pdev);
// One packet: a header and four data dwords.
void DvEmitPacket(DvPdev* pdev, uint32_t header, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// A new sync tag from the shared block's counter.
uint32_t DvNextSyncTag(DvPdev* pdev);
// Adds an operation's area to the throttle's work counter (small ones clear it).
void DvCountWork(DvPdev* pdev, LONG width, LONG height);

// Rectangles.
BOOL DvIntersect(const RECTL& a, const RECTL& b, RECTL* out);
// `a` against n rectangles: the non-empty intersections packed in place, their count returned.
ULONG DvIntersectList(const RECTL& a, RECTL* list, ULONG n);
// Calls `piece` for every clip piece of `target` (CD_ANY or the direction given); stops and
// returns FALSE at the first piece that fails.
BOOL DvForEachPiece(CLIPOBJ* clip, const RECTL& target, ULONG direction,
                    BOOL (*piece)(void* context, const RECTL& piece), void* context);

// The steps of a raster operation of pattern, source and destination (ended by 0), or null for
// one that ignores the pattern or the source. A step: its ROP4 in bits 0-15, its target in 16-19
// (3 the destination, 4 the temporary surface), its source in 20-23 (1 none: the brush alone, 2
// the real source, 3 the destination read as a source, 4 the temporary surface).
const uint32_t* DvTernarySteps(ULONG rop3);
// DrvBitBlt of pattern and source: the operation's steps through a temporary surface in the
// heap, or the graphics engine's routine when it has no steps, the destination is not in video
// memory or the heap has no room.
BOOL DvTernaryBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                  POINTL* source, BRUSHOBJ* brush, POINTL* brush_origin, ROP4 rop);

// Translation objects: trivial when absent or marked so; the vector of an indexed source.
inline BOOL DvTrivialXlate(XLATEOBJ* x) {
  return x == nullptr || (x->flXlate & XO_TRIVIAL);
}
const ULONG* DvXlateVector(XLATEOBJ* x);

// The fall-backs: the graphics engine's routine on a system-memory view of video memory.
BOOL DvPuntBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
                  POINTL* brush_origin, ROP4 rop);
BOOL DvPuntTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                          RECTL* source, ULONG key);
BOOL DvPuntGradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                        ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                        POINTL* dither_origin, ULONG mode);

// Copy workers (one clipped rectangle each).
struct DvCopyJob {
  DvSurface destination, source;  // source valid for device sources
  SURFOBJ* host;                  // the system-memory surface of host transfers
  XLATEOBJ* xlate;
  ULONG rop;
  LONG dx, dy;  // source point minus destination corner
};
BOOL DvScreenToScreen(DvCopyJob* job, const RECTL& piece);
BOOL DvScreenToHost(DvCopyJob* job, const RECTL& piece);

// Host-to-screen image loads: the kinds of the workers.
enum DvLoadKind : ULONG {
  kDvLoadSame,
  kDvLoadMono,
  kDvLoadFour,
  kDvLoadEight,
  kDvLoadKeyedSame,
  kDvLoadKeyedFour,
  kDvLoadKeyedEight
};
struct DvLoadJob {
  DvCopyJob copy;
  DvLoadKind kind;
  ULONG key;  // keyed loads: the transparent colour in the source's terms
};
// The kind of load for a source, or FALSE when none serves it.
BOOL DvChooseLoad(DvPdev* pdev, SURFOBJ* source, XLATEOBJ* xlate, BOOL keyed, DvLoadKind* kind);
// Whether a row of `width` pixels fits into one chunk of the stream.
BOOL DvLoadFits(DvPdev* pdev, DvLoadKind kind, LONG width);
BOOL DvHostToScreen(DvLoadJob* job, const RECTL& piece);

// Whether a device bitmap's system copy holds its pixels.
BOOL DvSystemCopyValid(const DvSurface& surface);
// After a same-format load of `piece`: a copy that was valid before the load takes the rows of a
// plain copy (ROP 0xCCCC) and stays valid; any other load leaves it invalid.
void DvSystemCopyLoad(const DvSurface& destination, BOOL was_valid, const DvCopyJob& copy,
                      const RECTL& piece);
// After a 1-bit load of `piece`: a copy that was valid before the load has the same operation
// drawn into it by the graphics engine and stays valid; otherwise it is left invalid.
void DvSystemCopyRepeat(const DvCopyJob& copy, BOOL was_valid, const RECTL& piece);

// The staging ring: a descriptor from the miniport's pool, its memory from the heap (kind 3).
inline constexpr ULONG kDvStagingLapRecords = 127;
struct DvStagingRecord {
  uint32_t start;  // the reservation's offset in the ring (the ring's size: the lap's end mark)
  uint32_t tag;    // the sync tag the engine stores once it has read the reservation
};
struct DvStagingBuffer {
  ULONG kind;  // 0 none, 1 pages of the shared block, 2 pool pages, 3 a heap surface
  ULONG references;
  UCHAR* address;      // the processor's address of the ring
  ULONG engine;        // the engine's address (kind 3: the ring's origin in video memory)
  ULONG size;          // bytes; 0 without memory
  ULONG offset, end;   // the current reservation
  ULONG needed_tag;    // completed before the current reservation may be written
  ULONG last_tag;      // of the last reservation
  ULONG count[2];      // records used in each lap
  ULONG lap;           // which list holds the current lap
  DvHeapBlock* block;  // kind 3: the ring's heap block
  ULONG spare[12];
  DvStagingRecord laps[2][kDvStagingLapRecords];
};
static_assert(sizeof(DvStagingBuffer) == 2144, "staging buffer descriptor");

// Reserves n bytes of the ring (rounded up to 64), waiting until the engine has read what was
// there; the reservation's offset and sync tag are in the descriptor. FALSE when the engine never
// got there.
BOOL DvStagingReserve(DvPdev* pdev, ULONG n);
// Whether same-format loads of `width` pixels go through the ring.
BOOL DvStagingServes(DvPdev* pdev, LONG width);
BOOL DvStagingLoad(DvLoadJob* job, const RECTL& piece);

// The DDI routines of blits, brushes and fills.
namespace dvddi {
BOOL BitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
            POINTL* brush_origin, ROP4 rop);
BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source);
BOOL TransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                    RECTL* source, ULONG key, ULONG reserved);
BOOL GradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                  ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                  POINTL* dither_origin, ULONG mode);
BOOL RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                  XLATEOBJ* xlate, ULONG hatch);
ULONG DitherColor(DHPDEV dhpdev, ULONG mode, ULONG rgb, ULONG* out);
}  // namespace dvddi
extern const DvDdiRoutine kDvDrawingRoutines[];
extern const ULONG kDvDrawingRoutineCount;
