// Private requests about the device: adapter selection and counts, PCI identity, the
// hardware-layer state and flags, the settings copy and the kernel addresses the display driver
// works with directly.
#include <cstring>

#include "private_requests.h"

namespace {

// Each handler answers one private request. It reads its input with CallIn32 or from In, takes its
// data from the target extension or the driver-wide g_V310 state, and writes the answer to Out.
// The rows of kDevicePrivateRows tie a control code to its handler and to the buffer sizes that
// handler relies on, so most handlers index the buffers without a check of their own. Where a row
// says kUnchecked, the handler tests the lengths itself. SelectDevice changes the current device
// in g_V310, which outlives the call. Input and output share one buffer, so input is read before
// the answer overwrites it.
VP_STATUS PointerCaps(V310_PRIVATE_CALL* c) {
  struct Cursor {
    ULONG dac, kind;
  };
  static const Cursor kCursors[] = {
      {0x3026, 0x4002}, {0x3030, 0x6002}, {0x3033, 0x8002}, {0x8001, 0x7002}};
  // An output kind that is not in the table leaves both at 0, and the answer is five zeros. Kind
  // 0x3030 gives {0x6002, 64, 64, 0, 0}.
  ULONG kind = 0, size = 0;
  for (const Cursor& cursor : kCursors)
    if (c->Target->Hal->OutputKind == cursor.dac) kind = cursor.kind, size = 64;
  const ULONG words[5] = {kind, size, size, 0, 0};
  std::memcpy(c->Out, words, sizeof words);
  return NO_ERROR;
}

VP_STATUS BoardType(V310_PRIVATE_CALL* c) {
  CallOut32(c, 0, c->Target->Hal->BoardClass);
  return NO_ERROR;
}

// Walks the list by position, with 0 naming the first node. A position past the end returns null,
// which the caller has to test.
V310_ADAPTER_NODE* ListedAdapter(ULONG position) {
  V310_ADAPTER_NODE* node = g_V310.First;
  for (ULONG i = 0; node != nullptr && i < position; ++i) node = node->Next;
  return node;
}

VP_STATUS SelectDevice(V310_PRIVATE_CALL* c) {
  const ULONG value = CallIn32(c, 0);
  // The low half of the value is the list position and the high half travels with it: 0x00010002
  // names position 2 and carries 1 above it.
  const ULONG device = value & 0xFFFF;
  V310_ADAPTER_NODE* node = ListedAdapter(device);
  // The published count and the list are tested separately, and a node without an extension is
  // refused too. Nothing in g_V310 has changed by then.
  if (device >= g_V310.PublishedAdapters || node == nullptr || node->Extension == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The whole value is compared, so the same device with another high half is still a change. With
  // MultiDesktop at 0 even an identical value is stored again.
  if (value == g_V310.CurrentDevice && g_V310.MultiDesktop != 0) return NO_ERROR;
  g_V310.CurrentDevice = value;
  if (g_V310.CurrentExtension != nullptr) g_V310.CurrentExtension->CurrentHead = value >> 16;
  g_V310.CurrentExtension = node->Extension;
  return NO_ERROR;
}

VP_STATUS DeviceCount(V310_PRIVATE_CALL* c) {
  CallOut32(c, 0, g_V310.PublishedAdapters);
  return NO_ERROR;
}

VP_STATUS CheckDevice(V310_PRIVATE_CALL*) { return NO_ERROR; }

VP_STATUS PciId(V310_PRIVATE_CALL* c) {
  ULONG id = 0;
  UCHAR revision = 0;
  VIDEO_PRIV_HAL_STATE* hal = c->Target->Hal;
  // Configuration offset 0 holds the vendor id in its low half and the device id in its high half,
  // and offset 8 holds the revision. Both reads finish before Out is touched, so a failure leaves
  // no partial answer.
  if (HalFailed(ChipReadConfig32(hal, 0, &id)) || HalFailed(ChipReadConfig8(hal, 8, &revision)))
    return ERROR_INVALID_PARAMETER;
  CallOut32(c, 0, id);
  c->Out[4] = revision;
  c->Out[5] = 0;
  return NO_ERROR;
}

// The copy length is the structure's size while the row demands a literal 2512 bytes. The two have
// to be kept in step when the structure changes.
VP_STATUS HalStateCopy(V310_PRIVATE_CALL* c) {
  std::memcpy(c->Out, c->Target->Hal, sizeof(VIDEO_PRIV_HAL_STATE));
  return NO_ERROR;
}

// Bit 0 asks for the shared block at offset 8 and bit 1 for the hardware state at offset 16, so 3
// asks for both. Bytes 0 to 7 are never written.
VP_STATUS KernelPointers(V310_PRIVATE_CALL* c) {
  const UCHAR wanted = c->In[0];  // read before the shared buffer is written
  if (wanted & 1) CallOut64(c, 8, reinterpret_cast<ULONG_PTR>(c->Target->SharedBlock));
  if (wanted & 2) CallOut64(c, 16, reinterpret_cast<ULONG_PTR>(c->Target->Hal));
  return NO_ERROR;
}

VP_STATUS InterlockedFunctions(V310_PRIVATE_CALL* c) {
  // The row leaves both sizes unchecked, so the exact shape is enforced here: no input, and room
  // for three 8-byte addresses.
  if (c->InLength != 0 || c->OutLength != 24 || c->Out == nullptr) return ERROR_INVALID_PARAMETER;
  CallOut64(c, 0, reinterpret_cast<ULONG_PTR>(&VideoPortInterlockedExchange));
  CallOut64(c, 8, reinterpret_cast<ULONG_PTR>(&VideoPortInterlockedIncrement));
  CallOut64(c, 16, reinterpret_cast<ULONG_PTR>(&VideoPortInterlockedDecrement));
  c->Returned = 24;
  return NO_ERROR;
}

VP_STATUS HeadInfo(V310_PRIVATE_CALL* c) {
  const ULONG words[3] = {1, 1, 0};
  std::memcpy(c->Out, words, sizeof words);
  return NO_ERROR;
}

// The bit is shifted down, so the answer is 0 or 1.
VP_STATUS HalFlag29(V310_PRIVATE_CALL* c) {
  CallOut32(c, 0, (c->Target->Hal->Capabilities >> 29) & 1);
  return NO_ERROR;
}

// The mask is not shifted down: the answer is 0 or 0x40, unlike the 0 or 1 of HalFlag29.
VP_STATUS HalFlag40(V310_PRIVATE_CALL* c) {
  CallOut32(c, 0, c->Target->Hal->Capabilities & 0x40);
  return NO_ERROR;
}

VP_STATUS DeviceMap(V310_PRIVATE_CALL* c) {
  const ULONG count = g_V310.PublishedAdapters;
  // Dividing the length avoids an overflow that multiplying the count could cause. Two adapters
  // need 8 bytes, and a length of 11 still counts as two slots.
  if (c->Out == nullptr || c->OutLength / 4 < count) return ERROR_INSUFFICIENT_BUFFER;
  // An order beyond the published count has no slot in the output: it is skipped.
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next)
    if (node->Extension != nullptr && node->Extension->InitialisationOrder < count)
      CallOut32(c, 4 * node->Extension->InitialisationOrder, 1);
  c->Returned = count * 4;
  return NO_ERROR;
}

// The search goes by adapter number, not by the list position SelectDevice uses. An unknown number
// fails with the output untouched.
VP_STATUS PciIdentity(V310_PRIVATE_CALL* c) {
  const ULONG number = CallIn32(c, 0);
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next) {
    PVIDEO_PRIV_DEVICE_EXTENSION e = node->Extension;
    if (e == nullptr || e->AdapterNumber != number) continue;
    // The number has already been read, so the shared buffer can be cleared. This leaves bytes 4
    // to 15 zero between the two ids and the bus and slot numbers.
    std::memset(c->Out, 0, 24);
    const USHORT ids[2] = {e->VendorId, e->DeviceId};
    std::memcpy(c->Out, ids, 4);
    CallOut32(c, 16, e->BusNumber);
    CallOut32(c, 20, e->SlotNumber);
    return NO_ERROR;
  }
  return ERROR_INVALID_PARAMETER;
}

