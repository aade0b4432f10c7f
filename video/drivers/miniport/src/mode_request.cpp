// Mode requests tried against the display configuration without disturbing it: a copy takes the
// request's configuration header, and the listed sizes and depths are timed under it.
#include <cstring>

#include "edid.h"
#include "mode_lists.h"
#include "mode_request.h"
#include "mode_table.h"

namespace {

#define MR_TRIED 0x2u  // ConfigFlags: the configuration came from a tried request
// The part of DisplayConfiguration ahead of Limits. It moves as one block between a request and a
// configuration, so the request's fields from Configuration on must keep the same layout; the
// assertion below holds the size to the offset of Limits.
#define MR_HEADER_BYTES 32u
static_assert(offsetof(DisplayConfiguration, Limits) == MR_HEADER_BYTES);

// Width and height must match at the same index: with 640 x 480 and 800 x 600 listed, 640 x 600 is
// not found. The lists are global, so callers go through MrLists first, which runs BuildModeLists.
bool MrListedSize(ULONG width, ULONG height) {
  for (ULONG i = 0; i < g_ModeLists.ResolutionCount; ++i)
    if (g_ModeLists.Widths[i] == width && g_ModeLists.Heights[i] == height) return true;
  return false;
}

bool MrListedDepth(ULONG depth) {
  for (ULONG i = 0; i < g_ModeLists.DepthCount; ++i)
    if (g_ModeLists.Depths[i] == depth) return true;
  return false;
}

// The pending configuration: the adapter's, with the request's header.
void MrPending(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_REQUEST* request) {
  // The whole of Display is copied first, so everything from Limits on stays the adapter's and
  // only the header is the request's. Display itself is not written.
  V310_MODE_STATE* ms = &extension->ModeState;
  ms->Pending = ms->Display;
  std::memcpy(&ms->Pending, &request->Configuration, MR_HEADER_BYTES);
}

// The refreshes of a size and depth over the pending configuration's bits (lowest first).
ULONG MrCount(PVIDEO_PRIV_DEVICE_EXTENSION extension, PAIR_LISTS* lists, ULONG width, ULONG height,
              ULONG depth) {
  DisplayConfiguration* p = &extension->ModeState.Pending;
  const ULONG configuration = p->Configuration;
  ULONG count = 0;
  // Each configuration bit is timed by itself, so the mask is narrowed to one bit for the call and
  // put back after the loop. With bits 1 and 4 set, two pairs are timed and their counts added. A
  // bit that gives no pair adds nothing.
  for (ULONG bit = 1; bit <= 64; bit <<= 1) {
    if (!(configuration & bit)) continue;
    p->Configuration = bit;
    PAIR_REQUEST pair;
    ListedPairRequest(p, depth, width, height, width, height, &pair);
    if (!PairTimings(extension, &pair, p, lists)) continue;
    for (ULONG r = 0; r < 2; ++r)
      if (!(lists->Pair[r].ModeFlags & 0x100000)) count += lists->Count[r];
  }
  p->Configuration = configuration;
  // A trial that gives no pair is an ordinary answer here, so the status the trials left is
  // cleared before the hardware layer is used again.
  extension->Hal->Status = 0;
  return count;
}

// Answers null when the pool allocation fails. The caller owns the lists and frees them with
// FreePool.
PAIR_LISTS* MrLists(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  BuildModeLists(extension);
  return static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
}

// The refreshes a request's size and depth give over the pending configuration (the adapter's
// with the request's header); 0 when either is not listed.
ULONG MrTry(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request) {
  const ULONG flags = request->ConfigFlags;
  // The mark is on the request only while it is tried; the flags saved above go back on before
  // returning, also when the allocation failed.
  request->ConfigFlags |= MR_TRIED;
  PAIR_LISTS* lists = MrLists(extension);
  ULONG count = 0;
  if (lists != nullptr) {
    MrPending(extension, request);
    if (MrListedSize(request->Width, request->Height) && MrListedDepth(request->Depth))
      count = MrCount(extension, lists, request->Width, request->Height, request->Depth);
    FreePool(extension, lists);
  }
  request->ConfigFlags = flags;
  return count;
}

}  // namespace

void NormaliseRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request,
                      BOOLEAN mark) {
  // The recipe is chosen on a local copy, so Display is not written here, and only the header
  // travels back to the request.
  DisplayConfiguration header = extension->ModeState.Display;
  std::memcpy(&header, &request->Configuration, MR_HEADER_BYTES);
  ChooseRecipe(extension, &header, request->RecipeKind);
  std::memcpy(&request->Configuration, &header, MR_HEADER_BYTES);
  if (mark) request->ConfigFlags |= MR_TRIED;
}

