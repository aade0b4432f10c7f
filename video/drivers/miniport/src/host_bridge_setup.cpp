// What the bus around the adapter allows: the host and AGP bridges, the board's AGP class, fast
// writes and whether AGP transfers may be used. This chip sits on PCI, so most of it ends early.
#include <initializer_list>

#include "miniport.h"

namespace {

ULONG HsBoardAgpClass(USHORT device, ULONG revision) {
  switch (device) {
    case 0x0520:
    case 0x0521:
    case 0x0533:
      return 6;
    case 0x0525:
      if (revision >= 0x80) return revision < 0x82 ? 0x310 : revision == 0x82 ? 0x510 : 0x910;
      if (revision == 4) return 0x70;
      return revision < 5 ? 0x30 : 0xB0;
    case 0x1000:
    case 0x1001:
      return 1;
    case 0x2527:
      return revision != 0 ? 0x5000 : 0x3000;
    default:
      return 0;
  }
}

#define HS_ENABLE_MEM_ACCESS 147  // "Engine.EnableMemAccess"
#define HS_ENABLE_BM_ALIGN 148    // "Engine.EnableBMAlign"
#define HS_PADDING_MODE 153       // "Engine.PaddingMode"

// A byte of the host bridge's configuration: (value & keep) | set.
void HsHostByte(ULONG offset, UCHAR keep, UCHAR set) {
  UCHAR value = 0;
  if (!PciRead8(&g_V310.HostBridge, offset, &value)) return;
  value = static_cast<UCHAR>((value & keep) | set);
  PciWrite(&g_V310.HostBridge, offset, &value, 1);
}

// Register tweaks for a few host chipsets, once per driver load.
void HsHostQuirks(ULONG host) {
  if (g_V310.QuirksApplied) return;
  g_V310.QuirksApplied = TRUE;
  if (g_V310.InterfaceLevel <= 0x500) {
    if (host == 0x71808086 || host == 0x71828086) HsHostByte(0xB1, 0xFF, 0x20);
    if (host == 0x55911039 || host == 0x55921039) HsHostByte(0xA4, 0x00, 9);
    if (host == 0x154110B9) HsHostByte(0x43, 0xFF, 0x80);
  }
  if (host == 0x06481039) HsHostByte(0x84, 0xFE, 0);
  if (host == 0x30991106 || host == 0x31161106 || host == 0x31481106 || host == 0x31681106 ||
      host == 0x31891106)
    HsHostByte(0x70, 0xFF, 0x10);
}

bool HsIntelHostOf(ULONG host, std::initializer_list<USHORT> devices) {
  for (USHORT device : devices)
    if (host == (static_cast<ULONG>(device) << 16 | 0x8086)) return true;
  return false;
}

}  // namespace

void FindHostBridge(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  ULONG code = 0;
  BusConfigCode(state, &code);
  state->Status = 0;
  if (g_V310.InterfaceLevel <= 0x500 || (!extension->Services.AgpPresent && code != 0x80)) {
    PciSetLocation(&g_V310.HostBridge, 0, 0, 0);
    PciReadId(&g_V310.HostBridge);
    if (!PciFindDeviceByClass(&g_V310.AgpBridge, 6)) {
      g_V310.AgpBridge.Kind = kPciNone;
      g_V310.AgpBridge.Id = 0xFFFFFFFF;
    }
    return;
  }
  // The port driver owns the bus: the bridges are known by id only, never touched.
  g_V310.HostBridge.Kind = g_V310.AgpBridge.Kind = kPciNone;
  g_V310.HostBridge.Id = g_V310.AgpBridge.Id = 0xFFFFFFFF;
  V310_DEVICE_EXISTS exists = extension->Services.DeviceExists;
  for (ULONG i = 0; exists != nullptr && i < KnownHostBridgeCount(); ++i) {
    const ULONG id = KnownHostBridge(i);
    if (exists(extension, static_cast<USHORT>(id), static_cast<USHORT>(id >> 16), 0, 0, 0, 0)) {
      g_V310.HostBridge.Id = g_V310.AgpBridge.Id = id;
      return;
    }
  }
}

