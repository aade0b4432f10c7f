// The video chip's frame on the machine clock: the line counter runs from the moment the timing
// last changed (a write that leaves the timing as it was does not restart the frame, as with a
// real CRTC), the vertical interrupt latches at the start of each vertical retrace while CRTC 0x11
// bit 4 is set and reaches the interrupt line while bit 5 is clear (status bit 4 follows it; the
// interrupt enable register does not gate it), the line event (status bit 6) latches as the
// line-compare line begins (CRTC 0x18, 7 bit 4, 9 bit 6 and, in the chip's own modes, extension 2
// bit 7) and interrupts while enable bit 6 is set, and the timer thread raises both by time.
#include <algorithm>

#include "sim/hw/models/video_chip.h"
#include "video_chip_state.h"

namespace sim {

namespace {

constexpr uint64_t kVcNoDeadline = UINT64_MAX;

// Status bits that are not interrupt sources of the enable register.
constexpr uint32_t kVcNotSources = vchip::kStatusSoftware | vchip::kStatusRetrace |
                                   vchip::kStatusReady | vchip::kStatusBusy | vchip::kStatusVsync;

void VcTimingKey(const VideoTiming& t, uint32_t (&key)[6]) {
  key[0] = t.pixel_clock_khz, key[1] = t.horizontal_total, key[2] = t.vertical_total;
  key[3] = t.vsync_start, key[4] = t.vsync_end, key[5] = t.height;
}

// The first nanosecond at which the line count of a timing begun at `base_ns` reaches `line`.
uint64_t VcLineStart(const VideoTiming& t, uint64_t base_ns, unsigned __int128 line) {
  const unsigned __int128 scaled = line * t.horizontal_total * 1000000;
  const unsigned __int128 at = (scaled + t.pixel_clock_khz - 1) / t.pixel_clock_khz + base_ns;
  return at >= kVcNoDeadline ? kVcNoDeadline - 1 : static_cast<uint64_t>(at);
}

}  // namespace

// A new timing (or a clock stopped or restarted) begins a new frame at line 0: what a CRTC reset
// does. A write that leaves the timing as it was keeps the frame running.
void VideoChip::Retime() {
  State& s = S();
  uint32_t key[6];
  VcTimingKey(Timing(), key);
  if (std::equal(std::begin(key), std::end(key), std::begin(s.timing_key))) return;
  std::copy(std::begin(key), std::end(key), std::begin(s.timing_key));
  s.timing_base_ns = now_();
  s.vsyncs_seen = 0;
  s.line_events_seen = 0;
  WakeTimer();
}

uint64_t VideoChip::LinesSinceBase(const VideoTiming& t) {
  if (t.pixel_clock_khz == 0 || t.horizontal_total == 0) return 0;
  const uint64_t now = now_();
  const uint64_t base = S().timing_base_ns;
  const unsigned __int128 elapsed = now > base ? now - base : 0;
  // A line lasts horizontal_total / pixel clock.
  return static_cast<uint64_t>(elapsed * t.pixel_clock_khz /
                               (uint64_t{t.horizontal_total} * 1000000));
}

uint32_t VideoChip::CurrentLine() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const VideoTiming t = Timing();
  if (t.vertical_total == 0) return 0;
  return static_cast<uint32_t>(LinesSinceBase(t) % t.vertical_total);
}

namespace {
// How many times line `at` of each frame has begun within `lines` lines of the timing.
uint64_t VcPasses(uint64_t lines, uint32_t at, uint32_t vertical_total) {
  return at < vertical_total && lines >= at ? (lines - at) / vertical_total + 1 : 0;
}
}  // namespace

uint32_t VideoChip::LineCompare() {
  const State& s = S();
  uint32_t line = s.crtc[0x18] | ((s.crtc[7] >> 4) & 1u) << 8 | ((s.crtc[9] >> 6) & 1u) << 9;
  if (s.crtcx[3] & 0x80) line |= ((s.crtcx[2] >> 7) & 1u) << 10;
  return line;
}

// Retraces begun since the last look latch the vertical interrupt while it is armed, passes of
// the line-compare line the line event; a rising line raises the listener.
void VideoChip::LatchVsyncs() {
  State& s = S();
  const VideoTiming t = Timing();
  if (t.pixel_clock_khz == 0 || t.vertical_total == 0) return;
  const uint64_t lines = LinesSinceBase(t);
  const uint32_t compare = LineCompare();
  const uint64_t events = VcPasses(lines, compare, t.vertical_total);
  if (compare != s.line_compare) {
    s.line_compare = compare;  // a new line: only its later passes count
    s.line_events_seen = events;
  } else if (events > s.line_events_seen) {
    s.line_events_seen = events;
    const bool rising = !(s.status & vchip::kStatusLineEvent);
    s.status |= vchip::kStatusLineEvent;
    if (rising && (s.enable & vchip::kStatusLineEvent) && listener_) listener_();
  }
  const uint64_t syncs = VcPasses(lines, t.vsync_start, t.vertical_total);
  if (syncs <= s.vsyncs_seen) return;
  s.vsyncs_seen = syncs;
  if (!(s.crtc[0x11] & vchip::kCrtcVerticalInterruptArmed) || (s.status & vchip::kStatusVsync))
    return;
  s.status |= vchip::kStatusVsync;
  if (listener_ && VerticalInterruptLine()) listener_();
}

