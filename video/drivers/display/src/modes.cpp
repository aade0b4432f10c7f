// The miniport's modes: the usable ones listed to the engine and the one a display record asks
// for selected.
#include <cstring>

#include "v310rkd.h"

namespace {

// Fetches the miniport's mode table, filters it and serves two callers: one turns the usable modes
// into display records, the other picks the mode that fits a request. Both go through
// QueryUsableModes, which returns an array they must free. Unusable modes stay in that array with
// Length 0 and are still counted, so each loop has to skip them.
constexpr ULONG kDevmodeBytes = 236;  // the 220-byte record and 16 bytes of driver data

bool Usable(const VIDEO_MODE_INFORMATION& m) {
  const ULONG bits = m.BitsPerPlane;
  if (m.NumberOfPlanes != 1 || !(m.AttributeFlags & VIDEO_MODE_GRAPHICS)) return false;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  const uint64_t bytes_pp = (bits + 7) / 8;
  const uint64_t r = bytes_pp == 3 ? 192 : bytes_pp == 1 ? 64 : 256;
  // The sum is done in 64 bits so that large modes cannot wrap. For 32 bits, a stride of 4096 and
  // 768 rows it needs 3145728 + 1024 + 142848 + 256 = 3289856 bytes of video memory bitmap.
  return uint64_t{m.VideoMemoryBitmapWidth} * m.VideoMemoryBitmapHeight * bytes_pp >=
         uint64_t{m.ScreenStride} * m.VisScreenHeight + 256 * bytes_pp + 0x22E00 + r;
}

}  // namespace

VIDEO_MODE_INFORMATION* QueryUsableModes(HANDLE driver, ULONG* count) {
  *count = 0;
  VIDEO_NUM_MODES n{};
  // Entries shorter than the structure are refused, since the copy below would read beyond the
  // last one.
  if (!DvRequest(driver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &n, sizeof n) ||
      n.NumModes == 0 || n.ModeInformationLength < sizeof(VIDEO_MODE_INFORMATION))
    return nullptr;
  const ULONG bytes = n.NumModes * n.ModeInformationLength;
  auto* raw = static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, bytes, kDvTag));
  if (raw == nullptr) return nullptr;
  if (!DvRequest(driver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, raw, bytes)) {
    EngFreeMem(raw);
    return nullptr;
  }
  // Entries of the miniport's size, kept as 80-byte records; an unusable one gets length 0.
  auto* modes = static_cast<VIDEO_MODE_INFORMATION*>(
      EngAllocMem(FL_ZERO_MEMORY, n.NumModes * sizeof(VIDEO_MODE_INFORMATION), kDvTag));
  if (modes == nullptr) {
    EngFreeMem(raw);
    return nullptr;
  }
  for (ULONG i = 0; i < n.NumModes; ++i) {
    // The source advances by the miniport's entry size and the target by the structure's, so extra
    // bytes at the end of longer entries are dropped.
    std::memcpy(&modes[i], raw + i * n.ModeInformationLength, sizeof(VIDEO_MODE_INFORMATION));
    if (!Usable(modes[i])) modes[i].Length = 0;
  }
  EngFreeMem(raw);
  *count = n.NumModes;
  return modes;
}

// With a null `out` this only adds up the bytes needed. Otherwise it writes whole records while
// they fit and returns the bytes written: a size of 500 takes two records, 472 bytes. Zero means
// that the query failed, no mode is usable or not even one record fits.
ULONG BuildDevmodeList(HANDLE driver, ULONG size, DEVMODEW* out) {
  ULONG count = 0;
  VIDEO_MODE_INFORMATION* modes = QueryUsableModes(driver, &count);
  if (modes == nullptr) return 0;
  ULONG written = 0;
  for (ULONG i = 0; i < count; ++i) {
    const VIDEO_MODE_INFORMATION& m = modes[i];
    if (m.Length == 0) continue;
    if (out == nullptr) {
      written += kDevmodeBytes;
      continue;
    }
    if (size < written + kDevmodeBytes) break;
    auto* record = reinterpret_cast<UCHAR*>(out) + written;
    std::memset(record, 0, kDevmodeBytes);
    auto* d = reinterpret_cast<DEVMODEW*>(record);
    const WCHAR name[] = WSTR("V310rkd");
    std::memcpy(d->dmDeviceName, name, sizeof name);
    d->dmSpecVersion = d->dmDriverVersion = 0x401;
    d->dmSize = sizeof(DEVMODEW);
    d->dmDriverExtra = kDevmodeBytes - sizeof(DEVMODEW);
    d->dmBitsPerPel = m.NumberOfPlanes * m.BitsPerPlane;
    d->dmPelsWidth = m.VisScreenWidth;
    d->dmPelsHeight = m.VisScreenHeight;
    d->dmDisplayFrequency = m.Frequency;
    d->dmFields = 0x7C0000;
    const int16_t orientation = (m.DriverSpecificAttributeFlags & (1u << 15)) ? 1 : 2;
    std::memcpy(record + 76, &orientation, 2);
    // The mode's driver flags fill the first 4 of the 16 driver bytes; the other 12 stay zero from
    // the memset.
    std::memcpy(record + sizeof(DEVMODEW), &m.DriverSpecificAttributeFlags, 4);
    written += kDevmodeBytes;
  }
  EngFreeMem(modes);
  return written;
}

