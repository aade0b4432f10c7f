// The two heads' records of a desktop request and the timings each used head finds.
#include <cstring>

#include "crtc.h"
#include "mode_pipeline.h"
#include "mode_set_checks.h"

namespace {

// Turns a desktop request into two mode records, one per role, and finds timings for those in use.
// PairTimings drives the work: it sets the scaling bits, has BuildPair fill the records from the
// configuration, lets the chip complete each used record and then collects its timings. The mode
// flags chosen in MpFlags decide which records are used and on which head. Results pass through
// the PAIR_LISTS, while the shared chip state carries the status, the output mode and a bit for
// two active records.
#define MP_UNUSED 0x100000u
#define MP_SHARED 0x80000u
#define MP_CLONE_SCALING 0x2u  // output-mode word: a smaller clone desktop shown at the fixed size
#define MP_TV_SCALING 0x8u     // output-mode word: head 1 shown at the fixed size by the scaler

// Expects a single configuration bit. A combined mask such as 5 matches no case and gives zero
// flags, which BuildPair refuses; callers with a mask therefore try its bits one at a time.
void MpFlags(ULONG configuration, ULONG config_flags, ULONG* first, ULONG* second) {
  switch (configuration) {
    case 1:
      *first = 0x1200000, *second = 0x180000;
      return;
    case 2:
      *first = 0x100000, *second = 0x8480000;
      return;
    case 4:
    case 8:
    case 64:
      *first = 0x1200000, *second = 0x8480000;
      return;
    case 16:
      if (config_flags & 1)
        *first = 0x1200000, *second = 0x8480000;
      else
        *first = 0x9600000, *second = 0x180000;
      return;
    default:
      *first = *second = 0;
      return;
  }
}

}  // namespace

ULONG BuildPair(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_REQUEST* request,
                const DisplayConfiguration* config, VIDEO_PRIV_MODE_RECORD* records) {
  PHAL state = extension->Hal;
  const ULONG configuration = config->Configuration;
  ULONG width[2] = {request->HeadWidth[0], request->HeadWidth[1]};
  ULONG height[2] = {request->HeadHeight[0], request->HeadHeight[1]};
  // A missing size is taken from the other head first, and from the desktop only if both are
  // missing.
  for (ULONG h = 0; h < 2; ++h) {
    if (width[h] == 0) width[h] = width[1 - h];
    if (height[h] == 0) height[h] = height[1 - h];
  }
  for (ULONG h = 0; h < 2; ++h) {
    // Configuration 4 puts the heads side by side, so a 2048x768 desktop without head sizes gives
    // two of 1024x768; configuration 8 halves the height in the same way.
    if (width[h] == 0)
      width[h] = configuration == 4 ? request->DesktopWidth / 2 : request->DesktopWidth;
    if (height[h] == 0)
      height[h] = configuration == 8 ? request->DesktopHeight / 2 : request->DesktopHeight;
  }
  ULONG flags[2] = {};
  MpFlags(configuration, config->ConfigFlags, &flags[0], &flags[1]);
  if (flags[0] == 0) return ChipRaise(state, PAIR_NO_FIT);
  for (ULONG r = 0; r < 2; ++r) {
    if (!(flags[r] & 0x8000000)) continue;
    // Output 2 takes precedence over output 1 when both are present.
    if (HasOutput(extension, 2))
      flags[r] |= 0x10000000;
    else if (HasOutput(extension, 1))
      flags[r] |= 0x2000000;
  }
  const bool used0 = !(flags[0] & MP_UNUSED), used1 = !(flags[1] & MP_UNUSED);
  if (used0 && used1)
    state->StateBits |= 0x2000;
  else
    state->StateBits &= ~0x2000u;
  // A record on both CRTCs needs equal heads; a lone second record must cover the desktop.
  if ((flags[0] & 0x600000) == 0x600000 && (width[0] != width[1] || height[0] != height[1]))
    return ChipRaise(state, PAIR_NO_FIT);
  if (!used0 && used1 && (flags[1] & 0x600000) && !IsLateChipRevision(extension) &&
      (width[1] < request->DesktopWidth || height[1] < request->DesktopHeight))
    return ChipRaise(state, PAIR_NO_FIT);
  // A depth without a byte size counts as 1, which keeps the divisions for Origin from dividing by
  // zero.
  const ULONG bytes = DepthBytes(request->Depth) == 0 ? 1 : DepthBytes(request->Depth);
  const bool dual_view = (config->Options & 0x4) != 0;
  for (ULONG r = 0; r < 2; ++r) {
    VIDEO_PRIV_MODE_RECORD* m = &records[r];
    std::memset(m, 0, sizeof *m);
    m->Depth = request->Depth;
    m->Variant = 1;
    m->ModeFlags = flags[r];
    m->DesktopWidth = request->DesktopWidth;
    m->DesktopHeight = request->DesktopHeight;
    // A record on both heads takes head 1's size, which the check above has made equal to head
    // 0's.
    const ULONG head = (flags[r] & 0x400000) ? 1 : 0;
    m->Width = width[head];
    m->Height = height[head];
    ULONG pitch = m->Width > m->DesktopWidth ? m->Width : m->DesktopWidth;
    // With option 0x8 an upright desktop needs a pitch that covers its height too: 768x1024 gets
    // 1024.
    if ((config->Options & 0x8) && m->DesktopHeight > m->DesktopWidth && m->DesktopHeight > pitch)
      pitch = m->DesktopHeight;
    m->Pitch = pitch;
    // Counted in pixels, hence the division. In dual view the second record starts at half the
    // usable memory: 64 MB at 4 bytes a pixel puts it at 8388608.
    m->Origin = dual_view ? r * (UsableMemory(extension, FALSE) / 2) / bytes
                          : extension->ModeState.SurfaceStart / bytes;
    // The second head shows the part of the desktop right of, or below, the first.
    if (r == 1 && used0 && used1) {
      if (configuration == 4) m->ViewX = width[0];
      if (configuration == 8) m->ViewY = height[0];
    }
    for (ULONG i = 0; i < 4; ++i) m->Reserved76[i] = 0xFFFFFFFF;
  }
  // This is the shared status, not a local result, so PairTimings clears it before calling; an
  // older failure would otherwise look like a refused pair.
  return state->Status;
}

