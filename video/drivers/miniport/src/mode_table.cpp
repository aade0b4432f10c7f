// The head's mode table: for each listed depth and size the pair of head records is timed and
// its refreshes gathered into the entry of that depth and desktop size; the VGA entries lead the
// table where the adapter shows VGA, and a size offered in both orientations keeps each pass bit
// on the entry of its own orientation.
#include <cstring>

#include "mode_lists.h"
#include "mode_table.h"

namespace {

// The pass bits lie above the configuration bits 1 to 64, so EntryConfiguration can hold both.
#define MT_PORTRAIT_PASS 0x100u
#define MT_LANDSCAPE_PASS 0x200u
#define MT_VGA_CONFIGURATION 0x10000u
#define MT_PAIR_VALID 0x2u

// The first byte is the number of rates and up to seven rates follow. Adding 75 to {4, 60, 72, 75,
// 85} changes nothing; adding 100 gives {5, 60, 72, 75, 85, 100}. An eighth rate is dropped.
void MtAddRate(UCHAR* list, ULONG refresh) {
  for (ULONG i = 0; i < list[0]; ++i)
    if (list[1 + i] == refresh) return;
  if (list[0] < 7) list[1 + list[0]++] = static_cast<UCHAR>(refresh);
}

ModeTableEntry* MtFind(ModeTableEntry* table, ULONG depth, ULONG width, ULONG height) {
  // The search depends on the end mark, so the table must be terminated before the first lookup.
  for (ModeTableEntry* e = table; e->EntryWidth != MODE_TABLE_END; ++e)
    if (e->EntryDepth == depth && e->EntryWidth == width && e->EntryHeight == height) return e;
  return nullptr;
}

// The entry of the pair's depth and desktop, created at the end when missing.
ModeTableEntry* MtEntryFor(V310_MODE_STATE* ms, const VIDEO_PRIV_MODE_RECORD& lead) {
  ModeTableEntry* e = MtFind(ms->Table, lead.Depth, lead.DesktopWidth, lead.DesktopHeight);
  if (e != nullptr) return e;
  ULONG used = 0;
  while (ms->Table[used].EntryWidth != MODE_TABLE_END) ++used;
  // Room is needed for the new entry and the end mark after it. With a capacity of 10 the last
  // entry goes to index 8 and the mark to index 9.
  if (used + 1 >= ms->TableCapacity) return nullptr;
  e = &ms->Table[used];
  // Clears the new entry and the one that becomes the end mark. The width of 0 left in the new
  // entry tells AddPairToEntry to fill in its depth and size.
  std::memset(e, 0, 2 * sizeof *e);
  e[1].EntryWidth = MODE_TABLE_END;
  return e;
}

// Built-in VGA entries: 720 x 400 and 640 x 350 text, 640 x 480 graphics, 4 bits per pixel.
ULONG MtCopyVgaEntries(ModeTableEntry* table) {
  static const struct {
    ULONG flags;
    USHORT width, height;
    UCHAR rates[8];
  } kVga[3] = {{0xC0000000u, 720, 400, {1, 60}},
               {0xC0000000u, 640, 350, {1, 60}},
               {0x80000000u, 640, 480, {4, 60, 72, 75, 85}}};
  // Writes no end mark; BuildModeTable puts one at the index returned here.
  for (ULONG i = 0; i < 3; ++i) {
    ModeTableEntry* e = &table[i];
    std::memset(e, 0, sizeof *e);
    e->EntryFlags = kVga[i].flags;
    e->EntryConfiguration = MT_VGA_CONFIGURATION;
    e->EntryDepth = 4;
    e->EntryWidth = e->DesktopWidth = e->HeadSize[0][0] = kVga[i].width;
    e->EntryHeight = e->DesktopHeight = e->HeadSize[0][1] = kVga[i].height;
    std::memcpy(e->Refresh[0], kVga[i].rates, sizeof e->Refresh[0]);
  }
  return 3;
}

// Keeps the landscape pass bit on the wider of two swapped sizes and the portrait bit on the
// other.
void MtSplitPassBits(ModeTableEntry* table) {
  for (ModeTableEntry* a = table; a->EntryWidth != MODE_TABLE_END; ++a)
    for (ModeTableEntry* b = a + 1; b->EntryWidth != MODE_TABLE_END; ++b) {
      // Matches a size with its swapped twin of the same depth. For 1024 x 768 and 768 x 1024, the
      // first keeps only the landscape bit and the second only the portrait bit. A size without a
      // twin keeps the bits it gathered.
      if (a->EntryDepth != b->EntryDepth || a->EntryWidth != b->EntryHeight ||
          a->EntryHeight != b->EntryWidth)
        continue;
      ModeTableEntry* wide = a->EntryWidth > b->EntryWidth ? a : b;
      ModeTableEntry* tall = wide == a ? b : a;
      const ULONG passes = MT_PORTRAIT_PASS | MT_LANDSCAPE_PASS;
      wide->EntryConfiguration = (wide->EntryConfiguration & ~passes) | MT_LANDSCAPE_PASS;
      tall->EntryConfiguration = (tall->EntryConfiguration & ~passes) | MT_PORTRAIT_PASS;
    }
}

// Times one listed size (or the stored pair) under the configuration bit in force and adds its
// refreshes; answers whether a rate was added and whether the stored pair served.
bool MtAddSize(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c, ULONG depth,
               ULONG width, ULONG height, ULONG pass, PAIR_LISTS* lists, bool* used_current) {
  PAIR_REQUEST request = {};
  ListedPairRequest(c, depth, width, height, width, height, &request);
  PAIR_REQUEST current;
  StoredPair(c, &current);
  *used_current = (current.Flags & MT_PAIR_VALID) && current.Depth == depth &&
                  current.DesktopWidth == request.DesktopWidth &&
                  current.DesktopHeight == request.DesktopHeight;
  // The stored pair replaces the listed request, so its own head sizes are timed. The desktop
  // compared is the one after span doubling. The flag is already set if the timing below fails, so
  // BuildModeTable does not try that pair a second time.
  if (*used_current) request = current;
  if (!PairTimings(extension, &request, c, lists)) return false;
  ModeTableEntry* e = nullptr;
  const int lead = PairLeadRecord(lists);
  if (lead >= 0) e = MtEntryFor(&extension->ModeState, lists->Pair[lead]);
  return e != nullptr && AddPairToEntry(extension, lists, e, pass, c->Configuration);
}

}  // namespace

