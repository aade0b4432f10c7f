// Private requests that read the driver-wide mode lists and the display configuration: the list
// sizes, each list, one listed resolution and the configuration's header.
#include <cstring>

#include "mode_lists.h"
#include "private_requests.h"

namespace {

#define PT_LIST_WIDTHS 0
#define PT_LIST_HEIGHTS 1
#define PT_LIST_DEPTHS 2
#define PT_LIST_SIZES 3  // the known sizes the mode information indexes
#define PT_SIZE_BYTES 8u
#define PT_HEADER_BYTES 32u

ULONG PtKnownSizeCount() {
  ULONG n = 0;
  while (n < KNOWN_SIZE_LIMIT && g_KnownSizes.Size[n][0] != 0) ++n;
  return n;
}

// Input below 4 bytes: {width count + 1, height count + 1, depth count + 1, size count}; else
// the list the input names, the three plain lists ended by a 0.
VP_STATUS ModeLists(V310_PRIVATE_CALL* c) {
  BuildModeLists(c->Target);
  const ULONG resolutions = g_ModeLists.ResolutionCount, depths = g_ModeLists.DepthCount;
  if (c->In == nullptr || c->InLength < 4) {
    if (c->Out == nullptr || c->OutLength < 16) return ERROR_INSUFFICIENT_BUFFER;
    const ULONG counts[4] = {resolutions + 1, resolutions + 1, depths + 1, PtKnownSizeCount()};
    std::memcpy(c->Out, counts, sizeof counts);
    c->Returned = sizeof counts;
    return NO_ERROR;
  }
  const ULONG list = CallIn32(c, 0);
  ULONG bytes = 0;
  switch (list) {
    case PT_LIST_WIDTHS:
    case PT_LIST_HEIGHTS:
      bytes = (resolutions + 1) * 4;
      break;
    case PT_LIST_DEPTHS:
      bytes = depths + 1;
      break;
    case PT_LIST_SIZES:
      bytes = PtKnownSizeCount() * PT_SIZE_BYTES;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  if (bytes != 0 && (c->Out == nullptr || c->OutLength < bytes)) return ERROR_INSUFFICIENT_BUFFER;
  if (list == PT_LIST_DEPTHS) {
    std::memcpy(c->Out, g_ModeLists.Depths, depths);
    c->Out[depths] = 0;
  } else if (list == PT_LIST_SIZES) {
    std::memcpy(c->Out, g_KnownSizes.Size, bytes);
  } else {
    const USHORT* values = list == PT_LIST_WIDTHS ? g_ModeLists.Widths : g_ModeLists.Heights;
    for (ULONG i = 0; i < resolutions; ++i) CallOut32(c, 4 * i, values[i]);
    CallOut32(c, 4 * resolutions, 0);
  }
  c->Returned = bytes;
  return NO_ERROR;
}

// (width << 16) | height of the listed resolution at the index, 0 past the list.
VP_STATUS Resolution(V310_PRIVATE_CALL* c) {
  BuildModeLists(c->Target);
  const ULONG index = CallIn32(c, 0);
  CallOut32(c, 0,
            index < g_ModeLists.ResolutionCount
                ? ULONG{g_ModeLists.Widths[index]} << 16 | g_ModeLists.Heights[index]
                : 0);
  return NO_ERROR;
}

VP_STATUS ModeHeader(V310_PRIVATE_CALL* c) {
  std::memcpy(c->Out, &c->Target->ModeState.Display, PT_HEADER_BYTES);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kModeTablePrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_MODE_LISTS, 0, kUnchecked, 0, kUnchecked, ModeLists},
    {IOCTL_VIDEO_PRIV_GET_RESOLUTION, 4, kAtLeast, 4, kAtLeast, Resolution},
    {IOCTL_VIDEO_PRIV_GET_CURRENT_MODE_HEADER, 0, kAtLeast, PT_HEADER_BYTES, kAtLeast, ModeHeader},
};
const ULONG kModeTablePrivateRowCount =
    sizeof kModeTablePrivateRows / sizeof kModeTablePrivateRows[0];