// MrTry leaves the tried configuration in Pending with its full mask restored, so accepting it is
// a copy into Display. When nothing is offered, Display stays as it was, though Pending may have
// been overwritten.
BOOLEAN TryRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request) {
  if (MrTry(extension, request) == 0) return FALSE;
  V310_MODE_STATE* ms = &extension->ModeState;
  ms->Pending.ConfigFlags |= MR_TRIED;
  ms->Display = ms->Pending;
  return TRUE;
}

BOOLEAN ValidateRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request) {
  return MrTry(extension, request) != 0;
}

// Goes through every listed depth and size, then writes the winner over both the request's size
// and its head size. A failed allocation ends like an empty search: zeros and FALSE.
BOOLEAN ClosestMode(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request) {
  PAIR_LISTS* lists = MrLists(extension);
  ULONG best_width = 0, best_height = 0, best_depth = 0;
  uint64_t best = UINT64_MAX;
  if (lists != nullptr) {
    MrPending(extension, request);
    for (ULONG d = 0; d < g_ModeLists.DepthCount; ++d) {
      const ULONG depth = g_ModeLists.Depths[d];
      for (ULONG i = 0; i < g_ModeLists.ResolutionCount; ++i) {
        const ULONG w = g_ModeLists.Widths[i], h = g_ModeLists.Heights[i];
        // Widened to signed 64 bits, since an unsigned difference would wrap for a mode smaller
        // than the request.
        const int64_t dw = int64_t{w} - request->HeadWidth, dh = int64_t{h} - request->HeadHeight;
        const int64_t dd = int64_t{depth} - request->Depth;
        // One bit of depth weighs as much as 4096 pixels. For a 1000 x 700 request at 16 bits,
        // 1024 x 768 at 16 is 24 + 68 = 92 away, and at 32 it is 92 + 16 * 4096 = 65628.
        const uint64_t distance = uint64_t(dw < 0 ? -dw : dw) + uint64_t(dh < 0 ? -dh : dh) +
                                  uint64_t(dd < 0 ? -dd : dd) * 4096;
        // The distance is tested first, so the costly timing runs only for a mode that would win.
        // On a tie the mode listed earlier stays.
        if (distance >= best || MrCount(extension, lists, w, h, depth) == 0) continue;
        best = distance, best_width = w, best_height = h, best_depth = depth;
      }
    }
    FreePool(extension, lists);
  }
  request->Width = request->HeadWidth = best_width;
  request->Height = request->HeadHeight = best_height;
  request->Depth = best_depth;
  return best != UINT64_MAX;
}

ULONG RequestTimingList(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                        const VIDEO_PRIV_MODE_REQUEST* request, PAIR_LISTS* lists, ULONG* list) {
  BuildModeLists(extension);
  MrPending(extension, request);
  PAIR_REQUEST pair = {1,
                       request->Depth,
                       request->Width,
                       request->Height,
                       {request->HeadWidth, 0},
                       {request->HeadHeight, 0}};
  *list = (request->Configuration & 64) ? 1 : 0;
  // Unlike MrCount, this times the configuration bits together in one call, with the size and
  // depth taken as given and not looked up in the lists.
  const BOOLEAN timed = PairTimings(extension, &pair, &extension->ModeState.Pending, lists);
  extension->Hal->Status = 0;
  return timed ? lists->Count[*list] : 0;
}

BOOLEAN NthTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_REQUEST* request,
                  VIDEO_PRIV_MODE_RECORD* out, ULONG n) {
  PAIR_LISTS* lists = MrLists(extension);
  if (lists == nullptr) return FALSE;
  ULONG list = 0;
  // The count bounds `n`, so `out` is written only for an existing record. It is copied out before
  // the lists are freed.
  const BOOLEAN found = n < RequestTimingList(extension, request, lists, &list);
  if (found) *out = lists->Records[list][n];
  FreePool(extension, lists);
  return found;
}

void RefreshChildren(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN tv_wanted) {
  V310_MODE_STATE* ms = &extension->ModeState;
  // Both sides are reduced to true or false, so that any nonzero value counts as wanted and an
  // unchanged state causes no enumeration.
  if ((ms->TvChild != FALSE) == (tv_wanted != FALSE)) return;
  // Without a valid EDID on head 0 the stored state is left alone, so a later call with the same
  // wish tries again.
  if (!(HeadMonitor(extension->Hal, 0)->Flags & MONITOR_EDID_VALID)) return;
  ms->TvChild = tv_wanted != FALSE;
  VideoPortEnumerateChildren(extension, nullptr);
}
