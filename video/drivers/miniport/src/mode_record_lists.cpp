// The mode lists of the private requests: the refreshes of the stored pair, the mode records a
// request expands to, and the modes a child monitor is offered.
#include <cstring>

#include "mode_lists.h"
#include "mode_record_lists.h"
#include "mode_table.h"

namespace {

// Answers mode queries by testing candidate desktops against PairTimings. RefreshList works on the
// stored pair, ModeRecordList expands one request into desktops, and ChildModeList walks the
// driver's depths and resolutions. Each allocates one PAIR_LISTS as working space and frees it
// before returning, though ModeRecordList needs none when timings are skipped. The configuration
// passed in is also working space: its mask is replaced for a while and then restored, so it must
// not be shared with another query running at the same time.
#define RL_NO_REQUEST 0x9001D306u
#define RL_SHORT_OUTPUT 0x9001D305u
#define RL_NO_COUNT 0x9001D130u
#define RL_SIZE_REFUSED 0x9001E000u
#define RL_CHILD_RECORD_BYTES 24u

bool RlStandardSize(ULONG width, ULONG height) {
  for (const auto& size : StandardSizes)
    if (size[0] == width && size[1] == height) return true;
  return false;
}

// The entry of one desktop over the configuration's bits (lowest first), its heads at a size.
bool RlEntry(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c, ULONG depth,
             ULONG width, ULONG height, ULONG head_width, ULONG head_height, PAIR_LISTS* lists,
             ModeTableEntry* entry) {
  std::memset(entry, 0, sizeof *entry);
  const ULONG configuration = c->Configuration;
  bool any = false;
  // PairTimings handles one arrangement at a time, so a mask of 5 is tried as 1 and then 4, and
  // both results gather in the same entry.
  for (ULONG bit = 1; bit <= 64; bit <<= 1) {
    if (!(configuration & bit)) continue;
    c->Configuration = bit;
    PAIR_REQUEST pair;
    ListedPairRequest(c, depth, width, height, head_width, head_height, &pair);
    // The add stands before `|| any` so that it still runs once an earlier bit has succeeded.
    if (PairTimings(extension, &pair, c, lists))
      any = AddPairToEntry(extension, lists, entry, 0, bit) || any;
  }
  // The loop left a single bit here; the caller's mask must be back before the next size is tried.
  c->Configuration = configuration;
  extension->Hal->Status = 0;
  return any;
}

// The first head slot of an entry that has refreshes, or -1.
int RlSlot(const ModeTableEntry* entry) {
  // Element 0 of a slot is the number of refreshes, and the values follow from index 1.
  for (int slot = 0; slot < 2; ++slot)
    if (entry->Refresh[slot][0] != 0) return slot;
  return -1;
}

}  // namespace

// Returns how many refreshes were written, at most `max`. It gives 0 when memory runs out or the
// stored pair has no timings.
ULONG RefreshList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c, UCHAR* out,
                  ULONG max) {
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return 0;
  PAIR_REQUEST pair;
  StoredPair(c, &pair);
  ModeTableEntry entry = {};
  ULONG count = 0;
  if (PairTimings(extension, &pair, c, lists)) {
    AddPairToEntry(extension, lists, &entry, 0, c->Configuration);
    const int slot = RlSlot(&entry);
    if (slot >= 0)
      for (; count < entry.Refresh[slot][0] && count < max; ++count)
        out[count] = entry.Refresh[slot][1 + count];
  }
  FreePool(extension, lists);
  extension->Hal->Status = 0;
  return count;
}

