// The escapes that program the chip directly: register-window reads and writes, the wait for
// vertical retraces and the vertical-line interrupt.
#include "escape.h"

#include "v310rkd.h"

namespace {

constexpr ULONG kEscapeRegisterBase = 0x3E00;  // the escapes' registers start here
constexpr ULONG kEscapeWindowBytes = 0x4000;   // the register window's size
constexpr ULONG kEscapeRetraceCap = 1000;      // retraces one escape may wait for
constexpr ULONG kEscapeRetraceBit = 1u << 3;   // in the status register 0x1E14
constexpr ULONG kEscapeRetracePolls = 262144;  // polls of one wait at the most
constexpr ULONG kEscapeRetraceBatch = 1024;    // polls between looks at the blanking

// The registers [0x3E00 + offset, + count x unit) when they lie in the window and the unit is 1
// or 4; the size is computed in 64 bits, so no count overflows it.
bool EscapeWindowRange(const DvPdev* pdev, ULONG offset, ULONG count, ULONG unit, ULONG* first) {
  if (pdev->registers == nullptr || (unit != 1 && unit != 4)) return false;
  const uint64_t start = uint64_t{kEscapeRegisterBase} + offset;
  const uint64_t end = start + uint64_t{count} * unit;
  if (end > kEscapeWindowBytes || (unit == 4 && (start & 3) != 0)) return false;
  *first = static_cast<ULONG>(start);
  return true;
}

bool DisplayBlanked(DvPdev* pdev) {
  return (DvCrtcRead(pdev, TRUE, 1) & 0x20) != 0;
}

// One frame at the mode's refresh (at 30 Hz when it gives none), in performance-counter ticks.
LONGLONG FrameTicks(const DvPdev* pdev) {
  LONGLONG frequency = 0;
  EngQueryPerformanceFrequency(&frequency);
  const ULONG refresh = pdev->frequency >= 30 ? pdev->frequency : 30;
  return frequency / refresh + 1;
}

// Waits until the retrace bit reads `set`; false when a frame passed first, the display was
// blanked meanwhile (looked at between batches of polls), or the polls ran out (a clock that does
// not move: the same bound as the stream's probe).
bool WaitRetraceState(DvPdev* pdev, bool set) {
  LONGLONG deadline = 0, now = 0;
  EngQueryPerformanceCounter(&deadline);
  deadline += FrameTicks(pdev);
  for (ULONG poll = 0; poll < kEscapeRetracePolls; ++poll) {
    if (((DvRead32(pdev, 0x1E14) & kEscapeRetraceBit) != 0) == set) return true;
    EngQueryPerformanceCounter(&now);
    if (now > deadline) return false;
    if (poll % kEscapeRetraceBatch == kEscapeRetraceBatch - 1 && DisplayBlanked(pdev)) return false;
  }
  return false;
}

// The line into CRTC 0x18 (bits 0-7), 7 bit 4 (bit 8), 9 bit 6 (bit 9) and extension 2 bit 7
// (bit 10), each read-modify-write.
void SetInterruptLine(DvPdev* pdev, ULONG line) {
  DvCrtcWrite(pdev, FALSE, 0x18, static_cast<UCHAR>(line));
  const struct {
    BOOL extension;
    UCHAR index, bit;
    ULONG line_bit;
  } kParts[] = {{FALSE, 7, 4, 8}, {FALSE, 9, 6, 9}, {TRUE, 2, 7, 10}};
  for (const auto& p : kParts) {
    UCHAR v = DvCrtcRead(pdev, p.extension, p.index);
    v = static_cast<UCHAR>((v & ~(1u << p.bit)) | (((line >> p.line_bit) & 1) << p.bit));
    DvCrtcWrite(pdev, p.extension, p.index, v);
  }
}

}  // namespace

ULONG DvEscapeReadRegisters(DvPdev* pdev, const DvEscapeCall* call) {
  const ULONG count = DvIn32(call, 3), unit = DvIn32(call, 4);
  ULONG first = 0;
  if (!EscapeWindowRange(pdev, DvIn32(call, 2), count, unit, &first) ||
      uint64_t{call->out_size} < uint64_t{count} * unit)
    return 0;
  for (ULONG i = 0; i < count; ++i) {
    if (unit == 1)
      static_cast<UCHAR*>(call->out)[i] = pdev->registers[first + i];
    else
      DvPut32(call->out, 4 * i, DvRead32(pdev, first + 4 * i));
  }
  return 1;
}

ULONG DvEscapeWriteRegisters(DvPdev* pdev, const DvEscapeCall* call) {
  const ULONG count = DvIn32(call, 3), unit = DvIn32(call, 4);
  ULONG first = 0;
  if (!EscapeWindowRange(pdev, DvIn32(call, 2), count, unit, &first) ||
      uint64_t{call->in_size} < 24 + uint64_t{count} * unit)
    return 0;
  const auto* values = static_cast<const UCHAR*>(call->in) + 24;
  for (ULONG i = 0; i < count; ++i) {
    if (unit == 1) {
      DvWrite8(pdev, first + i, values[i]);
    } else {
      ULONG v;
      std::memcpy(&v, values + 4 * i, 4);
      DvWrite32(pdev, first + 4 * i, v);
    }
  }
  return 1;
}

// The start of a vertical retrace, then `count` times its end and the next start. Each wait gives
// up after a frame or when the display is blanked, and the count is capped, so that a tool cannot
// hold the device.
ULONG DvEscapeWaitRetrace(DvPdev* pdev, const DvEscapeCall* call) {
  if (pdev->registers == nullptr || DisplayBlanked(pdev)) return 0;
  const ULONG count = DvIn32(call, 1) < kEscapeRetraceCap ? DvIn32(call, 1) : kEscapeRetraceCap;
  if (!WaitRetraceState(pdev, true)) return 0;
  for (ULONG i = 0; i < count; ++i)
    if (!WaitRetraceState(pdev, false) || !WaitRetraceState(pdev, true)) return 0;
  return 1;
}

ULONG DvEscapeLineInterrupt(DvPdev* pdev, const DvEscapeCall* call) {
  if (pdev->hw.multi_buffer == 0 || pdev->registers == nullptr) return 0;
  const UCHAR line_bit = static_cast<UCHAR>(video_private::chip::kStatusLineEvent);
  switch (DvIn32(call, 1)) {
    case 1: {
      const ULONG last = pdev->display_height ? pdev->display_height - 1 : 0;
      const ULONG line = DvIn32(call, 2);
      SetInterruptLine(pdev, line < last ? line : last);
      break;
    }
    case 4:
      DvWrite8(pdev, 0x1E1C, static_cast<UCHAR>(pdev->registers[0x1E1C] | line_bit));
      break;
    case 8:
      DvWrite8(pdev, 0x1E1C, static_cast<UCHAR>(pdev->registers[0x1E1C] & ~line_bit));
      SetInterruptLine(pdev, 0);
      break;
    default:
      break;
  }
  // Only the line event is acknowledged: writing back other pending bits would take the
  // miniport's interrupts from it.
  DvWrite8(pdev, 0x1E18, line_bit);
  return 1;
}