ULONG SetUpHostBridge(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  state->Status = 0;
  if (state->HostBridgeBits & 1) return state->Status;
  V310_PCI_ACCESSOR& adapter = g_V310.Adapter;
  adapter.Kind = kPciAdapterRaw;
  adapter.State = state;
  adapter.Id = static_cast<ULONG>(state->DeviceId) << 16 | state->VendorId;
  adapter.AgpCapability = PciFindCapability(&adapter, 2);
  FindHostBridge(extension);
  state->HostBridgeId = g_V310.HostBridge.Id;
  state->BoardAgpClass = HsBoardAgpClass(state->DeviceId, state->Revision);
  // Fast writes: the adapter's option dword 0xDC, bits 15-8.
  ULONG fast = 0;
  if (state->DeviceId == 0x0533 && PciRead32(&adapter, 0xDC, &fast) && (fast & 0xFF00))
    state->HostBridgeBits |= 0x8000;
  state->AgpUsable = 0;
  // AGP transfers: refused by a few hosts, by a board that is no bus master, and without a
  // working bus-master transfer.
  state->HostBridgeBits |= 2;
  const ULONG host = state->HostBridgeId;
  if (host == 0x153110B9 || host == 0x122D8086) state->HostBridgeBits &= ~2u;
  if (!PciIsBusMaster(&adapter)) state->HostBridgeBits &= ~2u;
  ULONG code = 0;
  BusConfigCode(state, &code);
  state->Status = 0;
  if ((state->BoardAgpClass & 0x100) && code == 0x80) {
    V310_PCI_ACCESSOR slot4;
    PciSetLocation(&slot4, 0, 4, 0);
    if ((host & 0xFFFF) != 0x8086 || (PciReadId(&slot4) && slot4.Id == 0xAC22104C))
      state->HostBridgeBits &= ~2u;
  }
  HsHostQuirks(host);
  if ((state->HostBridgeBits & 2) && !TestBusMasterDma(extension)) state->HostBridgeBits &= ~2u;
  // Option bit 22 (memory access mode) by board class, setting and host.
  const int32_t* settings = extension->Settings.Value;
  if (state->BoardAgpClass & 0x1013) {
    ULONG option = 0;
    const bool readable = PciRead32(&adapter, 0x40, &option) != FALSE;
    if ((state->BoardAgpClass & 2) && settings[HS_ENABLE_MEM_ACCESS] == 1 && host != 0x74541022) {
      if (readable) PciWrite32(&adapter, 0x40, option | 0x400000);
      state->OptionImage |= 0x400000;
    } else if ((state->BoardAgpClass & 2) ||
               HsIntelHostOf(host, {0x1A30, 0x2530, 0x2531, 0x3575})) {
      if (readable) PciWrite32(&adapter, 0x40, option & ~0x400000u);
      state->OptionImage &= ~0x400000u;
    }
  }
  if ((state->BoardAgpClass & 2) && (state->HostBridgeBits & 0x8000)) {
    ULONG option = 0;
    if (PciRead32(&adapter, 0x40, &option)) PciWrite32(&adapter, 0x40, option | 0x20000000);
  }
  // Transfer restrictions of some bridges, and padding asked for by the settings.
  if (state->HostBridgeBits & 2) {
    if (HsIntelHostOf(host, {0x1A21, 0x1A23})) state->HostBridgeBits |= 0x800;
    if (HsIntelHostOf(host, {0x1A30, 0x2530, 0x2531, 0x2560, 0x3575})) {
      if (state->OptionImage & 0x400000)
        state->HostBridgeBits |= 0x2000;
      else if (HsIntelHostOf(host, {0x2531, 0x3575}))
        state->HostBridgeBits |= 0x800;
    }
    if ((state->BoardAgpClass & 2) && settings[HS_ENABLE_BM_ALIGN] == 1)
      state->HostBridgeBits |= 0x2000;
  }
  if (settings[HS_PADDING_MODE] == -1 || settings[HS_PADDING_MODE] == 1) {
    state->HostBridgeBits |= 0x4000;
    if (settings[HS_ENABLE_BM_ALIGN] != 1) state->HostBridgeBits |= 0x2000;
  }
  state->AgpUsable = (state->HostBridgeBits & 2) ? 1 : 0;
  state->HostBridgeBits |= 1;
  return state->Status;
}
