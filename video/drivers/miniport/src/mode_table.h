// A head's mode table: one entry per depth and desktop size with each head's size and refresh
// list, and the standard mode information each entry reports.
#pragma once
#include "mode_pipeline.h"

#pragma pack(push, 1)
typedef struct _ModeTableEntry {
  ULONG EntryFlags;          // bit 2 8 bits per pixel, bit 13 scaled, bit 30 text, bit 31 VGA
  ULONG EntryConfiguration;  // configuration bit, 0x100 portrait pass, 0x200 landscape pass
  UCHAR EntryDepth;
  UCHAR Reserved9;
  USHORT EntryWidth, EntryHeight;
  USHORT DesktopWidth, DesktopHeight;
  USHORT HeadSize[2][2];
  UCHAR Refresh[2][8];  // a count (at most 7), then the rates
  USHORT Reserved42;
} ModeTableEntry;
#pragma pack(pop)
static_assert(sizeof(ModeTableEntry) == 44);
static_assert(offsetof(ModeTableEntry, HeadSize) == 18);
static_assert(offsetof(ModeTableEntry, Refresh) == 26);
#define MODE_TABLE_END 0xFFFF
#define MODE_NO_REFRESH 0x9004F130u
#define MODE_INFO_ALL 0x80000000u

// Builds the table of the adapter's display configuration into the adapter's table; answers the
// number of refresh entries.
ULONG BuildModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The modes one entry reports: all while `remaining` allows, or the one at `refresh_index`.
ULONG EntryToModeInformation(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* entry,
                             VIDEO_MODE_INFORMATION* output, ULONG* remaining, ULONG refresh_index);
// The pair request of an entry timed at its first refresh per head.
BOOLEAN EntryTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* entry,
                     PAIR_LISTS* lists);
ULONG VariantMask(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record);
void FreeModeTable(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The pair request of a listed size under the configuration bit in force: the desktop doubled
// across a span, both heads at the given size.
void ListedPairRequest(const DisplayConfiguration* c, ULONG depth, ULONG width, ULONG height,
                       ULONG head_width, ULONG head_height, PAIR_REQUEST* request);
// The configuration's stored pair as a pair request.
void StoredPair(const DisplayConfiguration* c, PAIR_REQUEST* pair);
// The used record shown on CRTC 1, else on CRTC 2; -1 when neither.
int PairLeadRecord(const PAIR_LISTS* lists);
// Adds a timed pair's head sizes and refreshes to an entry (a zeroed entry takes the pair's depth
// and desktop); answers whether a rate was added.
bool AddPairToEntry(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_LISTS* lists,
                    ModeTableEntry* entry, ULONG pass, ULONG configuration);
// Programs both heads for an entry whose refresh lists hold the chosen rate first.
ULONG SetModePair(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* entry);
// One used head: programmed, its surface start (less the head's half in a `split` memory), depth
// set-up and display start; a head with memory of its own also gets the default palette and the
// cursor colours.
ULONG ProgramUsedHead(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                      ULONG index, BOOLEAN split, ULONG x, ULONG y);
// Programs an unused head with only its sharing and unused bits, which switches its CRTC off.
void SwitchHeadOff(PHAL state, const VIDEO_PRIV_MODE_RECORD* record);
// Programs a list of head records (the last first) in a TV switching `mode` (0x100000, 0x200000
// or 0x400000) and keeps the mode in the hardware layer.
ULONG SetModeRecords(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* records,
                     ULONG count, ULONG mode);
// Programs a used record again and restores its head's remembered display start.
ULONG ApplyTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record);
