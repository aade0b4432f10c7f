// Handlers other components register per interrupt source, and the chip routines that turn a
// source on and off. Every change runs synchronised with the interrupt handler.
#include "interrupts.h"

namespace chip = video_private::chip;

namespace {

// Indexed by source number; the values are the bits callers use in SourceMask. They are not simple
// shifts of the number: source 4 is 0x100 and source 5 is 0x10000.
const ULONG kSourceMasks[V310_SOURCES] = {0x1,     0x2,     0x4,     0x8,     0x100,
                                          0x10000, 0x20000, 0x40000, 0x80000, 0x100000};
#define V310_VIDEO_INPUT_SOURCES 0xF0000u  // sources 5 to 8
// Sources 0, 1, 2 and 9. One of these bits refuses the whole request, even next to an accepted
// source.
#define V310_REFUSED_SOURCES (0x1u | 0x2u | 0x4u | 0x100000u)

// Carries the arguments and the result through the single context pointer of
// VideoPortSynchronizeExecution. It can live on the caller's stack because that call returns after
// the routine has run.
struct Operation {
  PVIDEO_PRIV_DEVICE_EXTENSION extension;
  ULONG operation;
  const VIDEO_PRIV_INTERRUPT_REGISTRATION* registration;
  ULONG status;
};

// Entries are told apart by handler address alone, so one routine cannot register twice for a
// source with different contexts.
LONG FindHandler(const V310_SOURCE& source, V310_SOURCE_HANDLER handler) {
  for (ULONG i = 0; i < source.Registered && i < V310_SOURCE_HANDLERS; ++i)
    if (source.Entries[i].Handler == handler) return static_cast<LONG>(i);
  return -1;
}

void VideoInputArm(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bit, BOOLEAN on) {
  V310_RUNTIME& r = extension->Runtime;
  if (on) {
    // A stale event is cleared before the enable, or it would interrupt at once.
    WriteRegister32(extension, V310_VIDEO_INPUT_CLEAR, 1u << bit);
    r.VideoInputMask |= 1u << bit;
  } else {
    r.VideoInputMask &= ~(1u << bit);
  }
  // The four inputs share this register, so the full mask is written from the copy in Runtime:
  // arming bit 2 with bit 0 already on writes 0x5.
  WriteRegister32(extension, V310_VIDEO_INPUT_ENABLE, r.VideoInputMask);
  if (on && bit == 0) WriteRegister8(extension, 0x3E1C, 1);
}

// Run calls this when a source gains its first enabled handler or loses its last. Sources 4 and 9
// act just on the way on; HwInterrupt also uses both events for its own work.
void ChipSource(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG source, BOOLEAN on) {
  const ULONG enable = ReadRegister32(extension, chip::kInterruptEnable);
  switch (source) {
    case 3:
      WriteRegister32(extension, chip::kInterruptEnable,
                      on ? enable | chip::kStatusLineEvent : enable & ~chip::kStatusLineEvent);
      break;
    case 4:
      if (on) {
        WriteRegister32(extension, chip::kInterruptClear, chip::kStatusHotPlug);
        WriteRegister32(extension, chip::kInterruptEnable, enable | chip::kStatusHotPlug);
      }
      break;
    case 5: case 6: case 7: case 8: VideoInputArm(extension, source - 5, on); break;
    case 9:
      if (on) {
        const UCHAR control =
            ReadIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl) & ~0x30;
        WriteIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl, control);
        WriteIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl,
                             control | chip::kCrtcVerticalInterruptArmed);
      }
      break;
    default: break;
  }
}

