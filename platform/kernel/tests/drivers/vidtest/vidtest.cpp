// A small video miniport written against the video port's interface alone: it offers the full
// initialisation data and falls back to the older form, finds its adapter (configuration
// information, access ranges and their claim, PCI configuration, mapped register aperture and
// video memory, a registry parameter, services looked up by name), takes the chip's hot-plug
// interrupt and queues a DPC from it, and answers requests that report what it saw and run a
// routine synchronised with its interrupt.
#include <ntddk.h>
#include <ntddvdeo.h>
#include <video.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

namespace {

// Device type 0x23, function numbers from 0x800 (0x232040 is function 0x810). The low two bits of
// these codes are zero, so the requests are buffered and input and output share one system buffer.
constexpr ULONG kIoctlState = 0x232000;
constexpr ULONG kIoctlLastRequest = 0x232040;  // out: VidtestLastRequest
constexpr ULONG kIoctlSyncWithInterrupt = 0x232004;
constexpr ULONG kIoctlWriteVideoMemory = 0x232008;
constexpr ULONG kIoctlEnumerateChildren = 0x232010;
constexpr ULONG kIoctlInt10 = 0x232014;          // in and out: VIDEO_X86_BIOS_ARGUMENTS
constexpr ULONG kIoctlTrapPorts = 0x232018;  // in: the ranges for VideoPortSetTrappedEmulatorPorts
constexpr ULONG kIoctlCommonBuffers = 0x23201C;  // out: VidtestBuffers
constexpr ULONG kIoctlQueueDpcTwice = 0x232020;  // out: the two answers of VideoPortQueueDpc
constexpr ULONG kIoctlSecondary =
    0x232024;  // creates a secondary display; a request there answers its number

// The children: the adapter (its text), a monitor with a descriptor at index 1, none at 2, a
// monitor without one at 3, the end at 4.
constexpr ULONG kMonitorUid = 0x504C4D00, kBareMonitorUid = 0x504C4D80;
// The interface served to other components: GUID {5D0E6C3A-1F0B-4C43-9E7A-2B1D0C4E5F61}, 40 bytes,
// version 1; its routine answers the adapter's interrupt count.
constexpr GUID kVidtestInterface = {
    0x5D0E6C3A, 0x1F0B, 0x4C43, {0x9E, 0x7A, 0x2B, 0x1D, 0x0C, 0x4E, 0x5F, 0x61}};

// The modes offered to a display driver: 32 bits per pixel, 8-8-8, with the monitor timing each
// programs (pixel clock in kHz; horizontal and vertical totals and sync starts and ends).
struct VidtestMode {
  ULONG width, height, frequency;
  // ProgramMode divides the horizontal values by 8, so they must be multiples of 8; a remainder
  // would be dropped without notice.
  ULONG clock_khz, h_sync, h_sync_end, h_total, v_sync, v_sync_end, v_total;
};
// Frequency is the rounded refresh rate, clock / (h_total x v_total): 25175000 / (800 x 525) is
// about 59.94 Hz and 31500000 / (840 x 500) is 75 Hz.
constexpr VidtestMode kModes[] = {{640, 480, 60, 25175, 656, 752, 800, 490, 492, 525},
                                  {640, 480, 75, 31500, 656, 720, 840, 481, 484, 500},
                                  {800, 600, 60, 40000, 840, 968, 1056, 601, 605, 628}};
// Also the value of Extension::mode that means no mode is set, so it must stay one above the last
// valid index.
constexpr ULONG kModeCount = sizeof(kModes) / sizeof(kModes[0]);

// Filled by CommonBuffers. A nonzero field means the check went as expected, including those that
// expect a refusal. The commit fields also stay 0 when agp_v2 is 0, so read them together with it.
struct VidtestBuffers {
  ULONG common_ok;      // VideoPortAllocateCommonBuffer gave a zeroed buffer below 4 GB
  ULONG older_ok;       // VideoPortGetCommonBuffer with 4096-byte alignment
  ULONG bad_alignment;  // VideoPortGetCommonBuffer refused an alignment of 8192
  ULONG agp_v2, agp_v1,
      agp_services;     // VideoPortQueryServices versions 2 and 1, VideoPortGetAgpServices
  ULONG agp_commit_ok;  // pages reserved, committed and seen through the virtual view
  ULONG agp_uncommitted_refused;
  ULONG device_exists,
      device_absent;  // VideoPortCheckForDeviceExistence for the chip and another id
};

// Chip registers (register aperture offsets) and the hot-plug source.
constexpr ULONG kStatus = 0x1E14, kClear = 0x1E18, kEnable = 0x1E1C, kHotPlug = 0x200;

// What the test reads back (kIoctlState).
struct VidtestState {
  ULONG init_size;           // the initialisation data size the port accepted
  ULONG config_length;
  ULONG pci_ids;             // configuration dword 0
  ULONG ranges;              // access ranges the port reported
  ULONG range_lengths[2];
  ULONG interrupt_vector;
  ULONG registry_value;      // "TestValue" under the adapter's parameters
  ULONG has_set_event;       // VideoPortGetProcAddress found VideoPortSetEvent
  ULONG interrupts;          // hot-plug interrupts taken
  ULONG dpcs;
  ULONG dpc_irql;
  ULONG overlaps;            // interrupt routine entered while a synchronised routine ran
  ULONG interrupt_irql;
  // The two counters include requests that were then refused; the two states hold the last value
  // accepted for that device.
  ULONG power_gets, power_sets, adapter_power, monitor_power;
  ULONG trapped_reads, trapped_writes, trapped_port, trapped_value;
};

// The last of the standard palette, cursor, font and state requests, as the miniport got it.
struct VidtestLastRequest {
  ULONG code;
  ULONG input_length;
  ULONG output_length;
  UCHAR input[64];  // its first bytes
};

// One per display: a secondary display gets its own. The interrupt routine writes to state, so a
// reader elsewhere needs exclusion from it; last, cursor and position are touched by the request
// path alone.
struct Extension {
  VidtestState state;
  VidtestLastRequest last;
  VIDEO_CURSOR_ATTRIBUTES cursor;
  VIDEO_CURSOR_POSITION position;
  PUCHAR registers;
  PUCHAR memory;
  VIDEO_ACCESS_RANGE ranges[8];
  // Nonzero while SyncRoutine runs. Interrupt reads it: a nonzero value there means the port
  // failed to keep the two apart.
  std::atomic<int> in_sync;
  // May be null, as FindAdapter does not insist on it; CommonBuffers tests it before use.
  PVP_DMA_ADAPTER dma;
  ULONG mode;  // kModeCount: none (text)
  // The address the latest map request handed out; null again once that same address is unmapped.
  PVOID frame_buffer;
  ULONG secondary;  // 1 in a secondary display's extension
};

// The port calls this for a trapped byte access. The context is the extension, as FindAdapter put
// it in EmulatorAccessEntriesContext. A read is answered with a fixed byte, so the chip is not
// touched.
VP_STATUS TrappedByte(ULONG_PTR context, ULONG port, UCHAR mode, PUCHAR data) {
  auto* e = reinterpret_cast<Extension*>(context);
  e->state.trapped_port = port;
  if (mode & EMULATOR_WRITE_ACCESS) {
    ++e->state.trapped_writes;
    e->state.trapped_value = *data;
  } else {
    ++e->state.trapped_reads;
    *data = 0x5A;
  }
  return NO_ERROR;
}

// The sequencer's two ports trap for a virtual DOS machine.
EMULATOR_ACCESS_ENTRY g_emulator[] = {
    {0x3C4, 2, Uchar, EMULATOR_READ_ACCESS | EMULATOR_WRITE_ACCESS, FALSE,
     reinterpret_cast<PVOID>(TrappedByte)},
};

// Runs while the system is going down, so it works on memory alone. The buffer gets the pattern 0,
// 1, ... 255, 0, ... and then, if 8 bytes fit, the first four become the bug check code and the
// next four the interrupt count.
void BugcheckDump(PVOID ext, ULONG code, PUCHAR buffer, ULONG size) {
  auto* e = static_cast<Extension*>(ext);
  for (ULONG i = 0; i < size; ++i) buffer[i] = static_cast<UCHAR>(i);
  if (size >= 8) {
    RtlCopyMemory(buffer, &code, 4);
    RtlCopyMemory(buffer + 4, &e->state.interrupts, 4);
  }
}

// DriverEntry sets it before each VideoPortInitialize call, so that FindAdapter records the size
// of the attempt it runs under.
ULONG g_init_size = 0;

// The chip's VGA core in its register aperture, its CRTC extension and its DAC's indexed
// registers and palette.
constexpr ULONG kMiscOutput = 0x1FC2, kSequencer = 0x1FC4, kCrtc = 0x1FD4, kCrtcExtension = 0x1FDE;
constexpr ULONG kPaletteIndex = 0x3C00, kPaletteData = 0x3C01, kDacIndexedData = 0x3C0A;
// The offset is in bytes from the start of the register aperture; e->registers must be mapped
// already.
void SetByte(Extension* e, ULONG offset, UCHAR v) {
  VideoPortWriteRegisterUchar(e->registers + offset, v);
}
// The index register sits at port and its data register right after it. The index has to go first,
// as it selects where the data lands.
void SetIndexed(Extension* e, ULONG port, UCHAR index, UCHAR v) {
  SetByte(e, port, index);
  SetByte(e, port + 1, v);
}
// The DAC's indexed registers share their index register with the palette, so each call here also
// moves the palette position.
void SetDac(Extension* e, UCHAR index, UCHAR v) {
  SetByte(e, kPaletteIndex, index);
  SetByte(e, kDacIndexedData, v);
}

// Programs the chip for a mode: CRTC timing and pitch, its own (not VGA) modes, 32 bits per pixel
// through an identity palette, the pixel clock synthesiser nearest the mode's clock
// (N x 33333 / (M x P) kHz), screen on.
void ProgramMode(Extension* e, const VidtestMode& m) {
  SetIndexed(e, kSequencer, 1, 0x21);  // screen off while the timing changes
  // The table below writes register 0x11 again with bit 7 clear, so registers 0-7 stay writable
  // for the next mode change.
  SetIndexed(e, kCrtc, 0x11, 0x00);      // CRTC 0-7 writable
  // The chip takes the vertical total less 2 and the last visible line. For 640x480 at 60 Hz: vt =
  // 523, vd = 479, vs = 490.
  const ULONG vt = m.v_total - 2, vd = m.height - 1, vs = m.v_sync;
  // The position in the array is the CRTC register number, 0 to 0x13. Horizontal values count
  // 8-pixel characters: for 640x480 at 60 Hz the first two are 800/8 - 5 = 95 and 640/8 - 1 = 79.
  // Register 7 gathers bits 8 and 9 of the vertical values, as the others hold 8 bits: 523, 479
  // and 490 give 0x2E. The last entry is the pitch in units of 16 bytes: 640 x 4 / 16 = 160.
  const UCHAR crtc[] = {
      static_cast<UCHAR>(m.h_total / 8 - 5),
      static_cast<UCHAR>(m.width / 8 - 1),
      static_cast<UCHAR>(m.width / 8 - 1),
      static_cast<UCHAR>(0x80 | ((m.h_total / 8 - 1) & 0x1F)),
      static_cast<UCHAR>(m.h_sync / 8),
      static_cast<UCHAR>((m.h_sync_end / 8) & 0x1F),
      static_cast<UCHAR>(vt),
      static_cast<UCHAR>(((vt >> 8) & 1) | ((vd >> 8) & 1) << 1 | ((vs >> 8) & 1) << 2 |
                         ((vd >> 8) & 1) << 3 | ((vt >> 9) & 1) << 5 | ((vd >> 9) & 1) << 6 |
                         ((vs >> 9) & 1) << 7),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      static_cast<UCHAR>(vs),
      static_cast<UCHAR>(m.v_sync_end & 0x0F),
      static_cast<UCHAR>(vd),
      static_cast<UCHAR>(m.width * 4 / 16)};
  for (UCHAR i = 0; i < sizeof crtc; ++i) SetIndexed(e, kCrtc, i, crtc[i]);
  for (UCHAR i = 0; i < 3; ++i) SetIndexed(e, kCrtcExtension, i, 0);
  // Selects the chip's own modes; IOCTL_VIDEO_RESET_DEVICE writes 0 to the same register to go
  // back to the VGA ones.
  SetIndexed(e, kCrtcExtension, 3, 0x80);
  SetDac(e, 0x19, 7);     // 32 bits per pixel
  SetDac(e, 0x38, 0);     // no zoom
  // Tries each combination of P (1, 2, 4, 8), M (1-32) and N (1-256) and keeps the nearest. For
  // 40000 kHz it settles on N = 6, M = 5, P = 1: 6 x 33333 / 5 = 39999, a miss of 1.
  ULONG best = ~0u, bn = 1, bm = 1, bp = 1;
  for (ULONG p = 1; p <= 8; p *= 2)
    for (ULONG mm = 1; mm <= 32; ++mm)
      for (ULONG n = 1; n <= 256; ++n) {
        // The largest product, 256 x 33333, is about 8.5 million and fits a ULONG.
        const ULONG khz = n * 33333 / (mm * p);
        const ULONG miss = khz > m.clock_khz ? khz - m.clock_khz : m.clock_khz - khz;
        // Strictly less, so among equal misses the first found wins, which favours the smaller P
        // and then the smaller M.
        if (miss < best) best = miss, bn = n, bm = mm, bp = p;
      }
  // The registers hold each factor less one, which lets N = 256 fit a byte; N = 6, M = 5, P = 1 is
  // written as 5, 4, 0.
  SetDac(e, 0xB7, static_cast<UCHAR>(bn - 1));
  SetDac(e, 0xB6, static_cast<UCHAR>(bm - 1));
  SetDac(e, 0xB8, static_cast<UCHAR>(bp - 1));
  SetByte(e, kMiscOutput, 0x0F);  // the synthesiser's clock
  SetDac(e, 0x1A, 0);             // clock running
  // Must follow the last SetDac, which left the shared index elsewhere; the palette load has to
  // start at entry 0.
  SetByte(e, kPaletteIndex, 0);
  // Entry i gets i for red, green and blue, so colour values pass through unchanged. The DAC moves
  // to the next entry by itself after three bytes, so one index write is enough.
  for (ULONG i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) SetByte(e, kPaletteData, static_cast<UCHAR>(i));
  // Screen on again, last of all, so that no half-programmed timing is shown.
  SetIndexed(e, kSequencer, 1, 0x01);
}

// A 32-bit read at a byte offset, used for the interrupt registers; the VGA core and the DAC are
// written by bytes through SetByte.
ULONG Reg(Extension* e, ULONG offset) {
  return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(e->registers + offset));
}
void SetReg(Extension* e, ULONG offset, ULONG v) {
  VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(e->registers + offset), v);
}

