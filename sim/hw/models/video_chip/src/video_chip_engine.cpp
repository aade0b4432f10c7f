// The video chip's drawing engine: primary DMA (0x1E58 start and fetch address, 0x1E5C end),
// packets of a header with four register indices and four data dwords (an index below 0x80 names
// 0x1C00 + 4 x index, from 0x80 0x2C00 + 4 x (index - 0x80); 0x1C54 pads), secondary buffers
// (0x2C40 start, 0x2C44 end: run, then continue), the soft trap (0x2C48: primary DMA stops, its
// data reads back at 0x2C40, status bit 0 interrupts), the engine event (status bit 5: primary DMA
// has run every dword up to its end), sync tags (0x2C4C: stored at byte 4 of the block that
// 0x1E50 names), image data inline after the packet that started a load, the FIFO status, busy
// and ready, and the operations: the solid fill here, the screen-to-screen copy and the stepped
// line in video_chip_copy.cpp. Command bit 31 (no clip rectangle loaded) opens the clip window.
// Registers written through a start alias (0x100 above 0x1C00-0x1CFC) start the command in
// 0x1C00. Two schedules: eager (a kick runs at once) and lazy (a few packets per status read and
// the rest on the engine's own thread, which raises the interrupts). Strict mode reports unknown
// commands and registers, drawing outside video memory and dwords rewritten after their kick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_bulk.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"
#include "video_private_shared.h"

namespace sim {

namespace {

// The drawing registers software may write (start aliases are 0x100 above 0x1C00-0x1CFC).
constexpr uint16_t kVcEngineRegisters[] = {
    0x1C00, 0x1C04, 0x1C08, 0x1C0C, 0x1C10, 0x1C14, 0x1C1C, 0x1C20, 0x1C24, 0x1C30, 0x1C34,
    0x1C38, 0x1C3C, 0x1C40, 0x1C44, 0x1C50, 0x1C54, 0x1C58, 0x1C5C, 0x1C60, 0x1C64, 0x1C68,
    0x1C6C, 0x1C74, 0x1C80, 0x1C84, 0x1C88, 0x1C8C, 0x1C90, 0x1C94, 0x1C98, 0x1C9C, 0x1CA0,
    0x1CA4, 0x1CA8, 0x1CAC, 0x1CB0, 0x1CD0, 0x1CD8, 0x1CDC, 0x1CE0, 0x1CE8, 0x1CEC, 0x1CF0,
    0x1CF8, 0x1CFC, 0x2C00, 0x2C04, 0x2C08, 0x2C0C, 0x2C10, 0x2C14, 0x2C18, 0x2C1C, 0x2C20,
    0x2C24, 0x2C28, 0x2C2C, 0x2C30, 0x2C34, 0x2C38, 0x2C3C, 0x2C40, 0x2C44, 0x2C48, 0x2C4C,
    0x2C58, 0x2C70, 0x2C74, 0x2C78, 0x2C7C, 0x2CB4, 0x2CB8, 0x2CF8, 0x2CFC};

// A bit a dword of 0x1C00-0x1CFF and 0x2C00-0x2CFF: looked up on every register write.
struct VcEngineRegisterSet {
  uint64_t bits[2][4] = {};
  VcEngineRegisterSet() {
    for (uint16_t offset : kVcEngineRegisters) {
      const unsigned bank = offset >= 0x2C00, index = (offset - (bank ? 0x2C00 : 0x1C00)) / 4;
      bits[bank][index / 64] |= uint64_t{1} << (index % 64);
    }
  }
};

bool VcKnownEngineRegister(uint32_t offset) {
  static const VcEngineRegisterSet known;
  if (offset >= 0x1D00 && offset < 0x1E00) offset -= vchip::kStartAlias;
  const bool bank = offset >= 0x2C00;
  const uint32_t base = bank ? 0x2C00 : 0x1C00;
  if (offset < base || offset >= base + 0x100 || offset % 4) return false;
  const uint32_t index = (offset - base) / 4;
  return (known.bits[bank][index / 64] >> (index % 64)) & 1;
}

constexpr uint32_t kVcPacketBytes = 20;
constexpr uint32_t kVcDataFirst = 0x1C30, kVcDataLast = 0x1C3C;  // image data registers

// Dwords of a packet: its header and one data dword per index, up to and including a soft trap
// (0x92) or a secondary call's end (0x91), which end the packet early.
constexpr unsigned VcPacketDwords(uint32_t header) {
  return video_private::packet::Dwords(header);
}
constexpr uint32_t kVcSolid = 1u << 11;  // command word: no pattern, the foreground colour
constexpr uint32_t kVcShaded = 3u << 5;  // command word: colour channels that step
constexpr uint32_t kVcLineEndRegister = 0x1C44;
constexpr uint32_t kVcBitSource = 1u << 7;      // operation 8: the source is a bit stream
constexpr uint32_t kVcCallHeader = 0x15159190;  // a secondary call of the primary stream
constexpr uint32_t kVcTextureOperation = 6;

}  // namespace

VideoChip::~VideoChip() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lazy_stop_ = true;
    timer_stop_ = true;
    WakeTimer();
  }
  lazy_wake_.notify_all();
  if (lazy_thread_.joinable()) lazy_thread_.join();
  if (timer_thread_.joinable()) timer_thread_.join();
  ReleaseViews();
}

