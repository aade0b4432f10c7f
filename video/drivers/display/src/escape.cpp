// DrvEscape: the support query, the private escapes by a table of their minimum buffer sizes,
// and the escapes registered at run time.
#include "escape.h"

#include "pan.h"
#include "stream.h"

namespace {

// The escape by which a program asks whether another escape code is supported; the code asked
// about is the first input word.
constexpr ULONG kEscapeSupportQuery = 8;

// The 24-bit value of escape 0x504C4E50: one for the driver image, not per device.
ULONG g_StoredValue = 0;

// Answered supported by the query although no table row says so.
constexpr ULONG kEscapeAlsoSupported[] = {0x504C4D00, 0x504C4D01, 0x0C05, 0xF005, 0x504C4E20};

typedef ULONG (*EscapeHandlerFn)(DvPdev* pdev, const DvEscapeCall* call);

// Escape compares the buffer sizes with in and out before it calls the handler, so a handler may
// read and write that much without a check of its own. Anything beyond the minimum it has to test
// itself, as VersionEscape does.
struct EscapeRow {
  ULONG code;
  bool query;
  ULONG in, out;  // minimum sizes; smaller buffers answer `short_result`
  ULONG short_result;
  EscapeHandlerFn handler;
};

ULONG EscapeOne(DvPdev*, const DvEscapeCall*) {
  return 1;
}
ULONG EscapeZero(DvPdev*, const DvEscapeCall*) {
  return 0;
}

// A request whose whole answer goes to the escape's output; 1 when it succeeds.
ULONG PassThrough(DvPdev* pdev, ULONG code, void* in, ULONG in_size, void* out, ULONG out_size) {
  return DvRequest(pdev->driver, code, in, in_size, out, out_size) ? 1 : 0;
}

// Input word 0 picks the request and words 1 to 3 carry the state to set; the row's minimum of 16
// bytes covers all four. Any other selector answers 0 without a request.
ULONG PowerEscape(DvPdev* pdev, const DvEscapeCall* call) {
  uint32_t answer[3] = {};
  uint32_t state[3] = {DvIn32(call, 1), DvIn32(call, 2), DvIn32(call, 3)};
  BOOL ok;
  switch (DvIn32(call, 0)) {
    case 0:
      ok = DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_POWER_CAPS, nullptr, 0, answer, 12);
      break;
    case 1:
      ok = DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SET_POWER_STATE, state, 12, nullptr, 0);
      break;
    case 2:
      ok = DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_POWER_STATE, nullptr, 0, answer, 12);
      break;
    default:
      return 0;
  }
  if (!ok) return 0;
  // The row asks for no output, so the size is tested here: 12 bytes at offset 4 need 16. The
  // first four bytes stay as the caller left them, and after a set the answer written is zeros.
  if (call->out != nullptr && call->out_size >= 16) DvPut(call->out, 4, answer, 12);
  return 1;
}

ULONG PitchEscape(DvPdev* pdev, const DvEscapeCall* call) {
  DvPut32(call->out, 0, pdev->bitmap_pitch);
  return 1;
}

ULONG PciIdEscape(DvPdev* pdev, const DvEscapeCall* call) {
  // The request is given 8 bytes of room, but the row asks the caller for only 6, so just those
  // are copied.
  uint8_t id[8] = {};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_PCI_ID, nullptr, 0, id, sizeof id)) return 0;
  DvPut(call->out, 0, id, 6);
  return 1;
}

ULONG PanZoomRequest(DvPdev* pdev, const DvEscapeCall* call) {
  return PassThrough(pdev, IOCTL_VIDEO_PRIV_SET_PAN_ZOOM, call->in, call->in_size, nullptr, 0);
}

// Reloads settings groups; the answer's bits name the options the device takes again.
ULONG ReloadSettingsEscape(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG mask = DvIn32(call, 0), changed = 0;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_RELOAD_SETTINGS, &mask, 4, &changed, 4)) return 0;
  // Written before the settings are read, so the caller has the bits even if that read fails and
  // the escape answers 0.
  DvPut32(call->out, 0, changed);
  VIDEO_PRIV_SETTINGS s{};
  if (!DvReadSettings(pdev->driver, &s)) return 0;
  // Only options whose bit is set are refreshed. An answer of 0x22 takes Value[6] and Value[17]
  // and leaves the complex_blt and filtering options alone.
  if (changed & 2) pdev->options.synchronize_dac = s.Value[6];
  if (changed & 4) pdev->options.complex_blt = s.Value[8];
  if (changed & 8) pdev->options.filtering = s.Value[11];
  if (changed & 0x20) pdev->options.swap_vsync = s.Value[17];
  return 1;
}