// Callback of VideoPortGetRegistryParameters. A value that is not 4 bytes long is refused and
// leaves registry_value as it was.
VP_STATUS ReadValue(PVOID ext, PVOID context, PWSTR, PVOID data, ULONG length) {
  if (length != 4) return ERROR_INVALID_PARAMETER;
  static_cast<Extension*>(ext)->state.registry_value = *static_cast<ULONG*>(data);
  (void)context;
  return NO_ERROR;
}

// The order matters: the ranges must be known before they are claimed, and claimed before they are
// mapped. Range 0 is video memory and range 1 the registers. Later routines use both mappings
// without a check, so this one fails if either is missing.
VP_STATUS FindAdapter(PVOID ext_, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
  auto* e = static_cast<Extension*>(ext_);
  *again = FALSE;
  if (config->Length < 128) return ERROR_INVALID_PARAMETER;
  e->state.init_size = g_init_size;
  e->state.config_length = config->Length;
  // Asks for no resources of its own, just the ranges assigned to the device; 8 is the capacity of
  // e->ranges.
  VP_STATUS s = VideoPortGetAccessRanges(e, 0, nullptr, 8, e->ranges, nullptr, nullptr, nullptr);
  if (s != NO_ERROR) return ERROR_DEV_NOT_EXIST;
  // An entry of length 0 ends the list; the bound of 8 covers a full array, which has no such
  // entry.
  ULONG n = 0;
  while (n < 8 && e->ranges[n].RangeLength != 0) ++n;
  e->state.ranges = n;
  if (n < 2) return ERROR_DEV_NOT_EXIST;
  e->state.range_lengths[0] = e->ranges[0].RangeLength;
  e->state.range_lengths[1] = e->ranges[1].RangeLength;
  ULONG ids = 0;
  // The call answers the number of bytes read, so anything but 4 means the configuration space
  // could not be read.
  if (VideoPortGetBusData(e, PCIConfiguration, 0, &ids, 0, 4) != 4) return ERROR_INVALID_PARAMETER;
  e->state.pci_ids = ids;
  if (VideoPortVerifyAccessRanges(e, n, e->ranges) != NO_ERROR) return ERROR_INVALID_PARAMETER;
  // 0x4000 bytes take in the highest register used here, the DAC data register at 0x3C0A.
  e->registers = static_cast<PUCHAR>(VideoPortGetDeviceBase(e, e->ranges[1].RangeStart, 0x4000, 0));
  // One megabyte for kIoctlWriteVideoMemory. A display driver's view of 4 MB is mapped separately,
  // on IOCTL_VIDEO_MAP_VIDEO_MEMORY.
  e->memory = static_cast<PUCHAR>(VideoPortGetDeviceBase(e, e->ranges[0].RangeStart, 0x100000, 0));
  if (!e->registers || !e->memory) {
    // Verifying an empty list gives up the claim made above, so the ranges do not stay reserved
    // for an adapter that failed.
    VideoPortVerifyAccessRanges(e, 0, nullptr);
    return ERROR_INVALID_PARAMETER;
  }
  WCHAR name[] = u"TestValue";
  // The result is not looked at: the parameter is optional, and its absence must not keep the
  // adapter from being found.
  VideoPortGetRegistryParameters(e, name, FALSE, ReadValue, nullptr);
  UCHAR name_set_event[] = "VideoPortSetEvent";
  e->state.has_set_event = config->VideoPortGetProcAddress(e, name_set_event) != nullptr;
  // Preset to 0xFF, the value for no interrupt line, so that a failed read counts as no line too.
  UCHAR line = 0xFF;
  VideoPortGetBusData(e, PCIConfiguration, 0, &line, 0x3C, 1);
  // Recorded before the vector may be cleared below, so the state shows what the port offered.
  // Clearing both vector and level tells the port not to connect an interrupt.
  e->state.interrupt_vector = config->BusInterruptVector;
  if (line == 0xFF || config->BusInterruptVector == 0)
    config->BusInterruptVector = config->BusInterruptLevel = 0;
  config->NumEmulatorAccessEntries = 1;
  config->EmulatorAccessEntries = g_emulator;
  config->EmulatorAccessEntriesContext = reinterpret_cast<ULONG_PTR>(e);
  VideoPortRegisterBugcheckCallback(e, 0xEA, BugcheckDump, 504);
  // No graphics mode yet: IOCTL_VIDEO_QUERY_CURRENT_MODE is refused until one has been set.
  e->mode = kModeCount;
  // Scatter/gather, 32-bit but not 64-bit addresses, transfers up to 2 GB. The 32-bit limit is why
  // CommonBuffers expects a buffer below 4 GB.
  VP_DEVICE_DESCRIPTION dd{TRUE, TRUE, FALSE, 0x80000000u};
  e->dma = VideoPortGetDmaAdapter(e, &dd);
  return NO_ERROR;
}

