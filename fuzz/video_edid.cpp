// The video miniport's decoding of a monitor's EDID block: the monitor record (identity, sizes,
// limits) and the timings of every size the block names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "edid.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VIDEO_PRIV_DEVICE_EXTENSION* extension = new VIDEO_PRIV_DEVICE_EXTENSION;
  std::memset(extension, 0, sizeof *extension);
  extension->Hal = &extension->HalStorage;
  extension->Hal->Features = size > 128 ? data[128] : 1;
  MonitorRecord* m = HeadMonitor(extension->Hal, 0);
  std::memcpy(m->Edid, data, size < 128 ? size : 128);
  m->Flags = MONITOR_PRESENT | MONITOR_EDID_VALID;
  m->EdidVersion = EdidVersionOf(m->Edid);
  EdidDeriveMonitor(extension, 0);
  // Every size the block names can be timed without faulting.
  struct Sizes {
    static void Visit(void* context, ULONG w, ULONG h, BOOLEAN) {
      PHAL state = static_cast<PHAL>(context);
      for (ULONG n = 0; n < 4; ++n) {
        VIDEO_PRIV_MODE_RECORD r = {};
        r.Width = w, r.Height = h, r.Variant = 1;
        state->Status = 0;
        EdidTiming(state, &r, n);
      }
    }
  };
  EdidForEachSize(m->Edid, Sizes::Visit, extension->Hal);
  for (ULONG i = 0; i < 4; ++i) {
    VIDEO_PRIV_MODE_RECORD r = {};
    if (EdidDecodeDetailed(m->Edid + 54 + 18 * i, &r) && r.HBackPorch > 0xFFFF) __builtin_trap();
  }
  return 0;
}
