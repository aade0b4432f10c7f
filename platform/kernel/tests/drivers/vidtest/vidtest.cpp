// A small video miniport written against the video port's interface alone: it offers the full
// initialisation data and falls back to the older form, finds its adapter (configuration
// information, access ranges and their claim, PCI configuration, mapped register aperture and
// video memory, a registry parameter, services looked up by name), takes the chip's hot-plug
// interrupt and queues a DPC from it, and answers requests that report what it saw and run a
// routine synchronised with its interrupt.
#include <ntddk.h>
#include <video.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr ULONG kIoctlState = 0x232000;
constexpr ULONG kIoctlSyncWithInterrupt = 0x232004;
constexpr ULONG kIoctlWriteVideoMemory = 0x232008;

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
};

struct Extension {
  VidtestState state;
  PUCHAR registers;
  PUCHAR memory;
  VIDEO_ACCESS_RANGE ranges[8];
  std::atomic<int> in_sync;
};

ULONG g_init_size = 0;

ULONG Reg(Extension* e, ULONG offset) { return VideoPortReadRegisterUlong(reinterpret_cast<PULONG>(e->registers + offset)); }
void SetReg(Extension* e, ULONG offset, ULONG v) { VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(e->registers + offset), v); }

VP_STATUS ReadValue(PVOID ext, PVOID context, PWSTR, PVOID data, ULONG length) {
  if (length != 4) return ERROR_INVALID_PARAMETER;
  static_cast<Extension*>(ext)->state.registry_value = *static_cast<ULONG*>(data);
  (void)context;
  return NO_ERROR;
}

VP_STATUS FindAdapter(PVOID ext_, PVOID, PWSTR, PVIDEO_PORT_CONFIG_INFO config, PUCHAR again) {
  auto* e = static_cast<Extension*>(ext_);
  *again = FALSE;
  if (config->Length < 128) return ERROR_INVALID_PARAMETER;
  e->state.init_size = g_init_size;
  e->state.config_length = config->Length;
  VP_STATUS s = VideoPortGetAccessRanges(e, 0, nullptr, 8, e->ranges, nullptr, nullptr, nullptr);
  if (s != NO_ERROR) return ERROR_DEV_NOT_EXIST;
  ULONG n = 0;
  while (n < 8 && e->ranges[n].RangeLength != 0) ++n;
  e->state.ranges = n;
  if (n < 2) return ERROR_DEV_NOT_EXIST;
  e->state.range_lengths[0] = e->ranges[0].RangeLength;
  e->state.range_lengths[1] = e->ranges[1].RangeLength;
  ULONG ids = 0;
  if (VideoPortGetBusData(e, PCIConfiguration, 0, &ids, 0, 4) != 4) return ERROR_INVALID_PARAMETER;
  e->state.pci_ids = ids;
  if (VideoPortVerifyAccessRanges(e, n, e->ranges) != NO_ERROR) return ERROR_INVALID_PARAMETER;
  e->registers = static_cast<PUCHAR>(VideoPortGetDeviceBase(e, e->ranges[1].RangeStart, 0x4000, 0));
  e->memory = static_cast<PUCHAR>(VideoPortGetDeviceBase(e, e->ranges[0].RangeStart, 0x100000, 0));
  if (!e->registers || !e->memory) {
    VideoPortVerifyAccessRanges(e, 0, nullptr);
    return ERROR_INVALID_PARAMETER;
  }
  WCHAR name[] = u"TestValue";
  VideoPortGetRegistryParameters(e, name, FALSE, ReadValue, nullptr);
  UCHAR name_set_event[] = "VideoPortSetEvent";
  e->state.has_set_event = config->VideoPortGetProcAddress(e, name_set_event) != nullptr;
  UCHAR line = 0xFF;
  VideoPortGetBusData(e, PCIConfiguration, 0, &line, 0x3C, 1);
  e->state.interrupt_vector = config->BusInterruptVector;
  if (line == 0xFF || config->BusInterruptVector == 0) config->BusInterruptVector = config->BusInterruptLevel = 0;
  return NO_ERROR;
}