BOOLEAN Initialize(PVOID ext) {
  auto* e = static_cast<Extension*>(ext);
  // Clears a hot-plug event left from earlier before enabling the source; the other way round, a
  // stale event would interrupt at once.
  SetReg(e, kClear, kHotPlug);
  SetReg(e, kEnable, kHotPlug);
  return TRUE;
}

// The state is shared with the interrupt routine: the DPC and the state request touch it only
// excluded from that routine, as a miniport must.
struct DpcRecord {
  Extension* e;
  KIRQL irql;
};
// Runs with the interrupt routine held off, so the two DPC fields change together as far as
// CopyState can see.
BOOLEAN RecordDpc(PVOID context) {
  auto* r = static_cast<DpcRecord*>(context);
  r->e->state.dpc_irql = r->irql;
  ++r->e->state.dpcs;
  return TRUE;
}

void Dpc(PVOID ext, PVOID) {
  auto* e = static_cast<Extension*>(ext);
  // The level is read here and carried along, because inside RecordDpc it would be the raised
  // level of the synchronised call and not that of the DPC.
  DpcRecord record{e, KeGetCurrentIrql()};
  // Returns after RecordDpc has run, so the record may live on the stack.
  VideoPortSynchronizeExecution(e, VpHighPriority, RecordDpc, &record);
}