void VideoChip::SetBus(BusAccess bus) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bus_ = std::move(bus);
}

void VideoChip::SetStrict(bool strict, std::function<void(const std::string&)> handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_.strict = strict;
  strict_handler_ = std::move(handler);
}

std::vector<std::string> VideoChip::StrictFaults() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return faults_;
}

uint32_t VideoChip::StrictFaultCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return S().strict_faults;
}

std::string VideoChip::LastStrictFault() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::string(S().last_fault, strnlen(S().last_fault, sizeof S().last_fault));
}

void VideoChip::SetLazyEngine(bool lazy, uint32_t seed) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  lazy_ = lazy;
  random_ = seed ? seed : 1;
}

uint32_t VideoChip::NextRandom() {
  uint32_t x = random_;  // xorshift32
  x ^= x << 13, x ^= x >> 17, x ^= x << 5;
  return random_ = x;
}

// Every fault is counted and the latest kept in the shared state (the chip's fault log, which
// any process of the machine reads); strict mode also keeps them here and hands each to the
// handler.
void VideoChip::StrictFault(const std::string& text) {
  ++S().strict_faults;
  std::snprintf(S().last_fault, sizeof S().last_fault, "%s", text.c_str());
  if (!settings_.strict) return;
  if (faults_.size() < 16) faults_.push_back(text);
  if (strict_handler_) strict_handler_(text);
}

// The packet at a bus address: its length in dwords (0 when it cannot be fetched).
unsigned VideoChip::PacketDwords(uint64_t at) {
  uint32_t header = 0;
  return BusRead32(at, &header) ? VcPacketDwords(header) : 0;
}

// Idle when stopped or when no whole packet lies below the end (the engine waits for the rest);
// an image load waiting for its data takes the next dword of the stream.
bool VideoChip::EngineIdle() {
  const State& s = S();
  const uint64_t end = s.dma_end & ~3u;
  if (s.dma_stopped || uint64_t{s.dma_fetch} + 4 > end) return true;
  if (s.load_active && s.load_stream_form != 0) {
    uint32_t header = 0;
    if (s.load_stream_form == 2 || !BusRead32(s.dma_fetch, &header) || header != kVcCallHeader)
      return false;  // raw data waiting
  }
  const unsigned dwords = PacketDwords(s.dma_fetch);
  return dwords != 0 && uint64_t{s.dma_fetch} + 4 * dwords > end;
}

bool VideoChip::BusRead32(uint64_t at, uint32_t* value) {
  return bus_ && bus_(at, value, 4, false);
}

