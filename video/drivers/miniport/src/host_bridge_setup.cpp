// What the bus around the adapter allows: the host and AGP bridges, the board's AGP class, fast
// writes and whether AGP transfers may be used. This chip sits on PCI, so most of it ends early.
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
  if ((state->HostBridgeBits & 2) && !TestBusMasterDma(extension)) state->HostBridgeBits &= ~2u;
  if ((state->BoardAgpClass & 2) && (state->HostBridgeBits & 0x8000)) {
    ULONG option = 0;
    if (PciRead32(&adapter, 0x40, &option)) PciWrite32(&adapter, 0x40, option | 0x20000000);
  }
  state->AgpUsable = (state->HostBridgeBits & 2) ? 1 : 0;
  state->HostBridgeBits |= 1;
  return state->Status;
}
