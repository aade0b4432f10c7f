// The timings an EDID block offers: established timing bits, standard timings (the built-in
// table or the timing formula) and detailed timing descriptors, counted in that order.
#include <cstring>

#include "edid.h"
#include "mode_timing.h"

namespace {

// Established timing bits (bytes 35 to 37, bit 0 first): size and refresh; empty entries never
// match.
const struct {
  // The index into this table is the bit number counted from byte 35, so bit 3 of byte 36 is index
  // 11, 1024 x 768 at 60. Only sixteen entries are written out; the last eight, for byte 37, are
  // zero-filled and so count as empty. The order is fixed by the EDID layout and must not be
  // sorted.
  USHORT Width, Height, Refresh;
} kEstablished[24] = {{800, 600, 60},   {800, 600, 56},   {640, 480, 75},  {640, 480, 72},
                      {0, 0, 0},        {640, 480, 60},   {0, 0, 0},       {0, 0, 0},
                      {1280, 1024, 75}, {1024, 768, 75},  {1024, 768, 70}, {1024, 768, 60},
                      {0, 0, 0},        {0, 0, 0},        {800, 600, 75},  {800, 600, 72}};

BOOLEAN EtEstablishedBit(const UCHAR* edid, ULONG index) {
  return (edid[35 + index / 8] >> (index % 8)) & 1;
}

// Standard timing i (0 to 7); FALSE for an unused field (01 01).
BOOLEAN EtStandard(const UCHAR* edid, ULONG i, ULONG* width, ULONG* height, ULONG* refresh) {
  const UCHAR a = edid[38 + 2 * i], b = edid[39 + 2 * i];
  if (a == 0x01 && b == 0x01) return FALSE;
  // The byte holds the width in steps of 8 from an offset of 31: 0x81 gives (129 + 31) * 8 = 1280.
  const ULONG w = (a + 31u) * 8;
  ULONG h = 0;
  // The top two bits pick the aspect ratio. Code 0 means square before revision 3 and 16:10 from
  // then on; the others are 4:3, 5:4 and 16:9. Heights are rounded down to a multiple of 8, so
  // 1280 gives 800, 960, 1024 or 720, while 1360 at 16:9 gives 760 rather than 765.
  switch (b >> 6) {
    case 0: h = edid[19] < 3 ? w : ((w * 10) >> 7) << 3; break;
    case 1: h = ((w * 3) >> 5) << 3; break;
    case 2: h = w * 4 / 5 / 8 * 8; break;
    default: h = ((w * 9) >> 7) << 3; break;
  }
  *width = w, *height = h, *refresh = (b & 0x3Fu) + 60;
  return TRUE;
}

const UCHAR* EtDescriptor(const UCHAR* edid, ULONG i) { return edid + 54 + 18 * i; }

// Each size is a low byte plus four high bits from a shared byte. The height returned is that of
// the whole frame, so an interlaced descriptor holding 540 gives 1080, and EdidDecodeDetailed
// halves it again when it needs field lines.
void EtDetailedSize(const UCHAR* d, ULONG* width, ULONG* height) {
  *width = d[2] + 256u * (d[4] >> 4);
  *height = d[5] + 256u * (d[7] >> 4);
  if (d[17] & 0x80) *height *= 2;  // an interlaced descriptor gives one field's lines
}

// The standard timing's record from the table or the formula; FALSE when neither gives one.
BOOLEAN EtStandardTiming(PHAL state, ULONG width, ULONG height, ULONG refresh,
                         VIDEO_PRIV_MODE_RECORD* record) {
  if (const BUILT_IN_TIMING* t = FindTableTiming(width, height, refresh)) {
    CopyTableTiming(t, record);
    return TRUE;
  }
  // The formula runs on a cleared status and a scratch copy. A size it refuses therefore neither
  // leaves an error in the sticky status nor half-changes the caller's record, and the caller can
  // go on to the next timing.
  const ULONG kept = state->Status;
  state->Status = 0;
  VIDEO_PRIV_MODE_RECORD scratch = *record;
  const BOOLEAN ok = HalGood(GtfTiming(state, &scratch, refresh));
  state->Status = kept;
  if (ok) *record = scratch;
  return ok;
}

}  // namespace