void ListedPairRequest(const DisplayConfiguration* c, ULONG depth, ULONG width, ULONG height,
                       ULONG head_width, ULONG head_height, PAIR_REQUEST* request) {
  // The tests are for equality, so the configuration must hold a single bit here. With 1024 x 768,
  // bit 4 asks for a 2048 x 768 desktop and bit 8 for 1024 x 1536, while each head keeps 1024 x
  // 768.
  const ULONG bit = c->Configuration;
  *request = {1,
              depth,
              bit == 4 ? 2 * width : width,
              bit == 8 ? 2 * height : height,
              {head_width, head_width},
              {head_height, head_height}};
}

void StoredPair(const DisplayConfiguration* c, PAIR_REQUEST* pair) {
  ULONG p[8];  // flags, depth, desktop, head 0's size, head 1's size
  // The stored words hold width and height together per head, but the request groups widths and
  // heights: 1024, 768, 800, 600 becomes {1024, 800} and {768, 600}.
  std::memcpy(p, c->CurrentPair, sizeof p);
  *pair = {p[0], p[1], p[2], p[3], {p[4], p[6]}, {p[5], p[7]}};
}

// Prefers a record flagged 0x200000 over one flagged 0x400000. AddPairToEntry must choose its
// first record the same way, or the entry created for this lead would get another record's size.
int PairLeadRecord(const PAIR_LISTS* lists) {
  int first = -1;
  for (int r = 0; r < 2; ++r) {
    const ULONG flags = lists->Pair[r].ModeFlags;
    if (flags & 0x100000) continue;
    if (flags & 0x200000) return r;
    if ((flags & 0x400000) && first < 0) first = r;
  }
  return first;
}