struct StateCopy {
  Extension* e;
  VidtestState* out;
};
// Copies the whole structure in one synchronised call, so that the counters in the copy belong to
// the same moment.
BOOLEAN CopyState(PVOID context) {
  auto* c = static_cast<StateCopy*>(context);
  *c->out = c->e->state;
  return TRUE;
}

BOOLEAN Interrupt(PVOID ext) {
  auto* e = static_cast<Extension*>(ext);
  // This and the overlap check come before the source is known, so they also cover calls made for
  // another device on a shared line.
  e->state.interrupt_irql = KeGetCurrentIrql();
  if (e->in_sync.load()) ++e->state.overlaps;
  const ULONG status = Reg(e, kStatus);
  // Ours only if hot-plug is both pending and enabled. FALSE lets the port offer the interrupt to
  // other devices on the line.
  if (!(status & Reg(e, kEnable) & kHotPlug)) return FALSE;
  // The source must be cleared before returning TRUE, or the line would stay asserted and the
  // routine would be entered again without end.
  SetReg(e, kClear, kHotPlug);
  ++e->state.interrupts;
  // The answer is ignored: a DPC that is still queued is not queued twice, so dpcs may stay behind
  // interrupts.
  VideoPortQueueDpc(e, Dpc, nullptr);
  return TRUE;
}

// Runs excluded from the interrupt routine: raises the hot-plug interrupt itself (re-enabling
// a pending source) and lingers, so the interrupt routine must wait for it.
BOOLEAN SyncRoutine(PVOID context) {
  auto* e = static_cast<Extension*>(context);
  // Set before the source is enabled again, so that even an interrupt arriving at once would be
  // counted as an overlap.
  e->in_sync = 1;
  SetReg(e, kEnable, 0);
  SetReg(e, kEnable, kHotPlug);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  e->in_sync = 0;
  return TRUE;
}

// FALSE says that the miniport did not reset the chip to text mode itself, which leaves that to
// the system.
BOOLEAN ResetHw(PVOID, ULONG, ULONG) { return FALSE; }

