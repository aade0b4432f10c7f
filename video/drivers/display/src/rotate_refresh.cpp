// The refresh of the rotated and inverted desktop: changed rectangles of the desktop allocation
// copied into the scan-out image in strips of 128 rows, each one texture-mapped copy of the
// drawing engine written into the auxiliary transfer list and played as a secondary buffer.
#include <cstring>

#include "transfer.h"
#include "video_private_shared.h"

namespace {

constexpr ULONG kRefreshStripRows = 128;
constexpr ULONG kRefreshPacketDwords = 35;
// Room is requested generously: 560 for the 35 dwords of a refresh, 237 for the 10 dwords of an
// owner change.
constexpr ULONG kRefreshRoom = 560;
constexpr ULONG kExpansionRoom = 2800;
constexpr ULONG kOwnerRoom = 237;
constexpr ULONG kAuxiliaryOwner = 112, kOtherClient = 128;
constexpr LONG kLargestCoded = 2048;

// Clear turns the picture a quarter clockwise (the top left pixel goes to the top right), set a
// quarter the other way (it goes to the bottom left), and inverted a half.
enum RefreshForm { kRotatedClear, kRotatedSet, kInverted };

// The smallest n of at least 6 with 2^n >= value; -1 above 2048.
LONG RefreshSizeCode(LONG value) {
  if (value > kLargestCoded) return -1;
  // 30 gives 6, 1280 and 2048 both give 11.
  LONG n = 6;
  while ((1L << n) < value) ++n;
  return n;
}

// For extent 1280 and n = 11 the fields are 1279, 0x3D (8 - 11 = -3 in six bits) and 11. The mask
// keeps a negative middle field from running into the extent.
uint32_t RefreshSizeWord(LONG extent, LONG n) {
  return static_cast<uint32_t>(extent - 1) << 18 | static_cast<uint32_t>((8 - n) & 0x3F) << 9 |
         static_cast<uint32_t>(n & 0x3F);
}

uint32_t RefreshAccessWord(ULONG bpp) {
  switch (bpp) {
    case 8:
      return 0x40000000;
    case 15:
      return 0x80000001;
    case 16:
      return 0x40000001;
    default:
      return 0x40000002;
  }
}

// Rounds up, so 15 bits count as 2 bytes.
ULONG RefreshBytesOf(ULONG bpp) {
  return (bpp + 7) / 8;
}

// Claims the engine for the auxiliary list's transfers (owner 112).
void ClaimAuxiliaryOwner(DvPdev* pdev, DvTransferList* list) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  if (shared->EngineOwner == kAuxiliaryOwner) return;
  // The engine is brought to idle before it changes hands, except when the previous owner is 128.
  if (shared->EngineOwner != kOtherClient) list->ops.wait_idle(pdev, list);
  uint32_t* w = DvTransferRoom(pdev, list, kOwnerRoom);
  // The owner stays unchanged here, so the next refresh tries the claim again.
  if (w == nullptr) return;
  const uint32_t packets[10] = {0x15158F07, 0xFFFFFFFF, 0, 0, 0, 0x1515159F, 1, 0, 0, 0};
  std::memcpy(w, packets, sizeof packets);
  list->write = w + 10;
  DvTransferFlush(pdev, list);
  // Recorded after the packets are flushed; from then on the early return above skips them.
  shared->EngineOwner = kAuxiliaryOwner;
  pdev->flags |= kDvFlagEngineNotOwned;
}