VP_STATUS Setting2(V310_PRIVATE_CALL* c) {
  CallOut32(c, 0, c->Target->Settings.Value[2]);
  return NO_ERROR;
}

VP_STATUS Settings(V310_PRIVATE_CALL* c) {
  std::memcpy(c->Out, &c->Target->Settings, sizeof(VIDEO_PRIV_SETTINGS));
  return NO_ERROR;
}

VP_STATUS EdidPresent(V310_PRIVATE_CALL* c) {
  const ULONG head = CallIn32(c, 0);
  // Only heads 0 and 1 are accepted, which also bounds the index into Monitor below. The answer is
  // bit 1 of that head's flags, as 0 or 1.
  if (head > 1) return ERROR_INVALID_PARAMETER;
  CallOut32(c, 0, (c->Target->Hal->Monitor[head].Flags >> 1) & 1);
  return NO_ERROR;
}

VP_STATUS SurfaceActive(V310_PRIVATE_CALL* c) {
  // The row does not check the input, so this line does. Four bytes are required although only the
  // first one decides the state.
  if (c->In == nullptr || c->InLength < 4) return ERROR_INVALID_PARAMETER;
  c->Target->Runtime.SurfaceActive = c->In[0] != 0;
  return NO_ERROR;
}

VP_STATUS HalValue(V310_PRIVATE_CALL* c) {
  c->Target->Hal->HalValue = CallIn32(c, 0);
  return NO_ERROR;
}

