// The display configuration an adapter offers: the heads' limits from the stored limits or the
// monitors, the options, the configuration bit and the recipe of timing sources.
#include <cstring>

#include "edid.h"
#include "mode_lists.h"
#include "mode_pipeline.h"
#include "settings.h"

namespace {

// Turns the adapter's numbered settings, monitor records and outputs into one
// DisplayConfiguration. BuildDisplayConfiguration clears the structure, fills each head's limits,
// then derives the options and the configuration mask, and last calls ChooseRecipe, which reads
// that mask. The recipe is a short list of source numbers with matching step flags, and it also
// decides the pruning bit. The pruning save or restore depends on that bit, so it has to follow
// the recipe.
LONG McRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG row) {
  return extension->Settings.Value[row];
}

// With `smallest` false the minimum width and height keep what the caller had, which is zero after
// the memset in BuildDisplayConfiguration.
void McLimitsFromMonitor(const MonitorRecord* monitor, HEAD_LIMITS* limits, bool smallest) {
  limits->MaxWidth = static_cast<LONG>(monitor->LargestWidth);
  limits->MaxHeight = static_cast<LONG>(monitor->LargestHeight);
  if (smallest) {
    limits->MinWidth = static_cast<LONG>(monitor->SmallestWidth);
    limits->MinHeight = static_cast<LONG>(monitor->SmallestHeight);
  }
  limits->MinLine = static_cast<LONG>(monitor->MinHorizontal);
  limits->MaxLine = static_cast<LONG>(monitor->MaxHorizontal);
  limits->MinRefresh = static_cast<LONG>(monitor->MinVertical);
  limits->MaxRefresh = static_cast<LONG>(monitor->MaxVertical);
}

}  // namespace

void BuildDisplayConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  DisplayConfiguration* c = &extension->ModeState.Display;
  std::memset(c, 0, sizeof *c);
  PHAL state = extension->Hal;
  const MonitorRecord* head0 = HeadMonitor(state, 0);
  const MonitorRecord* head1 = HeadMonitor(state, 1);
  MONITOR_LIMITS stored = {};
  // Stored limits win over the monitor's for head 0, but only when both sizes are set; a stored
  // 1280x0 is ignored as a whole and the EDID is tried instead.
  if (MonitorLimitsRead(extension, 0, &stored) && stored.MaxWidth != 0 && stored.MaxHeight != 0) {
    c->Limits[0].MaxWidth = stored.MaxWidth, c->Limits[0].MaxHeight = stored.MaxHeight;
    c->Limits[0].MinLine = stored.MinHorizontal, c->Limits[0].MaxLine = stored.MaxHorizontal;
    c->Limits[0].MinRefresh = stored.MinVertical, c->Limits[0].MaxRefresh = stored.MaxVertical;
  } else if (head0->Flags & MONITOR_EDID_VALID) {
    McLimitsFromMonitor(head0, &c->Limits[0], false);
  }
  c->Limits[0].AspectMask = static_cast<LONG>(head0->AspectMask);
  if (head1->Flags & MONITOR_EDID_VALID) {
    McLimitsFromMonitor(head1, &c->Limits[1], true);
  } else if (HasOutput(extension, 1)) {
    // Only sizes and refreshes get defaults here; the line limits stay zero from the memset.
    c->Limits[1].MaxWidth = 1024, c->Limits[1].MaxHeight = 768;
    c->Limits[1].MinRefresh = 50, c->Limits[1].MaxRefresh = 60;
  } else if (HasOutput(extension, 0)) {
    c->Limits[1].MaxWidth = McRow(extension, 54), c->Limits[1].MaxHeight = McRow(extension, 55);
    c->Limits[1].MinRefresh = 50, c->Limits[1].MaxRefresh = McRow(extension, 105);
  }
  c->Limits[1].AspectMask = static_cast<LONG>(head1->AspectMask);

  const bool dual_view = McRow(extension, 117) && McRow(extension, 118);
  // Bit 0x4 needs all three rows, and it blocks the promotion to configuration 16 further down.
  c->Options = dual_view && McRow(extension, 46) ? 5 : 1;
  if (McRow(extension, 127) == 3) {
    // The four bits from bit 16 of this adapter's own row pick the orientation options: a row of
    // 0x20000 gives 2, which sets both 0x8 and 0x10, while 1 sets only 0x8 and 5 only 0x10.
    const ULONG pivot = (McRow(extension, 128 + extension->AdapterNumber) >> 16) & 0xF;
    if (pivot >= 1 && pivot <= 4) c->Options |= 0x8;
    if (pivot == 0 || pivot == 2 || pivot == 4 || pivot == 5) c->Options |= 0x10;
  } else {
    if (McRow(extension, 120)) c->Options |= 0x8;
    // The second test makes sure that at least one of the two bits is set on this path.
    if (McRow(extension, 121) || !(c->Options & 0x18)) c->Options |= 0x10;
  }

  // A mask: 1 and 2 each use a single head, 5 is 4 together with 1, and 9 is 8 together with 1.
  ULONG configuration = extension->CurrentHead == 1 ? 2 : 1;
  if (McRow(extension, 46) && !dual_view) {
    if (McRow(extension, 52)) {
      // With both low bits set in row 53 the second assignment wins, so 3 gives 9.
      if (McRow(extension, 53) & 1) configuration = 5;
      if (McRow(extension, 53) & 2) configuration = 9;
    } else if (McRow(extension, 47)) {
      configuration = 16;
    }
  }
  if (!(c->Options & 0x4)) {
    if (McRow(extension, 101)) configuration = 16;
    if (configuration == 1 && HasOutput(extension, 2)) configuration = 16;
  }
  // These checks come after the choices above, so a 16 from a setting or from output 2 still falls
  // back to 1 without its feature bit. The next line does the same for 5 and 9, which carry 4 or
  // 8.
  if (configuration == 16 && !(state->Features & 0x10000)) configuration = 1;
  if ((configuration & 0xC) && !(state->Features & 0x20000)) configuration = 1;
  if (!HasOutput(extension, 0) && !HasOutput(extension, 1) && !HasOutput(extension, 2))
    configuration = 1;
  c->Configuration = configuration;
  ChooseRecipe(extension, c, 0);
  if (c->ConfigFlags & 0x10)
    PruningSave(extension);
  else
    PruningRestore(extension);
  extension->ModeState.TvChildWanted = !IsLateChipRevision(extension) && (configuration & 16) &&
                                       HasOutput(extension, 1) &&
                                       extension->Runtime.Tv.Standard == 0;
}

