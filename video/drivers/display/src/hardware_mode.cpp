// The hardware for the device's mode: the mode set, the register window and video memory mapped,
// and every mode-dependent parameter derived from the miniport's hardware-layer state.
#include <cstring>

#include "stream.h"
#include "stretch.h"

namespace {

// Takes the device from a handle to mapped and described hardware. SetUpHardwareForMode sets the
// mode, maps the registers and then video memory, fetches a copy of the miniport's state and has
// Derive turn its raw offsets into fields of pdev->hw. The heap start and clip limits are computed
// from those fields afterwards, so the steps cannot be reordered freely. UnmapHardware undoes the
// two mappings, and SelectTransferWorkers separately turns the board and the stream's form into
// the flags that drawing code branches on.
ULONG At32(const UCHAR* s, ULONG offset) { return DvState32(s, offset); }
USHORT At16(const UCHAR* s, ULONG offset) { return DvState16(s, offset); }

}  // namespace

// The capability word: bits of 0x1C0 in this driver's own order, and four further sources.
ULONG DvCapabilityWord(const UCHAR* s) {
  static const struct {
    UCHAR bit;
    ULONG value;
  } kMap[] = {{3, 0x1},   {4, 0x2},   {6, 0x4},    {8, 0x8},    {10, 0x10},
              {12, 0x20}, {14, 0x40}, {7, 0x100},  {9, 0x200},  {11, 0x400},
              {15, 0x800}, {13, 0x2000}, {16, 0x4000}};
  // Source bits are not in the order of the result: with 0x408 in this word, bits 3 and 10 are set
  // and give 0x1 | 0x10 = 0x11.
  const ULONG source = At32(s, 0x1C0);
  ULONG word = 0;
  for (const auto& m : kMap)
    if (source & (1u << m.bit)) word |= m.value;
  if (At32(s, 0x538) != 0) word |= 0x80;
  if (At32(s, 0x844) & (1u << 7)) word |= 0x1000;
  if (At32(s, 0x390) & (1u << 5)) word |= 0x8000;
  if (At32(s, 0x844) & (1u << 8)) word |= 0x10000;
  return word;
}

namespace {

// Reads bytes_pp, bitmap_pitch and options from pdev, so these must be set before the call.
// Per-head words lie in 128-byte records, picked by the head number at 0x808.
void Derive(DvPdev* pdev, const UCHAR* s) {
  DvHardware& h = pdev->hw;
  const ULONG head = 128u * s[0x808];
  h.second_region = (At32(s, 0x85C) & 2) != 0 && (At32(s, head + 0x14) < At32(s, head + 0x0C) ||
                                                   At32(s, head + 0x18) < At32(s, head + 0x10));
  pdev->desktop_start = At32(s, head + 0x70);
  pdev->desktop_start_bytes = pdev->desktop_start * pdev->bytes_pp;
  // The subtraction may wrap, which does no harm: adding desktop_start back, as the heap start
  // does, wraps again and yields the word at head + 0x6C.
  h.second_region_offset = h.second_region ? At32(s, head + 0x6C) - At32(s, head + 0x70) : 0;
  h.video_memory = At32(s, 0x1D8) + At32(s, 0x1DC);
  // The miniport leaves the word 0 where it sets no limit: the mode's bitmap pitch is one.
  h.largest_width = At32(s, 0x814) != 0 ? At32(s, 0x814) : pdev->bitmap_pitch;
  h.access_options = At32(s, 0x1D4);
  h.head_access = At32(s, head + 0x88);
  h.capability = DvCapabilityWord(s);
  h.dac_kind = At32(s, 0x804);
  h.full_size_memory = At32(s, 0x86C) == 0x400000;
  h.always_reload = s[0x868];
  h.cursor_bus = s[0x869];
  const USHORT device = At16(s, 0x11E);
  h.chip_revision = (device == 0x525 && At32(s, 0x120) >= 0x80) || device == 0x2527;
  h.span_capability = (At32(s, head + 0x20) & (1u << 25)) && (At32(s, 0x1C0) & 0x180);
  // Two bits, giving 0 to 3; BlockWriteAllowed tests the low one to choose its wider alignment
  // units.
  h.wide_block = (At32(s, head + 0x20) >> 17) & 3;
  // A zero alignment (the words the miniport leaves reserved) takes the default 32 x 16.
  if (At32(s, 0x2C) != 0) {
    h.pan_align_x = At32(s, 0x78);
    h.pan_align_y = At32(s, 0x7C);
  } else if (At32(s, 0xAC) != 0) {
    h.pan_align_x = At32(s, 0xF8);
    h.pan_align_y = At32(s, 0xFC);
  }
  // One zero is enough to replace both values: 64 x 0 becomes 32 x 16, not 64 x 16.
  if (h.pan_align_x == 0 || h.pan_align_y == 0) {
    h.pan_align_x = 32;
    h.pan_align_y = 16;
  }
  h.dma_options = At32(s, 0x8DC);
  h.dma_capable = At32(s, 0x8E4) == 0 ? 0 : s[0x873];
  h.dma_capability_874 = s[0x874];
  h.multi_buffer = s[0x875];
  h.command_kind_allowed = (At32(s, 0x8E4) & 2) && pdev->options.command_kind_buffers;
}

}  // namespace