// The port calls this for one child after another. ERROR_MORE_DATA means a child was described and
// the search goes on, ERROR_INVALID_NAME that this index is empty but later ones may not be, and
// ERROR_NO_MORE_DEVICES ends the search.
VP_STATUS ChildDescriptor(PVOID, PVIDEO_CHILD_ENUM_INFO info, PVIDEO_CHILD_TYPE type,
                          PUCHAR descriptor, PULONG uid, PULONG) {
  // With index 0 the child is named by its hardware id instead, which is how the adapter itself is
  // asked for.
  const ULONG index = info->ChildIndex == 0 ? info->ACPIHwId : info->ChildIndex;
  switch (index) {
    case DISPLAY_ADAPTER_HW_ID: {
      *type = VideoChip;
      *uid = DISPLAY_ADAPTER_HW_ID;
      const char16_t text[] = u"VIDTEST1";
      // Eight characters of two bytes each.
      RtlCopyMemory(descriptor, text, 16);
      return ERROR_MORE_DATA;
    }
    case 1:
      *type = Monitor;
      *uid = kMonitorUid;
      // A recognisable pattern from 0x80 at byte 0 to 0xFF at byte 127, cut short if the port's
      // buffer is smaller.
      for (ULONG i = 0; i < 128 && i < info->ChildDescriptorSize; ++i)
        descriptor[i] = static_cast<UCHAR>(0x80 + i);
      return ERROR_MORE_DATA;
    // The descriptor buffer is left alone: this monitor is reported by type and id alone.
    case 3:
      *type = Monitor;
      *uid = kBareMonitorUid;
      return ERROR_MORE_DATA;
    case 2: return ERROR_INVALID_NAME;
    default: return ERROR_NO_MORE_DEVICES;
  }
}

// Answers whether a state is supported: those from on to shutdown are, for any child, so the id is
// not looked at. The call is counted even when refused.
VP_STATUS GetPower(PVOID ext, ULONG, PVIDEO_POWER_MANAGEMENT power) {
  ++static_cast<Extension*>(ext)->state.power_gets;
  return power->PowerState >= VideoPowerOn && power->PowerState <= VideoPowerShutdown
             ? NO_ERROR
             : ERROR_INVALID_PARAMETER;
}

