// The resolutions and pixel depths the driver offers, from "Vxa.SingleResolutions" and
// "Vxa.PixelWidths" or the built-in lists, and the orientation flags of each resolution.
#include <cstring>

#include "mode_lists.h"
#include "settings.h"

// Holds the driver-wide resolutions and pixel depths shared by the adapters. The first
// BuildModeLists call reads each list from the registry through one scratch buffer, or falls back
// to the built-in tables, then derives the orientation flags and registers the known sizes. Later
// calls return at once because of the Built flag. RemovePixelDepth shortens the depth list in
// place, and FreeDriverModeLists releases what was allocated and zeroes the state, after which the
// lists can be built again.
V310_MODE_LISTS g_ModeLists;

namespace {

// Width and height at the same index form one size, so an entry must be added to or removed from
// both arrays together.
USHORT kBuiltInWidths[] = {640,  720,  720,  768,  800,  848,  856,  1024, 1024, 1024,
                           1152, 1200, 1280, 1280, 1280, 1360, 1600, 1600, 1600, 1792,
                           1800, 1856, 1920, 1920, 1920, 1920, 2048, 320,  320,  512};
USHORT kBuiltInHeights[] = {480, 480,  576,  576,  600,  480,  480,  768,  1280, 1536,
                            864, 1600, 720,  800,  1024, 766,  1024, 1200, 1280, 1344,
                            1440, 1392, 1034, 1080, 1200, 1440, 1536, 200,  240,  384};
// Equal byte sizes mean equal counts, since both arrays hold USHORT.
static_assert(sizeof kBuiltInWidths == sizeof kBuiltInHeights);
UCHAR kBuiltInDepths[] = {8, 15, 16, 24, 32};
// The depth list is edited by the settings, so the built-in one is copied.
UCHAR g_DepthStorage[sizeof kBuiltInDepths];

struct MlRead {
  UCHAR* Buffer;
  ULONG Length;
};

// The cap of 4096 matches the buffer BuildModeLists allocates; the two must change together. A
// longer value is cut off, not refused.
VP_STATUS MlCopyData(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  MlRead* read = static_cast<MlRead*>(context);
  read->Length = length < 4096 ? length : 4096;
  std::memcpy(read->Buffer, data, read->Length);
  return NO_ERROR;
}

// Returns the number of bytes copied; 0 stands for a failed query as well as an empty value, and
// both lead to the built-in list.
ULONG MlReadList(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, UCHAR* buffer) {
  MlRead read = {buffer, 0};
  if (VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(name), FALSE, MlCopyData,
                                     &read) != NO_ERROR)
    return 0;
  return read.Length;
}

void MlResolutions(PVIDEO_PRIV_DEVICE_EXTENSION extension, UCHAR* buffer) {
  const ULONG length = buffer != nullptr ? MlReadList(extension, WSTR("Vxa.SingleResolutions"),
                                                      buffer)
                                         : 0;
  if (length >= 4) {
    // Four bytes make one size, so a trailing partial entry is dropped: 10 bytes give 2 pairs.
    const ULONG pairs = length / 4;
    USHORT* widths = static_cast<USHORT*>(AllocatePool(extension, TRUE, pairs * 2));
    USHORT* heights = static_cast<USHORT*>(AllocatePool(extension, TRUE, pairs * 2));
    ULONG kept = 0;
    for (ULONG i = 0; widths && heights && i < pairs; ++i) {
      // Both numbers are stored low byte first: 00 04 00 03 reads as 0x0400 by 0x0300, or
      // 1024x768.
      const USHORT w = static_cast<USHORT>(buffer[4 * i] | buffer[4 * i + 1] << 8);
      const USHORT h = static_cast<USHORT>(buffer[4 * i + 2] | buffer[4 * i + 3] << 8);
      // Widths must be multiples of 8, so 1366 is skipped because it leaves 6. Rejected entries
      // leave no gap, as `kept` moves only on success.
      if (w % 8 != 0 || w < 320 || h < 200) continue;
      widths[kept] = w, heights[kept] = h, ++kept;
    }
    if (kept != 0) {
      g_ModeLists.Widths = widths, g_ModeLists.Heights = heights;
      g_ModeLists.ResolutionCount = kept;
      // Marks the arrays as pool memory for FreeDriverModeLists; the built-in tables are static
      // and must not be freed.
      g_ModeLists.OwnResolutions = TRUE;
      return;
    }
    FreePool(extension, widths);
    FreePool(extension, heights);
  }
  g_ModeLists.Widths = kBuiltInWidths, g_ModeLists.Heights = kBuiltInHeights;
  g_ModeLists.ResolutionCount = sizeof kBuiltInWidths / sizeof kBuiltInWidths[0];
}

