// The VGA I/O ports 0x3B0-0x3DF through the port driver's port functions and the window mapped
// at adapter start.
#include "miniport.h"
#include "vga.h"

namespace {
// The window starts at port 0x3B0, so 0x3C4 lies 0x14 bytes in. The offset is added to a byte
// pointer before the cast; added to a T pointer it would be scaled by the access width.
template <typename T>
T* VpPort(PV310_VGA_EXTENSION extension, ULONG port) {
  return reinterpret_cast<T*>(static_cast<PUCHAR>(extension->VgaPorts) + (port - 0x3B0));
}
}  // namespace

// The access functions below do not test the window themselves, so callers check here first.
BOOLEAN VgaPortsPresent(PV310_VGA_EXTENSION extension) {
  return extension != nullptr && extension->VgaSaveAreaMapped && extension->VgaPorts != nullptr &&
         extension->VgaMemory != nullptr;
}

UCHAR VgaIn(PV310_VGA_EXTENSION extension, ULONG port) {
  return VideoPortReadPortUchar(VpPort<UCHAR>(extension, port));
}
void VgaOut(PV310_VGA_EXTENSION extension, ULONG port, UCHAR value) {
  VideoPortWritePortUchar(VpPort<UCHAR>(extension, port), value);
}
USHORT VgaInWord(PV310_VGA_EXTENSION extension, ULONG port) {
  return VideoPortReadPortUshort(VpPort<USHORT>(extension, port));
}
void VgaOutWord(PV310_VGA_EXTENSION extension, ULONG port, USHORT value) {
  VideoPortWritePortUshort(VpPort<USHORT>(extension, port), value);
}
ULONG VgaInDword(PV310_VGA_EXTENSION extension, ULONG port) {
  return VideoPortReadPortUlong(VpPort<ULONG>(extension, port));
}
void VgaOutDword(PV310_VGA_EXTENSION extension, ULONG port, ULONG value) {
  VideoPortWritePortUlong(VpPort<ULONG>(extension, port), value);
}
// Leaves the index register changed; a caller that needs the old index saves it, as
// VgaPlanarAccessBegin does. Unsuited to the attribute controller, which takes index and data
// through the same port.
UCHAR VgaReadIndexed(PV310_VGA_EXTENSION extension, ULONG port, UCHAR index) {
  VgaOut(extension, port, index);
  return VgaIn(extension, port + 1);
}
void VgaWriteIndexed(PV310_VGA_EXTENSION extension, ULONG port, UCHAR index, UCHAR value) {
  VgaOut(extension, port, index);
  VgaOut(extension, port + 1, value);
}