uint32_t VideoChip::EngineRead(uint32_t offset) {
  State& s = S();
  if (lazy_ && (offset == vchip::kStatus || offset == vchip::kFifoStatus))
    RunEngine(NextRandom() % 3);
  switch (offset) {
    case vchip::kFifoStatus: {
      if (EngineIdle()) return 0x200 | vchip::kFifoEntries;
      const uint32_t pending = ((s.dma_end & ~3u) - s.dma_fetch) / kVcPacketBytes;
      return vchip::kFifoEntries - std::min(pending, vchip::kFifoEntries);
    }
    case vchip::kPrimaryStart:
      return s.dma_fetch;
    case vchip::kSecondaryStart:
      return s.soft_trap_data;
    default:
      return 0;
  }
}

void VideoChip::RunEngine(unsigned packets) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (unsigned i = 0; i < packets && StepPacket(); ++i) {
  }
}

// A new end lets the engine fetch up to it.
void VideoChip::Kick() {
  State& s = S();
  if (lazy_) {
    if (settings_.strict && bus_) {
      // Remember what each dword waiting for the engine holds now: a later change before the
      // engine fetches it is the driver rewriting commands it already handed over.
      for (uint64_t at = s.dma_fetch; at + 4 <= (s.dma_end & ~3u); at += 4) {
        uint32_t v = 0;
        if (!BusRead32(at, &v)) break;
        auto [it, fresh] = kicked_.try_emplace(at, v);
        if (!fresh && it->second != v) {
          StrictFault(VcHex("DMA dword at 0x%llX rewritten after its kick", at));
          it->second = v;
        }
      }
    }
    StartLazyThread();
    lazy_wake_.notify_all();
    return;
  }
  while (StepPacket()) {
  }
}

bool VideoChip::StepPacket() {
  State& s = S();
  if (EngineIdle()) return false;
  const uint64_t at = s.dma_fetch;
  if (RawImageDataAt(at)) {
    const uint64_t dwords = std::min<uint64_t>(LoadDwordsLeft(), ((s.dma_end & ~3u) - at) / 4);
    s.dma_fetch += static_cast<uint32_t>(4 * dwords);
    if (!InlineImageData(at, dwords, 0)) {
      s.dma_stopped = 1;
      return false;
    }
  } else {
    s.dma_fetch += 4 * std::max(PacketDwords(at), 1u);
    if (!ExecutePacket(at, 0)) {
      s.dma_stopped = 1;
      return false;
    }
  }
  if (!s.dma_stopped && s.dma_fetch >= (s.dma_end & ~3u)) StreamDone();
  return true;
}

// Primary DMA has run every dword up to its end: the engine event latches (status bit 5) and
// interrupts while enabled, as the soft trap does; a soft trap's stop is not the stream's end.
void VideoChip::StreamDone() {
  State& s = S();
  if (s.status & vchip::kStatusEngineEvent) return;
  s.status |= vchip::kStatusEngineEvent;
  RaiseEngineInterrupt();
}

// The engine's own interrupts: the lazy schedule raises them on its thread, or at once when
// prompt (a status read of the driver's may run the packet and raise it on the driver's thread).
void VideoChip::RaiseEngineInterrupt() {
  if (lazy_ && !prompt_) {
    interrupt_due_ = true;
    StartLazyThread();
    lazy_wake_.notify_all();
  } else {
    NotifyIfAsserted();
  }
}

// Whether the stream's dwords at a bus address are a waiting image load's raw data: a load started
// through a start alias other than the command register's takes the dwords after its packet,
// unless they begin with a secondary call (which then holds the data); one started through 0x1D00
// takes packets of the data registers or the pad port.
bool VideoChip::RawImageDataAt(uint64_t at) {
  State& s = S();
  if (!s.load_active || s.load_stream_form == 0) return false;
  if (s.load_stream_form == 1) {
    uint32_t header = 0;
    if (BusRead32(at, &header) && header == kVcCallHeader) return false;
    s.load_stream_form = 2;  // begun: a dword equal to a call's header is data from here on
  }
  return true;
}

uint64_t VideoChip::LoadDwordsLeft() {
  const State& s = S();
  if (!s.load_active) return 0;
  return uint64_t{s.load_height - s.load_row} * s.load_row_dwords - s.load_fill;
}