BOOLEAN EdidHasHeader(const UCHAR* block) {
  static const UCHAR kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  return std::memcmp(block, kHeader, sizeof kHeader) == 0;
}

BOOLEAN EdidSumIsZero(const UCHAR* block) {
  UCHAR sum = 0;
  for (ULONG i = 0; i < 128; ++i) sum = static_cast<UCHAR>(sum + block[i]);
  return sum == 0;
}

// With a header the result is 0x10 plus the low four bits of the revision byte, so revision 3
// gives 0x13; the version byte at 18 is not read. Without a header, byte 0 itself is returned.
ULONG EdidVersionOf(const UCHAR* block) {
  return EdidHasHeader(block) ? 0x10u + (block[19] & 0x0F) : block[0];
}

ULONG AspectClass(ULONG width, ULONG height) {
  if (width == 0 || height == 0) return 0;
  if (width < height) return 8;
  // The ratio is judged only from 640 x 480 up. Anything smaller is class 1 whatever its shape:
  // 640 x 400 does not become class 4.
  if (width > 640 || (width == 640 && height >= 480)) {
    // Height as a whole percentage of width, rounded down: 1280 x 1024 gives 80 (class 1), 1280 x
    // 800 gives 62 (class 4), 1920 x 1080 gives 56 (class 2) and 2560 x 1024 gives 40 (class 16).
    const uint64_t r = uint64_t{height} * 100 / width;
    if (r <= 50) return 16;
    if (r < 60) return 2;
    if (r < 72) return 4;
    return 1;
  }
  return 1;
}

BOOLEAN EdidDecodeDetailed(const UCHAR* d, VIDEO_PRIV_MODE_RECORD* r) {
  // The descriptor counts in 10 kHz, the record in kHz: 6500 becomes 65000. A zero clock marks a
  // descriptor that carries something other than a timing. Nothing is stored in the record until
  // every check has passed, so FALSE leaves it untouched.
  const ULONG clock = (d[0] + 256u * d[1]) * 10;
  if (clock == 0) return FALSE;
  ULONG width = 0, height = 0;
  EtDetailedSize(d, &width, &height);
  const ULONG hblank = d[3] + 256u * (d[4] & 0x0F), vblank = d[6] + 256u * (d[7] & 0x0F);
  const ULONG hfront = d[8] + 256u * (d[11] >> 6), hsync = d[9] + 256u * ((d[11] >> 4) & 3);
  const ULONG vfront = (d[10] >> 4) + 16u * ((d[11] >> 2) & 3);
  const ULONG vsync = (d[10] & 0x0F) + 16u * (d[11] & 3);
  // Blanking shorter than front porch and sync would wrap the back porch; a zero total would
  // divide by zero: such a descriptor is no timing.
  if (hblank < hfront + hsync || vblank < vfront + vsync) return FALSE;
  const BOOLEAN interlaced = (d[17] & 0x80) != 0;
  const ULONG field = interlaced ? height / 2 : height;
  const uint64_t ht = uint64_t{width} + hblank;
  // The vertical total covers both fields of an interlaced frame, so the refresh below counts
  // frames, not fields: 540 lines with 22 of blanking give (540 + 22) * 2 = 1124.
  const uint64_t vt = interlaced ? (uint64_t{field} + vblank) * 2 : uint64_t{field} + vblank;
  if (ht == 0 || vt == 0) return FALSE;
  r->PixelClock = clock;
  r->HFrontPorch = hfront, r->HSyncWidth = hsync, r->HBackPorch = hblank - hfront - hsync;
  r->HBorder = d[15];
  r->VFrontPorch = vfront, r->VSyncWidth = vsync, r->VBackPorch = vblank - vfront - vsync;
  r->VBorder = d[16];
  // The division yields tenths of a hertz, and adding 5 before dropping the last digit rounds to
  // the nearest. 65000 kHz over 1344 x 806 gives 600, then 60. The line frequency is rounded the
  // same way, in kHz: 483 becomes 48.
  r->Refresh = static_cast<ULONG>((uint64_t{clock} * 10000 / (ht * vt) + 5) / 10);
  r->LineFrequency = static_cast<ULONG>((uint64_t{clock} * 10 / ht + 5) / 10);
  ULONG flags = interlaced ? TIMING_INTERLACED : 0;
  // The two polarity bits are read only when both sync-type bits are set, which means separate
  // digital syncs. For other sync types both positive flags stay clear.
  if ((d[17] & 0x18) == 0x18) {
    if (d[17] & 0x02) flags |= TIMING_H_POSITIVE;
    if (d[17] & 0x04) flags |= TIMING_V_POSITIVE;
  }
  r->TimingFlags = flags;
  return TRUE;
}