ULONG SetUserFlag(DvPdev* pdev, const DvEscapeCall* call) {
  // Any non-zero word is stored as true, so GetUserFlag reports 1 and not the word that was sent.
  pdev->escapes.user_flag = DvIn32(call, 0) != 0;
  return 1;
}

ULONG GetUserFlag(DvPdev* pdev, const DvEscapeCall* call) {
  DvPut32(call->out, 0, pdev->escapes.user_flag);
  return 1;
}

ULONG ExtentEscape(DvPdev* pdev, const DvEscapeCall* call) {
  const ULONG words[4] = {0, 0, pdev->hw.largest_width - 1, pdev->clip_last_pixel};
  DvPut(call->out, 0, words, sizeof words);
  return 1;
}

ULONG MemoryEscape(DvPdev* pdev, const DvEscapeCall* call) {
  const ULONG per_row = pdev->bytes_pp * pdev->bitmap_pitch;
  // Rows that fit in the mode's memory: 4194304 bytes at 4 bytes times 1024 pixels give 1024. A
  // zero row size answers 0 instead of dividing by it.
  const ULONG words[4] = {0, 0, pdev->bitmap_pitch, per_row ? pdev->total_bytes / per_row : 0};
  DvPut(call->out, 0, words, sizeof words);
  return 1;
}

ULONG DeviceCountEscape(DvPdev* pdev, const DvEscapeCall* call) {
  DvPut32(call->out, 0, pdev->hw.device_count);
  return 1;
}

// A caller with 4 to 11 bytes of room gets the package version alone; the other two numbers come
// together from 12 bytes on.
ULONG VersionEscape(DvPdev*, const DvEscapeCall* call) {
  DvPut32(call->out, 0, kDvPackageVersion);
  if (call->out_size >= 12) {
    DvPut32(call->out, 4, kDvDriverVersion);
    DvPut32(call->out, 8, kDvBuildNumber);
  }
  return 1;
}

ULONG PairEscape(DvPdev*, const DvEscapeCall* call) {
  DvPut32(call->out, 0, 1);
  DvPut32(call->out, 4, 1);
  return 1;
}

ULONG SetTimingEscape(DvPdev* pdev, const DvEscapeCall* call) {
  // Skips the first input word; the row's minimum of 36 bytes covers that word and the 32 bytes
  // sent on.
  return PassThrough(pdev, IOCTL_VIDEO_PRIV_SET_MODE_TIMING, static_cast<UCHAR*>(call->in) + 4, 32,
                     nullptr, 0);
}

ULONG PanEscape(DvPdev* pdev, const DvEscapeCall* call) {
  DvPanEscape(pdev, static_cast<LONG>(DvIn32(call, 1)), static_cast<LONG>(DvIn32(call, 2)));
  return 1;
}

ULONG ZoomEscape(DvPdev* pdev, const DvEscapeCall* call) {
  return DvZoomEscape(pdev, DvIn32(call, 0));
}

ULONG DisplayEscape(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG entry = 0;
  // Borrows the value-table handler for the last word, with its output pointed at a local
  // variable. If it answers 0, the caller's buffer is left untouched.
  DvEscapeCall table{call->code, 4, const_cast<void*>(call->in), 4, &entry};
  if (!DvEscapeValueTable(pdev, &table)) return 0;
  // The zoom level is an exponent and is reported as a factor, so level 2 comes out as 4.
  const ULONG words[10] = {pdev->display_width,
                           pdev->display_height,
                           pdev->desktop_width,
                           pdev->desktop_height,
                           pdev->bpp,
                           pdev->attributes,
                           1u << pdev->zoom_level,
                           (pdev->attributes >> 4) & 1,
                           pdev->request.dmLogPixels,
                           entry};
  DvPut(call->out, 0, words, sizeof words);
  return 1;
}

ULONG PanOriginEscape(DvPdev* pdev, const DvEscapeCall* call) {
  DvPut32(call->out, 0, pdev->pan_x);
  DvPut32(call->out, 4, pdev->pan_y);
  return 1;
}

ULONG SignatureEscape(DvPdev*, const DvEscapeCall* call) {
  DvPut32(call->out, 0, 0x55AA0000);
  return 1;
}

// The image requests: exactly the sizes the escapes name, and the whole size must arrive.
ULONG ReadImageEscape(DvPdev* pdev, const DvEscapeCall* call) {
  // The row only sets a minimum of 0x8000, so a size such as 0xC000 gets this far and is refused
  // here.
  if (call->out_size != 0x8000 && call->out_size != 0x10000) return 0;
  ULONG returned = 0;
  return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_READ_IMAGE, nullptr, 0, call->out, call->out_size,
                   &returned) &&
                 returned == call->out_size
             ? 1
             : 0;
}