void MlDepths(PVIDEO_PRIV_DEVICE_EXTENSION extension, UCHAR* buffer) {
  const ULONG length = buffer != nullptr ? MlReadList(extension, WSTR("Vxa.PixelWidths"), buffer)
                                         : 0;
  UCHAR* depths = length != 0 ? static_cast<UCHAR*>(AllocatePool(extension, TRUE, length))
                              : nullptr;
  ULONG kept = 0;
  for (ULONG i = 0; depths != nullptr && i < length; ++i) {
    const UCHAR d = buffer[i];
    // Unsupported depths are skipped one by one; the built-in list is used only if none is left.
    if (d == 8 || d == 15 || d == 16 || d == 24 || d == 32) depths[kept++] = d;
  }
  if (kept != 0) {
    g_ModeLists.Depths = depths, g_ModeLists.DepthCount = kept, g_ModeLists.OwnDepths = TRUE;
    return;
  }
  FreePool(extension, depths);
  // RemovePixelDepth overwrites entries, so the copy is refreshed from the constants at each build
  // and a later build starts with all five depths.
  std::memcpy(g_DepthStorage, kBuiltInDepths, sizeof kBuiltInDepths);
  g_ModeLists.Depths = g_DepthStorage, g_ModeLists.DepthCount = sizeof kBuiltInDepths;
}

}  // namespace

void BuildModeLists(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (g_ModeLists.Built) return;
  g_ModeLists.Owner = extension;
  UCHAR* buffer = static_cast<UCHAR*>(AllocatePool(extension, TRUE, 4096));
  MlResolutions(extension, buffer);
  MlDepths(extension, buffer);
  FreePool(extension, buffer);
  const ULONG count = g_ModeLists.ResolutionCount;
  // Taken before any depth is removed: 5 built-in depths and 30 sizes give room for 450 modes.
  // RemovePixelDepth does not lower it.
  g_ModeLists.ModeCapacity = g_ModeLists.DepthCount * count * 3;
  g_ModeLists.Flags = static_cast<UCHAR*>(AllocatePool(extension, TRUE, count));
  for (ULONG i = 0; g_ModeLists.Flags != nullptr && i < count; ++i) {
    // In the built-in list 1024x1280 gets 3, as it is upright and 1280x1024 is listed too, while
    // 1280x1024 gets 2. A square size matches itself and also gets 2.
    UCHAR flags = g_ModeLists.Widths[i] < g_ModeLists.Heights[i] ? 1 : 0;
    for (ULONG j = 0; j < count; ++j)
      if (g_ModeLists.Heights[j] == g_ModeLists.Widths[i] &&
          g_ModeLists.Widths[j] == g_ModeLists.Heights[i])
        flags |= 2;
    g_ModeLists.Flags[i] = flags;
  }
  for (ULONG i = 0; i < count; ++i) AddKnownSize(g_ModeLists.Widths[i], g_ModeLists.Heights[i]);
  g_ModeLists.Built = TRUE;
}

// Compacts in place and keeps the order; `kept` never passes `i`, so no unread entry is
// overwritten.
void RemovePixelDepth(UCHAR depth) {
  ULONG kept = 0;
  for (ULONG i = 0; i < g_ModeLists.DepthCount; ++i)
    if (g_ModeLists.Depths[i] != depth) g_ModeLists.Depths[kept++] = g_ModeLists.Depths[i];
  g_ModeLists.DepthCount = kept;
}

// Built once for the first adapter, before the settings that prune the depths.
void BuildDefaultModeLists(void) {
  if (g_V310.FirstExtension != nullptr) BuildModeLists(g_V310.FirstExtension);
}

void FreeDriverModeLists(void) {
  // The adapter that built the lists may be gone (the driver's unload): the driver-wide routine.
  if (g_ModeLists.Owner != nullptr) {
    if (g_ModeLists.OwnResolutions) {
      FreeDriverPool(g_ModeLists.Widths);
      FreeDriverPool(g_ModeLists.Heights);
    }
    if (g_ModeLists.OwnDepths) FreeDriverPool(g_ModeLists.Depths);
    FreeDriverPool(g_ModeLists.Flags);
    for (USER_TIMING_NODE* n = g_ModeLists.UserTimings; n != nullptr;) {
      // The link is read before the node that holds it is freed.
      USER_TIMING_NODE* next = n->Next;
      FreeDriverPool(n);
      n = next;
    }
  }
  // Clearing Built along with the pointers keeps a later call from using freed arrays. The known
  // sizes go too, because BuildModeLists adds them again.
  std::memset(&g_ModeLists, 0, sizeof g_ModeLists);
  std::memset(&g_KnownSizes, 0, sizeof g_KnownSizes);
}