void SetOutputScaling(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG configuration) {
  PHAL state = extension->Hal;
  const bool clone = configuration == 16;
  const bool span = configuration == 4 || configuration == 8;
  const bool tv = HasOutput(extension, 1) && IsLateChipRevision(extension);
  const bool second_head = (state->StateBits & 0x800) && extension->CurrentHead == 1;
  // Both bits are cleared first, so at most one is set afterwards and nothing remains from the
  // previous configuration.
  state->OutputMode &= ~(MP_CLONE_SCALING | MP_TV_SCALING);
  if (tv && (clone || span || second_head))
    state->OutputMode |= MP_TV_SCALING;
  else if (clone)
    state->OutputMode |= MP_CLONE_SCALING;
}

BOOLEAN PairTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_REQUEST* request,
                    DisplayConfiguration* config, PAIR_LISTS* lists) {
  PHAL state = extension->Hal;
  // Saved because the second attempt clears bit 1; it is put back on success and on failure, so
  // the change never reaches the caller.
  const ULONG saved_flags = config->ConfigFlags;
  SetOutputScaling(extension, config->Configuration);
  for (ULONG attempt = 0; attempt < 2; ++attempt) {
    state->Status = 0;
    lists->Count[0] = lists->Count[1] = 0;
    bool good = HalGood(BuildPair(extension, request, config, lists->Pair));
    const bool used0 = !(lists->Pair[0].ModeFlags & MP_UNUSED);
    const bool used1 = !(lists->Pair[1].ModeFlags & MP_UNUSED);
    for (ULONG s = 0; s < MODE_PIPELINE_STEPS; ++s) {
      // STEP_HARDWARE is set in each step only when the second record is used alone. Unlike
      // ConfigFlags, the step flags are not restored on return.
      if (used0 || !used1)
        config->StepFlags[s] &= ~STEP_HARDWARE;
      else
        config->StepFlags[s] |= STEP_HARDWARE;
    }
    bool any = false;
    for (ULONG r = 0; r < 2 && good; ++r) {
      VIDEO_PRIV_MODE_RECORD* m = &lists->Pair[r];
      if (m->ModeFlags & MP_UNUSED) {
        // An unused record stands as its own single entry, so after success neither list is empty.
        lists->Records[r][0] = *m;
        lists->Count[r] = 1;
        continue;
      }
      any = true;
      state->Status = 0;
      // The chip completes the record (pitch, start) before its head collects timings for it.
      if (HalFailed(AdjustAndCheckMemory(extension, m, 0, 0, (config->Options & 0x4) != 0))) {
        good = false;
        break;
      }
      const ULONG head = (m->ModeFlags & 0x400000) ? 1 : 0;
      lists->Count[r] = CollectTimings(extension, config, head, m, lists->Records[r]);
      // One used record without timings fails the whole pair.
      if (lists->Count[r] == 0) good = false;
    }
    // Failure is reported by the return value alone; the status is left clear either way.
    state->Status = 0;
    if (good && any) {
      config->ConfigFlags = saved_flags;
      return TRUE;
    }
    // Only configuration 16 with a record for each head has a second form to try: one record
    // driving both heads. Anything else would fail again in the same way.
    if (config->Configuration != 16 || !(config->ConfigFlags & 1)) break;
    config->ConfigFlags &= ~1u;
  }
  config->ConfigFlags = saved_flags;
  return FALSE;
}