bool AddPairToEntry(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_LISTS* lists,
                    ModeTableEntry* e, ULONG pass, ULONG configuration) {
  // Slot 0 takes the first record flagged 0x200000 and slot 1 the first flagged 0x400000. One
  // record with both flags fills both slots, which is why the span test below also asks for two
  // different records.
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
  if (e->EntryWidth == 0) {
    e->EntryDepth = static_cast<UCHAR>(lead.Depth);
    e->EntryWidth = e->DesktopWidth = static_cast<USHORT>(lead.DesktopWidth);
    e->EntryHeight = e->DesktopHeight = static_cast<USHORT>(lead.DesktopHeight);
  }
  // The sum of both rate counts is compared at the end, so the result is true only if a new rate
  // was stored, not for duplicates or full lists.
  const UCHAR before = static_cast<UCHAR>(e->Refresh[0][0] + e->Refresh[1][0]);
  for (int slot = 1; slot >= 0; --slot) {
    if (slot_record[slot] < 0) continue;
    const VIDEO_PRIV_MODE_RECORD& m = lists->Pair[slot_record[slot]];
    e->HeadSize[slot][0] = static_cast<USHORT>(m.Width);
    e->HeadSize[slot][1] = static_cast<USHORT>(m.Height);
    for (ULONG i = 0; i < lists->Count[slot_record[slot]]; ++i)
      MtAddRate(e->Refresh[slot], lists->Records[slot_record[slot]][i].Refresh);
    // Marks a desktop smaller than the head's size, such as 1024 x 768 shown on 1280 x 1024.
    if ((extension->Hal->OutputMode & 0x2) &&
        (m.DesktopWidth < m.Width || m.DesktopHeight < m.Height))
      e->EntryFlags |= 0x2000;
  }
  // Two heads side by side or one above the other on one desktop.
  const VIDEO_PRIV_MODE_RECORD& a = lists->Pair[0];
  const VIDEO_PRIV_MODE_RECORD& b = lists->Pair[1];
  if (slot_record[0] >= 0 && slot_record[1] >= 0 && slot_record[0] != slot_record[1] &&
      a.DesktopWidth == b.DesktopWidth && a.DesktopHeight == b.DesktopHeight) {
    // Two 1024 x 768 heads on a 2048 x 768 desktop give 0x1800000; on 1024 x 1536 they give
    // 0x2800000. Both values contain 0x800000.
    if (a.Width == a.DesktopWidth / 2 && a.Height == a.DesktopHeight && a.ViewY == b.ViewY)
      e->EntryFlags |= 0x1800000;
    else if (a.Width == a.DesktopWidth && a.Height == a.DesktopHeight / 2 && a.ViewX == b.ViewX)
      e->EntryFlags |= 0x2800000;
  }
  if (lead.Depth == 8) e->EntryFlags |= 0x4;
  // Bits add up over calls, so an entry reached in both passes carries both pass bits until
  // MtSplitPassBits runs.
  e->EntryConfiguration |= pass | configuration;
  if (pass == MT_PORTRAIT_PASS && (configuration & 8) && e->EntryWidth == e->EntryHeight &&
      !(e->EntryFlags & 0x800000))
    e->EntryConfiguration |= 0x2800000;
  return e->Refresh[0][0] + e->Refresh[1][0] != before;
}

void FreeModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_MODE_STATE* ms = &extension->ModeState;
  FreeAdapterBlock(extension, ms->Table);
  ms->Table = nullptr;
  ms->TableCapacity = 0;
  ms->TableBuilt = FALSE;
  // The profiles go with the table. Clearing the pointers makes MsHeadProfile allocate and load
  // them again.
  for (UCHAR*& profile : ms->Profile) {
    FreeAdapterBlock(extension, profile);
    profile = nullptr;
  }
}