// `dwords` dwords of image data from a bus address inside a stream (the primary one at depth 0,
// whose dwords strict mode checks against their kick); false when they cannot be fetched.
bool VideoChip::InlineImageData(uint64_t at, uint64_t dwords, unsigned depth) {
  uint32_t chunk[256];
  for (uint64_t done = 0; done < dwords && S().load_active;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(dwords - done, 256));
    const uint64_t from = at + 4 * done;
    if (!bus_ || !bus_(from, chunk, 4 * n, false)) {
      StrictFault(VcHex("DMA fetch at 0x%llX outside the machine's memory", from));
      return false;
    }
    if (depth > 0 || kicked_.empty()) {
      ImageDataRun(chunk, n);
      done += n;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      if (depth == 0 && !kicked_.empty()) {
        auto it = kicked_.find(from + 4 * i);
        if (it != kicked_.end()) {
          if (it->second != chunk[i])
            StrictFault(VcHex("DMA dword at 0x%llX rewritten after its kick", from + 4 * i));
          kicked_.erase(it);
        }
      }
      ImageData(chunk[i]);
    }
    done += n;
  }
  return true;
}

// One packet at a bus address; false when it cannot be fetched.
bool VideoChip::ExecutePacket(uint64_t at, unsigned depth) {
  State& s = S();
  uint32_t words[5] = {};
  if (!BusRead32(at, &words[0]) ||
      !bus_(at + 4, &words[1], 4 * (VcPacketDwords(words[0]) - 1), false)) {
    StrictFault(VcHex("DMA fetch at 0x%llX outside the machine's memory", at));
    return false;
  }
  const unsigned count = VcPacketDwords(words[0]) - 1;
  if (depth == 0 && !kicked_.empty()) {
    for (unsigned i = 0; i <= count; ++i) {
      auto it = kicked_.find(at + 4 * i);
      if (it == kicked_.end()) continue;
      if (it->second != words[i])
        StrictFault(VcHex("DMA dword at 0x%llX rewritten after its kick", at + 4 * i));
      kicked_.erase(it);
    }
  }
  ++s.packets_run;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t index = (words[0] >> (8 * i)) & 0xFF;
    const uint32_t offset = index < 0x80 ? 0x1C00 + 4 * index : 0x2C00 + 4 * (index - 0x80);
    if (offset == vchip::kSecondaryEnd) {
      // The secondary buffer runs here, then the primary stream goes on after this packet.
      const uint32_t start = s.secondary_start;
      std::memcpy(s.plain + offset, &words[i + 1], 4);
      if (depth > 0 || (start & 3) != 1 || (words[i + 1] & 3) != 2) {
        StrictFault(VcHex(
            "secondary buffer call 0x%llX not a general-purpose buffer from the primary stream",
            uint64_t{start} << 32 | words[i + 1]));
        continue;
      }
      const uint64_t end = words[i + 1] & ~3u;
      if (s.load_active && s.load_stream_form != 0) {
        // An image load waiting for raw data takes the buffer's dwords (fetched in blocks).
        const uint64_t first = start & ~3u;
        if (end > first && !InlineImageData(first, (end - first) / 4, depth + 1)) return false;
        continue;
      }
      for (uint64_t p = start & ~3u; p + 4 <= end && !s.dma_stopped;) {
        if (RawImageDataAt(p)) {
          const uint64_t data = std::min<uint64_t>(LoadDwordsLeft(), (end - p) / 4);
          if (!InlineImageData(p, data, depth + 1)) return false;
          p += 4 * data;
          continue;
        }
        const unsigned dwords = PacketDwords(p);
        if (dwords == 0 || p + 4 * dwords > end) break;
        if (!ExecutePacket(p, depth + 1)) return false;
        p += 4 * dwords;
      }
      continue;
    }
    EngineWrite(offset, words[i + 1]);
    if (s.dma_stopped) return true;  // a soft trap: nothing after it runs
  }
  return true;
}

