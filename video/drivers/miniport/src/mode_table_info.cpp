// The standard mode information of a mode-table entry: one mode per refresh of its reporting
// head, rotated and unrotated as its pass bits say, each timed as the mode set would time it.
#include <cstring>

#include "crtc.h"
#include "mode_lists.h"
#include "mode_set_checks.h"
#include "mode_table.h"

namespace {

// A square desktop of two heads stacked in a portrait pass: shown rotated only.
bool MiSquarePortrait(const ModeTableEntry* e) {
  // A nonzero entry flag of whatever kind rules the case out, so the doubling and halving bits
  // tested in MiFill can't be set together with it.
  return e->EntryWidth == e->EntryHeight && e->EntryFlags == 0 &&
         (e->EntryConfiguration & 0x2000000) != 0;
}

// Fills one mode from the entry and the record timed for its reporting head. The size comes from
// the entry, but the pitch and the TV bit come from the record, so the record must already be
// timed for this refresh.
void MiFill(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* e,
            const VIDEO_PRIV_MODE_RECORD* record, ULONG variants, ULONG refresh, bool rotated,
            ULONG head, VIDEO_MODE_INFORMATION* info) {
  std::memset(info, 0, sizeof *info);
  info->Length = sizeof *info;
  // The index is the configuration bit, not a position in the list, so modes of one configuration
  // share it.
  info->ModeIndex = e->EntryConfiguration & 0x7F;
  info->NumberOfPlanes = 1;
  // Starts from a 4:3 picture; one side is later stretched to the aspect of the desktop.
  ULONG x_mm = 320, y_mm = 240, driver = 0;
  ULONG width = e->EntryWidth, height = e->EntryHeight;
  if (rotated) {
    const ULONG t = x_mm;
    x_mm = y_mm, y_mm = t;
    driver |= 0x8000;
    width = e->EntryHeight, height = e->EntryWidth;
    // A span must be turned head by head, not as a whole. A 2048x768 desktop of two heads side by
    // side first becomes 768x2048, then 1536x1024: two 768x1024 pictures side by side. The other
    // bit does the same for stacked heads, 1024x1536 giving 768x2048.
    if (e->EntryFlags & 0x1000000) width = 2 * e->EntryHeight, height = e->EntryWidth / 2;
    if (e->EntryFlags & 0x2000000) width = e->EntryHeight / 2, height = 2 * e->EntryWidth;
    if (MiSquarePortrait(e)) {
      // Built from the size of one head, because swapping equal sides would change nothing.
      width = 2 * e->HeadSize[head][1], height = e->HeadSize[head][0];
      driver |= 0x808000;
    }
  } else if (extension->Settings.Value[127] == 3 &&
             ((extension->Settings.Value[128 + extension->AdapterNumber] >> 16) & 0xF) == 5) {
    driver |= 0x20000000;
  }
  info->VisScreenWidth = width;
  info->VisScreenHeight = height;
  // Keeps the pixels square by growing one side. Unrotated 1280x1024 gives 1280 * 240 / 1024 = 300
  // by 240 mm; rotated to 1024x1280 it gives 240 by 300 mm. An empty size keeps the starting
  // values and avoids a division by zero.
  if (width != 0 && height != 0) {
    if (height < width)
      x_mm = width * y_mm / height;
    else
      y_mm = height * x_mm / width;
  }
  info->XMillimeter = x_mm;
  info->YMillimeter = y_mm;
  const ULONG depth = e->EntryDepth;
  // A depth without whole bytes counts as one byte per pixel, so the stride is zero only when the
  // pitch is.
  const ULONG bytes = DepthBytes(depth) == 0 ? 1 : DepthBytes(depth);
  info->BitsPerPlane = depth;
  info->Frequency = refresh;
  info->ScreenStride = bytes * record->Pitch;
  info->VideoMemoryBitmapWidth = record->Pitch;
  if (record->ModeFlags & 0x2000000) driver |= 0x8;
  const ULONG usable = UsableMemory(extension, (extension->ModeState.Display.Options & 4) != 0);
  // The number of whole lines of this stride that fit in the usable memory, which can be far more
  // than the visible height.
  info->VideoMemoryBitmapHeight = info->ScreenStride ? usable / info->ScreenStride : 0;
  info->AttributeFlags = (depth != 1 ? VIDEO_MODE_COLOR : 0) |
                         ((e->EntryFlags & 0x40000000) ? 0 : VIDEO_MODE_GRAPHICS);
  switch (depth) {
    case 15:
      info->RedMask = 0x7C00, info->GreenMask = 0x3E0, info->BlueMask = 0x1F;
      info->NumberRedBits = info->NumberGreenBits = info->NumberBlueBits = 5;
      break;
    case 16:
      info->RedMask = 0xF800, info->GreenMask = 0x7E0, info->BlueMask = 0x1F;
      info->NumberRedBits = 5, info->NumberGreenBits = 6, info->NumberBlueBits = 5;
      break;
    case 24:
    case 32:
      info->RedMask = 0xFF0000, info->GreenMask = 0xFF00, info->BlueMask = 0xFF;
      info->NumberRedBits = info->NumberGreenBits = info->NumberBlueBits = 8;
      break;
    // Other depths leave the colour masks at zero, since their colours come from the palette.
    default:
      info->NumberRedBits = info->NumberGreenBits = info->NumberBlueBits = 8;
      info->AttributeFlags |= 0xC;  // palette driven, managed palette
      break;
  }
  // The mask clears bits 16 to 22 and 26 to 28 of the entry's flags to make room for the
  // known-size index and the variants. An index field of 0x7F means the head's size is not a known
  // one; index 5 would replace it with 0x050000.
  ULONG attributes = (e->EntryFlags & 0xE380FFFFu) | driver | ((variants & 7) << 26) | 0x7F0000;
  const ULONG known = KnownSizeIndex(e->HeadSize[head][0], e->HeadSize[head][1]);
  if (known < KNOWN_SIZE_LIMIT) attributes = (attributes & ~0x7F0000u) | known << 16;
  info->DriverSpecificAttributeFlags = attributes;
}

}  // namespace

