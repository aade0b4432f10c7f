// IOCTL_VIDEO_RESTORE_HARDWARE_STATE: a saved state checked whole, then written back: planes,
// latches, queued writes, registers, DAC and the index registers.
#include <cstring>

#include "miniport.h"
#include "vga_state_access.h"
#include "vga_state_layout.h"

namespace {
using namespace vgastate;

// Header offsets need not be aligned in the caller's buffer, hence the copy.
ULONG VrGet32(const UCHAR* at) {
  ULONG value;
  std::memcpy(&value, at, 4);
  return value;
}

// Every block the header names lies inside the state.
bool VrLayoutFits(const UCHAR* s, ULONG length) {
  // The sum is made in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass.
  const auto fits = [length](ULONG offset, uint64_t bytes) {
    return uint64_t{offset} + bytes <= length;
  };
  // These header fields are read before any check here; the caller has already required a
  // StateLength of at least V310_VGA_STATE_SIZE.
  const ULONG plane_length = VrGet32(s + 108);
  const ULONG flags = VrGet32(s + 128);
  if (!fits(VrGet32(s + 56), kSequencerCount) || !fits(VrGet32(s + 60), kCrtcCount) ||
      !fits(VrGet32(s + 64), kGraphicsCount) || !fits(VrGet32(s + 68), kAttributeCount) ||
      !fits(VrGet32(s + 72), kDacBytes) || !fits(VrGet32(s + 76), kLatchBytes))
    return false;
  // Nothing is read through these five offsets, so they need only lie within the state.
  for (ULONG at = 80; at <= 96; at += 4)
    if (!fits(VrGet32(s + at), 0)) return false;
  if ((flags & kQueuedWrites) && !fits(VrGet32(s + 100), kValidatorBytes)) return false;
  // The restore copies kPlaneLength bytes from each plane whatever length is named, so a shorter
  // plane would be read past its end.
  if (plane_length < kPlaneLength) return false;
  for (ULONG i = 0; i < 4; ++i) {
    const ULONG offset = VrGet32(s + 112 + 4 * i);
    // Planes may not overlap the header and register blocks below 1560. In the standard layout the
    // last one ends at 198168 + 65536 = 263704, exactly the state size.
    if (offset < kPlanes[0] || !fits(offset, plane_length)) return false;
  }
  if (!fits(VrGet32(s + 132), 0) || !fits(VrGet32(s + 148), VrGet32(s + 152))) return false;
  return true;
}

// The saved queue, when it names one of the driver's own trapping sets and holds fewer entries
// than the count that flushes it (the queue is never saved fuller).
bool VrQueueValid(const V310_VGA_QUEUE& q) {
  const bool open = q.TrapRanges == kVgaOpenTrapSet && q.TrapRangeCount == 4;
  const bool closed = q.TrapRanges == kVgaClosedTrapSet && q.TrapRangeCount == 2;
  // At most 43 entries, which leaves room in the 45-entry array for the next queued write.
  return (open || closed) && q.Count < V310_VGA_QUEUE_FLUSH;
}

void VrPlanesAndLatches(PV310_VGA_EXTENSION e, const UCHAR* s) {
  V310_PLANAR_SAVE saved;
  VgaPlanarAccessBegin(e, &saved);
  const PUCHAR window = static_cast<PUCHAR>(e->VgaMemory);
  for (UCHAR p = 0; p < 4; ++p) {
    // The map mask lets one plane through at a time: plane 2 is written with mask 4.
    VgaWriteIndexed(e, 0x3C4, 2, static_cast<UCHAR>(1 << p));
    const UCHAR* plane = s + VrGet32(s + 112 + 4 * p);
    for (ULONG i = 0; i < kPlaneLength; ++i) VideoPortWriteRegisterUchar(window + i, plane[i]);
  }
  // The latches: each plane's byte at the window's end, then one read loads all four.
  const UCHAR* latches = s + VrGet32(s + 76);
  for (UCHAR p = 0; p < 4; ++p) {
    VgaWriteIndexed(e, 0x3C4, 2, static_cast<UCHAR>(1 << p));
    VideoPortWriteRegisterUchar(window + 0xFFFF, latches[p]);
  }
  VideoPortReadRegisterUchar(window + 0xFFFF);
  VgaPlanarAccessEnd(e, &saved);
}

// Runs after the planes, because the planar access changes sequencer and graphics registers that
// get their final values here.
void VrRegisters(PV310_VGA_EXTENSION e, const UCHAR* s) {
  const UCHAR* ports = s + 4;
  const UCHAR* seq = s + VrGet32(s + 56);
  // Synchronous reset is held while the clock selection and the sequencer registers change;
  // writing seq[0] below ends it as saved.
  VgaWriteIndexed(e, 0x3C4, 0, 0x01);
  VgaOut(e, 0x3C2, ports[Port(0x3C2)]);
  for (UCHAR i = 1; i < kSequencerCount; ++i) VgaWriteIndexed(e, 0x3C4, i, seq[i]);
  VgaWriteIndexed(e, 0x3C4, 0, seq[0]);
  // Bit 0 of the miscellaneous output moves the CRTC between its color and monochrome addresses.
  const ULONG crtc = (ports[Port(0x3C2)] & 1) ? 0x3D4 : 0x3B4;
  const UCHAR* c = s + VrGet32(s + 60);
  // Bit 7 of CRTC 0x11 write-protects registers 0-7. It is cleared for the loop, and the saved
  // value goes in last, or the loop's first eight writes could be lost.
  VgaWriteIndexed(e, crtc, 0x11, static_cast<UCHAR>(c[0x11] & 0x7F));
  for (UCHAR i = 0; i < kCrtcCount; ++i)
    if (i != 0x11) VgaWriteIndexed(e, crtc, i, c[i]);
  VgaWriteIndexed(e, crtc, 0x11, c[0x11]);
  const UCHAR* g = s + VrGet32(s + 64);
  for (UCHAR i = 0; i < kGraphicsCount; ++i) VgaWriteIndexed(e, 0x3CE, i, g[i]);
  const UCHAR* a = s + VrGet32(s + 68);
  // Index and data share port 0x3C0, so the flip-flop must expect an index before the first pair.
  VgaIn(e, 0x3DA);
  for (UCHAR i = 0; i < kAttributeCount; ++i) {
    VgaOut(e, 0x3C0, i);
    VgaOut(e, 0x3C0, a[i]);
  }
  const UCHAR* dac = s + VrGet32(s + 72);
  // The DAC advances by itself after every three bytes, so one index serves all 256 colors (768
  // bytes).
  VgaOut(e, 0x3C8, 0);
  for (ULONG i = 0; i < kDacBytes; ++i) VgaOut(e, 0x3C9, dac[i]);
  // The DAC's phase and index, then the index registers as they were found.
  if (VrGet32(s + 128) & kDacReadPhase)
    VgaOut(e, 0x3C7, ports[Port(0x3C8)]);
  else
    VgaOut(e, 0x3C8, ports[Port(0x3C8)]);
  VgaOut(e, 0x3C6, ports[Port(0x3C6)]);
  const ULONG base = (ports[Port(0x3C2)] & 1) ? 0x3D0 : 0x3B0;
  VgaOut(e, base + 0xA, ports[Port(base + 0xA)]);
  VgaOut(e, crtc, ports[Port(crtc)]);
  VgaOut(e, 0x3CE, ports[Port(0x3CE)]);
  VgaOut(e, 0x3C4, ports[Port(0x3C4)]);
  VgaIn(e, 0x3DA);
  // The loop's indexes had bit 5 clear, which blanks the display; the saved index brings that bit
  // back as it was.
  VgaOut(e, 0x3C0, ports[Port(0x3C0)]);
  if (VrGet32(s + 52) != 0) VgaOut(e, 0x3C0, ports[Port(0x3C1)]);  // left in the data state
}

}  // namespace

