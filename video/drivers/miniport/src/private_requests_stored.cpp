// Private requests that store what the caller gives or read it back: registry values of the
// device key, the per-adapter blob, values kept for other parts, and the DAC output switch.
#include <cstring>

#include "private_requests.h"
#include "settings.h"

namespace {

// Keeps caller data in three kinds of place: the registry, a pool block per adapter slot, and
// plain variables or hardware-layer fields. The two registry requests share one fixed layout, a
// 512-byte name, 1024 data bytes at 512, the length at 1536 and the scope at 1540, 1544 bytes in
// all. GetUserBlob and SetUserBlob meet in g_Blobs, indexed by the current adapter number rather
// than by the call's target. OutputSwitch and InitHal are the ones that act on the chip.
#define V310_REGISTRY_NAME_CHARS 256u
#define V310_REGISTRY_DATA_BYTES 1024u
#define V310_REGISTRY_LENGTH_AT 1536u
#define V310_REGISTRY_SCOPE_AT 1540u
#define V310_REGISTRY_REQUEST_BYTES 1544u

// The blob each adapter number keeps for the caller.
struct StoredBlob {
  // Pool memory owned by the slot; size is 0 whenever there is no block, and readers test size
  // rather than the pointer.
  PVOID block;
  ULONG size;
};
// Indexed modulo V310_STORED_BLOBS, so adapter numbers that far apart share a slot.
StoredBlob g_Blobs[V310_STORED_BLOBS];
ULONG g_OutputValue, g_GlobalFlag;

// The name must end within its 256 characters.
BOOLEAN NameTerminated(const V310_PRIVATE_CALL* c) {
  // Without a terminator inside the field, the registry calls would read past the end of the local
  // name array. Each character is copied out because the input is a plain byte buffer with no
  // promised alignment.
  for (ULONG i = 0; i < V310_REGISTRY_NAME_CHARS; ++i) {
    WCHAR ch;
    std::memcpy(&ch, c->In + 2 * i, sizeof ch);
    if (ch == 0) return TRUE;
  }
  return FALSE;
}

// The length is checked before anything is copied, since it sizes the copy into the 1024-byte
// local array. Scopes other than plain go through RegWriteScoped with the target's current head,
// and there a failed write is reported.
VP_STATUS WriteRegistry(V310_PRIVATE_CALL* c) {
  const ULONG length = CallIn32(c, V310_REGISTRY_LENGTH_AT);
  if (length > V310_REGISTRY_DATA_BYTES || !NameTerminated(c)) return ERROR_INVALID_PARAMETER;
  const ULONG scope = CallIn32(c, V310_REGISTRY_SCOPE_AT);
  if (scope > SettingScopeTvSet) return ERROR_INVALID_PARAMETER;
  WCHAR name[V310_REGISTRY_NAME_CHARS];
  UCHAR data[V310_REGISTRY_DATA_BYTES];
  std::memcpy(name, c->In, sizeof name);
  std::memcpy(data, c->In + sizeof name, length);
  if (scope == SettingScopePlain) {
    // The device key's write result is not the caller's concern.
    VideoPortSetRegistryParameters(c->Target, name, data, length);
    return NO_ERROR;
  }
  return RegWriteScoped(c->Target, static_cast<LONG>(scope), c->Target->CurrentHead, name, data,
                        length)
             ? NO_ERROR
             : ERROR_INVALID_PARAMETER;
}

VP_STATUS ReadRegistry(V310_PRIVATE_CALL* c) {
  const ULONG length = CallIn32(c, V310_REGISTRY_LENGTH_AT);
  // The row sets no output minimum because the size needed is only known from the request itself.
  if (length > V310_REGISTRY_DATA_BYTES || c->OutLength < length) return ERROR_INSUFFICIENT_BUFFER;
  if (!NameTerminated(c)) return ERROR_INVALID_PARAMETER;
  const ULONG scope = CallIn32(c, V310_REGISTRY_SCOPE_AT);
  if (scope > SettingScopeTvSet) return ERROR_INVALID_PARAMETER;
  PVIDEO_PRIV_DEVICE_EXTENSION first = g_V310.FirstExtension ? g_V310.FirstExtension : c->Target;
  // The name is copied out first: the answer overwrites the shared buffer.
  WCHAR name[V310_REGISTRY_NAME_CHARS];
  std::memcpy(name, c->In, sizeof name);
  // The answer is always the full requested length, so the array starts zeroed: a 4-byte value
  // read with length 16 is followed by 12 zero bytes, not by stack contents.
  UCHAR data[V310_REGISTRY_DATA_BYTES] = {};
  ULONG read = 0;
  const BOOLEAN found =
      scope == SettingScopePlain
          ? RegistryReadValue(first, name, data, length, &read)
          : RegReadScoped(c->Target, static_cast<LONG>(scope), c->Target->CurrentHead, name,
                          data, length);
  if (!found) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, data, length);
  c->Returned = length;
  return NO_ERROR;
}