// PairTimings takes the wanted refresh from the display configuration and not from the request, so
// the configuration is changed for the call and put back afterwards, whether or not the timing
// succeeds.
BOOLEAN EntryTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* e,
                     PAIR_LISTS* lists) {
  DisplayConfiguration* c = &extension->ModeState.Display;
  PAIR_REQUEST request = {1,
                          e->EntryDepth,
                          e->EntryWidth,
                          e->EntryHeight,
                          {e->HeadSize[0][0], e->HeadSize[1][0]},
                          {e->HeadSize[0][1], e->HeadSize[1][1]}};
  const HEAD_LIMITS saved[2] = {c->Limits[0], c->Limits[1]};
  UCHAR flags[MODE_PIPELINE_STEPS];
  std::memcpy(flags, c->StepFlags, sizeof flags);
  bool any = false;
  for (ULONG h = 0; h < 2; ++h) {
    // Once either head has a list, the exact-refresh flag applies to both, so the head without one
    // needs a rate too. Lists of {2, 75, 60} and {0} time the heads at 75 and 60 Hz. With both
    // lists empty the step flags stay as they were.
    c->Limits[h].ExactRefresh = e->Refresh[h][0] != 0 ? e->Refresh[h][1] : 60;
    any = any || e->Refresh[h][0] != 0;
  }
  if (any)
    for (UCHAR& f : c->StepFlags) f |= STEP_EXACT_REFRESH;
  const BOOLEAN good = PairTimings(extension, &request, c, lists);
  c->Limits[0] = saved[0], c->Limits[1] = saved[1];
  std::memcpy(c->StepFlags, flags, sizeof flags);
  return good;
}