// Returns the sum of mode informations the entries give, or 0 when an allocation fails; TableBuilt
// is then not set by this call.
ULONG BuildModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_MODE_STATE* ms = &extension->ModeState;
  BuildModeLists(extension);
  if (ms->Display.Configuration == 0) BuildDisplayConfiguration(extension);
  if (ms->Table == nullptr) {
    // A list capacity of 100 gives 105 entries. An existing table is reused and filled again from
    // its start.
    const ULONG capacity = g_ModeLists.ModeCapacity + 3 + 2;  // VGA entries, stored pair, end
    ms->Table = static_cast<ModeTableEntry*>(
        AllocateAdapterBlock(extension, TRUE, capacity * sizeof(ModeTableEntry)));
    if (ms->Table == nullptr) return 0;
    ms->TableCapacity = capacity;
  }
  ULONG first = 0;
  if (extension->Settings.Value[28] != 0 && (extension->Hal->StateBits & HAL_STATE_VGA_FUNCTION))
    first = MtCopyVgaEntries(ms->Table);
  std::memset(&ms->Table[first], 0, sizeof(ModeTableEntry));
  // Puts the end mark behind the VGA entries, or at index 0 without them, which drops old contents
  // before the first search.
  ms->Table[first].EntryWidth = MODE_TABLE_END;
  DisplayConfiguration* c = &ms->Display;
  // The loops overwrite both fields of the live configuration, so they are saved here and put back
  // after the last timing call.
  const ULONG options = c->Options;
  const ULONG configuration = c->Configuration;
  const bool two_passes = (options & 0x18) == 0x18;
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return 0;
  bool current_used = false;
  for (ULONG pass = 0; pass < (two_passes ? 2u : 1u); ++pass) {
    // With both orientations allowed, the first pass removes the landscape bit and the second the
    // portrait bit, so a pass sees one orientation.
    if (two_passes) c->Options = pass == 0 ? (options & ~0x10u) : (options & ~0x8u);
    const bool portrait = (c->Options & 0x8) != 0;
    const ULONG pass_bit = portrait ? MT_PORTRAIT_PASS : MT_LANDSCAPE_PASS;
    for (ULONG bit = 1; bit <= 64; bit <<= 1) {
      if (!(configuration & bit)) continue;
      for (ULONG d = 0; d < g_ModeLists.DepthCount; ++d) {
        const ULONG depth = g_ModeLists.Depths[d];
        if (depth == 24) continue;
        for (ULONG i = 0; i < g_ModeLists.ResolutionCount; ++i) {
          const ULONG w = g_ModeLists.Widths[i], h = g_ModeLists.Heights[i];
          // Square sizes are left to the landscape pass.
          if (portrait && w == h) continue;
          // Set for each size, because the vertical fallback below leaves 8 here. A single bit is
          // needed by ListedPairRequest.
          c->Configuration = bit;
          bool used = false;
          const bool added = MtAddSize(extension, c, depth, w, h, pass_bit, lists, &used);
          current_used = current_used || used;
          // A horizontal span that gives nothing in a portrait pass is tried as a vertical one.
          if (!added && !used && bit == 4 && portrait) {
            c->Configuration = 8;
            MtAddSize(extension, c, depth, w, h, pass_bit, lists, &used);
          }
        }
      }
    }
    c->Configuration = configuration;
  }
  // A stored pair no listed size produced.
  PAIR_REQUEST current;
  StoredPair(c, &current);
  if ((current.Flags & MT_PAIR_VALID) && !current_used) {
    // One bit is needed here too. Without a span flag the lowest set bit is taken: 20, which is 16
    // + 4, gives 4.
    c->Configuration = (current.Flags & 4)   ? 8
                       : (current.Flags & 8) ? 4
                                             : configuration & (~configuration + 1);  // lowest bit
    if (PairTimings(extension, &current, c, lists)) {
      const int lead = PairLeadRecord(lists);
      ModeTableEntry* e = lead >= 0 ? MtEntryFor(ms, lists->Pair[lead]) : nullptr;
      if (e != nullptr)
        AddPairToEntry(extension, lists, e,
                       (c->Options & 0x8) ? MT_PORTRAIT_PASS : MT_LANDSCAPE_PASS, c->Configuration);
    }
  }
  FreePool(extension, lists);
  c->Options = options;
  c->Configuration = configuration;
  // Runs after the stored pair is added, since AddPairToEntry could otherwise set a removed pass
  // bit again.
  if (two_passes) MtSplitPassBits(ms->Table);
  ms->TableBuilt = TRUE;
  ULONG count = 0;
  for (const ModeTableEntry* e = ms->Table; e->EntryWidth != MODE_TABLE_END; ++e)
    count += EntryToModeInformation(extension, e, nullptr, nullptr, MODE_INFO_ALL);
  return count;
}