// Zero asks for the driver-wide current adapter number, any other value for the number of the
// adapter the call is aimed at.
VP_STATUS Selection(V310_PRIVATE_CALL* c) {
  const ULONG which = CallIn32(c, 0);
  CallOut32(c, 0, which != 0 ? c->Target->AdapterNumber : g_V310.CurrentAdapterNumber);
  return NO_ERROR;
}

}  // namespace

// Each row gives the control code, the input size and how it is compared, the same pair for the
// output, and the handler. A size lowered here also removes the bound its handler depends on.
const V310_PRIVATE_ROW kDevicePrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_POINTER_CAPS, 0, kAtLeast, 20, kAtLeast, PointerCaps},
    {IOCTL_VIDEO_PRIV_GET_BOARD_TYPE, 0, kAtLeast, 4, kAtLeast, BoardType},
    {IOCTL_VIDEO_PRIV_SELECT_DEVICE, 4, kAtLeast, 0, kAtLeast, SelectDevice},
    {IOCTL_VIDEO_PRIV_GET_DEVICE_COUNT, 0, kAtLeast, 4, kAtLeast, DeviceCount},
    {IOCTL_VIDEO_PRIV_CHECK_DEVICE, 4, kAtLeast, 0, kAtLeast, CheckDevice},
    {IOCTL_VIDEO_PRIV_GET_PCI_ID, 0, kAtLeast, 6, kAtLeast, PciId},
    {IOCTL_VIDEO_PRIV_GET_HAL_STATE, 0, kAtLeast, 2512, kAtLeast, HalStateCopy},
    {IOCTL_VIDEO_PRIV_GET_KERNEL_POINTERS, 24, kAtLeast, 24, kAtLeast, KernelPointers},
    {IOCTL_VIDEO_PRIV_GET_INTERLOCKED_FUNCTIONS, 0, kUnchecked, 0, kUnchecked,
     InterlockedFunctions},
    {IOCTL_VIDEO_PRIV_GET_HEAD_INFO, 0, kAtLeast, 12, kExact, HeadInfo},
    {IOCTL_VIDEO_PRIV_GET_HAL_FLAG_29, 0, kAtLeast, 4, kExact, HalFlag29},
    {IOCTL_VIDEO_PRIV_GET_HAL_FLAG_40, 0, kAtLeast, 4, kAtLeast, HalFlag40},
    {IOCTL_VIDEO_PRIV_GET_DEVICE_MAP, 0, kAtLeast, 0, kUnchecked, DeviceMap},
    {IOCTL_VIDEO_PRIV_GET_PCI_IDENTITY, 4, kExact, 24, kAtLeast, PciIdentity},
    {IOCTL_VIDEO_PRIV_GET_SETTING_2, 0, kAtLeast, 4, kAtLeast, Setting2},
    {IOCTL_VIDEO_PRIV_GET_SETTINGS, 0, kAtLeast, 644, kAtLeast, Settings},
    {IOCTL_VIDEO_PRIV_GET_EDID_PRESENT, 4, kAtLeast, 4, kAtLeast, EdidPresent},
    {IOCTL_VIDEO_PRIV_SET_SURFACE_ACTIVE, 0, kUnchecked, 0, kAtLeast, SurfaceActive},
    {IOCTL_VIDEO_PRIV_SET_HAL_VALUE, 4, kAtLeast, 0, kAtLeast, HalValue},
    {IOCTL_VIDEO_PRIV_GET_SELECTION, 4, kAtLeast, 4, kAtLeast, Selection},
};
const ULONG kDevicePrivateRowCount = sizeof kDevicePrivateRows / sizeof kDevicePrivateRows[0];