// The copy the engine cannot take (a size code of -1): done by the processor once the engine is
// idle, pixel by pixel as the engine would map it.
void RefreshByProcessor(DvPdev* pdev, const DvRefreshCopy& c, RefreshForm form) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  // Copies still queued in the list must reach the engine before the wait, or it could write the
  // same pixels after the processor.
  if (list != nullptr) DvTransferFlush(pdev, list);
  DvSynchronizeForCpu(pdev);
  // One pixel size serves both sides, as pixels are copied without conversion; RefreshStrips
  // passes the same bpp for both.
  const ULONG b = RefreshBytesOf(c.source_bpp);
  const RECTL& s = c.source;
  for (LONG y = s.top; y < s.bottom; ++y)
    for (LONG x = s.left; x < s.right; ++x) {
      LONG dx, dy;
      if (form == kRotatedClear) {
        // For a source 3 wide and 2 high at 0,0, pixel (0,0) lands at (1,0) and pixel (2,1) at
        // (0,2) of the destination.
        dx = c.destination.left + (s.bottom - 1 - y), dy = c.destination.top + (x - s.left);
      } else if (form == kRotatedSet) {
        dx = c.destination.left + (y - s.top), dy = c.destination.top + (s.right - 1 - x);
      } else {
        dx = c.destination.left + (s.right - 1 - x), dy = c.destination.top + (s.bottom - 1 - y);
      }
      // Pitches count pixels, so the byte size multiplies the whole sum; the product is formed in
      // 64 bits.
      const UCHAR* from = pdev->frame_buffer + c.source_origin +
                          (static_cast<uint64_t>(y) * c.source_pitch + x) * b;
      UCHAR* to = pdev->frame_buffer + c.destination_origin +
                  (static_cast<uint64_t>(dy) * c.destination_pitch + dx) * b;
      std::memcpy(to, from, b);
    }
}

// Turns one strip into a packet. The result 0 covers an empty rectangle and a list without room,
// but also a strip the processor has copied, so it does not mean that the image is unchanged.
ULONG EmitRefresh(DvPdev* pdev, DvRefreshCopy c, RefreshForm form) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  if (list == nullptr) return 0;
  // 1. Origins aligned down to 32 (source) and 64 (destination) bytes, the rectangles moved right.
  if (c.source_origin & 0x1F) {
    // At 32 bits an origin of 0x1010 becomes 0x1000 and the rectangle moves 4 pixels right, which
    // names the same bytes.
    const LONG shift = static_cast<LONG>((c.source_origin & 0x1F) / RefreshBytesOf(c.source_bpp));
    c.source.left += shift, c.source.right += shift;
    c.source_origin &= ~0x1Fu;
  }
  if (c.destination_origin & 0x3F) {
    const LONG shift =
        static_cast<LONG>((c.destination_origin & 0x3F) / RefreshBytesOf(c.destination_bpp));
    c.destination.left += shift, c.destination.right += shift;
    c.destination_origin &= ~0x3Fu;
  }
  const LONG sw = c.source.right - c.source.left, sh = c.source.bottom - c.source.top;
  const LONG dw = c.destination.right - c.destination.left;
  const LONG dh = c.destination.bottom - c.destination.top;
  // Also keeps the divisions below from dividing by zero.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
  // The texture is measured from its origin: as wide as the pitch and as high as the strip's
  // bottom edge, not as the strip itself. A pitch of 2560 therefore sends every strip to the
  // processor.
  const LONG nw = RefreshSizeCode(static_cast<LONG>(c.source_pitch)),
             nh = RefreshSizeCode(c.source.bottom);
  if (nw < 0 || nh < 0) {
    RefreshByProcessor(pdev, c, form);
    return 0;
  }
  const bool rotated = form != kInverted;
  // Source pixels per destination pixel with 20 fraction bits, scaled down by the coded texture
  // size: 1280 onto 1280 with nw = 11 gives 512. A quarter turn lays the source's width along the
  // destination's height, hence the swapped divisors.
  const int32_t x_step = static_cast<int32_t>((sw << 20) / (rotated ? dh : dw)) >> nw;
  const int32_t y_step = static_cast<int32_t>((sh << 20) / (rotated ? dw : dh)) >> nh;
  uint32_t r2c00 = 0, r2c04 = 0, r2c08 = 0, r2c0c = 0, r2c18, r2c1c;
  switch (form) {
    case kRotatedClear:
      // The destination's top left pixel comes from the source's bottom left, so sampling starts
      // there; going right in the destination climbs the source, going down moves right in it.
      r2c04 = static_cast<uint32_t>(x_step), r2c08 = static_cast<uint32_t>(-y_step);
      // Positions use the scale of the steps, where one pixel is 2^(20 - nw): left = 640 with nw =
      // 11 gives 327680.
      r2c18 = static_cast<uint32_t>(c.source.left) << (20 - nw);
      r2c1c = static_cast<uint32_t>(c.source.bottom - 1) << (20 - nh);
      break;
    case kRotatedSet:
      // Here sampling starts at the top right: going right in the destination descends the source,
      // going down moves left.
      r2c04 = static_cast<uint32_t>(-x_step), r2c08 = static_cast<uint32_t>(y_step);
      r2c18 = static_cast<uint32_t>(c.source.right - 1) << (20 - nw);
      r2c1c = static_cast<uint32_t>(c.source.top) << (20 - nh);
      break;
    default:
      // A half turn keeps the axes, so the other two steps are used, both negative, from the
      // bottom right pixel.
      r2c00 = static_cast<uint32_t>(-x_step), r2c0c = static_cast<uint32_t>(-y_step);
      r2c18 = static_cast<uint32_t>(c.source.right - 1) << (20 - nw);
      r2c1c = static_cast<uint32_t>(c.source.bottom - 1) << (20 - nh);
      break;
  }
  const uint32_t control = 0x1A000100 | c.source_pitch << 9 | DvPixelCode(c.source_bpp);
  const RECTL& d = c.destination;
  // Seven groups of a command word and four values. The values follow their command word, not
  // numeric order (r2c0c comes before r2c04). A value left out would still compile, with a zero
  // filled in at the end.
  const uint32_t packet[kRefreshPacketDwords] = {
      0x8C8901AE,
      c.destination_origin,
      RefreshAccessWord(c.destination_bpp),
      c.source_origin,
      control,
      0x8B86808A,
      RefreshSizeWord(static_cast<LONG>(c.source_pitch), nw),
      r2c00,
      r2c18,
      RefreshSizeWord(c.source.bottom, nh),
      0x82818783,
      r2c0c,
      r2c1c,
      r2c04,
      r2c08,
      0x23888584,
      0,
      0,
      0x10000,
      c.destination_pitch,
      0x96241721,
      static_cast<uint32_t>(d.right) << 16 | (static_cast<uint32_t>(d.left) & 0xFFFF),
      static_cast<uint32_t>(dh),
      static_cast<uint32_t>(d.top),
      0x2000000,
      0x409F8E8D,
      0xFFFF,
      0xFFFF,
      0x101,
      0x800C3076,
      0x1501AE9F,
      1,
      pdev->rotation.desktop_offset,
      pdev->access_word,
      0};
  // Must come before room is taken for the packet, because the claim may write and flush packets
  // of its own in the same list.
  ClaimAuxiliaryOwner(pdev, list);
  uint32_t* w = DvTransferRoom(pdev, list, kRefreshRoom);
  if (w == nullptr) return 0;
  std::memcpy(w, packet, sizeof packet);
  list->write = w + kRefreshPacketDwords;
  DvTransferFlush(pdev, list);
  return kRefreshPacketDwords;
}

