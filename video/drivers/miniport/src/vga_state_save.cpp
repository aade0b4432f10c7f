// IOCTL_VIDEO_SAVE_HARDWARE_STATE: the VGA's ports, registers, DAC, latches, the queued writes of
// the trapped ports and the four planes, into the caller's state buffer.
#include <cstring>

#include "miniport.h"
#include "vga_state_access.h"
#include "vga_state_layout.h"

namespace {
using namespace vgastate;

void VsPut32(PUCHAR at, ULONG value) {
  std::memcpy(at, &value, 4);
}

void VsHeader(PUCHAR s) {
  std::memset(s, 0, kHeader);
  VsPut32(s + 0, kHeader);
  VsPut32(s + 56, kSequencer);
  VsPut32(s + 60, kCrtc);
  VsPut32(s + 64, kGraphics);
  VsPut32(s + 68, kAttribute);
  VsPut32(s + 72, kDac);
  VsPut32(s + 76, kLatches);
  for (ULONG at = 80; at <= 96; at += 4) VsPut32(s + at, kExtended);
  VsPut32(s + 108, kPlaneLength);
  for (ULONG i = 0; i < 4; ++i) VsPut32(s + 112 + 4 * i, kPlanes[i]);
}

void VsReadDacEntry(PV310_VGA_EXTENSION e, ULONG entry, PUCHAR out) {
  VgaOut(e, 0x3C7, static_cast<UCHAR>(entry));
  for (ULONG c = 0; c < 3; ++c) out[c] = VgaIn(e, 0x3C9);
}

// Whether the attribute controller's next write is an index: a changed index read back means
// the write went to the index. The probe runs under a synchronous reset.
ULONG VsAttributeFlipFlop(PV310_VGA_EXTENSION e, UCHAR index, UCHAR data) {
  VgaOutWord(e, 0x3C4, 0x0100);
  VgaOut(e, 0x3C0, static_cast<UCHAR>(index ^ 0x10));
  const bool index_state = VgaIn(e, 0x3C0) == static_cast<UCHAR>(index ^ 0x10);
  VgaIn(e, 0x3DA);
  VgaOut(e, 0x3C0, index);
  if (index_state) {
    VgaIn(e, 0x3DA);  // back to the index state it was found in
  } else {
    VgaOut(e, 0x3C0, data);  // the data the probe overwrote
    VgaOut(e, 0x3C0, index);
  }
  VgaOutWord(e, 0x3C4, 0x0300);
  return index_state ? 0 : 1;
}

void VsPorts(PV310_VGA_EXTENSION e, PUCHAR s, ULONG* flags) {
  PUCHAR ports = s + 4;
  const UCHAR misc = VgaIn(e, 0x3CC);
  ports[Port(0x3C2)] = misc;
  VgaOut(e, 0x3C3, 1);
  ports[Port(0x3C6)] = VgaIn(e, 0x3C6);
  ports[Port(0x3C8)] = VgaIn(e, 0x3C8);
  const UCHAR dac_state = VgaIn(e, 0x3C7);
  ports[Port(0x3C7)] = dac_state;
  *flags |= (dac_state & 3) == 3 ? kDacReadPhase : kDacWritePhase;
  VsReadDacEntry(e, 0, s + kDac);
  const UCHAR attribute_index = VgaIn(e, 0x3C0);
  const UCHAR attribute_data = VgaIn(e, 0x3C1);
  ports[Port(0x3C0)] = attribute_index;
  ports[Port(0x3C1)] = attribute_data;
  ports[Port(0x3C4)] = VgaIn(e, 0x3C4);
  VsPut32(s + 52, VsAttributeFlipFlop(e, attribute_index, attribute_data));
  for (ULONG i = 1; i < 256; ++i) VsReadDacEntry(e, i, s + kDac + 3 * i);
  const ULONG base = (misc & 1) ? 0x3D0 : 0x3B0;
  ports[Port(base + 0xA)] = VgaIn(e, 0x3CA);
  ports[Port(base + 4)] = VgaIn(e, base + 4);
  ports[Port(0x3CE)] = VgaIn(e, 0x3CE);
}

void VsRegisters(PV310_VGA_EXTENSION e, PUCHAR s) {
  const ULONG crtc = (s[4 + Port(0x3C2)] & 1) ? 0x3D4 : 0x3B4;
  const UCHAR crtc3 = VgaReadIndexed(e, crtc, 3);
  VgaWriteIndexed(e, crtc, 3, static_cast<UCHAR>(crtc3 | 0x80));  // retrace registers readable
  for (UCHAR i = 0; i < kCrtcCount; ++i) s[kCrtc + i] = VgaReadIndexed(e, crtc, i);
  s[kCrtc + 3] = crtc3;
  VgaWriteIndexed(e, crtc, 3, crtc3);
  for (UCHAR i = 0; i < kSequencerCount; ++i) s[kSequencer + i] = VgaReadIndexed(e, 0x3C4, i);
  for (UCHAR i = 0; i < kGraphicsCount; ++i) s[kGraphics + i] = VgaReadIndexed(e, 0x3CE, i);
  for (UCHAR i = 0; i < kAttributeCount; ++i) {
    VgaIn(e, 0x3DA);
    VgaOut(e, 0x3C0, i);
    s[kAttribute + i] = VgaIn(e, 0x3C1);
  }
  VgaIn(e, 0x3DA);
  VgaOut(e, 0x3C0, 0x20);
}

// The latches: written to the window's last byte in write mode 1, then read back plane by plane.
void VsLatchesAndPlanes(PV310_VGA_EXTENSION e, PUCHAR s) {
  V310_PLANAR_SAVE saved;
  VgaPlanarAccessBegin(e, &saved);
  const PUCHAR window = static_cast<PUCHAR>(e->VgaMemory);
  VgaWriteIndexed(e, 0x3C4, 2, 0x0F);
  VgaWriteIndexed(e, 0x3CE, 5, 0x01);
  VideoPortWriteRegisterUchar(window + 0xFFFF, 0);
  VgaWriteIndexed(e, 0x3CE, 5, 0x00);
  for (UCHAR p = 0; p < 4; ++p) {
    VgaWriteIndexed(e, 0x3CE, 4, p);
    s[kLatches + p] = VideoPortReadRegisterUchar(window + 0xFFFF);
  }
  for (UCHAR p = 0; p < 4; ++p) {
    VgaWriteIndexed(e, 0x3CE, 4, p);
    const PUCHAR plane = s + kPlanes[p];
    for (ULONG i = 0; i < kPlaneLength; ++i) plane[i] = VideoPortReadRegisterUchar(window + i);
  }
  VgaPlanarAccessEnd(e, &saved);
}

}  // namespace

