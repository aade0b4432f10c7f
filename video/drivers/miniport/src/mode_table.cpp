// The head's mode table: for each listed depth and size the pair of head records is timed and
// its refreshes gathered into the entry of that depth and desktop size.
#include <cstring>

#include "mode_lists.h"
#include "mode_table.h"

namespace {

void MtAddRate(UCHAR* list, ULONG refresh) {
  for (ULONG i = 0; i < list[0]; ++i)
    if (list[1 + i] == refresh) return;
  if (list[0] < 7) list[1 + list[0]++] = static_cast<UCHAR>(refresh);
}

ModeTableEntry* MtFind(ModeTableEntry* table, ULONG depth, ULONG width, ULONG height) {
  for (ModeTableEntry* e = table; e->EntryWidth != MODE_TABLE_END; ++e)
    if (e->EntryDepth == depth && e->EntryWidth == width && e->EntryHeight == height) return e;
  return nullptr;
}

// Adds a timed pair's refreshes to its entry; answers whether a rate was added.
bool MtAddPair(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_LISTS* lists, ULONG pass,
               ULONG configuration) {
  V310_MODE_STATE* ms = &extension->ModeState;
  int slot_record[2] = {-1, -1};
  for (int r = 0; r < 2; ++r) {
    const ULONG flags = lists->Pair[r].ModeFlags;
    if (flags & 0x100000) continue;
    if ((flags & 0x200000) && slot_record[0] < 0) slot_record[0] = r;
    if ((flags & 0x400000) && slot_record[1] < 0) slot_record[1] = r;
  }
  const int first = slot_record[0] >= 0 ? slot_record[0] : slot_record[1];
  if (first < 0) return false;
  const VIDEO_PRIV_MODE_RECORD& lead = lists->Pair[first];
  ModeTableEntry* e = MtFind(ms->Table, lead.Depth, lead.DesktopWidth, lead.DesktopHeight);
  if (e == nullptr) {
    ULONG used = 0;
    while (ms->Table[used].EntryWidth != MODE_TABLE_END) ++used;
    if (used + 1 >= ms->TableCapacity) return false;
    e = &ms->Table[used];
    std::memset(e, 0, 2 * sizeof *e);
    e[1].EntryWidth = MODE_TABLE_END;
    e->EntryDepth = static_cast<UCHAR>(lead.Depth);
    e->EntryWidth = e->DesktopWidth = static_cast<USHORT>(lead.DesktopWidth);
    e->EntryHeight = e->DesktopHeight = static_cast<USHORT>(lead.DesktopHeight);
  }
  const UCHAR before = static_cast<UCHAR>(e->Refresh[0][0] + e->Refresh[1][0]);
  for (int slot = 0; slot < 2; ++slot) {
    if (slot_record[slot] < 0) continue;
    const VIDEO_PRIV_MODE_RECORD& m = lists->Pair[slot_record[slot]];
    e->HeadSize[slot][0] = static_cast<USHORT>(m.Width);
    e->HeadSize[slot][1] = static_cast<USHORT>(m.Height);
    for (ULONG i = 0; i < lists->Count[slot_record[slot]]; ++i)
      MtAddRate(e->Refresh[slot], lists->Records[slot_record[slot]][i].Refresh);
    if ((extension->Hal->OutputMode & 0x2) &&
        (m.DesktopWidth < m.Width || m.DesktopHeight < m.Height))
      e->EntryFlags |= 0x2000;
  }
  if (lead.Depth == 8) e->EntryFlags |= 0x4;
  e->EntryConfiguration |= pass | configuration;
  return e->Refresh[0][0] + e->Refresh[1][0] != before;
}

}  // namespace

void FreeModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  FreePool(extension, extension->ModeState.Table);
  extension->ModeState.Table = nullptr;
  extension->ModeState.TableCapacity = 0;
  extension->ModeState.TableBuilt = FALSE;
}

ULONG BuildModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_MODE_STATE* ms = &extension->ModeState;
  BuildModeLists(extension);
  if (ms->Display.Configuration == 0) BuildDisplayConfiguration(extension);
  if (ms->Table == nullptr) {
    const ULONG capacity = g_ModeLists.ModeCapacity + 1;
    ms->Table = static_cast<ModeTableEntry*>(
        AllocatePool(extension, TRUE, capacity * sizeof(ModeTableEntry)));
    if (ms->Table == nullptr) return 0;
    ms->TableCapacity = capacity;
  }
  std::memset(ms->Table, 0, sizeof(ModeTableEntry));
  ms->Table[0].EntryWidth = MODE_TABLE_END;
  DisplayConfiguration* c = &ms->Display;
  const ULONG options = c->Options;
  const ULONG configuration = c->Configuration;
  const bool two_passes = (options & 0x18) == 0x18;
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return 0;
  for (ULONG pass = 0; pass < (two_passes ? 2u : 1u); ++pass) {
    if (two_passes) c->Options = pass == 0 ? (options & ~0x10u) : (options & ~0x8u);
    const bool portrait = (c->Options & 0x8) != 0;
    const ULONG pass_bit = portrait ? 0x100 : 0x200;
    for (ULONG bit = 1; bit <= 64; bit <<= 1) {
      if (!(configuration & bit)) continue;
      c->Configuration = bit;
      const ULONG depths = g_ModeLists.DepthCount;
      for (ULONG d = 0; d < depths; ++d) {
        const ULONG depth = g_ModeLists.Depths[d];
        if (depth == 24) continue;
        for (ULONG i = 0; i < g_ModeLists.ResolutionCount; ++i) {
          const ULONG w = g_ModeLists.Widths[i], h = g_ModeLists.Heights[i];
          if (portrait && w == h) continue;
          PAIR_REQUEST request = {1,      depth, bit == 4 ? 2 * w : w, bit == 8 ? 2 * h : h,
                                  {w, w}, {h, h}};
          if (PairTimings(extension, &request, c, lists))
            MtAddPair(extension, lists, pass_bit, bit);
        }
      }
    }
  }
  FreePool(extension, lists);
  c->Options = options;
  c->Configuration = configuration;
  ms->TableBuilt = TRUE;
  ULONG count = 0;
  for (const ModeTableEntry* e = ms->Table; e->EntryWidth != MODE_TABLE_END; ++e)
    count += EntryToModeInformation(extension, e, nullptr, nullptr, MODE_INFO_ALL);
  return count;
}