VP_STATUS SetPower(PVOID ext, ULONG id, PVIDEO_POWER_MANAGEMENT power) {
  auto* e = static_cast<Extension*>(ext);
  ++e->state.power_sets;
  // Just the adapter and the monitor with a descriptor take a state; kBareMonitorUid and unknown
  // ids are refused, though already counted.
  if (id == DISPLAY_ADAPTER_HW_ID) e->state.adapter_power = power->PowerState;
  else if (id == kMonitorUid) e->state.monitor_power = power->PowerState;
  else return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

// Stands in for both the reference and the dereference routine of the interface, so no count of
// its users is kept.
void InterfaceNothing(PVOID) {}
// Called by another component outside any request: under the device lock, as requests are.
ULONG InterfaceInterrupts(PVOID ext) {
  VideoPortAcquireDeviceLock(ext);
  const ULONG n = static_cast<Extension*>(ext)->state.interrupts;
  VideoPortReleaseDeviceLock(ext);
  return n;
}
struct VidtestInterface {
  INTERFACE header;
  ULONG (*Interrupts)(PVOID);
};
// On a 64-bit build INTERFACE takes 32 bytes and the routine's pointer 8. QueryInterface compares
// the caller's size with this one, so a change here shuts out existing callers.
static_assert(sizeof(VidtestInterface) == 40);

// GUID, size and version must all match exactly; otherwise the caller's buffer is not written.
VP_STATUS QueryInterface(PVOID ext, PQUERY_INTERFACE query) {
  if (!IsEqualGUID(*query->InterfaceType, kVidtestInterface) ||
      query->Size != sizeof(VidtestInterface) || query->Version != 1)
    return static_cast<VP_STATUS>(0x80004001L);
  auto* out = reinterpret_cast<VidtestInterface*>(query->Interface);
  // The context is the extension; the caller has to pass it back to Interrupts, which casts it.
  out->header = {sizeof(VidtestInterface), 1, ext, InterfaceNothing, InterfaceNothing};
  out->Interrupts = InterfaceInterrupts;
  return NO_ERROR;
}

// Runs each check on its own and notes the result, so one failure does not hide the others. What
// is allocated for a check is given back before the next.
void CommonBuffers(Extension* e, VidtestBuffers* b) {
  *b = {};
  PHYSICAL_ADDRESS logical{};
  if (e->dma) {
    auto* p = static_cast<PUCHAR>(
        VideoPortAllocateCommonBuffer(e, e->dma, 5000, &logical, TRUE, nullptr));
    if (p) {
      // Looks at the last byte asked for and at the end of the buffer, not just its start: logical
      // + 5000 may reach 4 GB but not pass it.
      b->common_ok =
          p[4999] == 0 && logical.QuadPart != 0 && logical.QuadPart + 5000 <= 0x100000000LL;
      VideoPortReleaseCommonBuffer(e, e->dma, 5000, logical, p, TRUE);
    }
  }
  ULONG actual = 0;
  if (PVOID p = VideoPortGetCommonBuffer(e, 4096, 4096, &logical, &actual, TRUE)) {
    // The low 12 bits of the address must be zero, which is alignment to 4096.
    b->older_ok = actual == 4096 && (logical.QuadPart & 0xFFF) == 0;
    VideoPortFreeCommonBuffer(e, 4096, p, logical, TRUE);
  }
  b->bad_alignment = VideoPortGetCommonBuffer(e, 4096, 8192, &logical, &actual, TRUE) == nullptr;
  VIDEO_PORT_AGP_INTERFACE_2 agp{};
  agp.Size = sizeof agp;
  agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_2;
  b->agp_v2 = VideoPortQueryServices(e, VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(&agp)) ==
              NO_ERROR;
  VIDEO_PORT_AGP_INTERFACE_2 agp1{};
  // 104 bytes is the structure up to but not including AgpSetRate, which version 2 added at its
  // end.
  agp1.Size = 104;
  agp1.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
  // The whole structure was zeroed, so a non-null AgpSetRate would mean that the port wrote past
  // the size it was given.
  b->agp_v1 = VideoPortQueryServices(e, VideoPortServicesAGP,
                                     reinterpret_cast<PINTERFACE>(&agp1)) == NO_ERROR &&
              agp1.AgpSetRate == nullptr;
  VIDEO_PORT_AGP_SERVICES services{};
  b->agp_services = VideoPortGetAgpServices(e, &services);
  if (b->agp_v2) {
    PVOID physical_context = nullptr, virtual_context = nullptr;
    // Reserves 4 pages, then commits 2 of them from page 1 on, so pages 1 and 2 are backed while 0
    // and 3 are not.
    PHYSICAL_ADDRESS at = agp.AgpReservePhysical(e, 4, VpWriteCombined, &physical_context);
    if (at.QuadPart != 0 && agp.AgpCommitPhysical(e, physical_context, 2, 1)) {
      auto* base = static_cast<PUCHAR>(
          agp.AgpReserveVirtual(e, nullptr, physical_context, &virtual_context));
      auto* page = static_cast<PUCHAR>(agp.AgpCommitVirtual(e, virtual_context, 2, 1));
      // The committed part starts at page 1, so its address must lie 4096 bytes above the base of
      // the reservation.
      b->agp_commit_ok = base != nullptr && page == base + 4096;
      // Page 3 has no physical page behind it, so committing it in the virtual view must fail.
      b->agp_uncommitted_refused = agp.AgpCommitVirtual(e, virtual_context, 1, 3) == nullptr;
      if (page) page[0] = 0x77;
      // Undone in reverse: the virtual view goes before the physical pages it maps, and pages are
      // freed before their reservation is released.
      agp.AgpFreeVirtual(e, virtual_context, 2, 1);
      agp.AgpReleaseVirtual(e, virtual_context);
      agp.AgpFreePhysical(e, physical_context, 2, 1);
    }
    // Outside the inner block, so that the reservation is also released when the commit failed.
    if (physical_context) agp.AgpReleasePhysical(e, physical_context);
  }
  b->device_exists = VideoPortCheckForDeviceExistence(e, 0x102B, 0x0533, 0, 0, 0, 0);
  b->device_absent = !VideoPortCheckForDeviceExistence(e, 0x102B, 0x0534, 0, 0, 0, 0);
}

// Used by kIoctlQueueDpcTwice in place of Dpc, so that the test does not change the dpcs counter.
void NothingDpc(PVOID, PVOID) {}

// The index must be below kModeCount; the callers check it.
void FillMode(ULONG index, VIDEO_MODE_INFORMATION* m) {
  RtlZeroMemory(m, sizeof *m);
  m->Length = sizeof *m;
  m->ModeIndex = index;
  m->VisScreenWidth = kModes[index].width;
  m->VisScreenHeight = kModes[index].height;
  // Bytes per line at 4 bytes per pixel: 640 x 4 = 2560.
  m->ScreenStride = kModes[index].width * 4;
  m->NumberOfPlanes = 1;
  m->BitsPerPlane = 32;
  m->Frequency = kModes[index].frequency;
  m->NumberRedBits = m->NumberGreenBits = m->NumberBlueBits = 8;
  m->RedMask = 0xFF0000;
  m->GreenMask = 0xFF00;
  m->BlueMask = 0xFF;
  m->AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS;
  m->VideoMemoryBitmapWidth = kModes[index].width;
  // Lines that fit in the 4 MB a map request asks for: 4194304 / 2560 = 1638 at a width of 640.
  // Keep it in step with the length used there.
  m->VideoMemoryBitmapHeight = (4u << 20) / m->ScreenStride;
}

// The standard requests a display driver sends; false for another code.
bool StandardRequest(Extension* e, PVIDEO_REQUEST_PACKET rp) {
  // Fills in the result and returns true, meaning the request was recognised, even when the status
  // is an error.
  auto answer = [&](VP_STATUS status, ULONG_PTR bytes) {
    rp->StatusBlock->Status = status;
    rp->StatusBlock->Information = bytes;
    return true;
  };
  switch (rp->IoControlCode) {
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES: {
      if (rp->OutputBufferLength < sizeof(VIDEO_NUM_MODES))
        return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      auto* n = static_cast<VIDEO_NUM_MODES*>(rp->OutputBuffer);
      n->NumModes = kModeCount;
      n->ModeInformationLength = sizeof(VIDEO_MODE_INFORMATION);
      return answer(NO_ERROR, sizeof(VIDEO_NUM_MODES));
    }
    case IOCTL_VIDEO_QUERY_AVAIL_MODES: {
      // All modes or none: a buffer too small for the full list gets no partial answer.
      if (rp->OutputBufferLength < kModeCount * sizeof(VIDEO_MODE_INFORMATION))
        return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      for (ULONG i = 0; i < kModeCount; ++i)
        FillMode(i, static_cast<VIDEO_MODE_INFORMATION*>(rp->OutputBuffer) + i);
      return answer(NO_ERROR, kModeCount * sizeof(VIDEO_MODE_INFORMATION));
    }
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
      if (e->mode >= kModeCount) return answer(ERROR_INVALID_PARAMETER, 0);
      if (rp->OutputBufferLength < sizeof(VIDEO_MODE_INFORMATION))
        return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      FillMode(e->mode, static_cast<VIDEO_MODE_INFORMATION*>(rp->OutputBuffer));
      return answer(NO_ERROR, sizeof(VIDEO_MODE_INFORMATION));
    case IOCTL_VIDEO_SET_CURRENT_MODE: {
      if (rp->InputBufferLength < sizeof(VIDEO_MODE)) return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      // The top two bits of the requested mode are flags and not part of its number: 0x80000001
      // asks for mode 1.
      const ULONG index = static_cast<VIDEO_MODE*>(rp->InputBuffer)->RequestedMode & 0x3FFFFFFF;
      if (index >= kModeCount) return answer(ERROR_INVALID_PARAMETER, 0);
      e->mode = index;
      ProgramMode(e, kModes[index]);
      return answer(NO_ERROR, 0);
    }
    case IOCTL_VIDEO_RESET_DEVICE: {
      VIDEO_X86_BIOS_ARGUMENTS bios{};
      bios.Eax = 0x0003;
      // Whatever the BIOS call below answers, the graphics mode counts as gone.
      e->mode = kModeCount;
      // Has to come before the BIOS call, which programs a VGA text mode (function 0, mode 3) that
      // would not show while the chip's own modes are on.
      SetIndexed(e, kCrtcExtension, 3, 0);  // the VGA core's own modes again
      return answer(VideoPortInt10(e, &bios), 0);
    }
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY: {
      if (rp->InputBufferLength < sizeof(VIDEO_MEMORY) ||
          rp->OutputBufferLength < sizeof(VIDEO_MEMORY_INFORMATION))
        return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      // Asks for 4 MB in memory space. The port may change the length, so the value it leaves is
      // the one reported.
      ULONG length = 4u << 20, in_io = 0;
      PVOID address = nullptr;
      const VP_STATUS s = VideoPortMapMemory(e, e->ranges[0].RangeStart, &length, &in_io, &address);
      if (s != NO_ERROR) return answer(s, 0);
      e->frame_buffer = address;
      auto* info = static_cast<VIDEO_MEMORY_INFORMATION*>(rp->OutputBuffer);
      info->VideoRamBase = info->FrameBufferBase = address;
      info->VideoRamLength = info->FrameBufferLength = length;
      return answer(NO_ERROR, sizeof(VIDEO_MEMORY_INFORMATION));
    }
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY: {
      if (rp->InputBufferLength < sizeof(VIDEO_MEMORY)) return answer(ERROR_INSUFFICIENT_BUFFER, 0);
      PVOID address = static_cast<VIDEO_MEMORY*>(rp->InputBuffer)->RequestedVirtualAddress;
      if (address == nullptr) return answer(ERROR_INVALID_PARAMETER, 0);
      if (address == e->frame_buffer) e->frame_buffer = nullptr;
      return answer(VideoPortUnmapMemory(e, address, nullptr), 0);
    }
    case IOCTL_VIDEO_SET_PALETTE_REGISTERS:
    case IOCTL_VIDEO_SET_COLOR_REGISTERS:
    case IOCTL_VIDEO_LOAD_AND_SET_FONT:
    case IOCTL_VIDEO_SET_CURSOR_ATTR:
    case IOCTL_VIDEO_SET_CURSOR_POSITION:
    case IOCTL_VIDEO_QUERY_CURSOR_ATTR:
    case IOCTL_VIDEO_QUERY_CURSOR_POSITION:
    case IOCTL_VIDEO_SAVE_HARDWARE_STATE:
    case IOCTL_VIDEO_RESTORE_HARDWARE_STATE: {
      // Recorded as given, and answered as a VGA-compatible miniport answers them.
      VidtestLastRequest& last = e->last;
      // Recorded before any length check, so kIoctlLastRequest also shows requests that were
      // refused.
      last.code = rp->IoControlCode;
      last.input_length = rp->InputBufferLength;
      last.output_length = rp->OutputBufferLength;
      // Without this, a short input would be followed by bytes of an earlier request.
      std::memset(last.input, 0, sizeof last.input);
      if (rp->InputBuffer)
        std::memcpy(
            last.input, rp->InputBuffer,
            rp->InputBufferLength < sizeof last.input ? rp->InputBufferLength : sizeof last.input);
      switch (rp->IoControlCode) {
        case IOCTL_VIDEO_SET_CURSOR_ATTR:
          if (rp->InputBufferLength < sizeof(VIDEO_CURSOR_ATTRIBUTES))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          // Kept for IOCTL_VIDEO_QUERY_CURSOR_ATTR, which hands it back; the chip is not
          // programmed. The position is treated the same way.
          std::memcpy(&e->cursor, rp->InputBuffer, sizeof e->cursor);
          return answer(NO_ERROR, 0);
        case IOCTL_VIDEO_SET_CURSOR_POSITION:
          if (rp->InputBufferLength < sizeof(VIDEO_CURSOR_POSITION))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          std::memcpy(&e->position, rp->InputBuffer, sizeof e->position);
          return answer(NO_ERROR, 0);
        case IOCTL_VIDEO_QUERY_CURSOR_ATTR:
          if (rp->OutputBufferLength < sizeof(VIDEO_CURSOR_ATTRIBUTES))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          std::memcpy(rp->OutputBuffer, &e->cursor, sizeof e->cursor);
          return answer(NO_ERROR, sizeof e->cursor);
        case IOCTL_VIDEO_QUERY_CURSOR_POSITION:
          if (rp->OutputBufferLength < sizeof(VIDEO_CURSOR_POSITION))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          std::memcpy(rp->OutputBuffer, &e->position, sizeof e->position);
          return answer(NO_ERROR, sizeof e->position);
        case IOCTL_VIDEO_SAVE_HARDWARE_STATE: {
          if (rp->OutputBufferLength < sizeof(VIDEO_HARDWARE_STATE))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          // The caller fills in this structure first: it names the header buffer and its length,
          // which is then replaced by the length written. The state saved is a header and nothing
          // more.
          auto* state = static_cast<PVIDEO_HARDWARE_STATE>(rp->OutputBuffer);
          if (state->StateHeader == nullptr ||
              state->StateLength < sizeof(VIDEO_HARDWARE_STATE_HEADER))
            return answer(ERROR_INSUFFICIENT_BUFFER, 0);
          std::memset(state->StateHeader, 0, sizeof(VIDEO_HARDWARE_STATE_HEADER));
          state->StateHeader->Length = sizeof(VIDEO_HARDWARE_STATE_HEADER);
          state->StateLength = sizeof(VIDEO_HARDWARE_STATE_HEADER);
          return answer(NO_ERROR, sizeof(VIDEO_HARDWARE_STATE));
        }
        // Palette, colour, font and restore requests succeed without touching the chip; the record
        // in last is their one effect.
        default:
          return answer(NO_ERROR, 0);
      }
    }
    default: return false;
  }
}

// Returns TRUE on every path, as each request is finished here; success or failure is in the
// status block. Standard codes are tried first, then the test's own.
BOOLEAN StartIo(PVOID ext, PVIDEO_REQUEST_PACKET rp) {
  auto* e = static_cast<Extension*>(ext);
  // Cleared first, so the paths that fail early report no output bytes.
  rp->StatusBlock->Information = 0;
  if (StandardRequest(e, rp)) return TRUE;
  switch (rp->IoControlCode) {
    case kIoctlState:
      if (rp->OutputBufferLength < sizeof(VidtestState)) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      {
        StateCopy copy{e, static_cast<VidtestState*>(rp->OutputBuffer)};
        // Copies straight into the output buffer, which was checked above because CopyState cannot
        // report an error.
        VideoPortSynchronizeExecution(e, VpHighPriority, CopyState, &copy);
      }
      rp->StatusBlock->Information = sizeof(VidtestState);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlLastRequest:
      if (rp->OutputBufferLength < sizeof(VidtestLastRequest)) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      // Needs no exclusion, unlike the state: the interrupt routine and the DPC do not touch last.
      std::memcpy(rp->OutputBuffer, &e->last, sizeof e->last);
      rp->StatusBlock->Information = sizeof e->last;
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlSyncWithInterrupt:
      VideoPortSynchronizeExecution(e, VpHighPriority, SyncRoutine, e);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlWriteVideoMemory:
      // Two ULONGs: a byte offset into the mapped video memory and the value to write there.
      if (rp->InputBufferLength < 8) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      VideoPortWriteRegisterUlong(
          reinterpret_cast<PULONG>(e->memory + static_cast<ULONG*>(rp->InputBuffer)[0]),
          static_cast<ULONG*>(rp->InputBuffer)[1]);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlEnumerateChildren:
      // Makes the port ask ChildDescriptor for the children again.
      rp->StatusBlock->Status = VideoPortEnumerateChildren(e, nullptr);
      return TRUE;
    case kIoctlInt10:
      if (rp->InputBufferLength < sizeof(VIDEO_X86_BIOS_ARGUMENTS) ||
          rp->OutputBufferLength < sizeof(VIDEO_X86_BIOS_ARGUMENTS)) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      // The call changes its arguments in place. The caller sees the registers because input and
      // output are the same buffer.
      rp->StatusBlock->Status =
          VideoPortInt10(e, static_cast<PVIDEO_X86_BIOS_ARGUMENTS>(rp->InputBuffer));
      rp->StatusBlock->Information = sizeof(VIDEO_X86_BIOS_ARGUMENTS);
      return TRUE;
    case kIoctlTrapPorts:
      // The count is rounded down, so a trailing part of a range is ignored.
      rp->StatusBlock->Status =
          VideoPortSetTrappedEmulatorPorts(e, rp->InputBufferLength / sizeof(VIDEO_ACCESS_RANGE),
                                           static_cast<PVIDEO_ACCESS_RANGE>(rp->InputBuffer));
      return TRUE;
    case kIoctlCommonBuffers:
      if (rp->OutputBufferLength < sizeof(VidtestBuffers)) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      CommonBuffers(e, static_cast<VidtestBuffers*>(rp->OutputBuffer));
      rp->StatusBlock->Information = sizeof(VidtestBuffers);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlSecondary: {
      // The flag tells the two roles of this code apart: a secondary display answers with a
      // number, the first one creates a secondary.
      if (e->secondary) {
        // Answered by the secondary display's own extension.
        if (rp->OutputBufferLength < 4) {
          rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
          return TRUE;
        }
        *static_cast<ULONG*>(rp->OutputBuffer) = 0x5EC;
        rp->StatusBlock->Status = NO_ERROR;
        rp->StatusBlock->Information = 4;
        return TRUE;
      }
      PVOID second = nullptr;
      rp->StatusBlock->Status = VideoPortCreateSecondaryDisplay(e, &second, 0);
      // Marks the new display's extension, not this one; second stays null if none was created.
      if (second) static_cast<Extension*>(second)->secondary = 1;
      return TRUE;
    }
    case kIoctlQueueDpcTwice: {
      if (rp->OutputBufferLength < 8) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      // Both at dispatch level, so the first cannot have run before the second is asked.
      auto* out = static_cast<ULONG*>(rp->OutputBuffer);
      const KIRQL old = KeRaiseIrqlToDpcLevel();
      out[0] = VideoPortQueueDpc(e, NothingDpc, nullptr);
      out[1] = VideoPortQueueDpc(e, NothingDpc, nullptr);
      // The queued DPC can run on this processor from here on.
      KeLowerIrql(old);
      rp->StatusBlock->Information = 8;
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    }
    default:
      rp->StatusBlock->Status = ERROR_INVALID_FUNCTION;
      return TRUE;
  }
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  VIDEO_HW_INITIALIZATION_DATA init;
  // Callbacks not set below stay null, which the port takes as not offered.
  RtlZeroMemory(&init, sizeof init);
  init.HwInitDataSize = sizeof init;
  init.AdapterInterfaceType = PCIBus;
  init.HwFindAdapter = FindAdapter;
  init.HwInitialize = Initialize;
  init.HwInterrupt = Interrupt;
  init.HwStartIO = StartIo;
  init.HwResetHw = ResetHw;
  init.HwGetPowerState = GetPower;
  init.HwSetPowerState = SetPower;
  init.HwGetVideoChildDescriptor = ChildDescriptor;
  init.HwQueryInterface = QueryInterface;
  // The port allocates this much for each display and passes it to the callbacks as ext.
  init.HwDeviceExtensionSize = sizeof(Extension);
  g_init_size = init.HwInitDataSize;
  ULONG status = VideoPortInitialize(driver, registry_path, &init, nullptr);
  // A port that does not know the full structure refuses its size. The same data is then offered
  // with the older, shorter size, which leaves out the later fields.
  if (status != 0) {
    init.HwInitDataSize = SIZE_OF_OLDER_VIDEO_HW_INITIALIZATION_DATA;
    g_init_size = init.HwInitDataSize;
    status = VideoPortInitialize(driver, registry_path, &init, nullptr);
  }
  // The result of the last attempt, so a failure of the first is not reported if the second
  // succeeds.
  return static_cast<NTSTATUS>(status);
}
