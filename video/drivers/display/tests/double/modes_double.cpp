// A stand-in for the miniport's standard video requests (modes, mode set, mapped windows), which
// the miniport does not serve yet: its device \Device\V310rkdModes answers those itself over the
// chip's apertures and hands every other request to the miniport's \Device\Video0 unchanged.
// The display driver's tests give the engine this device as the driver handle.
#include <ntddk.h>
#include <ntddvdeo.h>

#include <cstring>

#include "modes_double_control.h"
#include "video_private_hal.h"
#include "video_private_requests.h"

namespace {

// A row's position in kModes is its mode index, and the control block's width, height,
// bitmap_width and attributes arrays use the same index, so reordering rows changes which mode a
// test overrides. The attributes value goes unchanged into AttributeFlags.
struct DoubleMode {
  ULONG width, height, bpp, frequency, attributes;
};
// Graphics modes at 8, 16 and 32 bits, a 4-bit one and a text one (neither ever listed).
const DoubleMode kModes[] = {
    {640, 480, 32, 60, 3},  {640, 480, 32, 75, 3},  {640, 480, 8, 60, 3},
    {800, 600, 16, 60, 3},  {1024, 768, 16, 60, 3}, {1024, 768, 16, 75, 3},
    {1024, 768, 16, 100, 3}, {640, 480, 4, 60, 3},  {640, 480, 32, 85, 1},
    {1024, 768, 32, 60, 3}};
// Bounds the index accepted by the mode set and sizes the mode list reply. Fill indexes the
// control block's arrays up to this count, so they need at least as many entries as the table.
constexpr ULONG kModeCount = sizeof kModes / sizeof kModes[0];

PDEVICE_OBJECT g_device = nullptr;
PDEVICE_OBJECT g_miniport = nullptr;
// The reference on this file object keeps g_miniport usable; Unload drops it.
PFILE_OBJECT g_miniport_file = nullptr;
PVOID g_registers = nullptr;
PVOID g_frame_buffer = nullptr;
// The frame buffer is mapped and unmapped with this size, and it is also reported as the memory
// length, so it must not change while a mapping exists.
ULONG g_memory_bytes = 8 << 20;
// Only the address is kept, not a copy: a change to the block shows in the next request, and the
// block must stay alive until another address, or zero, is handed over.
ModesDoubleControl* g_control = nullptr;  // the tests' block, when one was handed over

// Builds one mode record from the table row, with nonzero control block values taking precedence.
// For index 0 with width 480, height 640 and bitmap_width 640, the screen is 480 x 640, the stride
// 640 * 4 = 2560 bytes and the bitmap height 8388608 / 2560 = 3276 rows.
void Fill(ULONG i, VIDEO_MODE_INFORMATION* m) {
  const DoubleMode& d = kModes[i];
  std::memset(m, 0, sizeof *m);
  // Rounds up to whole bytes, so the 4-bit mode counts as one byte per pixel.
  const ULONG bytes = (d.bpp + 7) / 8;
  const ModesDoubleControl* c = g_control;
  const ULONG width = c != nullptr && c->width[i] ? c->width[i] : d.width;
  const ULONG height = c != nullptr && c->height[i] ? c->height[i] : d.height;
  // Falls back to the width after any override, so a test that sets only the width also changes
  // the stride.
  const ULONG row = c != nullptr && c->bitmap_width[i] ? c->bitmap_width[i] : width;
  m->Length = sizeof *m;
  m->ModeIndex = i;
  m->VisScreenWidth = width;
  m->VisScreenHeight = height;
  m->ScreenStride = row * (bytes ? bytes : 1);
  m->NumberOfPlanes = 1;
  m->BitsPerPlane = d.bpp;
  m->Frequency = d.frequency;
  m->XMillimeter = 320;
  m->YMillimeter = 240;
  m->NumberRedBits = m->NumberGreenBits = m->NumberBlueBits = 8;
  // Other depths keep the zero masks left by the memset.
  if (d.bpp == 32) {
    m->RedMask = 0xFF0000;
    m->GreenMask = 0xFF00;
    m->BlueMask = 0xFF;
  } else if (d.bpp == 16) {
    m->RedMask = 0xF800;
    m->GreenMask = 0x7E0;
    m->BlueMask = 0x1F;
  }
  m->AttributeFlags = d.attributes;
  m->DriverSpecificAttributeFlags = c != nullptr ? c->attributes[i] : 0;
  m->VideoMemoryBitmapWidth = row;
  m->VideoMemoryBitmapHeight = g_memory_bytes / (m->ScreenStride ? m->ScreenStride : 1);
}

// Maps both apertures on first use and keeps them in the globals, so repeated map requests return
// the same addresses. The miniport supplies the physical addresses through its HAL state.
bool Apertures() {
  if (g_registers != nullptr) return true;
  uint64_t pointers[3] = {2, 0, 0};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  // The same array is input and output. The I/O manager frees this request when it completes, so
  // nothing here may free it.
  PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_VIDEO_PRIV_GET_KERNEL_POINTERS, g_miniport,
                                           pointers, sizeof pointers, pointers, sizeof pointers,
                                           FALSE, &done, &iosb);
  if (irp == nullptr) return false;
  NTSTATUS status = IoCallDriver(g_miniport, irp);
  // The event, the status block and the array live on this stack, so the function must not return
  // while the request is pending.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  }
  // The array starts with zero here, so a reply that leaves this slot alone gives a null pointer,
  // which is caught below before it is read.
  auto* hal = reinterpret_cast<const VIDEO_PRIV_HAL_STATE*>(static_cast<uintptr_t>(pointers[2]));
  if (!NT_SUCCESS(status) || hal == nullptr) return false;
  PHYSICAL_ADDRESS registers{}, frame{};
  registers.QuadPart = hal->RegisterAperture;
  frame.QuadPart = hal->FrameBufferAperture;
  g_registers = MmMapIoSpace(registers, 0x4000, MmNonCached);
  g_frame_buffer = MmMapIoSpace(frame, g_memory_bytes, MmWriteCombined);
  return g_registers != nullptr && g_frame_buffer != nullptr;
}

