// The VGA side of the video port: BIOS calls (INT 10h) for the text modes, played by programming
// the VGA registers through the machine's ports 0x3C0-0x3DF and writing the VGA memory window at
// 0xA0000 as a video BIOS does (a mode set loads the character generator into plane 2 and clears
// the text buffer), and the ports of a virtual DOS machine: those the miniport makes directly
// accessible go to the machine's ports, the others trap into the miniport's emulator access
// routines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel_internal.h"
#include "sim/hw/ioports.h"
#include "sim/hw/physmem.h"
#include "videoport_internal.h"
#include "winplat/video_port_sim.h"

namespace {

using winvideo::VpDevice;

// Register sets of the colour text modes: 80 columns (modes 2 and 3) and 40 (modes 0 and 1),
// 400 scan lines, 9-dot characters of 16 lines; and of the 16-colour graphics mode 0x12: 640 x 480,
// four planes at 0xA0000, 80 bytes a line.
struct VgModeRegisters {
  uint8_t misc;
  uint8_t sequencer[4];  // indices 1 to 4
  uint8_t crtc[25];
  uint8_t graphics[9];
  uint8_t attribute[21];
  uint8_t columns;
};

constexpr VgModeRegisters kVgMode80 = {
    0x67,
    {0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    80};

constexpr VgModeRegisters kVgMode40 = {
    0x67,
    {0x08, 0x03, 0x00, 0x02},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
    40};

constexpr VgModeRegisters kVgMode12 = {
    0xE3,
    {0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
    80};

struct VgBiosState {
  std::mutex mutex;
  uint8_t mode = 3;
};
VgBiosState& VgBios() {
  static VgBiosState* s = new VgBiosState;
  return *s;
}

void VgOut(uint16_t port, uint8_t value) {
  sim::Machine::Current().Get<sim::IoPortSpace>().Write(port, 1, value);
}
uint8_t VgIn(uint16_t port) {
  return static_cast<uint8_t>(sim::Machine::Current().Get<sim::IoPortSpace>().Read(port, 1));
}
void VgIndexed(uint16_t port, uint8_t index, uint8_t value) {
  VgOut(port, index);
  VgOut(static_cast<uint16_t>(port + 1), value);
}

void VgSetModeRegisters(const VgModeRegisters& m) {
  VgIndexed(0x3C4, 0x00, 0x01);  // synchronous reset while the clock changes
  VgOut(0x3C2, m.misc);
  for (uint8_t i = 0; i < 4; ++i) VgIndexed(0x3C4, static_cast<uint8_t>(i + 1), m.sequencer[i]);
  VgIndexed(0x3C4, 0x00, 0x03);
  VgIndexed(0x3D4, 0x11,
            static_cast<uint8_t>(m.crtc[0x11] & 0x7F));  // lift the CRTC write protection
  for (uint8_t i = 0; i < 25; ++i) VgIndexed(0x3D4, i, m.crtc[i]);
  for (uint8_t i = 0; i < 9; ++i) VgIndexed(0x3CE, i, m.graphics[i]);
  VgIn(0x3DA);  // the attribute controller's flip-flop to its index state
  for (uint8_t i = 0; i < 21; ++i) {
    VgOut(0x3C0, i);
    VgOut(0x3C0, m.attribute[i]);
  }
  // The 64 colours of the text palette (6 bits per component) and the full pixel mask.
  VgOut(0x3C6, 0xFF);
  VgOut(0x3C8, 0);
  for (unsigned i = 0; i < 64; ++i) {
    VgOut(0x3C9, static_cast<uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15));
    VgOut(0x3C9, static_cast<uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15));
    VgOut(0x3C9, static_cast<uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15));
  }
  VgIn(0x3DA);
  VgOut(0x3C0, 0x20);  // palette access off: the screen shows
}

// The BIOS's character generator. It has no legible shapes: blank cells for 0x00, 0x20 and 0xFF,
// a full block for 0xDB, and for every other code an 8 x 8 pattern of its own with a blank top
// and bottom row; the 8 x 16 font doubles each row.
uint8_t VgGlyphRow(unsigned code, unsigned row) {
  if (code == 0x00 || code == 0x20 || code == 0xFF) return 0;
  if (code == 0xDB) return 0xFF;
  if (row == 0 || row == 7) return 0;
  return static_cast<uint8_t>(((code * (row + 5) * 0x9Du) >> 3 & 0x7E) | (row == 1 ? 0x18 : 0));
}