// Each check comes before the first hardware write, so a refused state leaves the display as it
// was. The planes are written first, then the queue and its trapping set, then the registers.
VP_STATUS VgaRestoreHardwareState(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_HARDWARE_STATE)) return ERROR_INSUFFICIENT_BUFFER;
  const PVIDEO_HARDWARE_STATE state = static_cast<PVIDEO_HARDWARE_STATE>(packet->InputBuffer);
  if (state->StateLength < V310_VGA_STATE_SIZE) return ERROR_INSUFFICIENT_BUFFER;
  if (!VgaPortsPresent(e)) return ERROR_INVALID_FUNCTION;
  const UCHAR* s = reinterpret_cast<const UCHAR*>(state->StateHeader);
  if (s == nullptr || !VrLayoutFits(s, state->StateLength)) return ERROR_INVALID_PARAMETER;
  const bool queued = (VrGet32(s + 128) & kQueuedWrites) != 0;
  V310_VGA_QUEUE queue = {};
  if (queued) {
    // The copy that is checked is the one installed later, so the check holds for what the driver
    // uses.
    std::memcpy(&queue, s + VrGet32(s + 100), sizeof queue);
    if (!VrQueueValid(queue)) return ERROR_INVALID_PARAMETER;
  }
  VrPlanesAndLatches(e, s);
  // Without queued writes in the state, the present queue and trapping set stay in force.
  if (queued) {
    e->Vga.Queue = queue;
    VgaTrapPorts(e, queue.TrapRanges, queue.TrapRangeCount);
  }
  VrRegisters(e, s);
  return NO_ERROR;
}