// Tries each variant on a copy of the record and sets its bit when at least one timing comes back:
// timings for 4 and 1 alone give 5. No match raises a status, while a failed allocation answers 0
// without raising one.
ULONG VariantMask(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record) {
  VIDEO_PRIV_MODE_RECORD* out = static_cast<VIDEO_PRIV_MODE_RECORD*>(
      AllocatePool(extension, TRUE, PIPELINE_MAX_RECORDS * sizeof(VIDEO_PRIV_MODE_RECORD)));
  if (out == nullptr) return 0;
  ULONG mask = 0;
  const ULONG head = (record->ModeFlags & 0x400000) ? 1 : 0;
  static const ULONG kVariants[3] = {4, 2, 1};
  for (ULONG variant : kVariants) {
    VIDEO_PRIV_MODE_RECORD request = *record;
    request.Variant = variant;
    if (CollectTimings(extension, &extension->ModeState.Display, head, &request, out) != 0)
      mask |= variant;
  }
  FreePool(extension, out);
  if (mask == 0) ChipRaise(extension->Hal, 0x9002F0F0);
  return mask;
}

// Without an output it only counts. The answer is the number of modes the entry has, not the
// number written.
ULONG EntryToModeInformation(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* e,
                             VIDEO_MODE_INFORMATION* output, ULONG* remaining,
                             ULONG refresh_index) {
  DisplayConfiguration* c = &extension->ModeState.Display;
  ULONG head = 0;
  // With this option bit the current head reports; otherwise the first head that has a refresh
  // list does.
  if (c->Options & 0x4)
    head = extension->CurrentHead == 1 ? 1 : 0;
  else
    head = e->Refresh[0][0] != 0 ? 0 : 1;
  if (e->Refresh[head][0] == 0) {
    ChipRaise(extension->Hal, MODE_NO_REFRESH);
    return 0;
  }
  const bool square_portrait = MiSquarePortrait(e);
  // A square portrait desktop moves its landscape pass to the rotated form, so it never reports an
  // unrotated mode.
  const bool rotated = (e->EntryConfiguration & 0x100) != 0 ||
                       ((e->EntryConfiguration & 0x200) != 0 && square_portrait);
  const bool unrotated = (e->EntryConfiguration & 0x200) != 0 && !square_portrait;
  if (!rotated && !unrotated) return 0;
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return 0;
  const ULONG configuration = c->Configuration;
  ULONG modes = 0;
  for (ULONG k = 0; k < e->Refresh[head][0]; ++k) {
    const ULONG refresh = e->Refresh[head][1 + k];
    ModeTableEntry single = *e;
    // EntryTimings looks at the first rate only, so the list shrinks to the rate at hand. A head
    // without a list keeps its zero count.
    for (ULONG h = 0; h < 2; ++h)
      if (single.Refresh[h][0] != 0)
        single.Refresh[h][0] = 1, single.Refresh[h][1] = static_cast<UCHAR>(refresh);
    // The entry may belong to another configuration than the one in force, which is put back
    // before the result is tested so that the skip below can't leave it changed.
    c->Configuration = e->EntryConfiguration & 0x7F;
    const BOOLEAN timed = EntryTimings(extension, &single, lists);
    c->Configuration = configuration;
    // A refresh that can't be timed takes no index: the numbers run over the timed modes only.
    if (!timed) continue;
    const ULONG r = (lists->Pair[0].ModeFlags & 0x100000) ? 1 : 0;
    const VIDEO_PRIV_MODE_RECORD& record = lists->Records[r][0];
    // Skipped when counting, because it collects timings once more for every variant.
    const ULONG variants = output != nullptr ? VariantMask(extension, &record) : 0;
    // Drops a status raised while timing or trying variants, so it isn't carried into the next
    // refresh.
    extension->Hal->Status = 0;
    // The rotated form comes first. With both forms and rates of 60 and 75, modes 0 and 1 are 60
    // Hz rotated and unrotated, 2 and 3 the same at 75 Hz.
    for (int form = 0; form < 2; ++form) {
      const bool rotate = form == 0;
      if (rotate ? !rotated : !unrotated) continue;
      if (output != nullptr) {
        // When the room runs out the loop goes on counting without writing, as MODE_INFO_ALL
        // matches no real mode number below.
        if (refresh_index == MODE_INFO_ALL && remaining != nullptr && *remaining > 0) {
          MiFill(extension, e, &record, variants, refresh, rotate, head, &output[modes]);
          --*remaining;
        } else if (refresh_index == modes) {
          MiFill(extension, e, &record, variants, refresh, rotate, head, output);
        }
      }
      ++modes;
    }
  }
  FreePool(extension, lists);
  return modes;
}