ULONG WriteImageEscape(DvPdev* pdev, const DvEscapeCall* call) {
  const ULONG n = call->in_size;
  if (n != 0x8000 && n != 0x10000 && n != 0x8004 && n != 0x10004) return 0;
  // Bit 2 is set only in the two longer sizes, so 0x8004 skips a leading word and sends 0x8000
  // bytes, while 0x8000 is sent whole.
  const ULONG skip = n & 4;
  return PassThrough(pdev, IOCTL_VIDEO_PRIV_WRITE_IMAGE, static_cast<UCHAR*>(call->in) + skip,
                     n - skip, nullptr, 0);
}

ULONG QueryValueEscape(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG in[2] = {DvIn32(call, 0), DvIn32(call, 1)};
  ULONG returned = 0;
  return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_QUERY_VALUE, in, sizeof in, call->out, 4,
                   &returned) &&
                 returned == 4
             ? 1
             : 0;
}

// The hardware-layer state for user tools, without the kernel addresses in it: the operation
// slots (1728, 39 of them) and the two extension pointers (2304, 2312).
ULONG HalStateEscape(DvPdev* pdev, const DvEscapeCall* call) {
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_HAL_STATE, nullptr, 0, call->out,
                 sizeof(VIDEO_PRIV_HAL_STATE)))
    return 0;
  auto* out = static_cast<UCHAR*>(call->out);
  // Must follow the request, which fills the record directly in the caller's buffer.
  std::memset(out + offsetof(VIDEO_PRIV_HAL_STATE, Slots), 0, sizeof(VIDEO_PRIV_HAL_STATE::Slots));
  // Sixteen bytes from Owner on cover both 8-byte pointers.
  std::memset(out + offsetof(VIDEO_PRIV_HAL_STATE, Owner), 0, 16);
  return 1;
}

// Without input it reads the value, with at least 4 bytes it stores the low 24 bits: 0x12345678 is
// kept as 0x345678. The row asks for 4 output bytes in both cases, though a store writes none.
ULONG StoredValueEscape(DvPdev*, const DvEscapeCall* call) {
  if (call->in_size == 0 || call->in == nullptr) {
    DvPut32(call->out, 0, g_StoredValue);
    return 1;
  }
  if (call->in_size < 4) return 0;
  g_StoredValue = DvIn32(call, 0) & 0xFFFFFF;
  return 1;
}

// A minimum of 0 never rejects a buffer, so DvEscapeEdid receives any output size, even none.
constexpr ULONG kEscapeAnyOut = 0;
constexpr ULONG kEscapeEdidShort = 0xFFFFFFFF;

const EscapeRow kEscapeRows[] = {
    {0x504C4D00, true, 0, 4, 0, DvEscapeEdidPresent},
    {0x504C4D01, true, 16, 0, 0, PowerEscape},
    {0x504C4D03, true, 0, 4, 0, PitchEscape},
    {0x504C4D10, true, 0, 6, 0, PciIdEscape},
    {0x504C4D11, true, 0, 4, 0,
     [](DvPdev*, const DvEscapeCall* c) -> ULONG {
       DvPut32(c->out, 0, 1);
       return 1;
     }},
    {0x504C4D12, true, 24, 0, 0, DvEscapeReadRegisters},
    {0x504C4D13, true, 28, 0, 0, DvEscapeWriteRegisters},
    {0x504C4D14, true, 4, 4, 0, DvEscapeValueTable},
    {0x504C4D15, true, 8, 0, 0, DvEscapeWaitRetrace},
    {0x504C4D1F, true, 4, 0, 0, PanZoomRequest},
    {0x504C4D62, true, 0, kEscapeAnyOut, kEscapeEdidShort, DvEscapeEdid},
    {0x504C4D6A, true, 4, 4, 0, ReloadSettingsEscape},
    {0x504C4D6C, true, 0, 0, 0, EscapeOne},
    {0x504C4D6E, true, 0, 1536, 0, DvEscapeReadGamma},
    {0x504C4D6F, true, 1536, 0, 0, DvEscapeWriteGamma},
    {0x504C4D70, false, 0, 0, 0, EscapeZero},
    {0x504C4D71, true, 0, 0, 0, EscapeOne},
    {0x504C4D72, true, 52, 8, 0, DvEscapeRefresh},
    {0x504C4D73, true, 52, 12, 0, DvEscapeRefresh},
    {0x504C4D74, true, 4, 0, 0, SetUserFlag},
    {0x504C4D75, true, 0, 4, 0, GetUserFlag},
    {0x504C4D76, true, 0, 4, 0, DvEscapeModeCount},
    {0x504C4D77, true, 0, 40, 0, DvEscapeModeList},
    {0x504C4D78, true, 0, 16, 0, ExtentEscape},
    {0x504C4D79, true, 0, 16, 0, MemoryEscape},
    {0x504C4D7A, true, 0, 4, 0, DeviceCountEscape},
    {0x504C4D7B, true, 12, 0, 0, DvEscapeLineInterrupt},
    {0x504C4D7C, true, 0, 4, 0, VersionEscape},
    {0x504C4D7F, true, 0, 8, 0, PairEscape},
    {0x504C4DD9, true, 36, 0, 0, SetTimingEscape},
    {0x504C4DDA, true, 52, 32, 0, DvEscapeModeTiming},
    {0x504C4DE4, true, 4, 4, 0, DvEscapeValueTable},
    {0x504C4DE8, true, 12, 0, 0, PanEscape},
    {0x504C4DE9, true, 4, 0, 0, ZoomEscape},
    {0x504C4DED, true, 4, 40, 0, DisplayEscape},
    {0x504C4DEE, true, 52, 4, 0, DvEscapeValidateMode},
    {0x504C4DEF, true, 0, 8, 0, PanOriginEscape},
    {0x504C4DF0, true, 0, 56, 0, DvEscapeAdapterRecord},
    {0x504C4DF1, true, 0, 4, 2, SignatureEscape},
    {0x504C4DF2, true, 0, 0, 0, EscapeOne},
    {0x504C4DF3, true, 0, 0x8000, 0, ReadImageEscape},
    {0x504C4DF4, true, 0x8000, 0, 0, WriteImageEscape},
    {0x504C4DF9, true, 8, 4, 0, QueryValueEscape},
    {0x504C4E20, true, 0, sizeof(VIDEO_PRIV_HAL_STATE), 0, HalStateEscape},
    {0x504C4E50, false, 0, 4, 0, StoredValueEscape},
    {0xF005, true, 0, kEscapeAnyOut, kEscapeEdidShort, DvEscapeEdid},
};