// The status is returned from the parameter because the request may no longer be touched once it
// is completed.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR bytes) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = bytes;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Any other request goes to the miniport with the caller's buffers.
NTSTATUS Forward(PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  // A zero length passes a null buffer. When both lengths are nonzero the one system buffer serves
  // both directions, as it did for the caller.
  PIRP forwarded = IoBuildDeviceIoControlRequest(code, g_miniport, in ? buffer : nullptr, in,
                                                 out ? buffer : nullptr, out, FALSE, &done, &iosb);
  if (forwarded == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  NTSTATUS status = IoCallDriver(g_miniport, forwarded);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  // The caller gets the miniport's own status and byte count; the count tells the I/O manager how
  // much output to copy back.
  return Complete(irp, iosb.Status, iosb.Information);
}

// The requests the tests' control block asks this stand-in to answer; false for the others.
bool ControlledRequest(PIRP irp, ULONG code, UCHAR* buffer, ULONG in, ULONG out, NTSTATUS* status,
                       ULONG_PTR* bytes) {
  ModesDoubleControl* c = g_control;
  *bytes = 0;
  *status = STATUS_SUCCESS;
  // The modes answered here index no size list: without the test's own list, none is given.
  if (code == IOCTL_VIDEO_PRIV_GET_MODE_LISTS && (c == nullptr || !c->pairs_valid)) {
    *status = STATUS_INVALID_DEVICE_REQUEST;
    // True means answered here, even with a failure status: DispatchControl then completes the
    // request instead of forwarding it.
    return true;
  }
  // Without a block, everything else falls through to the switch in DispatchControl.
  if (c == nullptr) return false;
  (void)irp;
  switch (code) {
    case IOCTL_VIDEO_PRIV_GET_MODE_LISTS:
      // A short output buffer gets a truncated list, and the byte count is cut to match.
      std::memcpy(buffer, c->pairs, out < sizeof c->pairs ? out : sizeof c->pairs);
      *bytes = out < sizeof c->pairs ? out : sizeof c->pairs;
      return true;
    case IOCTL_VIDEO_PRIV_SET_DISPLAY_START:
      if (!c->serve_display || in < 16) return false;
      // Only the first 64 starts are recorded; later ones still succeed but leave no trace.
      if (c->start_count < 64) {
        std::memcpy(c->starts[c->start_count], buffer + 4, 8);
        ++c->start_count;
      }
      return true;
    case IOCTL_VIDEO_PRIV_SET_MODE_SELECTOR:
      if (!c->serve_display || in < 4) return false;
      // The selector is recorded before the chosen failure applies, so a test can see the value of
      // a refused call too.
      if (c->selector_count < 64) std::memcpy(&c->selectors[c->selector_count++], buffer, 4);
      if (c->fail_selector) *status = STATUS_UNSUCCESSFUL;
      return true;
    case IOCTL_VIDEO_PRIV_QUERY_MODE_COUNT:
    case IOCTL_VIDEO_PRIV_QUERY_MODES: {
      if (!c->serve_mode_queries || in < 12) return false;
      ++c->mode_queries;
      uint32_t count = 0;
      // The count has to be read first, because the answer is written over the same buffer.
      std::memcpy(&count, buffer + 8, 4);
      if (code == IOCTL_VIDEO_PRIV_QUERY_MODE_COUNT) {
        if (out < 8) return false;
        const uint32_t answer[2] = {count, 0};
        std::memcpy(buffer, answer, 8);
        *bytes = 8;
      } else {
        *bytes = in < out ? in : out;  // the records as sent: every one valid
      }
      return true;
    }
    default:
      return false;
  }
}

// Order matters: the request that installs the control block comes first, then whatever that block
// claims, then the standard video requests, and the rest is forwarded. Each path completes the
// request exactly once.
NTSTATUS DispatchControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  if (code == kModesDoubleControlCode) {
    if (in < 8) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    uint64_t address = 0;
    std::memcpy(&address, buffer, 8);
    g_control = reinterpret_cast<ModesDoubleControl*>(static_cast<uintptr_t>(address));
    return Complete(irp, STATUS_SUCCESS, 0);
  }
  NTSTATUS controlled = STATUS_SUCCESS;
  ULONG_PTR controlled_bytes = 0;
  if (ControlledRequest(irp, code, buffer, in, out, &controlled, &controlled_bytes))
    return Complete(irp, controlled, controlled_bytes);
  switch (code) {
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES: {
      if (out < sizeof(VIDEO_NUM_MODES)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      // The second field gives the size of one record, by which the caller steps through the mode
      // list.
      VIDEO_NUM_MODES n{kModeCount, sizeof(VIDEO_MODE_INFORMATION)};
      std::memcpy(buffer, &n, sizeof n);
      return Complete(irp, STATUS_SUCCESS, sizeof n);
    }
    case IOCTL_VIDEO_QUERY_AVAIL_MODES: {
      if (out < kModeCount * sizeof(VIDEO_MODE_INFORMATION))
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
      for (ULONG i = 0; i < kModeCount; ++i)
        Fill(i, reinterpret_cast<VIDEO_MODE_INFORMATION*>(buffer) + i);
      return Complete(irp, STATUS_SUCCESS, kModeCount * sizeof(VIDEO_MODE_INFORMATION));
    }
    case IOCTL_VIDEO_SET_CURRENT_MODE: {
      ULONG index = 0;
      if (in < 4) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      std::memcpy(&index, buffer, 4);
      // Only the index is checked and no hardware is programmed: 9 is the last index accepted, 10
      // is refused.
      return Complete(irp, index < kModeCount ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER, 0);
    }
    case IOCTL_VIDEO_RESET_DEVICE:
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
    // Nothing is unmapped here; the mappings stay in the globals until Unload, so a later map
    // request can reuse them.
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
      return Complete(irp, STATUS_SUCCESS, 0);
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: {
      if (out < sizeof(VIDEO_PUBLIC_ACCESS_RANGES) || !Apertures())
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      VIDEO_PUBLIC_ACCESS_RANGES r{0, 0, g_registers};
      std::memcpy(buffer, &r, sizeof r);
      return Complete(irp, STATUS_SUCCESS, sizeof r);
    }
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY: {
      if (out < sizeof(VIDEO_MEMORY_INFORMATION) || !Apertures())
        return Complete(irp, STATUS_INVALID_PARAMETER, 0);
      VIDEO_MEMORY_INFORMATION m{g_frame_buffer, g_memory_bytes, g_frame_buffer, g_memory_bytes};
      std::memcpy(buffer, &m, sizeof m);
      return Complete(irp, STATUS_SUCCESS, sizeof m);
    }
    default:
      return Forward(irp, stack);
  }
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 0); }

