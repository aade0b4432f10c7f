// The VGA ports the port driver traps for a full-screen application. While the sequencer is held
// in synchronous reset the application's writes are queued and then reach the chip together,
// under the interrupt lock, so that the reset sequence is never interrupted.
#include "miniport.h"
#include "vga.h"

namespace {

// A visible range is one the application reaches directly; with visible 0, its accesses come to
// the trap handlers.
VIDEO_ACCESS_RANGE VtRange(ULONG start, ULONG length, UCHAR visible) {
  VIDEO_ACCESS_RANGE r = {};
  r.RangeStart.QuadPart = start;
  r.RangeLength = length;
  r.RangeInIoSpace = 1;
  r.RangeVisible = visible;
  return r;
}

enum VtWidth : UCHAR { kVtByte = 1, kVtWord = 2, kVtDword = 3 };

void VtOut(PV310_VGA_EXTENSION e, ULONG port, UCHAR width, ULONG value) {
  if (width == kVtByte)
    VgaOut(e, port, static_cast<UCHAR>(value));
  else if (width == kVtWord)
    VgaOutWord(e, port, static_cast<USHORT>(value));
  else
    VgaOutDword(e, port, value);
}
ULONG VtIn(PV310_VGA_EXTENSION e, ULONG port, UCHAR width) {
  if (width == kVtByte) return VgaIn(e, port);
  if (width == kVtWord) return VgaInWord(e, port);
  return VgaInDword(e, port);
}

// Entries are kept in arrival order, and a write that finds the queue full is dropped.
void VtAppend(V310_VGA_QUEUE& q, ULONG port, UCHAR width, ULONG value) {
  if (q.Count >= V310_VGA_QUEUE_ENTRIES) return;
  V310_VGA_QUEUED_WRITE& w = q.Entries[q.Count++];
  w.Port = port, w.Width = width, w.Value = value;
}

// Runs through VideoPortSynchronizeExecution, so the whole replay goes out without the driver's
// interrupt routine cutting in.
BOOLEAN VtFlushQueue(PVOID context) {
  PV310_VGA_EXTENSION e = static_cast<PV310_VGA_EXTENSION>(context);
  V310_VGA_QUEUE& q = e->Vga.Queue;
  for (ULONG i = 0; i < q.Count && i < V310_VGA_QUEUE_ENTRIES; ++i)
    VtOut(e, q.Entries[i].Port, q.Entries[i].Width, q.Entries[i].Value);
  q.Count = 0;
  return TRUE;
}

// The sequencer index and data a write carries, when it writes the sequencer.
bool VtSequencerWrite(ULONG port, UCHAR width, ULONG value, UCHAR* index, UCHAR* data,
                      bool* has_data) {
  *has_data = false;
  // A word carries the index in its low byte and the data in its high byte: 0x0100 is register 0
  // with data 1. A byte carries an index alone.
  if (port == 0x3C4) {
    *index = static_cast<UCHAR>(value);
    if (width != kVtByte) *data = static_cast<UCHAR>(value >> 8), *has_data = true;
    return true;
  }
  // A write to the data port does not name its register, so *index keeps what the caller preset.
  if (port == 0x3C5) {
    *data = static_cast<UCHAR>(value), *has_data = true;
    return true;
  }
  return false;
}

// The write that ends the synchronous reset: sequencer 0 with bits 1-0 both set.
bool VtEndsReset(ULONG port, UCHAR width, ULONG value, ULONG recorded_index) {
  UCHAR index = static_cast<UCHAR>(recorded_index), data = 0;
  bool has_data = false;
  if (!VtSequencerWrite(port, width, value, &index, &data, &has_data) || !has_data) return false;
  return index == 0 && (data & 3) == 3;
}

// An empty queue means no reset is held and accesses go straight to the chip. Once a write starts
// a reset, the queue stays non-empty until the write that ends it, and that count is what selects
// the path here.
VP_STATUS VtAccess(PV310_VGA_EXTENSION e, ULONG port, UCHAR mode, UCHAR width, ULONG* data) {
  if (!VgaPortsPresent(e) || port < 0x3B0 || port > 0x3DF) return ERROR_INVALID_PARAMETER;
  const bool write = (mode & EMULATOR_WRITE_ACCESS) != 0;
  V310_VGA_QUEUE& q = e->Vga.Queue;
  if (q.Count == 0) {
    if (!write) {
      *data = VtIn(e, port, width);
      return NO_ERROR;
    }
    // The clock select bits live in this register, so it is changed under a synchronous reset of
    // its own. The sequencer index is read first and put back because the reset words overwrite
    // it.
    if (port == 0x3C2) {
      const UCHAR index = VgaIn(e, 0x3C4);
      VgaOutWord(e, 0x3C4, 0x0100);
      VtOut(e, port, width, *data & ~0x08u);
      VgaOutWord(e, 0x3C4, 0x0300);
      VgaOut(e, 0x3C4, index);
      return NO_ERROR;
    }
    UCHAR index = VgaIn(e, 0x3C4), value = 0;
    bool has_data = false;
    if (VtSequencerWrite(port, width, *data, &index, &value, &has_data) && has_data && index == 0 &&
        (value & 3) != 3) {
      // From here each access in the ranges must be seen, or a direct write would overtake the
      // queued ones. The write that starts the reset is itself queued, so the chip is not yet in
      // reset.
      VgaTrapPorts(e, kVgaClosedTrapSet, 2);
      VtAppend(q, port, width, *data);
      q.SequencerIndex = 0;
      return NO_ERROR;
    }
    VtOut(e, port, width, *data);
    return NO_ERROR;
  }
  bool ended = false;
  if (write) {
    ended = VtEndsReset(port, width, *data, q.SequencerIndex);
    VtAppend(q, port, width, port == 0x3C2 ? *data & ~0x08u : *data);
    if (port == 0x3C4) q.SequencerIndex = static_cast<UCHAR>(*data);
    // Writes normally stop here. A read, the end of the reset or a queue grown to
    // V310_VGA_QUEUE_FLUSH goes on to the flush.
    if (!ended && q.Count < V310_VGA_QUEUE_FLUSH) return NO_ERROR;
  }
  // Closes the batch with the reset released, so the sequencer runs again even if the application
  // has not ended its own reset.
  VtAppend(q, 0x3C4, kVtWord, 0x0300);
  VideoPortSynchronizeExecution(e, VpHighPriority, VtFlushQueue, e);
  // The closing word left index 0 selected; this restores the application's own choice.
  VgaOut(e, 0x3C4, static_cast<UCHAR>(q.SequencerIndex));
  // Read after the flush, so that it sees the effect of the writes queued before it.
  if (!write) *data = VtIn(e, port, width);
  if (ended) {
    VgaTrapPorts(e, kVgaOpenTrapSet, 4);
  } else {
    VtAppend(q, 0x3C4, kVtWord, 0x0100);  // the reset goes on: queue from its start again
  }
  return NO_ERROR;
}

}  // namespace

