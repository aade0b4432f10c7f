// The driver-wide list of adapters (16 nodes, linked once) and the chip-class predicates.
#include "miniport.h"

V310_DRIVER g_V310;

// Must run before discovery, which walks from First. Running it again would empty every claimed
// node.
void LinkAdapterList(void) {
  for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i) {
    g_V310.Nodes[i].Extension = nullptr;
    g_V310.Nodes[i].Next = i + 1 < V310_MAX_ADAPTERS ? &g_V310.Nodes[i + 1] : nullptr;
    g_V310.Nodes[i].Previous = i > 0 ? &g_V310.Nodes[i - 1] : nullptr;
  }
  g_V310.First = &g_V310.Nodes[0];
}

// Takes the first free node in array order; null means all are taken, and HwFindAdapter then
// fails.
V310_ADAPTER_NODE* ClaimAdapterNode(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next)
    if (node->Extension == nullptr) {
      node->Extension = extension;
      return node;
    }
  return nullptr;
}

// Compares the adapter number, not the node's position. An unsupported adapter has a number but no
// node, so the result for it is null.
PVIDEO_PRIV_DEVICE_EXTENSION FindAdapterByNumber(ULONG number) {
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next)
    if (node->Extension != nullptr && node->Extension->AdapterNumber == number)
      return node->Extension;
  return nullptr;
}

// The mask may combine classes: 0x180 accepts 0x0521 through bit 0x100. One bit may also cover two
// devices, as 0x80 does. An unlisted device is in no class.
BOOLEAN IsDeviceInClass(USHORT device, ULONG mask) {
  static const struct {
    ULONG bit;
    USHORT device;
  } kClasses[] = {{0x1, 0x0519},  {0x2, 0x051A},   {0x4, 0x051E},   {0x8, 0x051B},
                  {0x10, 0x051F}, {0x20, 0x1000},  {0x40, 0x1001},  {0x80, 0x0520},
                  {0x80, 0x0533}, {0x100, 0x0521}, {0x400, 0x0525}, {0x400, 0x2527}};
  for (const auto& entry : kClasses)
    if (entry.device == device && (mask & entry.bit)) return TRUE;
  return FALSE;
}

BOOLEAN IsChipInClass(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG mask) {
  return extension->VendorId == 0x102B && IsDeviceInClass(extension->DeviceId, mask);
}

// Device 0x0525 counts from revision 0x80 up, 0x2527 at any revision.
BOOLEAN IsLateChipRevision(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return (extension->DeviceId == 0x0525 && extension->Hal->Revision > 127) ||
         extension->DeviceId == 0x2527;
}

BOOLEAN HasOutput(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG kind) {
  const ULONG features = extension->Hal->Features;
  const ULONG flags = extension->Hal->Monitor[1].Flags;
  const bool analog = (features & 2) && !(flags & 0x20);
  const bool digital = (features & 4) && (flags & 8);
  if (kind == 0) return analog;
  if (kind == 2) return digital;
  // Kind 1 applies only when the other two do not: features 0xE with flags 0x20 give it, but flags
  // 0x28 give kind 2 instead.
  if (kind == 1) return (features & 8) && !analog && !digital;
  return FALSE;
}