// Rectangles that do not meet give crossed edges, which RefreshEmpty catches.
RECTL RefreshIntersect(const RECTL& a, const RECTL& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

bool RefreshEmpty(const RECTL& r) {
  return r.left >= r.right || r.top >= r.bottom;
}

// RefreshStrips of 128 rows of the view's part of R, each emitted with its destination.
template <typename Destination>
void RefreshStrips(DvPdev* pdev, const DvView& view, const RECTL& rect, RefreshForm form,
                   Destination destination) {
  RECTL part = RefreshIntersect(rect, view.desktop);
  if (RefreshEmpty(part)) return;
  // From here on coordinates are relative to the view's corner, which is where the record's origin
  // points.
  const LONG l = part.left - view.desktop.left, t = part.top - view.desktop.top;
  const LONG r = part.right - view.desktop.left, b = part.bottom - view.desktop.top;
  // Rows 0 to 300 become strips 0-128, 128-256 and 256-300.
  for (LONG t1 = t; t1 < b; t1 += kRefreshStripRows) {
    const LONG t2 = t1 + static_cast<LONG>(kRefreshStripRows) < b
                        ? t1 + static_cast<LONG>(kRefreshStripRows)
                        : b;
    DvRefreshCopy c{
        view.desktop_record.origin, pdev->bitmap_pitch, pdev->bpp, {l, t1, r, t2},
        view.screen_record.origin,  pdev->bitmap_pitch, pdev->bpp, destination(l, t1, r, t2)};
    EmitRefresh(pdev, c, form);
  }
}

// The table matters at 8 bits per pixel only, and has to enter the list ahead of the first strip
// that needs it.
void PrepareExpansionTable(DvPdev* pdev) {
  if (pdev->bpp == 8 && pdev->rotation.expansion_pending) LoadExpansionTable(pdev);
}

}  // namespace