ULONG DvGetModes(HANDLE driver, ULONG size, DEVMODEW* out) {
  ULONG all = 0xFFFFFFFF;
  // The result is ignored, so the list is built even if this request fails.
  DvRequest(driver, IOCTL_VIDEO_PRIV_CHECK_DEVICE, &all, sizeof all, nullptr, 0);
  return BuildDevmodeList(driver, size, out);
}

BOOL SelectMode(DvPdev* pdev, HANDLE driver, const DEVMODEW* request,
                VIDEO_MODE_INFORMATION* chosen) {
  ULONG board = 0;
  // If the request fails, both board fields keep their earlier values and the mode search still
  // goes on. raw_board keeps the number as reported, while board gets the folded one, so 18 and 19
  // both become 15.
  if (DvRequest(driver, IOCTL_VIDEO_PRIV_GET_BOARD_TYPE, nullptr, 0, &board, sizeof board)) {
    pdev->raw_board = board;
    if (board == 18 || board == 19) board = 15;
    if (board == 0x533102B) board = 0x520102B;
    pdev->board = board;
  }
  ULONG count = 0;
  VIDEO_MODE_INFORMATION* modes = QueryUsableModes(driver, &count);
  if (modes == nullptr) return FALSE;
  const ULONG width = request->dmPelsWidth, height = request->dmPelsHeight;
  const ULONG bpp = request->dmBitsPerPel;
  ULONG refresh = request->dmDisplayFrequency;
  const bool wants_default = width == 0 && height == 0 && bpp == 0 && refresh == 0;
  if (wants_default || refresh == 0 || refresh == 1) refresh = 60;
  const VIDEO_MODE_INFORMATION* best = nullptr;
  LONG best_difference = 0;
  for (ULONG i = 0; i < count; ++i) {
    const VIDEO_MODE_INFORMATION& m = modes[i];
    if (m.Length == 0) continue;
    // An all-zero request takes the first 8-bit mode of at least 640 by 480 in list order,
    // whatever its refresh rate.
    const bool match = wants_default ? m.BitsPerPlane == 8
                                     : m.VisScreenWidth == width && m.VisScreenHeight == height &&
                                           m.NumberOfPlanes * m.BitsPerPlane == bpp;
    if (!match) continue;
    if (wants_default) {
      if (m.VisScreenWidth >= 640 && m.VisScreenHeight >= 480) {
        best = &m;
        break;
      }
      continue;
    }
    // Positive when the mode is slower than asked. For 75 with modes at 85, 60 and 70, the
    // differences are -10, 15 and 5: 60 replaces 85, then 70 replaces 60.
    const LONG d = static_cast<LONG>(refresh) - static_cast<LONG>(m.Frequency);
    if (d == 0) {
      best = &m;
      break;
    }
    // A slower mode beats every faster one; among faster ones the closest wins.
    if (best == nullptr || (d > 0 && (best_difference < 0 || d < best_difference)) ||
        (d < 0 && best_difference < 0 && d > best_difference)) {
      best = &m;
      best_difference = d;
    }
  }
  // `best` points into the array, so the mode must be copied out before the array is freed.
  if (best != nullptr) *chosen = *best;
  EngFreeMem(modes);
  return best != nullptr;
}