VP_STATUS VgaSaveHardwareState(PV310_VGA_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_HARDWARE_STATE)) return ERROR_INSUFFICIENT_BUFFER;
  if (!VgaPortsPresent(e)) return ERROR_INVALID_FUNCTION;
  PVIDEO_HARDWARE_STATE state = static_cast<PVIDEO_HARDWARE_STATE>(packet->OutputBuffer);
  // The whole state is written: a buffer that cannot hold it is refused before any byte is.
  if (state->StateHeader == nullptr) return ERROR_INVALID_PARAMETER;
  if (state->StateLength < V310_VGA_STATE_SIZE) return ERROR_INSUFFICIENT_BUFFER;
  PUCHAR s = reinterpret_cast<PUCHAR>(state->StateHeader);
  VsHeader(s);
  ULONG flags = 0;
  VsPorts(e, s, &flags);
  VsRegisters(e, s);
  if (e->Vga.Queue.Count != 0) {
    flags |= kQueuedWrites;
    VsPut32(s + 100, kExtended);
    std::memcpy(s + kExtended, &e->Vga.Queue, kValidatorBytes);
  }
  VsPut32(s + 128, flags);
  VsLatchesAndPlanes(e, s);
  state->StateLength = V310_VGA_STATE_SIZE;
  packet->StatusBlock->Information = sizeof(VIDEO_HARDWARE_STATE);
  return NO_ERROR;
}