// Codes are compared in table order and the first match wins, so a second row with the same code
// would not be reached.
const EscapeRow* FindEscapeRow(ULONG code) {
  for (const EscapeRow& row : kEscapeRows)
    if (row.code == code) return &row;
  return nullptr;
}

// Looks in the fixed list, then the table, then the registered escapes. A row with query false
// does not end the search: 0x504C4D70 is still looked up among the registered ones.
ULONG EscapeSupportQuery(const DvPdev* pdev, const DvEscapeCall* call) {
  if (call->in == nullptr || call->in_size < 4) return 0;
  const ULONG code = DvIn32(call, 0);
  for (ULONG c : kEscapeAlsoSupported)
    if (c == code) return 1;
  const EscapeRow* row = FindEscapeRow(code);
  if (row != nullptr && row->query) return 1;
  return DvFindEscape(pdev, code) != nullptr ? 1 : 0;
}

// A registered escape: its handler's 0 answers 1, 2 (bad buffers) 0xFFFFFFFF, anything else 0.
ULONG RegisteredEscape(DvPdev* pdev, const DvEscapeCall* call) {
  DvServiceObject& object = pdev->escapes.services.sub_request;
  void* service = nullptr;
  if (object.get == nullptr || object.get(&object, &service) != 0) return 0;
  const ULONG result = static_cast<const DvSubRequestService*>(service)->run(pdev, call);
  // Pairs with the successful get above. Released before the result is translated, so every return
  // below has given the service back.
  object.release(&object);
  switch (result) {
    case kDvEscapeDone:
      return 1;
    case kDvEscapeBadBuffers:
      return 0xFFFFFFFF;
    default:
      return 0;
  }
}

}  // namespace

namespace dvddi {

ULONG Escape(SURFOBJ* surface, ULONG code, ULONG in_size, PVOID in, ULONG out_size, PVOID out) {
  if (surface == nullptr || surface->dhpdev == nullptr) return 0;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  // Escapes that touch registers never race queued drawing.
  if (DvStream(pdev) != nullptr && pdev->registers != nullptr) DvStreamSynchronize(pdev);
  // A size without its buffer is no buffer.
  if (in == nullptr) in_size = 0;
  if (out == nullptr) out_size = 0;
  const DvEscapeCall call{code, in_size, in, out_size, out};
  // Answered ahead of the table, and the table ahead of registered escapes, so a registered code
  // that also has a row is not reached.
  if (code == kEscapeSupportQuery) return EscapeSupportQuery(pdev, &call);
  const EscapeRow* row = FindEscapeRow(code);
  if (row == nullptr) return RegisteredEscape(pdev, &call);
  // Both minimums are applied before any handler runs: 0x504C4DF1 without an output buffer answers
  // 2, and 0x504C4D03 without one answers 0.
  if (in_size < row->in || out_size < row->out) return row->short_result;
  return row->handler(pdev, &call);
}

}  // namespace dvddi