// Only the miscellaneous output port and the sequencer pair are trapped: enough to notice a clock
// change or the start of a reset.
const VIDEO_ACCESS_RANGE kVgaOpenTrapSet[4] = {VtRange(0x3B0, 12, 1), VtRange(0x3C0, 32, 1),
                                               VtRange(0x3C2, 1, 0), VtRange(0x3C4, 2, 0)};
const VIDEO_ACCESS_RANGE kVgaClosedTrapSet[2] = {VtRange(0x3B0, 12, 0), VtRange(0x3C0, 32, 0)};

// The set is kept by pointer as well as passed on, so it must outlive the call; both sets here are
// static.
void VgaTrapPorts(PV310_VGA_EXTENSION extension, const VIDEO_ACCESS_RANGE* set, ULONG count) {
  extension->Vga.Queue.TrapRanges = set;
  extension->Vga.Queue.TrapRangeCount = count;
  VideoPortSetTrappedEmulatorPorts(extension, count, const_cast<PVIDEO_ACCESS_RANGE>(set));
}

// The value is widened for VtAccess and narrowed again after it; on a write or a refusal the
// caller's byte comes back unchanged.
VP_STATUS VgaTrapByte(ULONG_PTR context, ULONG port, UCHAR mode, PUCHAR data) {
  ULONG value = *data;
  const VP_STATUS status =
      VtAccess(reinterpret_cast<PV310_VGA_EXTENSION>(context), port, mode, kVtByte, &value);
  *data = static_cast<UCHAR>(value);
  return status;
}
VP_STATUS VgaTrapWord(ULONG_PTR context, ULONG port, UCHAR mode, PUSHORT data) {
  ULONG value = *data;
  const VP_STATUS status =
      VtAccess(reinterpret_cast<PV310_VGA_EXTENSION>(context), port, mode, kVtWord, &value);
  *data = static_cast<USHORT>(value);
  return status;
}
VP_STATUS VgaTrapDword(ULONG_PTR context, ULONG port, UCHAR mode, PULONG data) {
  return VtAccess(reinterpret_cast<PV310_VGA_EXTENSION>(context), port, mode, kVtDword, data);
}