// The lengths must equal those used in Apertures. Pointers are cleared as they are released.
void Unload(PDRIVER_OBJECT) {
  if (g_registers != nullptr) MmUnmapIoSpace(g_registers, 0x4000);
  if (g_frame_buffer != nullptr) MmUnmapIoSpace(g_frame_buffer, g_memory_bytes);
  g_registers = g_frame_buffer = nullptr;
  g_control = nullptr;
  if (g_miniport_file != nullptr) ObDereferenceObject(g_miniport_file);
  g_miniport_file = nullptr;
  if (g_device != nullptr) IoDeleteDevice(g_device);
  g_device = nullptr;
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->DriverUnload = Unload;
  // The length leaves out the two-byte terminator: 14 characters give a length of 28 and a maximum
  // of 30.
  char16_t miniport[] = u"\\Device\\Video0";
  UNICODE_STRING target{sizeof miniport - 2, sizeof miniport, miniport};
  // The miniport's device must already exist, otherwise loading fails here with nothing to undo.
  NTSTATUS status = IoGetDeviceObjectPointer(&target, 0, &g_miniport_file, &g_miniport);
  if (!NT_SUCCESS(status)) return status;
  char16_t name[] = u"\\Device\\V310rkdModes";
  UNICODE_STRING device_name{sizeof name - 2, sizeof name, name};
  status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_device);
  if (!NT_SUCCESS(status)) {
    // Unload is not called for a driver whose entry fails, so the reference has to be dropped
    // here.
    ObDereferenceObject(g_miniport_file);
    g_miniport_file = nullptr;
  }
  return status;
}