BOOLEAN Initialize(PVOID ext) {
  auto* e = static_cast<Extension*>(ext);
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
BOOLEAN RecordDpc(PVOID context) {
  auto* r = static_cast<DpcRecord*>(context);
  r->e->state.dpc_irql = r->irql;
  ++r->e->state.dpcs;
  return TRUE;
}

void Dpc(PVOID ext, PVOID) {
  auto* e = static_cast<Extension*>(ext);
  DpcRecord record{e, KeGetCurrentIrql()};
  VideoPortSynchronizeExecution(e, VpHighPriority, RecordDpc, &record);
}

struct StateCopy {
  Extension* e;
  VidtestState* out;
};
BOOLEAN CopyState(PVOID context) {
  auto* c = static_cast<StateCopy*>(context);
  *c->out = c->e->state;
  return TRUE;
}

BOOLEAN Interrupt(PVOID ext) {
  auto* e = static_cast<Extension*>(ext);
  e->state.interrupt_irql = KeGetCurrentIrql();
  if (e->in_sync.load()) ++e->state.overlaps;
  const ULONG status = Reg(e, kStatus);
  if (!(status & Reg(e, kEnable) & kHotPlug)) return FALSE;
  SetReg(e, kClear, kHotPlug);
  ++e->state.interrupts;
  VideoPortQueueDpc(e, Dpc, nullptr);
  return TRUE;
}

// Runs excluded from the interrupt routine: raises the hot-plug interrupt itself (re-enabling
// a pending source) and lingers, so the interrupt routine must wait for it.
BOOLEAN SyncRoutine(PVOID context) {
  auto* e = static_cast<Extension*>(context);
  e->in_sync = 1;
  SetReg(e, kEnable, 0);
  SetReg(e, kEnable, kHotPlug);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  e->in_sync = 0;
  return TRUE;
}

BOOLEAN StartIo(PVOID ext, PVIDEO_REQUEST_PACKET rp) {
  auto* e = static_cast<Extension*>(ext);
  rp->StatusBlock->Information = 0;
  switch (rp->IoControlCode) {
    case kIoctlState:
      if (rp->OutputBufferLength < sizeof(VidtestState)) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      {
        StateCopy copy{e, static_cast<VidtestState*>(rp->OutputBuffer)};
        VideoPortSynchronizeExecution(e, VpHighPriority, CopyState, &copy);
      }
      rp->StatusBlock->Information = sizeof(VidtestState);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlSyncWithInterrupt:
      VideoPortSynchronizeExecution(e, VpHighPriority, SyncRoutine, e);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    case kIoctlWriteVideoMemory:
      if (rp->InputBufferLength < 8) {
        rp->StatusBlock->Status = ERROR_INSUFFICIENT_BUFFER;
        return TRUE;
      }
      VideoPortWriteRegisterUlong(reinterpret_cast<PULONG>(e->memory + static_cast<ULONG*>(rp->InputBuffer)[0]),
                                  static_cast<ULONG*>(rp->InputBuffer)[1]);
      rp->StatusBlock->Status = NO_ERROR;
      return TRUE;
    default:
      rp->StatusBlock->Status = ERROR_INVALID_FUNCTION;
      return TRUE;
  }
}

BOOLEAN ResetHw(PVOID, ULONG, ULONG) { return FALSE; }

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  VIDEO_HW_INITIALIZATION_DATA init;
  RtlZeroMemory(&init, sizeof init);
  init.HwInitDataSize = sizeof init;
  init.AdapterInterfaceType = PCIBus;
  init.HwFindAdapter = FindAdapter;
  init.HwInitialize = Initialize;
  init.HwInterrupt = Interrupt;
  init.HwStartIO = StartIo;
  init.HwResetHw = ResetHw;
  init.HwDeviceExtensionSize = sizeof(Extension);
  g_init_size = init.HwInitDataSize;
  ULONG status = VideoPortInitialize(driver, registry_path, &init, nullptr);
  if (status != 0) {
    init.HwInitDataSize = SIZE_OF_OLDER_VIDEO_HW_INITIALIZATION_DATA;
    g_init_size = init.HwInitDataSize;
    status = VideoPortInitialize(driver, registry_path, &init, nullptr);
  }
  return static_cast<NTSTATUS>(status);
}