// A drawing register written by software or by a packet.
void VideoChip::EngineWrite(uint32_t offset, uint32_t value) {
  State& s = S();
  if (!VcKnownEngineRegister(offset))
    StrictFault(VcHex("write to unknown drawing register 0x%04llX", offset));
  if (offset >= 0x1D00 && offset < 0x1E00) {
    std::memcpy(s.plain + offset - vchip::kStartAlias, &value, 4);
    Go(offset - vchip::kStartAlias);
    return;
  }
  std::memcpy(s.plain + offset, &value, 4);
  if ((offset >= kVcDataFirst && offset <= kVcDataLast) || offset == vchip::kPad) {
    // Image data: the pad port takes it while a load waits; the data registers only then.
    if (s.load_active)
      ImageData(value);
    else if (offset != vchip::kPad)
      StrictFault(VcHex("image data at 0x%04llX without an image load", offset));
    return;
  }
  switch (offset) {
    case vchip::kHorizontalClip: {
      const uint32_t left = value & 0xFFFF, right = value >> 16;
      std::memcpy(s.plain + vchip::kLeftClip, &left, 4);
      std::memcpy(s.plain + vchip::kRightClip, &right, 4);
      return;
    }
    case vchip::kSecondaryStart:
      s.secondary_start = value;
      return;
    case vchip::kSecondaryEnd:
      StrictFault("secondary buffer end written outside a packet");
      return;
    case vchip::kSoftTrap:
      s.soft_trap_data = value;
      s.status |= vchip::kStatusSoftTrap;
      s.dma_stopped = 1;
      RaiseEngineInterrupt();
      return;
    case vchip::kSyncTag: {
      uint32_t block = 0;
      std::memcpy(&block, s.plain + vchip::kSyncAddress, 4);
      const uint64_t word = (block & ~3u) + video_private::shared::kSyncWord;
      if ((block & ~3u) != 0 && bus_ && !bus_(word, &value, 4, true))
        StrictFault(VcHex("sync tag store at 0x%llX outside the machine's memory", word));
      return;
    }
    default:
      return;
  }
}

// The command in 0x1C00 starts (the register written through its start alias is `started_by`).
void VideoChip::Go(uint32_t started_by) {
  uint32_t command = 0;
  std::memcpy(&command, S().plain + vchip::kDrawControl, 4);
  // The texture-mapped copy started through the command register takes its rows as an operation
  // started through the length register does; the others (an image load) take 0x1C88.
  const bool by_row_register =
      started_by == vchip::kLineLength ||
      (started_by == vchip::kDrawControl && (command & 0xF) == kVcTextureOperation);
  rows_ = by_row_register ? (VcReg(S().plain, vchip::kLineRow) & 0xFFFF) << 16 |
                                (VcReg(S().plain, vchip::kLineLength) & 0xFFFF)
                          : VcReg(S().plain, vchip::kYTopHeight);
  Dispatch(command, started_by);
  // Started through the length register, the destination row goes on below the rows drawn.
  if (started_by == vchip::kLineLength) {
    const uint32_t next = (rows_ >> 16) + (rows_ & 0xFFFF);
    std::memcpy(S().plain + vchip::kLineRow, &next, 4);
  }
}

void VideoChip::Dispatch(uint32_t command, uint32_t started_by) {
  const uint32_t op = command & 0xF;
  if (op == 4 && (command & kVcSolid)) {
    SolidFill();
    return;
  }
  if (op == 4 && (command & kVcShaded) == kVcShaded) {
    ShadedFill();
    return;
  }
  if (op == 4) {
    PatternFill();
    return;
  }
  if (op == 1 && started_by == kVcLineEndRegister) {
    TwoPointLine();
    return;
  }
  if (op == 9) {
    ImageLoadStart(started_by);
    return;
  }
  if (op == kVcTextureOperation &&
      (started_by == vchip::kDrawControl || started_by == vchip::kYTopHeight)) {
    TextureCopy();
    return;
  }
  if (op == 8 && (command & kVcBitSource)) {
    BitStreamCopy();
    return;
  }
  if (op == 8) {
    ScreenCopy();
    return;
  }
  if (op == 0xC) {
    SplitCopy();
    return;
  }
  if (op == 0 && (started_by == vchip::kLineError || started_by == vchip::kYTopHeight)) {
    SteppedLine(started_by);
    return;
  }
  StrictFault(VcHex("unknown drawing command 0x%08llX", command));
}