ULONG Run(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG operation,
          const VIDEO_PRIV_INTERRUPT_REGISTRATION* reg) {
  V310_SOURCE_TABLE& table = extension->Runtime.Sources;
  const ULONG mask = reg->SourceMask;
  if (operation == V310_SOURCE_REGISTER) {
    // A first pass checks the named sources before the second changes anything, so a refused
    // request leaves the table as it was. A full source and a handler already present give the
    // same code.
    for (ULONG s = 0; s < V310_SOURCES; ++s) {
      if (!(mask & kSourceMasks[s])) continue;
      const V310_SOURCE& source = table.Sources[s];
      if (source.Registered >= V310_SOURCE_HANDLERS || FindHandler(source, reg->Handler) >= 0)
        return 0x80000008;
    }
    for (ULONG s = 0; s < V310_SOURCES; ++s) {
      if (!(mask & kSourceMasks[s])) continue;
      V310_SOURCE& source = table.Sources[s];
      // Flags start at 0: the handler stays silent until V310_SOURCE_ENABLE.
      source.Entries[source.Registered++] = {0, reg->Handler, reg->Context, reg->Data};
      ++table.Total;
    }
    return 0;
  }
  for (ULONG s = 0; s < V310_SOURCES; ++s)
    if ((mask & kSourceMasks[s]) && FindHandler(table.Sources[s], reg->Handler) < 0)
      return 0x80000004;
  for (ULONG s = 0; s < V310_SOURCES; ++s) {
    if (!(mask & kSourceMasks[s])) continue;
    V310_SOURCE& source = table.Sources[s];
    const ULONG at = static_cast<ULONG>(FindHandler(source, reg->Handler));
    V310_SOURCE_ENTRY& entry = source.Entries[at];
    if (operation == V310_SOURCE_UNREGISTER) {
      // An entry removed while enabled gives up its share of the count, and the last one turns the
      // source off.
      if ((entry.Flags & 1) && source.Enabled > 0 && --source.Enabled == 0)
        ChipSource(extension, s, FALSE);
      // Closes the gap, as the search and the dispatch walk the first Registered entries. Removing
      // A from A, B, C leaves B, C and an emptied third slot.
      for (ULONG i = at; i + 1 < source.Registered; ++i) source.Entries[i] = source.Entries[i + 1];
      source.Entries[--source.Registered] = {};
      --table.Total;
    } else if (operation == V310_SOURCE_ENABLE) {
      // Enabling twice counts once, which keeps Enabled equal to the number of entries with bit 0
      // set; otherwise the source would stay on after its last disable.
      if (entry.Flags & 1) continue;
      if (source.Enabled == 0) ChipSource(extension, s, TRUE);
      entry.Flags |= 1;
      ++source.Enabled;
    } else if (entry.Flags & 1) {
      entry.Flags &= ~1u;
      if (--source.Enabled == 0) ChipSource(extension, s, FALSE);
    }
  }
  return 0;
}

BOOLEAN RunSynchronised(PVOID context) {
  auto* op = static_cast<Operation*>(context);
  // The status goes back through the context, since the synchronised routine itself can return
  // just a BOOLEAN.
  op->status = Run(op->extension, op->operation, op->registration);
  return TRUE;
}

}  // namespace

void ResetInterruptSources(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_SOURCE_TABLE& table = extension->Runtime.Sources;
  // Forgets the registrations without touching the chip, and must come before VideoInputPresent is
  // set, as that field lies in the same table.
  table = {};
  const USHORT d = extension->DeviceId;
  table.VideoInputPresent =
      (d == 0x0519 || d == 0x051A || d == 0x051B || d == 0x051E || d == 0x051F) ? 0 : 1;
}

ULONG InterruptSourceService(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG operation,
                             const VIDEO_PRIV_INTERRUPT_REGISTRATION* registration) {
  if (extension == nullptr || !extension->UsesInterrupt) return 0x80000010;
  if (operation < V310_SOURCE_REGISTER || operation > V310_SOURCE_DISABLE ||
      registration == nullptr)
    return 0x80000000;
  const ULONG mask = registration->SourceMask;
  ULONG known = 0;
  for (ULONG m : kSourceMasks) known |= m;
  // A mask is refused when it names no known source; unknown bits beside a known one are ignored.
  if ((mask & known) == 0) return 0x80000000;
  if ((mask & V310_VIDEO_INPUT_SOURCES) && !extension->Runtime.Sources.VideoInputPresent)
    return 0x80000000;
  if (mask & V310_REFUSED_SOURCES) return 0x80000001;
  Operation op{extension, operation, registration, 0};
  // Holds off HwInterrupt while the table changes, so DispatchSource cannot meet a half-moved
  // entry.
  VideoPortSynchronizeExecution(extension, VpMediumPriority, RunSynchronised, &op);
  return op.status;
}

// Handlers run at interrupt level when called from HwInterrupt. The answer is TRUE even if the
// registered handlers are all disabled, and `source` must be below V310_SOURCES because it is not
// checked.
BOOLEAN DispatchSource(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG source, ULONG status) {
  const V310_SOURCE& s = extension->Runtime.Sources.Sources[source];
  for (ULONG i = 0; i < s.Registered && i < V310_SOURCE_HANDLERS; ++i)
    if ((s.Entries[i].Flags & 1) && s.Entries[i].Handler != nullptr)
      s.Entries[i].Handler(status, kSourceMasks[source], s.Entries[i].Context, s.Entries[i].Data);
  return s.Registered != 0;
}
