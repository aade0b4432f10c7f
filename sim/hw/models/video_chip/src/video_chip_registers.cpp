// The video chip's register aperture: the VGA core mirrored at 0x1FC0-0x1FDF (sequencer, CRTC,
// CRTC extension, graphics and attribute controllers, miscellaneous output, input status), the
// DAC (palette with its write and read indices, pixel mask, cursor colours, indexed registers),
// status, interrupt clear and enable, the line counter, and plain storage for the rest. Video
// memory wraps at its size.
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kVideoChipMagic = 0x56434850;  // "PHCV"
constexpr uint64_t kPllSettleNs = 100000;         // a synthesiser locks 100 us after programming
}  // namespace

VideoChip::VideoChip(uint8_t* shared, const VideoChipSettings& settings, NanosecondClock now,
                     bool reset)
    : shared_(shared), memory_(shared + kStateBytes), settings_(settings), now_(std::move(now)) {
  AnnounceSharedMemory(shared_, kStateBytes + settings_.memory_bytes);
  State& s = S();
  if (reset || s.magic != kVideoChipMagic) {
    std::memset(shared_, 0, kStateBytes);
    s.pixel_mask = 0xFF;
    s.misc = 0x67;
    s.monitor = settings.monitor ? 1 : 0;
    s.seq[1] = 0x20;  // screen off until a mode is set
    s.timing_base_ns = now_();
    // The clip window covers everything until software sets it.
    const uint32_t right = 0xFFF, bottom = 0xFFFFFF, horizontal = right << 16;
    std::memcpy(s.plain + vchip::kRightClip, &right, 4);
    std::memcpy(s.plain + vchip::kBottomClip, &bottom, 4);
    std::memcpy(s.plain + vchip::kHorizontalClip, &horizontal, 4);
    VideoBiosOptions bios;
    if (VideoBiosKindOptions(settings_.bios, settings_.memory_bytes, &bios)) {
      const auto image = BuildVideoBios(bios);
      std::memcpy(s.rom, image.data(), image.size());
    }
    s.magic = kVideoChipMagic;
  }
  {
    VideoBiosOptions bios;
    if (VideoBiosKindOptions(settings_.bios, settings_.memory_bytes, &bios))
      bios_ = BuildVideoBios(bios);
  }
  lazy_ = settings_.lazy_engine;
  prompt_ = settings_.prompt_interrupts;
  random_ = settings_.engine_seed ? settings_.engine_seed : 1;
  // The monitor's EDID on the display data channel of the first head.
  const auto block = BuildEdid(VideoChipEdidOptions(settings_.edid));
  for (size_t i = 0; i < block.size(); ++i) edid_.Poke(static_cast<uint8_t>(i), block[i]);
  ddc_.Attach(&edid_);
  edid_.SetPresent(s.monitor != 0 && settings_.edid != "silent");
  if (settings_.edid == "sda-low") ddc_.HoldSdaLow(true);
}

// DAC registers 0x2A (output enables) and 0x2B (data) drive the general-purpose lines open-drain:
// a line is low while its enable is set and its data bit clear. Lines 0 and 1 are the first
// head's display data channel (clock and data).
void VideoChip::DriveDdc() {
  const uint8_t enable = S().dac[0x2A], data = S().dac[0x2B];
  auto level = [&](unsigned bit) { return !(enable & (1u << bit)) || (data & (1u << bit)); };
  ddc_.Drive(level(0), level(1));
}

// Reading register 0x2B gives the wired levels of the lines (other lines read high when released).
uint8_t VideoChip::ReadDdcLines(uint8_t stored) {
  const uint8_t enable = S().dac[0x2A];
  uint8_t v = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    bool high = !(enable & (1u << bit)) || (stored & (1u << bit));
    if (bit == 0) high = ddc_.Scl();
    if (bit == 1) high = ddc_.Sda();
    if (high) v |= static_cast<uint8_t>(1u << bit);
  }
  return v;
}

