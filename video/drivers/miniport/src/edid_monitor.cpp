// A head's monitor record: detection, then the identity, sizes, aspect classes and limits taken
// from its EDID.
#include <cstring>

#include "edid.h"
#include "settings.h"

namespace {

// Builds a head's monitor record and reconciles the two heads. DetectMonitor clears the record,
// has head 0's EDID read, and calls EdidDeriveMonitor, which gathers sizes through EmVisit into
// this structure, stores them, and then lets EmLimits work out frequency limits from them.
// Afterwards the heads' records may be swapped, and their digital flags and preferred sizes
// adjusted. DetectMonitors runs this for both heads before the monitor ids and settings are read.
struct EmSizes {
  ULONG SmallW, SmallH, LargeW, LargeH, Aspect;
};

void EmVisit(void* context, ULONG w, ULONG h, BOOLEAN small_ok) {
  EmSizes* s = static_cast<EmSizes*>(context);
  if (small_ok && w > 639 && h > 479 && w <= s->SmallW && h <= s->SmallH)
    s->SmallW = w, s->SmallH = h;
  // Both dimensions must be at least as large, so 1280x720 does not replace 1024x768.
  if (w >= s->LargeW && h >= s->LargeH) s->LargeW = w, s->LargeH = h;
  s->Aspect |= AspectClass(w, h);
}

void EmKeepLimits(PHAL state, MonitorRecord* m, ULONG head, ULONG width, ULONG height) {
  // Walks the EDID's timings for one size until EdidTiming fails. That failure is the normal end
  // of the list, which is why Status is cleared after the loop.
  for (ULONG n = 0;; ++n) {
    VIDEO_PRIV_MODE_RECORD r = {};
    r.Width = width, r.Height = height, r.Depth = 8, r.Variant = 1;
    r.ModeFlags = head == 1 ? 0x400000 : 0x200000;
    if (HalFailed(EdidTiming(state, &r, n))) break;
    if (m->MinVertical == 0 || r.Refresh < m->MinVertical) m->MinVertical = r.Refresh;
    if (r.Refresh > m->MaxVertical) m->MaxVertical = r.Refresh;
    if (m->MinHorizontal == 0 || r.LineFrequency < m->MinHorizontal)
      m->MinHorizontal = r.LineFrequency;
    if (r.LineFrequency > m->MaxHorizontal) m->MaxHorizontal = r.LineFrequency;
    if (r.PixelClock > m->MaxPixelClock) m->MaxPixelClock = r.PixelClock;
  }
  state->Status = 0;
}

void EmLimits(PHAL state, MonitorRecord* m, ULONG head) {
  // The minima treat zero as not yet set and the maxima only grow, so all five must start from
  // zero.
  m->MinVertical = m->MaxVertical = m->MinHorizontal = m->MaxHorizontal = m->MaxPixelClock = 0;
  EmKeepLimits(state, m, head, m->SmallestWidth, m->SmallestHeight);
  EmKeepLimits(state, m, head, m->LargestWidth, m->LargestHeight);
  if (m->Flags & MONITOR_EDID_VALID) {
    for (ULONG i = 0; i < 4; ++i) {
      const UCHAR* d = m->Edid + 54 + 18 * i;
      // A descriptor with a zero pixel clock and tag 0xFD holds the monitor's range limits; the
      // first one found replaces the limits gathered from the timings.
      if (d[0] != 0 || d[1] != 0 || d[3] != 0xFD) continue;
      m->MinVertical = d[5], m->MaxVertical = d[6];
      m->MinHorizontal = d[7], m->MaxHorizontal = d[8];
      m->MaxPixelClock = d[9] * 10000u;
      // The monitor's own maxima less 1.5 %.
      m->MaxVertical -= m->MaxVertical * 15 / 1000;
      // Integer division makes small values lose nothing: 60 * 15 / 1000 is 0, while 85 drops to
      // 84 and a pixel clock of 140000 to 137900.
      m->MaxHorizontal -= m->MaxHorizontal * 15 / 1000;
      m->MaxPixelClock -= m->MaxPixelClock * 15 / 1000;
      break;
    }
  }
  // The EDID gives the image size in centimetres.
  m->ImageWidthMm = m->Edid[21] * 10u;
  m->ImageHeightMm = m->Edid[22] * 10u;
}

}  // namespace

void EdidDeriveMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head) {
  PHAL state = extension->Hal;
  MonitorRecord* m = HeadMonitor(state, head);
  const BOOLEAN edid = m->EdidVersion >= 0x10 && m->EdidVersion <= 0x1F;
  // The smallest size starts at the highest value so that the first acceptable size replaces it;
  // if none does, it is stored as zero below.
  EmSizes sizes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
  if (edid) {
    const UCHAR* e = m->Edid;
    m->MonitorIdentification = static_cast<ULONG>(e[8]) << 24 | static_cast<ULONG>(e[9]) << 16 |
                               static_cast<ULONG>(e[10]) << 8 | e[11];
    m->Flags &= ~(MONITOR_FEATURE0 | MONITOR_DIGITAL);
    if ((e[20] & 0x80) && (state->Features & (0x4 | 0x200000))) m->Flags |= MONITOR_DIGITAL;
    if (e[24] & 1) m->Flags |= MONITOR_FEATURE0;
    EdidForEachSize(e, EmVisit, &sizes);
    m->PreferredWidth = m->PreferredHeight = 0;
    const UCHAR* first = e + 54;
    // A nonzero pixel clock shows that the first descriptor is a timing. The upper four bits of
    // each size come from a shared byte: a low byte of 0 with 0x51 in byte 4 gives 5 * 256 = 1280.
    if ((e[24] & 2) && (first[0] != 0 || first[1] != 0)) {
      m->PreferredWidth = first[2] + 256u * (first[4] >> 4);
      m->PreferredHeight = first[5] + 256u * (first[7] >> 4);
    } else if (m->Flags & MONITOR_DIGITAL) {
      m->PreferredWidth = sizes.LargeW, m->PreferredHeight = sizes.LargeH;
    }
  } else {
    m->PreferredWidth = m->PreferredHeight = m->MonitorIdentification = 0;
    m->Flags &= ~(MONITOR_FEATURE0 | MONITOR_DIGITAL);
  }
  if (edid && (m->Flags & MONITOR_EDID_VALID)) {
    m->SmallestWidth = sizes.SmallW == 0xFFFFFFFFu ? 0 : sizes.SmallW;
    m->SmallestHeight = sizes.SmallH == 0xFFFFFFFFu ? 0 : sizes.SmallH;
    m->LargestWidth = sizes.LargeW, m->LargestHeight = sizes.LargeH;
    m->AspectMask = sizes.Aspect;
  } else {
    const BOOLEAN present = (m->Flags & MONITOR_PRESENT) != 0;
    m->SmallestWidth = present ? 640 : 0, m->SmallestHeight = present ? 400 : 0;
    m->LargestWidth = present ? 640 : 0, m->LargestHeight = present ? 480 : 0;
    m->AspectMask = 1;
  }
  // Must come last, because the limits are looked up for the smallest and largest sizes just
  // stored.
  EmLimits(state, m, head);
}

ULONG DetectMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head) {
  PHAL state = extension->Hal;
  state->Status = 0;
  const BOOLEAN single_ddc = (state->StateBits & 0x1000) != 0;
  if (!(single_ddc && head == 1)) {
    MonitorRecord* m = HeadMonitor(state, head);
    std::memset(m, 0, sizeof *m);
    // This chip's detection kinds 1, 2 and 4 find nothing; kind 0 reads head 0's EDID.
    if (head == 0 && (state->Features & 0x1)) ReadHeadZeroEdid(extension);
    EdidDeriveMonitor(extension, head);
    if (single_ddc && head == 0) {
      // With the single channel this call skips the block it is nested in, so head 1's record is
      // neither cleared nor read and the recursion ends after one level.
      DetectMonitor(extension, 1);
      MonitorRecord* other = HeadMonitor(state, 1);
      if ((m->Flags & (MONITOR_DIGITAL | MONITOR_TV)) ||
          (!(m->Flags & MONITOR_PRESENT) && (other->Flags & MONITOR_PRESENT))) {
        MonitorRecord swap = *m;
        *m = *other;
        *other = swap;
        // Flips together with the swap, so the bit keeps track of whether the records have changed
        // places.
        state->StateBits ^= 0x10;
      }
    }
  }
  MonitorRecord* h0 = HeadMonitor(state, 0);
  MonitorRecord* h1 = HeadMonitor(state, 1);
  // With feature 0x200000 and without state bit 0x100 only one head may stay digital, and head 0
  // keeps the flag.
  if ((h0->Flags & MONITOR_DIGITAL) && (h1->Flags & MONITOR_DIGITAL) &&
      (state->Features & 0x200000) && !(state->StateBits & 0x100))
    h1->Flags &= ~MONITOR_DIGITAL;
  if ((state->StateBits & 0x100) && !(state->StateBits & 0x80000)) {
    // Both heads take the narrower preferred size: 1600x1200 and 1280x1024 give 1280x1024 on both.
    // A zero width on head 1 does not count as narrower.
    const BOOLEAN second = h1->PreferredWidth != 0 && h1->PreferredWidth < h0->PreferredWidth;
    const ULONG w = second ? h1->PreferredWidth : h0->PreferredWidth;
    const ULONG h = second ? h1->PreferredHeight : h0->PreferredHeight;
    h0->PreferredWidth = h1->PreferredWidth = w;
    h0->PreferredHeight = h1->PreferredHeight = h;
  }
  state->Status = 0;
  return state->Status;
}

// The monitors found at start and at each child enumeration, with their ids and settings.
void DetectMonitors(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  DetectMonitor(extension, 0);
  DetectMonitor(extension, 1);
  EstablishMonitorId(extension, 0);
  EstablishMonitorId(extension, 1);
  SettingsRead(extension, SettingsReadList, SettingScopeMonitor, &extension->Settings);
  extension->Hal->Status = 0;
}