// The plane access of a font load and back to text (the registers a BIOS sets around it).
void VgFontPlaneAccess() {
  VgIndexed(0x3C4, 0x00, 0x01);
  VgIndexed(0x3C4, 0x02, 0x04);  // writes to plane 2 alone
  VgIndexed(0x3C4, 0x04, 0x07);  // sequential addressing
  VgIndexed(0x3C4, 0x00, 0x03);
  VgIndexed(0x3CE, 0x04, 0x02);  // reads from plane 2
  VgIndexed(0x3CE, 0x05, 0x00);
  VgIndexed(0x3CE, 0x06, 0x04);  // 64 KB at 0xA0000
}
void VgTextPlaneAccess() {
  VgIndexed(0x3C4, 0x00, 0x01);
  VgIndexed(0x3C4, 0x02, 0x03);  // characters to plane 0, attributes to plane 1
  VgIndexed(0x3C4, 0x04, 0x02);  // odd/even addressing
  VgIndexed(0x3C4, 0x00, 0x03);
  VgIndexed(0x3CE, 0x04, 0x00);
  VgIndexed(0x3CE, 0x05, 0x10);
  VgIndexed(0x3CE, 0x06, 0x0E);  // 32 KB at 0xB8000
}

sim::PhysicalMemory& VgMemory() { return sim::Machine::Current().Get<sim::PhysicalMemory>(); }

// Loads the 256 glyphs of `height` lines (8 or 16) into plane 2 at 32-byte strides, the rest of
// each cell blank.
void VgLoadFont(unsigned height) {
  std::vector<uint8_t> cells(256 * 32, 0);
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned r = 0; r < height; ++r) cells[c * 32 + r] = VgGlyphRow(c, r * 8 / height);
  VgFontPlaneAccess();
  VgMemory().Write(0xA0000, cells.data(), cells.size());
  VgTextPlaneAccess();
}

// Clears the four planes of 0xA0000-0xAFFFF (the graphics mode's map mask writes them all).
void VgClearPlanes() {
  const std::vector<uint8_t> zeros(0x10000, 0);
  VgMemory().Write(0xA0000, zeros.data(), zeros.size());
}

// Clears the text buffer (16K cells at 0xB8000) to spaces of attribute 0x07.
void VgClearText() {
  std::vector<uint8_t> cells(0x8000);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = 0x20, cells[i + 1] = 0x07;
  VgMemory().Write(0xB8000, cells.data(), cells.size());
}

// A font's character height in the CRTC: the height, the rows of the 400 displayed lines and
// the cursor on the cell's last two lines.
void VgSetCharacterHeight(unsigned height) {
  VgOut(0x3D4, 0x09);
  const uint8_t max_scan = static_cast<uint8_t>((VgIn(0x3D5) & 0xE0) | (height - 1));
  VgIndexed(0x3D4, 0x09, max_scan);
  VgIndexed(0x3D4, 0x0A, static_cast<uint8_t>(height - 2));
  VgIndexed(0x3D4, 0x0B, static_cast<uint8_t>(height - 1));
}

inline uint8_t VgAh(ULONG eax) { return static_cast<uint8_t>(eax >> 8); }
inline uint8_t VgAl(ULONG eax) { return static_cast<uint8_t>(eax); }

// The routine of an emulator entry serving this port at this width, or null.
const EMULATOR_ACCESS_ENTRY* VgEntryFor(const VpDevice* d, ULONG port, ULONG size) {
  const EMULATOR_PORT_ACCESS_TYPE type = size == 1 ? Uchar : size == 2 ? Ushort : Ulong;
  for (ULONG i = 0; i < d->config.NumEmulatorAccessEntries && d->config.EmulatorAccessEntries;
       ++i) {
    const EMULATOR_ACCESS_ENTRY& e = d->config.EmulatorAccessEntries[i];
    // NumConsecutivePorts counts accesses of the entry's width.
    if (e.AccessType == type && port >= e.BasePort &&
        port < e.BasePort + e.NumConsecutivePorts * size)
      return &e;
  }
  return nullptr;
}

}  // namespace

