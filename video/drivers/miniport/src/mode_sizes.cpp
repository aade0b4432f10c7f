// Size lists beside the modes: the standard sizes, the table of known sizes whose index the
// mode information reports, and the removal of modes below 640 x 480.
#include <cstring>

#include "mode_lists.h"

const USHORT StandardSizes[7][2] = {{640, 480},   {800, 600},   {1024, 768}, {1152, 864},
                                    {1280, 1024}, {1600, 1200}, {1600, 1280}};

V310_KNOWN_SIZES g_KnownSizes;

BOOLEAN AddKnownSize(ULONG width, ULONG height) {
  ULONG i = 0;
  for (; i < KNOWN_SIZE_LIMIT && g_KnownSizes.Size[i][0] != 0; ++i)
    if (g_KnownSizes.Size[i][0] == width && g_KnownSizes.Size[i][1] == height) return TRUE;
  if (i >= KNOWN_SIZE_LIMIT || width == 0) return FALSE;  // full: further sizes are dropped
  g_KnownSizes.Size[i][0] = width, g_KnownSizes.Size[i][1] = height;
  return TRUE;
}

ULONG KnownSizeIndex(ULONG width, ULONG height) {
  for (ULONG i = 0; i < KNOWN_SIZE_LIMIT && g_KnownSizes.Size[i][0] != 0; ++i)
    if (g_KnownSizes.Size[i][0] == width && g_KnownSizes.Size[i][1] == height) return i;
  return KNOWN_SIZE_LIMIT;
}

ULONG FilterSmallModes(VIDEO_PRIV_MODE_RECORD* records, ULONG byte_count, BOOLEAN enabled) {
  const ULONG count = byte_count / sizeof(VIDEO_PRIV_MODE_RECORD);
  if (!enabled || count == 0) return byte_count;
  ULONG kept = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (records[i].Width < 640 || records[i].Height < 480) continue;
    if (kept != i) std::memmove(&records[kept], &records[i], sizeof records[i]);
    ++kept;
  }
  return kept * sizeof(VIDEO_PRIV_MODE_RECORD);
}