// Finds the timing numbered n, from 0, among those matching the record's width and height. A
// caller can step n upwards until this fails.
ULONG EdidTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG n) {
  if (HalFailed(state->Status)) return state->Status;
  const MonitorRecord* monitor = HeadMonitor(state, (record->ModeFlags & 0x400000) ? 1 : 0);
  if (!(monitor->Flags & MONITOR_EDID_VALID)) return ChipRaise(state, 0xA01020A0u);
  const UCHAR* edid = monitor->Edid;
  const ULONG w = record->Width, h = record->Height;
  ULONG matched = 0;
  for (ULONG i = 0; i < 24; ++i) {
    // Empty entries (width 0) never match, not even a record of size 0.
    if (!EtEstablishedBit(edid, i) || kEstablished[i].Width == 0 || kEstablished[i].Width != w ||
        kEstablished[i].Height != h)
      continue;
    // The count before the increment is compared, so with two established matches n = 2 selects
    // the first match among the standard timings.
    if (matched++ == n) {
      CopyTableTiming(FindTableTiming(w, h, kEstablished[i].Refresh), record);
      return state->Status;
    }
  }
  for (ULONG i = 0; i < 8; ++i) {
    ULONG sw = 0, sh = 0, refresh = 0;
    if (!EtStandard(edid, i, &sw, &sh, &refresh) || sw != w || sh != h) continue;
    VIDEO_PRIV_MODE_RECORD timing = *record;
    // A standard timing that neither the table nor the formula can supply is passed over without
    // being counted, so the numbers have no gaps.
    if (!EtStandardTiming(state, sw, sh, refresh, &timing)) continue;
    if (matched++ == n) {
      *record = timing;
      return state->Status;
    }
  }
  for (ULONG i = 0; i < 4; ++i) {
    VIDEO_PRIV_MODE_RECORD timing = *record;
    ULONG dw = 0, dh = 0;
    EtDetailedSize(EtDescriptor(edid, i), &dw, &dh);
    if (dw != w || dh != h || !EdidDecodeDetailed(EtDescriptor(edid, i), &timing)) continue;
    if (matched++ == n) {
      *record = timing;
      return state->Status;
    }
  }
  // The first code means the size is offered but has no more than n timings; the second means no
  // timing of that size was found.
  return ChipRaise(state, matched != 0 ? 0xA0102040u : 0xA0102070u);
}

// Sizes are visited once per timing, so 800 x 600 offered at both 56 and 60 is reported twice, and
// the result counts visits, not distinct sizes. Standard timings are reported without checking
// that EdidTiming could build them.
ULONG EdidForEachSize(const UCHAR* edid, EDID_SIZE_VISITOR visit, void* context) {
  ULONG count = 0;
  for (ULONG i = 0; i < 24; ++i)
    if (EtEstablishedBit(edid, i) && kEstablished[i].Width != 0)
      visit(context, kEstablished[i].Width, kEstablished[i].Height, TRUE), ++count;
  // The last argument is TRUE for a standard timing only from 640 wide: 49 gives (49 + 31) * 8 =
  // 640, whereas 48 gives 632.
  for (ULONG i = 0; i < 8; ++i) {
    ULONG w = 0, h = 0, refresh = 0;
    if (EtStandard(edid, i, &w, &h, &refresh))
      visit(context, w, h, edid[38 + 2 * i] > 48), ++count;
  }
  for (ULONG i = 0; i < 4; ++i) {
    // The record serves only to test whether the descriptor decodes as a timing; its contents are
    // dropped.
    VIDEO_PRIV_MODE_RECORD timing = {};
    ULONG w = 0, h = 0;
    if (!EdidDecodeDetailed(EtDescriptor(edid, i), &timing)) continue;
    EtDetailedSize(EtDescriptor(edid, i), &w, &h);
    visit(context, w, h, TRUE), ++count;
  }
  return count;
}
