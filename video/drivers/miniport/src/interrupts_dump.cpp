// The record the miniport adds to the port driver's bug-check data: identity, current mode,
// adapter flags, the shared block's stream state, engine and display registers and the latest
// entry events, each group behind its own tag.
#include <cstring>

#include "interrupts.h"

#define V310_DUMP_BYTES 504u

namespace {

#define V310_GRAPHICS_INDEX 0x1FCEu

// Copies fields to fixed offsets, so alignment does not matter. It checks no bounds: offset plus
// size must stay within V310_DUMP_BYTES.
struct Writer {
  PUCHAR buffer;
  void Put(ULONG at, const void* data, ULONG bytes) { std::memcpy(buffer + at, data, bytes); }
  void U16(ULONG at, ULONG v) {
    // Keeps the low 16 bits; 0x12345 is stored as 0x2345.
    const USHORT s = static_cast<USHORT>(v);
    Put(at, &s, 2);
  }
  void U32(ULONG at, ULONG v) { Put(at, &v, 4); }
  void Tag(ULONG at, char digit) {
    // Eight characters without a terminator: digit '1' gives Struct01.
    char tag[8] = {'S', 't', 'r', 'u', 'c', 't', '0', digit};
    Put(at, tag, 8);
  }
};

// Packs the flags into one word; an adapter found and initialised but nothing else gives 0x30.
ULONG AdapterFlags(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  return (e->Unsupported ? 1u : 0) | (e->Runtime.SurfaceActive ? 2u : 0) |
         (e->SkipMonitorRefresh ? 4u : 0) | (e->ModeSetSinceReset ? 8u : 0) |
         (e->Found ? 0x10u : 0) | (e->Initialised ? 0x20u : 0) | (e->Prepared ? 0x40u : 0);
}

}  // namespace

// Runs while the system is stopping on a bug check, so anything added here must do without locks,
// waiting, paged memory and allocation. A buffer that is too short is left untouched.
void WriteBugcheckDump(PVOID hw_extension, ULONG code, PUCHAR buffer, ULONG length) {
  auto* e = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  if (e == nullptr || buffer == nullptr || length < V310_DUMP_BYTES) return;
  // Groups skipped for a missing hardware layer, shared block or stream then read as zeros behind
  // their tags, and the later offsets stay fixed.
  std::memset(buffer, 0, V310_DUMP_BYTES);
  Writer w{buffer};
  const VIDEO_PRIV_HAL_STATE* hal = e->Hal;
  w.Put(0, "Plm", 4);
  w.U16(4, V310_DUMP_BYTES);
  w.U16(6, 260);
  w.U32(8, code);
  w.Tag(12, '0');
  w.U16(20, e->VendorId);
  w.U16(22, e->DeviceId);
  if (hal != nullptr) {
    w.U32(24, hal->SubsystemId);
    w.U32(28, hal->Revision);
    w.U32(32, hal->BoardWord);
    w.U32(36, hal->MemorySize + hal->SecondBankSize);
    w.U32(40, hal->BiosVersion);
  }
  w.U16(44, e->BusNumber);
  w.U16(46, e->SlotNumber);
  w.Tag(48, '1');
  if (hal != nullptr) {
    const VIDEO_PRIV_MODE_RECORD& mode = hal->HeadMode[0];
    w.U16(56, mode.Width);
    w.U16(58, mode.Height);
    w.U16(60, mode.Depth);
    w.U16(62, mode.Refresh);
    w.U32(64, mode.AccessOptions);
  }
  w.Tag(72, '2');
  w.U32(80, AdapterFlags(e));
  w.Tag(84, '3');
  if (const VIDEO_PRIV_SHARED_BLOCK* shared = Block(e)) {
    w.U32(92, shared->Word0);
    w.U32(96, shared->SyncWord);
    w.U32(100, shared->PhysicalLow);
    w.U32(104, shared->SyncCounter);
    if (const video_private::CommandStream* stream = shared->CommandStream) {
      w.U32(108, stream->last_end);
      w.U32(112, stream->kicks_outstanding);
    }
  }
  w.Tag(116, '4');
  // Nine registers fill bytes 124 to 159, right up to the next tag; a tenth would overwrite it.
  const ULONG engine[9] = {0x1E58, 0x1E5C, 0x2C40, 0x2C44, 0x1E50, 0x2C4C, 0x1E10, 0x1E14, 0x1E1C};
  for (ULONG i = 0; i < 9; ++i) w.U32(124 + 4 * i, ReadRegister32(e, engine[i]));
  w.Tag(160, '5');
  const UCHAR dac[6] = {0x18, 0x1A, 0x1D, 0xB7, 0xB6, 0xB8};
  for (ULONG i = 0; i < 6; ++i) {
    // The DAC's data port is not the one after its index port, so ReadIndexedRegister cannot be
    // used here.
    WriteRegister8(e, 0x3C00, dac[i]);
    buffer[168 + i] = ReadRegister8(e, 0x3C0A);
  }
  w.Tag(176, '6');
  buffer[184] = ReadIndexedRegister(e, V310_CRTC_INDEX, 0x17);
  buffer[185] = ReadIndexedRegister(e, V310_CRTC_EXT_INDEX, 3);
  buffer[186] = ReadIndexedRegister(e, V310_GRAPHICS_INDEX, 6);
  buffer[187] = ReadIndexedRegister(e, V310_SEQUENCER_INDEX, 1);
  w.Tag(188, '7');
  // Devices below 0x0533 get a marker in place of these registers, which keeps "not read" distinct
  // from a register holding 0.
  for (ULONG i = 0; i < 9; ++i)
    w.U32(196 + 4 * i, e->DeviceId >= 0x0533 ? ReadRegister32(e, 0x2E00 + 4 * i) : 0xDEADBEEF);
  w.Tag(236, '8');
  // Starts at Next and wraps: with Next at 5, slots 5 to 63 are written first, then 0 to 4. The 64
  // entries fill bytes 248 to 503 exactly, so a longer history needs a larger dump.
  if (const V310_HISTORY* history = e->History)
    for (ULONG i = 0; i < V310_HISTORY_ENTRIES; ++i)
      w.U32(248 + 4 * i, history->Events[(history->Next + i) % V310_HISTORY_ENTRIES]);
}

void RegisterBugcheckDump(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  typedef VP_STATUS (*Register)(PVOID, ULONG, PVIDEO_BUGCHECK_CALLBACK, ULONG);
  // A port driver without this service leaves the adapter without a dump, and start-up is not
  // told.
  if (extension->Services.RegisterBugcheckCallback == nullptr) return;
  // The service is stored as a plain pointer and needs its signature back. The size registered
  // equals the least length WriteBugcheckDump accepts.
  reinterpret_cast<Register>(extension->Services.RegisterBugcheckCallback)(
      extension, 0xEA, WriteBugcheckDump, V310_DUMP_BYTES);
}