void ChooseRecipe(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c, ULONG kind) {
  PHAL state = extension->Hal;
  const bool own_pruning = McRow(extension, 158) != 0;
  const bool both_edid = (HeadMonitor(state, 0)->Flags & MONITOR_EDID_VALID) &&
                         (HeadMonitor(state, 1)->Flags & MONITOR_EDID_VALID);
  // With two valid EDIDs and row 145 set, the user or default source is left out of the first
  // recipe.
  const bool edid_only = both_edid && McRow(extension, 145) != 0;
  const UCHAR user = AnyUserTiming(extension) ? 5 : 4;
  // Only kind 0 is promoted; the other kinds keep the caller's choice unless row 158 is set, which
  // takes the first branch below for any kind.
  if (kind == 0 &&
      ((c->Configuration != 1 && extension->CurrentHead == 0) || McRow(extension, 100) != 0))
    kind = 1;
  std::memset(c->SourceIds, 0, sizeof c->SourceIds);
  std::memset(c->StepFlags, 0, sizeof c->StepFlags);
  std::memset(c->MergeIds, 0, sizeof c->MergeIds);
  ULONG n = 0;
  // Appends one step and keeps both arrays in line; no recipe here adds more than four.
  auto step = [&](UCHAR source, UCHAR flags) {
    c->SourceIds[n] = source;
    c->StepFlags[n++] = flags;
  };
  bool pruning = false;
  if (own_pruning || kind == 1 || kind == 0) {
    // 0x14 is STEP_ASPECT with STEP_MONITOR, 0x04 is STEP_ASPECT alone.
    const UCHAR monitor = (own_pruning || kind == 1) ? 0x14 : 0x04;
    step(1, 0);
    step(3, 0x04);
    if (!edid_only) step(user, monitor);
    step(7, monitor);
    pruning = own_pruning || kind == 1;
  } else if (kind == 2) {
    step(1, 0), step(3, 0), step(edid_only ? 4 : 5, 0), step(7, 0);
  } else if (kind == 3) {
    step(3, 0);
  } else if (kind == 4) {
    step(3, 0), step(user, 0), step(7, 0);
  } else if (kind == 5) {
    step(3, 0x04), step(user, 0x14), step(7, 0x14);
    pruning = true;
  } else {
    step(6, 0);
  }
  c->ConfigFlags = pruning ? (c->ConfigFlags | 0x10) : (c->ConfigFlags & ~0x10u);
  c->ConfigFlags &= ~0x1u;
  // MpFlags reads this bit: with it, configuration 16 gets a record for each head instead of one
  // record on both.
  if (c->Configuration == 16 && McRow(extension, 48) && !HasOutput(extension, 2))
    c->ConfigFlags |= 0x1;
}