extern "C" VP_STATUS VideoPortInt10(PVOID HwDeviceExtension,
                                    PVIDEO_X86_BIOS_ARGUMENTS BiosArguments) {
  if (winvideo::FindAdapter(HwDeviceExtension) == nullptr || BiosArguments == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortInt10", nullptr)) return ERROR_INVALID_PARAMETER;
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "VideoPortInt10");
  VIDEO_X86_BIOS_ARGUMENTS& r = *BiosArguments;
  std::lock_guard<std::mutex> lock(VgBios().mutex);
  switch (VgAh(r.Eax)) {
    case 0x00: {  // set mode (bit 7: keep video memory)
      const uint8_t mode = VgAl(r.Eax) & 0x7F;
      if (mode == 0x12) {
        VgSetModeRegisters(kVgMode12);
        if (!(VgAl(r.Eax) & 0x80)) VgClearPlanes();
        VgBios().mode = mode;
        r.Eax = (r.Eax & 0xFFFFFF00u) | 0x20;  // the BIOS's answer for a graphics mode
        return NO_ERROR;
      }
      // The colour text modes and 0x12 are served.
      if (mode > 3) return ERROR_INVALID_PARAMETER;
      VgSetModeRegisters(mode >= 2 ? kVgMode80 : kVgMode40);
      VgLoadFont(16);
      if (!(VgAl(r.Eax) & 0x80)) VgClearText();
      VgBios().mode = mode;
      r.Eax = (r.Eax & 0xFFFFFF00u) | 0x30;  // the BIOS's answer for a text mode
      return NO_ERROR;
    }
    case 0x01:  // cursor shape: CH start line, CL end line
      VgIndexed(0x3D4, 0x0A, static_cast<uint8_t>(r.Ecx >> 8));
      VgIndexed(0x3D4, 0x0B, static_cast<uint8_t>(r.Ecx));
      return NO_ERROR;
    case 0x02: {  // cursor position of page 0: DH row, DL column
      const uint8_t columns = VgBios().mode >= 2 ? 80 : 40;
      if (VgBios().mode == 0x12) return NO_ERROR;  // no hardware cursor in graphics
      const unsigned at = static_cast<uint8_t>(r.Edx >> 8) * columns + static_cast<uint8_t>(r.Edx);
      VgIndexed(0x3D4, 0x0E, static_cast<uint8_t>(at >> 8));
      VgIndexed(0x3D4, 0x0F, static_cast<uint8_t>(at));
      return NO_ERROR;
    }
    case 0x11: {  // character generator: AL 0x02/0x12 the 8 x 8 font, 0x04/0x14 the 8 x 16 one
      const uint8_t function = VgAl(r.Eax);
      if (static_cast<uint8_t>(r.Ebx) != 0) return NO_ERROR;  // only font block 0 is served
      const unsigned height = (function & 0x0F) == 0x02 ? 8 : (function & 0x0F) == 0x04 ? 16 : 0;
      if (height == 0 || (function & 0xF0) > 0x10) return NO_ERROR;
      VgLoadFont(height);
      if (function & 0x10) VgSetCharacterHeight(height);  // and the rows the height gives
      return NO_ERROR;
    }
    case 0x0F: {  // current mode: AL mode, AH columns, BH page
      const uint8_t columns = VgBios().mode >= 2 ? 80 : 40;
      r.Eax = (r.Eax & 0xFFFF0000u) | static_cast<ULONG>(columns) << 8 | VgBios().mode;
      r.Ebx &= 0xFFFF00FFu;
      return NO_ERROR;
    }
    case 0x12:  // alternate functions
      if (static_cast<uint8_t>(r.Ebx) == 0x10) {  // configuration: colour, 256 KB
        r.Ebx = (r.Ebx & 0xFFFF0000u) | 0x0003;
        r.Ecx &= 0xFFFF0000u;
      } else if (static_cast<uint8_t>(r.Ebx) == 0x30 && VgAl(r.Eax) <= 2) {  // scan lines
        r.Eax = (r.Eax & 0xFFFFFF00u) | 0x12;
      }
      // Other sub-functions belong to the chip maker's BIOS; the call itself succeeds.
      return NO_ERROR;
    default:
      // A function this BIOS does not have returns with the registers as they were.
      return NO_ERROR;
  }
}