uint64_t VideoChip::RegisterWindow::Read(uint64_t offset, unsigned size) {
  return chip_.ReadRegister(static_cast<uint32_t>(offset), size);
}
void VideoChip::RegisterWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  chip_.WriteRegister(static_cast<uint32_t>(offset), size, value);
}

namespace {
bool VcInByteWindow(uint32_t offset) {
  return (offset >= vchip::kVgaBase && offset < vchip::kVgaBase + 0x20) ||
         (offset >= 0x3C00 && offset < 0x3C10);
}
}  // namespace

uint64_t VideoChip::ReadRegister(uint32_t offset, unsigned size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (offset >= vchip::kApertureBytes || size == 0 || size > 8) return 0;
  if (VcInByteWindow(offset)) {
    uint64_t v = 0;
    for (unsigned i = 0; i < size && offset + i < vchip::kApertureBytes; ++i)
      v |= uint64_t{ReadByte(offset + i)} << (8 * i);
    return v;
  }
  switch (offset & ~3u) {
    case vchip::kStatus:
      return ReadStatus() >> (8 * (offset & 3));
    case vchip::kInterruptClear:
      return 0;
    case vchip::kInterruptEnable:
      return S().enable >> (8 * (offset & 3));
    case vchip::kLineCounter:
      return CurrentLine() >> (8 * (offset & 3));
    case vchip::kVideoInput:
      return 0xFFFFFFFFu;  // no video-input unit on this board
    case vchip::kFifoStatus:
    case vchip::kPrimaryStart:
    case vchip::kSecondaryStart:
      return EngineRead(offset & ~3u) >> (8 * (offset & 3));
    default:
      break;
  }
  uint64_t v = 0;
  std::memcpy(&v, S().plain + offset, std::min<size_t>(size, vchip::kApertureBytes - offset));
  return v;
}