bool VideoChip::VerticalInterruptLine() {
  const State& s = S();
  return (s.status & vchip::kStatusVsync) && !(s.crtc[0x11] & vchip::kCrtcVerticalInterruptOff);
}

// CRTC 0x11: bits 3-0 end the vertical sync (timing), bit 4 clear clears the vertical interrupt
// and holds it clear, bit 5 set keeps it off the interrupt line.
void VideoChip::WriteCrtcInterruptControl(uint8_t value) {
  State& s = S();
  const bool was_raised = VerticalInterruptLine();
  s.crtc[0x11] = value;
  if (!(value & vchip::kCrtcVerticalInterruptArmed)) s.status &= ~vchip::kStatusVsync;
  Retime();
  if (!was_raised && listener_ && VerticalInterruptLine()) listener_();
  WakeTimer();
}

uint32_t VideoChip::ReadStatus() {
  State& s = S();
  if (lazy_) EngineRead(vchip::kStatus);
  LatchVsyncs();
  const VideoTiming t = Timing();
  uint32_t live = 0;
  if (t.pixel_clock_khz != 0 && t.vertical_total != 0) {
    const uint32_t line = static_cast<uint32_t>(LinesSinceBase(t) % t.vertical_total);
    if (line >= t.vsync_start && line < t.vsync_end) live |= vchip::kStatusRetrace;
  }
  // Busy while the engine has packets to run; ready (bit 17) once primary DMA is idle.
  live |= EngineIdle() ? vchip::kStatusReady : vchip::kStatusBusy;
  return s.status | live;
}

void VideoChip::SetInterruptListener(std::function<void()> listener) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  listener_ = std::move(listener);
  if (listener_ && waits_.start_thread && !timer_thread_.joinable())
    timer_thread_ = waits_.start_thread([this] { TimerLoop(); });
  WakeTimer();
}

void VideoChip::SetWaits(VideoChipWaits waits) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (timer_thread_.joinable()) return;  // the thread keeps the waits it started with
  waits_ = std::move(waits);
  if (listener_ && waits_.start_thread)
    timer_thread_ = waits_.start_thread([this] { TimerLoop(); });
}

void VideoChip::NotifyIfAsserted() {
  if (listener_ && ((S().status & S().enable & ~kVcNotSources) || VerticalInterruptLine()))
    listener_();
}

bool VideoChip::InterruptAsserted() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return (ReadStatus() & S().enable & ~kVcNotSources) != 0 || VerticalInterruptLine();
}

// When the next retrace can raise the vertical interrupt: never while it is off, held clear,
// already pending, without a listener or without a running clock.
uint64_t VideoChip::NextVsyncDeadline() {
  const State& s = S();
  if (!listener_ || (s.status & vchip::kStatusVsync)) return kVcNoDeadline;
  if ((s.crtc[0x11] & (vchip::kCrtcVerticalInterruptArmed | vchip::kCrtcVerticalInterruptOff)) !=
      vchip::kCrtcVerticalInterruptArmed)
    return kVcNoDeadline;
  const VideoTiming t = Timing();
  if (t.pixel_clock_khz == 0 || t.vertical_total == 0 || t.horizontal_total == 0)
    return kVcNoDeadline;
  // Retrace n + 1 begins at line vsync_start + n x vertical_total; line L at the first
  // nanosecond whose line count reaches L.
  return VcLineStart(
      t, s.timing_base_ns,
      t.vsync_start + static_cast<unsigned __int128>(s.vsyncs_seen) * t.vertical_total);
}

// When the line-compare line next begins, while the line event is enabled and not pending.
uint64_t VideoChip::NextLineEventDeadline() {
  const State& s = S();
  if (!listener_ || !(s.enable & vchip::kStatusLineEvent) || (s.status & vchip::kStatusLineEvent))
    return kVcNoDeadline;
  const VideoTiming t = Timing();
  if (t.pixel_clock_khz == 0 || t.horizontal_total == 0 || s.line_compare >= t.vertical_total ||
      s.line_compare != LineCompare())
    return kVcNoDeadline;
  return VcLineStart(
      t, s.timing_base_ns,
      s.line_compare + static_cast<unsigned __int128>(s.line_events_seen) * t.vertical_total);
}

void VideoChip::WakeTimer() {
  if (!timer_thread_.joinable()) return;
  timer_generation_.fetch_add(1);
  if (waits_.wake) waits_.wake();
}

// The timer thread: latches each retrace when it begins and waits for the next one that can
// raise the line (or for a register write that changes when that is).
void VideoChip::TimerLoop() {
  for (;;) {
    uint64_t deadline = kVcNoDeadline, seen = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (timer_stop_) return;
      seen = timer_generation_.load();
      LatchVsyncs();
      deadline = std::min(NextVsyncDeadline(), NextLineEventDeadline());
    }
    waits_.wait(deadline, [this, seen] { return timer_generation_.load() != seen; });
  }
}

}  // namespace sim