// Fills rows top .. top + height - 1, pixels left .. right - 1 inside the clip window, with the
// foreground colour combined with each pixel by the boolean operation in bits 19-16.
void VideoChip::SolidFill() {
  const uint8_t* r = S().plain;
  const unsigned bpp = VcBytesPerPixel(r);
  const uint64_t pitch = VcReg(r, vchip::kPitch) & 0x1FFF;
  const uint64_t origin = VcReg(r, vchip::kDestinationOrigin);
  const uint32_t bounds = VcReg(r, vchip::kXBounds), top_height = rows_;
  const VcClip clip(r);
  const uint64_t clip_left = clip.left, clip_right = clip.right, clip_top = clip.top,
                 clip_bottom = clip.bottom;
  const uint32_t colour = VcReg(r, vchip::kForeground);
  const unsigned op = (VcReg(r, vchip::kDrawControl) >> 16) & 0xF;
  const uint32_t left = static_cast<uint32_t>(std::max<uint64_t>(bounds & 0xFFFF, clip_left));
  const uint32_t right = static_cast<uint32_t>(std::min<uint64_t>(bounds >> 16, clip_right + 1));
  if (left >= right) return;
  const size_t row_bytes = size_t{right - left} * bpp;
  std::vector<uint8_t> fill(row_bytes), row(row_bytes);
  for (size_t i = 0; i < row_bytes; ++i) fill[i] = static_cast<uint8_t>(colour >> (8 * (i % bpp)));
  uint8_t pattern[8];
  for (unsigned i = 0; i < 8; ++i) pattern[i] = static_cast<uint8_t>(colour >> (8 * (i % bpp)));
  const uint64_t size = settings_.memory_bytes;
  const uint32_t top = top_height >> 16, height = top_height & 0xFFFF;
  for (uint32_t y = top; y < top + height; ++y) {
    if (y * pitch < clip_top || y * pitch > clip_bottom) continue;
    const uint64_t at = origin + (y * pitch + left) * bpp;
    const bool inside = at + row_bytes <= size;
    if (!inside) StrictFault(VcHex("fill writes outside video memory at 0x%llX", at));
    auto load = [&] {
      if (inside)
        SharedRead(row.data(), memory_ + at, row_bytes);
      else
        for (size_t i = 0; i < row_bytes; ++i)
          row[i] = static_cast<uint8_t>(SharedLoad(memory_ + ((at + i) & (size - 1)), 1));
    };
    if (op == 0xC && inside && bpp != 3) {
      VcBulkFill(memory_ + at, pattern, row_bytes);
      continue;
    }
    const uint8_t* out = fill.data();
    if (op != 0xC) {
      load();
      for (size_t i = 0; i < row_bytes; ++i) row[i] = VcCombine(op, fill[i], row[i]);
      out = row.data();
    }
    if (inside) {
      SharedWrite(memory_ + at, out, row_bytes);
    } else {
      for (size_t i = 0; i < row_bytes; ++i)
        SharedStore(memory_ + ((at + i) & (size - 1)), 1, out[i]);
    }
  }
}

void VideoChip::StartLazyThread() {
  if (lazy_thread_.joinable()) return;
  lazy_thread_ = std::thread([this] { LazyLoop(); });
}

// The lazy schedule's engine: a few packets at a time at seeded pauses; it raises the interrupts
// that the engine's soft traps latched.
void VideoChip::LazyLoop() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  while (!lazy_stop_) {
    if (interrupt_due_) {
      interrupt_due_ = false;
      NotifyIfAsserted();
    }
    if (EngineIdle()) {
      lazy_wake_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    RunEngine(1 + NextRandom() % 4);
    const auto pause = std::chrono::microseconds(10 + NextRandom() % 90);
    lazy_wake_.wait_for(lock, pause, [this] { return lazy_stop_; });
  }
}

}  // namespace sim