// Adds to `*count` without resetting it, so the caller sets the start value. Accepted desktops
// beyond the room in `out` are still counted, and a null `out` only counts, though `out_bytes`
// must cover one record even then.
ULONG ModeRecordList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c,
                     const VIDEO_PRIV_MODE_RECORD* request, VIDEO_PRIV_MODE_RECORD* out,
                     ULONG out_bytes, ULONG* count, ULONG size_flags, BOOLEAN skip_timings) {
  PHAL state = extension->Hal;
  if (request == nullptr) return ChipRaise(state, RL_NO_REQUEST);
  if (out_bytes < sizeof(VIDEO_PRIV_MODE_RECORD)) return ChipRaise(state, RL_SHORT_OUTPUT);
  if (count == nullptr) return ChipRaise(state, RL_NO_COUNT);
  BuildModeLists(extension);
  // Candidate desktops: the listed sizes covering the request, then twice its width, twice its
  // height; the request's own size without flags.
  const ULONG listed = (size_flags & 4) ? g_ModeLists.ResolutionCount : 0;
  // With 30 listed sizes and flag 4 there are 32 candidates: 0 to 29 are the list, 30 doubles the
  // width and 31 the height. The last two are skipped unless flags 1 and 2 ask for them.
  const ULONG candidates = size_flags == 0 ? 1 : listed + 2;
  const ULONG room = out_bytes / sizeof(VIDEO_PRIV_MODE_RECORD);
  const ULONG widest = state->MaxBitmapWidth;  // set with the settings at initialisation
  PAIR_LISTS* lists = nullptr;
  if (!skip_timings) {
    lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
    if (lists == nullptr) return state->Status;
  }
  ULONG written = 0;
  for (ULONG k = 0; k < candidates; ++k) {
    // Doubled sizes in 64 bits: a request's size near 2^31 must not wrap to a small desktop.
    uint64_t width = request->Width, height = request->Height;
    if (size_flags != 0 && k < listed) {
      width = g_ModeLists.Widths[k], height = g_ModeLists.Heights[k];
      if (width < request->Width || height < request->Height) continue;
    } else if (size_flags != 0 && k == listed) {
      if (!(size_flags & 1)) continue;
      width *= 2;
    } else if (size_flags != 0) {
      if (!(size_flags & 2)) continue;
      height *= 2;
    }
    if (size_flags != 0) {
      // Listed sizes must also be standard ones. Only doubled sizes are held to the widest bitmap,
      // and that limit together with the height test makes the later casts to 32 bits exact.
      const bool refused =
          width < 640 || height < 480 ||
          (k < listed && !RlStandardSize(static_cast<ULONG>(width), static_cast<ULONG>(height))) ||
          (k >= listed && width > widest) || height > 0xFFFFFFFFull;
      if (refused) {
        ChipRaise(state, RL_SIZE_REFUSED);
        continue;
      }
    }
    ULONG variants = request->Variant;
    if (!skip_timings) {
      // The heads stay at the requested size while the desktop varies, so what is tested is a
      // larger desktop behind the same picture.
      PAIR_REQUEST pair = {1,
                           request->Depth,
                           static_cast<ULONG>(width),
                           static_cast<ULONG>(height),
                           {request->Width, request->Width},
                           {request->Height, request->Height}};
      // PairTimings clears the status, so it is saved here; a refusal raised for an earlier
      // candidate then still reaches the caller.
      const ULONG kept = state->Status;
      if (!PairTimings(extension, &pair, c, lists)) {
        state->Status = kept;
        continue;
      }
      const int lead = PairLeadRecord(lists);
      // The variants come from the record that leads the pair; without one the desktop is still
      // listed, with no variants.
      variants = lead >= 0 ? VariantMask(extension, &lists->Pair[lead]) : 0;
      state->Status = kept;
    }
    ++*count;
    if (out != nullptr && written < room) {
      out[written] = *request;
      out[written].DesktopWidth = static_cast<ULONG>(width);
      out[written].DesktopHeight = static_cast<ULONG>(height);
      out[written].Variant = variants;
      ++written;
    }
  }
  FreePool(extension, lists);
  return state->Status;
}

// Returns the number of 24-byte records. With a null `out` nothing limits the count, so a first
// call can size the buffer: 100 records need 2400 bytes.
ULONG ChildModeList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* c, UCHAR* out,
                    ULONG out_bytes) {
  BuildModeLists(extension);
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return 0;
  // Read before the loops because PairTimings rewrites this bit for every configuration it tries.
  const bool clone_scaling = (extension->Hal->OutputMode & 0x2) != 0;
  ULONG records = 0;
  bool full = false;
  for (ULONG d = 0; d < g_ModeLists.DepthCount && !full; ++d) {
    const ULONG depth = g_ModeLists.Depths[d];
    for (ULONG i = 0; i < g_ModeLists.ResolutionCount && !full; ++i) {
      const ULONG w = g_ModeLists.Widths[i], h = g_ModeLists.Heights[i];
      ModeTableEntry entry;
      bool timed = RlEntry(extension, c, depth, w, h, w, h, lists, &entry) && RlSlot(&entry) >= 0;
      // A standard size without a timing of its own is shown on heads of the next smaller one.
      ULONG s = 0;
      while (s < 7 && (StandardSizes[s][0] != w || StandardSizes[s][1] != h)) ++s;
      // Steps towards index 0 until a head size has a timing: a size at index 3 tries 2, 1 and 0.
      // The desktop size stays the same throughout.
      while (!timed && s > 0 && s < 7) {
        --s;
        timed = RlEntry(extension, c, depth, w, h, StandardSizes[s][0], StandardSizes[s][1], lists,
                        &entry) &&
                RlSlot(&entry) >= 0;
      }
      if (!timed) continue;
      const int slot = RlSlot(&entry);
      ULONG shown_w = entry.HeadSize[slot][0], shown_h = entry.HeadSize[slot][1];
      // With clone scaling a desktop smaller than the head is reported at its own size: 640x480 on
      // a 1024x768 head is listed as 640x480.
      if (clone_scaling && entry.EntryHeight <= shown_h &&
          (entry.EntryWidth < shown_w ||
           (entry.EntryWidth == shown_w && entry.EntryHeight < shown_h)))
        shown_w = entry.EntryWidth, shown_h = entry.EntryHeight;
      for (ULONG k = 0; k < entry.Refresh[slot][0]; ++k) {
        if (out != nullptr) {
          // Tests for space for one more whole record, in 64 bits so that the product cannot wrap.
          // `full` then ends the two outer loops as well.
          if (uint64_t{records + 1} * RL_CHILD_RECORD_BYTES > out_bytes) {
            full = true;
            break;
          }
          // Six ULONGs make up RL_CHILD_RECORD_BYTES: shown size, desktop size, depth and refresh.
          // A change to this order or number has to go with that constant.
          const ULONG record[6] = {shown_w,           shown_h, entry.EntryWidth,
                                   entry.EntryHeight, depth,   entry.Refresh[slot][1 + k]};
          std::memcpy(out + records * RL_CHILD_RECORD_BYTES, record, sizeof record);
        }
        ++records;
      }
    }
  }
  FreePool(extension, lists);
  return records;
}