// Returns FALSE as soon as a needed step fails, leaving in pdev whatever was mapped by then;
// UnmapHardware can release such a partial state because it tests each pointer.
BOOL SetUpHardwareForMode(DvPdev* pdev) {
  pdev->shared->EngineOwner = 0;
  DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_INIT_HAL, nullptr, 0, nullptr, 0);
  VIDEO_MODE mode{pdev->mode_index};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_SET_CURRENT_MODE, &mode, sizeof mode, nullptr, 0))
    return FALSE;
  VIDEO_PUBLIC_ACCESS_RANGES ranges{};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, &ranges,
                 sizeof ranges) ||
      ranges.VirtualAddress == nullptr)
    return FALSE;
  pdev->registers = static_cast<volatile UCHAR*>(ranges.VirtualAddress);
  VIDEO_MEMORY request{nullptr};
  VIDEO_MEMORY_INFORMATION memory{};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, sizeof request, &memory,
                 sizeof memory) ||
      memory.FrameBufferBase == nullptr)
    return FALSE;
  pdev->frame_buffer = static_cast<UCHAR*>(memory.FrameBufferBase);
  pdev->pointer_clip_width = pdev->display_width;
  pdev->pointer_clip_height = pdev->display_height;

  // Zeroed, so state that the request does not fill in reads as 0.
  auto* copy = static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(VIDEO_PRIV_HAL_STATE),
                                               kDvTag));
  if (copy == nullptr) return FALSE;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_HAL_STATE, nullptr, 0, copy,
                 sizeof(VIDEO_PRIV_HAL_STATE))) {
    EngFreeMem(copy);
    return FALSE;
  }
  Derive(pdev, copy);
  DvReadStateValues(copy, &pdev->escapes.values);
  DvResetPan(pdev);
  // A failed count is not an error: the device then counts as one.
  ULONG devices = 1;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_DEVICE_COUNT, nullptr, 0, &devices,
                 sizeof devices))
    devices = 1;
  pdev->hw.device_count = devices;
  // The sum is in pixels, hence the factor bytes_pp; InitSurfaceHeap takes the heap's offset from
  // this address.
  pdev->heap_start = pdev->frame_buffer +
                     pdev->bytes_pp * (pdev->desktop_start + pdev->hw.second_region_offset);
  // The zero tests keep "less one" from wrapping to 0xFFFFFFFF. A pitch of 1024 and a height of
  // 768 give last column 1023, last offset 786432 and last pixel 786431.
  pdev->clip_width_less_one = pdev->hw.largest_width ? pdev->hw.largest_width - 1 : 0;
  pdev->clip_last_column = pdev->bitmap_pitch ? pdev->bitmap_pitch - 1 : 0;
  pdev->clip_last_offset = pdev->bitmap_pitch * pdev->bitmap_height;
  pdev->clip_last_pixel = pdev->clip_last_offset ? pdev->clip_last_offset - 1 : 0;
  DvWrite32(pdev, 0x1E30, 0x581B2221);
  DvWrite32(pdev, 0x1E34, 0x62210900);
  DvWrite32(pdev, 0x1E38, 0x64571724);
  DWORD processors = 1;
  pdev->hw.multiprocessor =
      EngQuerySystemAttribute(EngNumberOfProcessors, &processors) && processors > 1;
  if (pdev->raw_board == 18)
    DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SYNC_ALL_HEADS, nullptr, 0, nullptr, 0);
  EngFreeMem(copy);
  return TRUE;
}

// Each pointer is cleared once its mapping is given back, so a second call does nothing.
void UnmapHardware(DvPdev* pdev) {
  if (pdev->frame_buffer != nullptr) {
    VIDEO_MEMORY memory{pdev->frame_buffer};
    DvRequest(pdev->driver, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &memory, sizeof memory, nullptr, 0);
    pdev->frame_buffer = nullptr;
  }
  if (pdev->registers != nullptr) {
    VIDEO_MEMORY memory{const_cast<UCHAR*>(pdev->registers)};
    DvRequest(pdev->driver, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &memory, sizeof memory,
              nullptr, 0);
    pdev->registers = nullptr;
  }
}

// A missing stream counts as PIO. form_flags gets one of four bits: 1 or 2 for PIO, 4 or 8 for the
// other forms, the larger of each pair for boards 15 and 17. Other code tests the mask 0xC to ask
// for "not PIO", so the values must stay distinct bits.
void SelectTransferWorkers(DvPdev* pdev) {
  const bool board = pdev->board == 15 || pdev->board == 17;
  pdev->worker_set = board ? 1 : 0;
  const CommandStream* stream = DvStream(pdev);
  const ULONG form = stream != nullptr ? stream->form : kFormPio;
  const bool dma = form != kFormPio;
  pdev->form_flags = dma ? (board ? 8 : 4) : (board ? 2 : 1);
  if (form == 3) pdev->form_flags |= 0x1000;
  SelectStretchWorkers(pdev);
}
