// User timings per resolution ("Graphic.<width>.<height>", 24-byte entries), remembered in a
// driver-wide list, an absent timing included.
#include <cstring>

#include "mode_lists.h"
#include "settings.h"

namespace {

#pragma pack(push, 1)
// Packed because the bytes are read straight from the stored value; the size check keeps the
// layout from shifting.
struct UserTimingEntry {
  uint16_t Refresh, LineFrequency;
  uint32_t PixelClock;
  uint16_t HFrontPorch, HSyncWidth, HBackPorch, VFrontPorch, VSyncWidth, VBackPorch;
  uint32_t TimingFlags;
};
#pragma pack(pop)
static_assert(sizeof(UserTimingEntry) == 24);

void UtName(ULONG width, ULONG height, WCHAR* name) {
  static const char kPrefix[] = "Graphic.";
  ULONG at = 0;
  for (const char* p = kPrefix; *p; ++p) name[at++] = static_cast<WCHAR>(*p);
  AppendDecimal(name, &at, width);
  name[at++] = '.';
  AppendDecimal(name, &at, height);
}

// Width and height are left alone, as the record already matched them. Borders are cleared since
// an entry stores none.
void UtCopy(const USER_TIMING_NODE* node, VIDEO_PRIV_MODE_RECORD* record) {
  record->Refresh = node->Refresh;
  record->LineFrequency = node->LineFrequency;
  record->PixelClock = node->PixelClock;
  record->HFrontPorch = node->HFrontPorch, record->HSyncWidth = node->HSyncWidth;
  record->HBackPorch = node->HBackPorch, record->HBorder = 0;
  record->VFrontPorch = node->VFrontPorch, record->VSyncWidth = node->VSyncWidth;
  record->VBackPorch = node->VBackPorch, record->VBorder = 0;
  record->TimingFlags = node->TimingFlags;
  std::memset(record->Reserved76, 0, sizeof record->Reserved76);
}

// Adds at the tail, because UserTimingRead finds entry n by its place among the nodes of one size.
// A failed allocation only means that the value is read again next time.
void UtAppend(PVIDEO_PRIV_DEVICE_EXTENSION extension, const USER_TIMING_NODE& node) {
  USER_TIMING_NODE* copy =
      static_cast<USER_TIMING_NODE*>(AllocatePool(extension, TRUE, sizeof(USER_TIMING_NODE)));
  if (copy == nullptr) return;
  *copy = node;
  copy->Next = nullptr;
  USER_TIMING_NODE** tail = &g_ModeLists.UserTimings;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = copy;
}

}  // namespace

// Digits come out lowest first and are then copied backwards. Ten places hold the largest 32-bit
// value, and zero still writes one digit. The position is left on the terminator, so the next
// append overwrites it.
void AppendDecimal(WCHAR* name, ULONG* at, ULONG value) {
  WCHAR digits[10];
  ULONG count = 0;
  do {
    digits[count++] = static_cast<WCHAR>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) name[(*at)++] = digits[--count];
  name[*at] = 0;
}

// Looks in the list before the registry. A node with refresh 0 marks the end of a size's timings
// and answers FALSE for every higher n too. Since list order stands for n, entries of a size have
// to be asked for from 0 upwards.
BOOLEAN UserTimingRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                       ULONG n) {
  if (record->ModeFlags & 0x2000000) return FALSE;  // TV modes have none
  ULONG seen = 0;
  for (const USER_TIMING_NODE* node = g_ModeLists.UserTimings; node; node = node->Next) {
    if (node->Width != record->Width || node->Height != record->Height) continue;
    if (node->Refresh == 0 || seen++ == n) {
      UtCopy(node, record);
      return node->Refresh != 0;
    }
  }
  // The longest name takes 8 + 10 + 1 + 10 characters and a terminator, 30 in all.
  WCHAR name[32];
  UtName(record->Width, record->Height, name);
  UserTimingEntry entry = {};
  // Entries lie back to back, so entry 2 starts at byte 48.
  SETTING_COPY copy = {&entry, 24 * n, sizeof entry};
  USER_TIMING_NODE node = {};
  node.Width = record->Width, node.Height = record->Height;
  // A value that ends inside the entry, or an entry without a refresh, counts as absent.
  if (VideoPortGetRegistryParameters(SettingsExtension(extension), name, FALSE, RegCopyRange,
                                     &copy) == NO_ERROR &&
      copy.Length == sizeof entry && entry.Refresh != 0) {
    node.Refresh = entry.Refresh, node.LineFrequency = entry.LineFrequency;
    node.PixelClock = entry.PixelClock;
    node.HFrontPorch = entry.HFrontPorch, node.HSyncWidth = entry.HSyncWidth;
    node.HBackPorch = entry.HBackPorch, node.VFrontPorch = entry.VFrontPorch;
    node.VSyncWidth = entry.VSyncWidth, node.VBackPorch = entry.VBackPorch;
    node.TimingFlags = entry.TimingFlags;
    UtCopy(&node, record);
    UtAppend(extension, node);
    return TRUE;
  }
  // Remembers the miss with a node of refresh 0, so the registry isn't read again for this size.
  record->Refresh = 0;
  UtAppend(extension, node);
  return FALSE;
}

// Entry 0 is enough to tell whether a resolution has user timings. Each lookup also fills the
// list, misses included.
BOOLEAN AnyUserTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  for (ULONG i = 0; i < g_ModeLists.ResolutionCount; ++i) {
    VIDEO_PRIV_MODE_RECORD record = {};
    record.Width = g_ModeLists.Widths[i], record.Height = g_ModeLists.Heights[i];
    if (UserTimingRead(extension, &record, 0)) return TRUE;
  }
  return FALSE;
}