ULONG EmitRotatedRefresh(DvPdev* pdev, DvRefreshCopy copy, ULONG direction) {
  return EmitRefresh(pdev, copy, direction ? kRotatedSet : kRotatedClear);
}

ULONG EmitInvertedRefresh(DvPdev* pdev, DvRefreshCopy copy) {
  return EmitRefresh(pdev, copy, kInverted);
}

void RefreshRotatedViews(DvPdev* pdev, const RECTL* rect) {
  PrepareExpansionTable(pdev);
  for (ULONG i = 0; i < 2; ++i) {
    const DvView& view = pdev->rotation.views[i];
    if (view.desktop_record.origin == kDvViewEnd) break;
    const LONG w = static_cast<LONG>(view.desktop_record.width);
    const LONG h = static_cast<LONG>(view.desktop_record.height);
    if (view.direction)
      RefreshStrips(pdev, view, *rect, kRotatedSet, [w](LONG l, LONG t1, LONG r, LONG t2) {
        // With w = 1280 the strip (0,0)-(100,128) goes to (0,1180)-(128,1280).
        return RECTL{t1, w - r, t2, w - l};
      });
    else
      RefreshStrips(pdev, view, *rect, kRotatedClear, [h](LONG l, LONG t1, LONG r, LONG t2) {
        // With h = 1024 the same strip goes to (896,0)-(1024,100).
        return RECTL{h - t2, l, h - t1, r};
      });
  }
}

void RefreshInvertedView(DvPdev* pdev, const RECTL* rect) {
  PrepareExpansionTable(pdev);
  const DvView& view = pdev->rotation.inverted;
  const LONG w = static_cast<LONG>(view.desktop_record.width);
  const LONG h = static_cast<LONG>(view.desktop_record.height);
  RefreshStrips(pdev, view, *rect, kInverted, [w, h](LONG l, LONG t1, LONG r, LONG t2) {
    // With 1280 x 1024 the strip (0,0)-(100,128) goes to (1180,896)-(1280,1024).
    return RECTL{w - r, h - t2, w - l, h - t1};
  });
}

// The 3-3-2 to 5-6-5 expansion table of 256 entries, written before the next refresh packet and
// played with it: 128 dwords, the whole table, and nothing past it.
void LoadExpansionTable(DvPdev* pdev) {
  DvTransferList* list = DvAuxiliaryList(pdev);
  if (list == nullptr || !pdev->rotation.expansion_pending) return;
  namespace ex = video_private::expansion;
  uint32_t* w = DvTransferRoom(pdev, list, kExpansionRoom);
  // The table stays pending, so the next refresh attempts it again.
  if (w == nullptr) return;
  const uint32_t head[15] = {0x931623AD, 0,   1024, 0,          pdev->shared->SyncCounter,
                             0x17241B18, 255, 0,    0,          256,
                             0x400121AE, 0,   0,    0x20000001, ex::kCommand};
  std::memcpy(w, head, sizeof head);
  w += 15;
  for (ULONG p = 0; p < ex::kPackets; ++p) {
    w[0] = ex::kDataPacket;
    for (ULONG k = 0; k < 4; ++k) {
      // Eight entries a packet, two in a dword with the lower index in the low half: p = 1, k = 2
      // puts entries 12 and 13 into w[3].
      const ULONG i = 8 * p + 2 * k;
      w[1 + k] = ex::Entry(i) | static_cast<uint32_t>(ex::Entry(i + 1)) << 16;
    }
    w += 5;
  }
  // Not flushed here: the next flush, by the owner claim or by the refresh packet, takes the table
  // along.
  list->write = w;
  pdev->rotation.expansion_pending = 0;
}