extern "C" VP_STATUS VideoPortSetTrappedEmulatorPorts(PVOID HwDeviceExtension,
                                                      ULONG NumAccessRanges,
                                                      PVIDEO_ACCESS_RANGE AccessRange) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || (NumAccessRanges != 0 && AccessRange == nullptr))
    return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortSetTrappedEmulatorPorts", nullptr))
    return ERROR_INVALID_PARAMETER;
  std::vector<VIDEO_ACCESS_RANGE> direct, trapped;
  for (ULONG i = 0; i < NumAccessRanges; ++i) {
    const VIDEO_ACCESS_RANGE& a = AccessRange[i];
    if (!a.RangeInIoSpace || a.RangeStart.QuadPart < 0 ||
        a.RangeStart.QuadPart + a.RangeLength > 0x10000)
      return ERROR_INVALID_PARAMETER;
    (a.RangeVisible ? direct : trapped).push_back(a);
  }
  std::lock_guard<std::recursive_mutex> lock(d->request_lock);
  d->direct_ports = std::move(direct);
  d->trapped_ports = std::move(trapped);
  return NO_ERROR;
}

namespace winkernel {

VP_STATUS VdmPortAccess(ULONG number, ULONG port, ULONG size, bool write, ULONG* value) {
  if (value == nullptr || (size != 1 && size != 2 && size != 4) || port + size > 0x10000)
    return ERROR_INVALID_PARAMETER;
  for (VpDevice* d : winvideo::Adapters()) {
    if (d->number != number || !d->initialized) continue;
    std::unique_lock<std::recursive_mutex> lock(d->request_lock);
    const auto within = [port, size](const VIDEO_ACCESS_RANGE& a) {
      const auto start = static_cast<ULONG>(a.RangeStart.QuadPart);
      return port + size > start && port < start + a.RangeLength;
    };
    const bool carved = std::any_of(d->trapped_ports.begin(), d->trapped_ports.end(), within);
    for (const auto& a : d->direct_ports) {
      const auto start = static_cast<ULONG>(a.RangeStart.QuadPart);
      if (!carved && port >= start && port + size <= start + a.RangeLength) {
        lock.unlock();
        auto& ports = sim::Machine::Current().Get<sim::IoPortSpace>();
        if (write) ports.Write(static_cast<uint16_t>(port), size, *value);
        else *value = ports.Read(static_cast<uint16_t>(port), size);
        return NO_ERROR;
      }
    }
    const EMULATOR_ACCESS_ENTRY* e = VgEntryFor(d, port, size);
    const UCHAR mode = write ? EMULATOR_WRITE_ACCESS : EMULATOR_READ_ACCESS;
    if (e == nullptr || e->Routine == nullptr || !(e->AccessMode & mode))
      return ERROR_INVALID_PARAMETER;
    const ULONG_PTR context = d->config.EmulatorAccessEntriesContext;
    if (size == 1) {
      UCHAR v = static_cast<UCHAR>(*value);
      const VP_STATUS s =
          reinterpret_cast<PDRIVER_IO_PORT_UCHAR>(e->Routine)(context, port, mode, &v);
      if (!write) *value = v;
      return s;
    }
    if (size == 2) {
      USHORT v = static_cast<USHORT>(*value);
      const VP_STATUS s =
          reinterpret_cast<PDRIVER_IO_PORT_USHORT>(e->Routine)(context, port, mode, &v);
      if (!write) *value = v;
      return s;
    }
    ULONG v = *value;
    const VP_STATUS s =
        reinterpret_cast<PDRIVER_IO_PORT_ULONG>(e->Routine)(context, port, mode, &v);
    if (!write) *value = v;
    return s;
  }
  return ERROR_DEV_NOT_EXIST;
}

}  // namespace winkernel
