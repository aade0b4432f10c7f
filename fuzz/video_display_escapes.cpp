// The display driver's escapes as a user tool may send them: any code (the private ones, the
// support query, the registered ones and others), any input and output sizes over exact-size
// buffers or none, on a device whose mode values come from the input and whose miniport refuses
// every request. Nothing may be read or written outside the buffers or the register window.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "escape.h"
#include "fuzz_support.h"
#include "v310rkd.h"

namespace {

const uint32_t kCodes[] = {
    8,          0x504C4D00, 0x504C4D01, 0x504C4D03, 0x504C4D10, 0x504C4D11, 0x504C4D12, 0x504C4D13,
    0x504C4D14, 0x504C4D15, 0x504C4D1F, 0x504C4D62, 0x504C4D6A, 0x504C4D6C, 0x504C4D6E, 0x504C4D6F,
    0x504C4D70, 0x504C4D71, 0x504C4D72, 0x504C4D73, 0x504C4D74, 0x504C4D75, 0x504C4D76, 0x504C4D77,
    0x504C4D78, 0x504C4D79, 0x504C4D7A, 0x504C4D7B, 0x504C4D7C, 0x504C4D7F, 0x504C4DD9, 0x504C4DDA,
    0x504C4DE4, 0x504C4DE8, 0x504C4DE9, 0x504C4DED, 0x504C4DEE, 0x504C4DEF, 0x504C4DF0, 0x504C4DF1,
    0x504C4DF2, 0x504C4DF3, 0x504C4DF4, 0x504C4DF9, 0x504C4E20, 0x504C4E50, 0x504C4E61, 0x504C4E62,
    0x504C4E63, 0x0C05,     0xF005};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::PlainMachine();
  fuzzsupport::Input in(data, size);
  auto pdev = std::make_unique<DvPdev>();
  static VIDEO_PRIV_SHARED_BLOCK shared;
  std::memset(&shared, 0, sizeof shared);
  std::vector<UCHAR> registers(0x4000, 0);
  registers[0x1E10] = 0xFF;  // every FIFO entry free
  registers[0x1FDF] = 0x20;  // CRTC extension 1: the display blanked (no retrace wait)
  pdev->shared = &shared;
  pdev->registers = in.U8() & 1 ? registers.data() : nullptr;
  pdev->surface_enabled = in.U8() & 1;
  pdev->bpp = 8u * (1 + in.U8() % 4);
  pdev->bytes_pp = pdev->bpp / 8;
  pdev->bitmap_pitch = in.U16();
  pdev->total_bytes = in.U32();
  pdev->display_width = in.U16();
  pdev->display_height = in.U16();
  pdev->desktop_width = in.U16();
  pdev->desktop_height = in.U16();
  pdev->hw.largest_width = in.U16();
  pdev->hw.multi_buffer = in.U8() & 1;
  pdev->hw.cursor_bus = in.U8() & 1;
  pdev->board = in.U8() % 20;
  pdev->escapes.values.output_bit1[0] = in.U8() & 1;
  pdev->gamma_identity = in.U8() & 1;
  DvRegisterDeviceEscapes(pdev.get());
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());

  const uint8_t pick = in.U8();
  const uint32_t code = pick < 200 ? kCodes[pick % (sizeof kCodes / sizeof kCodes[0])] : in.U32();
  const uint8_t shape = in.U8();
  const uint32_t in_size = in.U16() % 0x11000, out_size = in.U16() % 0x11000;
  // Exact-size buffers (or none, or a size without a buffer), the input's rest as the input.
  std::unique_ptr<uint8_t[]> input(in_size ? new uint8_t[in_size] : nullptr);
  std::unique_ptr<uint8_t[]> output(out_size ? new uint8_t[out_size] : nullptr);
  if (input) {
    std::memset(input.get(), 0, in_size);
    in.Bytes(input.get(), in_size);
  }
  void* in_buffer = (shape & 1) ? nullptr : input.get();
  void* out_buffer = (shape & 2) ? nullptr : output.get();
  dvddi::Escape(&surface, code, in_size, in_buffer, out_size, out_buffer);
  DvUnregisterDeviceEscapes(pdev.get());
  return 0;
}
