// The linear row copy of older boards, with which drivers repeat a row inside a bitmap addressed
// linearly: writing the row count to 0x1EA8 copies the source run (0x1C6C first pixel, linear from
// the source origin 0x2CB4; each further row's run 0x1C74 pixels on) into columns left .. right
// of 0x1C84 (inclusive) of that many rows, the first row beginning at the linear pixel address in
// 0x1EA0 (bits 0-22, from the destination origin 0x2CB8), each next one the pitch (0x1C8C, bits
// 0-12) below. No clip window applies.
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

void VideoChip::LinearRowCopy() {
  const uint8_t* r = S().plain;
  const unsigned bpp = VcBytesPerPixel(r);
  const uint64_t pitch = VcReg(r, vchip::kPitch) & 0x1FFF;
  const uint64_t source = VcReg(r, vchip::kSourceOrigin);
  const uint64_t destination = VcReg(r, vchip::kDestinationOrigin);
  const int64_t first = VcReg(r, vchip::kSourceStart) & 0xFFFFFF;
  const int64_t left = static_cast<int16_t>(VcReg(r, vchip::kXBounds) & 0xFFFF);
  const int64_t right = VcReg(r, vchip::kXBounds) >> 16;
  const int64_t source_pitch = static_cast<int32_t>(VcReg(r, vchip::kSourcePitch));
  const uint64_t linear = VcReg(r, kVcLinearRowAddress) & 0x7FFFFF;
  const uint64_t rows = VcReg(r, kVcLinearRowCount) & 0xFFFF;
  if (right < left || left < 0) return;
  const size_t bytes = static_cast<size_t>(right - left + 1) * bpp;
  const uint64_t size = settings_.memory_bytes;
  std::vector<uint8_t> run(bytes);
  for (uint64_t k = 0; k < rows; ++k) {
    const int64_t from = first + static_cast<int64_t>(k) * source_pitch;
    const uint64_t src_at = source + static_cast<uint64_t>(from) * bpp;
    const uint64_t dst_at = destination + (linear + k * pitch + static_cast<uint64_t>(left)) * bpp;
    if (from < 0 || src_at + bytes > size || dst_at + bytes > size) {
      StrictFault(VcHex("linear row copy outside video memory at 0x%llX", dst_at));
      return;
    }
    SharedRead(run.data(), memory_ + src_at, bytes);
    SharedWrite(memory_ + dst_at, run.data(), bytes);
  }
}

}  // namespace sim