// Selector 0 answers the size and selector 1 the data. An empty blob succeeds with 0 bytes even
// without an output buffer; another selector or a short buffer gets ERROR_INSUFFICIENT_BUFFER.
VP_STATUS GetUserBlob(V310_PRIVATE_CALL* c) {
  const StoredBlob& blob = g_Blobs[g_V310.CurrentAdapterNumber % V310_STORED_BLOBS];
  const ULONG which = CallIn32(c, 0);
  if (which == 0 && c->Out != nullptr && c->OutLength >= 4) {
    CallOut32(c, 0, blob.size);
    c->Returned = 4;
    return NO_ERROR;
  }
  if (which == 1 && (blob.size == 0 || (c->Out != nullptr && c->OutLength >= blob.size))) {
    if (blob.size != 0) std::memcpy(c->Out, blob.block, blob.size);
    c->Returned = blob.size;
    return NO_ERROR;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

// A blob of unchanged size is overwritten in place; a different size replaces the block. Empty
// input frees the block and leaves the slot empty.
VP_STATUS SetUserBlob(V310_PRIVATE_CALL* c) {
  StoredBlob& blob = g_Blobs[g_V310.CurrentAdapterNumber % V310_STORED_BLOBS];
  const ULONG size = c->In != nullptr ? c->InLength : 0;
  if (size != blob.size) {
    FreePool(c->Target, blob.block);
    blob.block = size != 0 ? AllocatePool(c->Target, TRUE, size) : nullptr;
    // The old block is already gone here, so a failed allocation must also reset the size, or
    // GetUserBlob would copy from a null block.
    blob.size = blob.block != nullptr ? size : 0;
    if (size != 0 && blob.block == nullptr) return ERROR_INSUFFICIENT_BUFFER;
  }
  if (size != 0) std::memcpy(blob.block, c->In, size);
  return NO_ERROR;
}

// The device is a position in the adapter list, counting free nodes too, and not an adapter
// number. It is checked before the kind, so a bad device fails even for a kind that does nothing.
VP_STATUS OutputSwitch(V310_PRIVATE_CALL* c) {
  const ULONG kind = CallIn32(c, 0), device = CallIn32(c, 4);
  PVIDEO_PRIV_DEVICE_EXTENSION e = nullptr;
  ULONG position = 0;
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next, ++position)
    if (position == device) e = node->Extension;
  if (e == nullptr) return ERROR_INVALID_PARAMETER;  // no listed adapter there
  if (kind != 0 && kind != 4 && kind != 5) return NO_ERROR;
  static const UCHAR kRegisters[2] = {0x2A, 0x2B};
  // Only bit 5 changes in each register: kind 5 turns 0x41 into 0x61, kinds 0 and 4 turn it back.
  for (UCHAR index : kRegisters) {
    UCHAR value = 0;
    ChipReadDacIndexed(e->Hal, index, &value);
    ChipWriteDacIndexed(
        e->Hal, index,
        kind == 5 ? static_cast<UCHAR>(value | 0x20) : static_cast<UCHAR>(value & ~0x20));
  }
  return NO_ERROR;
}

// Only stores the two words in the hardware-layer state; nothing is programmed at this point.
VP_STATUS HalPair(V310_PRIVATE_CALL* c) {
  c->Target->Hal->AfterModeSet[0] = CallIn32(c, 0);
  c->Target->Hal->AfterModeSet[1] = CallIn32(c, 4);
  return NO_ERROR;
}

VP_STATUS OutputValue(V310_PRIVATE_CALL* c) {
  g_OutputValue = CallIn32(c, 0);
  return NO_ERROR;
}

// Only the lowest input byte is kept, although the row asks for four: 0x100 stores 0.
VP_STATUS GlobalFlag(V310_PRIVATE_CALL* c) {
  g_GlobalFlag = c->In[0];
  return NO_ERROR;
}

VP_STATUS InitHal(V310_PRIVATE_CALL* c) {
  RecordEvent(c->Target, 40);
  ChipInitialize(c->Target->Hal);
  return NO_ERROR;
}

}  // namespace

// SetUserBlob takes input of any length, including none, since that is how a blob is cleared.
// GetUserBlob checks its own output because the size depends on the selector.
const V310_PRIVATE_ROW kStoredPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_WRITE_REGISTRY, V310_REGISTRY_REQUEST_BYTES, kAtLeast, 0, kAtLeast,
     WriteRegistry},
    {IOCTL_VIDEO_PRIV_READ_REGISTRY, V310_REGISTRY_REQUEST_BYTES, kAtLeast, 0, kAtLeast,
     ReadRegistry},
    {IOCTL_VIDEO_PRIV_GET_USER_BLOB, 4, kAtLeast, 0, kUnchecked, GetUserBlob},
    {IOCTL_VIDEO_PRIV_SET_USER_BLOB, 0, kUnchecked, 0, kAtLeast, SetUserBlob},
    {IOCTL_VIDEO_PRIV_SET_OUTPUT_SWITCH, 8, kAtLeast, 0, kAtLeast, OutputSwitch},
    {IOCTL_VIDEO_PRIV_SET_HAL_PAIR, 8, kAtLeast, 0, kAtLeast, HalPair},
    {IOCTL_VIDEO_PRIV_SET_OUTPUT_VALUE, 4, kAtLeast, 0, kAtLeast, OutputValue},
    {IOCTL_VIDEO_PRIV_SET_GLOBAL_FLAG, 4, kAtLeast, 0, kAtLeast, GlobalFlag},
    {IOCTL_VIDEO_PRIV_INIT_HAL, 0, kAtLeast, 0, kAtLeast, InitHal},
};
const ULONG kStoredPrivateRowCount = sizeof kStoredPrivateRows / sizeof kStoredPrivateRows[0];