void VideoChip::WriteRegister(uint32_t offset, unsigned size, uint64_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (offset >= vchip::kApertureBytes || size == 0 || size > 8) return;
  if (VcInByteWindow(offset)) {
    for (unsigned i = 0; i < size && offset + i < vchip::kApertureBytes; ++i)
      WriteByte(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return;
  }
  const uint32_t v = static_cast<uint32_t>(value);
  switch (offset) {
    case vchip::kStatus:
      S().status = (S().status & ~vchip::kStatusSoftware) | (v & vchip::kStatusSoftware);
      return;
    case vchip::kInterruptClear:
      // The vertical interrupt is acknowledged through CRTC 0x11 alone.
      LatchVsyncs();
      S().status &= ~(v & ~(vchip::kStatusSoftware | vchip::kStatusVsync));
      WakeTimer();
      return;
    case vchip::kInterruptEnable:
      LatchVsyncs();
      S().enable = v;
      NotifyIfAsserted();
      WakeTimer();
      return;
    case vchip::kLineCounter:
    case vchip::kVideoInput:
      return;
    case vchip::kPrimaryStart:
      // A new start fetches nothing until its end is written: the end left from before may lie
      // beyond a start in a lower buffer, above dwords that are old or still being written.
      std::memcpy(S().plain + offset, &v, 4);
      S().dma_fetch = v & ~3u;
      S().dma_end = S().dma_fetch;
      S().dma_stopped = 0;
      kicked_.clear();
      return;
    case vchip::kPrimaryEnd:
      std::memcpy(S().plain + offset, &v, 4);
      S().dma_end = v;
      Kick();
      return;
    case kVcLinearRowCount:
      std::memcpy(S().plain + offset, &v, 4);
      LinearRowCopy();
      return;
    default:
      break;
  }
  if (size == 4 && offset % 4 == 0 && offset < vchip::kPacketPortEnd) {
    PacketPortWrite(v);
    return;
  }
  if (size == 4 && offset % 4 == 0 &&
      ((offset >= 0x1C00 && offset < 0x1E00) || (offset >= 0x2C00 && offset < 0x2E00))) {
    EngineWrite(offset, v);
    return;
  }
  std::memcpy(S().plain + offset, &value, std::min<size_t>(size, vchip::kApertureBytes - offset));
}

namespace {
// The VGA DAC ports 0x3C6-0x3C9 reach the chip's DAC: pixel mask, read index, write index and
// palette data.
uint32_t VcVgaDacPort(uint32_t offset) {
  switch (offset) {
    case vchip::kVgaBase + 0x06:
      return vchip::kDacPixelMask;
    case vchip::kVgaBase + 0x07:
      return vchip::kDacPaletteReadIndex;
    case vchip::kVgaBase + 0x08:
      return vchip::kDacPaletteWriteIndex;
    case vchip::kVgaBase + 0x09:
      return vchip::kDacPaletteData;
    default:
      return offset;
  }
}
}  // namespace

uint8_t VideoChip::ReadByte(uint32_t offset) {
  State& s = S();
  if (offset == vchip::kVgaBase + 0x08) return s.palette_write;
  offset = VcVgaDacPort(offset);
  switch (offset) {
    case vchip::kVgaBase + 0x00:
      return s.attr_index;  // the attribute address register
    case vchip::kVgaBase + 0x01:
      return s.attr[s.attr_index & 0x1F];
    case vchip::kVgaBase + 0x04:
      return s.seq_index;
    case vchip::kVgaBase + 0x05:
      return s.seq[s.seq_index];
    case vchip::kVgaBase + 0x0C:
      return s.misc;
    case vchip::kVgaBase + 0x0E:
      return s.gfx_index;
    case vchip::kVgaBase + 0x0F:
      return s.gfx[s.gfx_index];
    case vchip::kVgaBase + 0x14:
      return s.crtc_index;
    case vchip::kVgaBase + 0x15:
      return s.crtc[s.crtc_index];
    case vchip::kVgaBase + 0x1A: {
      // Input status 1: bit 3 inside vertical sync, bit 0 outside the visible area. Reading it
      // resets the attribute controller's index/data flip-flop.
      s.attr_data_next = 0;
      const VideoTiming t = Timing();
      const uint32_t line = CurrentLine();
      uint8_t v = 0;
      if (t.pixel_clock_khz && line >= t.vsync_start && line < t.vsync_end) v |= 0x08;
      if (line >= t.height) v |= 0x01;
      return v;
    }
    case vchip::kVgaBase + 0x1E:
      return s.crtcx_index;
    case vchip::kVgaBase + 0x1F:
      return s.crtcx[s.crtcx_index];
    case vchip::kDacPaletteWriteIndex:
      return s.dac_index;
    case vchip::kDacPaletteData: {
      const uint8_t v = s.palette[s.palette_read][s.palette_read_component];
      if (++s.palette_read_component == 3) s.palette_read_component = 0, ++s.palette_read;
      return v;
    }
    case vchip::kDacPixelMask:
      return s.pixel_mask;
    case vchip::kDacCursorIndex:
      return s.cursor_index;
    case vchip::kDacIndexedData: {
      uint8_t v = s.dac[s.dac_index];
      if (s.dac_index == vchip::kDacSystemPllStatus) {
        v &= static_cast<uint8_t>(~0x40);
        if (now_() >= s.pll_written_ns + kPllSettleNs) v |= 0x40;
      } else if (s.dac_index == 0x2B) {
        v = ReadDdcLines(v);
      } else if (s.dac_index == vchip::kDacSense) {
        // Load sense: with sensing on (bit 7), a monitor's load pulls the comparator bits low.
        v = static_cast<uint8_t>(v & 0xF8);
        if ((s.dac[vchip::kDacSense] & 0x80) && !s.monitor) v |= 0x07;
      }
      return v;
    }
    default:
      return s.plain[offset];  // the cursor position (0x3C0C-0x3C0F) and spare bytes
  }
}

void VideoChip::WriteByte(uint32_t offset, uint8_t value) {
  State& s = S();
  offset = VcVgaDacPort(offset);
  // Retraces up to now count under the timing and interrupt controls they began with.
  if (offset == vchip::kVgaBase + 0x02 || offset == vchip::kVgaBase + 0x15 ||
      offset == vchip::kVgaBase + 0x1F ||
      (offset == vchip::kDacIndexedData &&
       (s.dac_index == vchip::kDacMiscControl ||
        (s.dac_index >= vchip::kDacPixelPllM && s.dac_index <= vchip::kDacPixelPllP))))
    LatchVsyncs();
  switch (offset) {
    case vchip::kVgaBase + 0x00:
      // Attribute controller: index and data alternate, starting with the index.
      if (s.attr_data_next)
        s.attr[s.attr_index & 0x1F] = value;
      else
        s.attr_index = value;
      s.attr_data_next ^= 1;
      return;
    case vchip::kVgaBase + 0x02:
      s.misc = value;
      Retime();
      return;
    case vchip::kVgaBase + 0x04:
      s.seq_index = value;
      return;
    case vchip::kVgaBase + 0x05:
      s.seq[s.seq_index] = value;
      return;
    case vchip::kVgaBase + 0x0E:
      s.gfx_index = value;
      return;
    case vchip::kVgaBase + 0x0F:
      s.gfx[s.gfx_index] = value;
      return;
    case vchip::kVgaBase + 0x14:
      s.crtc_index = value;
      return;
    case vchip::kVgaBase + 0x15:
      // CRTC 0-7 are write-protected while CRTC 0x11 bit 7 is set (except the line compare bit 4 of
      // 7).
      if (s.crtc_index <= 7 && (s.crtc[0x11] & 0x80)) {
        if (s.crtc_index == 7)
          s.crtc[7] = static_cast<uint8_t>((s.crtc[7] & ~0x10) | (value & 0x10));
        return;
      }
      if (s.crtc_index == 0x11) {
        WriteCrtcInterruptControl(value);
        return;
      }
      s.crtc[s.crtc_index] = value;
      Retime();
      return;
    case vchip::kVgaBase + 0x1E:
      s.crtcx_index = value;
      return;
    case vchip::kVgaBase + 0x1F:
      s.crtcx[s.crtcx_index] = value;
      Retime();
      return;
    case vchip::kDacPaletteWriteIndex:
      s.dac_index = value;
      s.palette_write = value;
      s.palette_component = 0;
      return;
    case vchip::kDacPaletteData:
      s.palette[s.palette_write][s.palette_component] = value;
      if (++s.palette_component == 3) s.palette_component = 0, ++s.palette_write;
      return;
    case vchip::kDacPixelMask:
      s.pixel_mask = value;
      return;
    case vchip::kDacPaletteReadIndex:
      s.palette_read = value;
      s.palette_read_component = 0;
      return;
    case vchip::kDacCursorIndex:
      s.cursor_index = value;
      s.cursor_component = 0;
      return;
    case vchip::kDacCursorData:
      s.cursor[s.cursor_index & 15][s.cursor_component] = value;
      if (++s.cursor_component == 3) s.cursor_component = 0, ++s.cursor_index;
      return;
    case vchip::kDacIndexedData: {
      const uint8_t index = s.dac_index;
      s.dac[index] = value;
      if ((index >= 0x2C && index <= 0x2E) ||
          (index >= vchip::kDacPixelPllM && index <= vchip::kDacPixelPllP))
        s.pll_written_ns = now_();
      if (index == vchip::kDacMiscControl ||
          (index >= vchip::kDacPixelPllM && index <= vchip::kDacPixelPllP))
        Retime();
      if (index == 0x2A || index == 0x2B) DriveDdc();
      return;
    }
    default:
      s.plain[offset] = value;
      return;
  }
}

void VideoChip::SetMonitor(bool present) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if ((S().monitor != 0) == present) return;
  S().monitor = present ? 1 : 0;
  S().status |= vchip::kStatusHotPlug;
  edid_.SetPresent(present && settings_.edid != "silent");
  NotifyIfAsserted();
}

}  // namespace sim
