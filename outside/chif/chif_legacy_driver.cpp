// The legacy devices of the channel driver. A channel's rings live in pages the driver allocates
// and maps both for itself and into the process whose open request it serves; they are unmapped
// and freed when the channel ends.
#include "chif_legacy_driver.h"

#include <cstring>

#include "chif_channel.h"
#include "chif_legacy_rings.h"

namespace chifstandin {

namespace {

// Neither kind may be zero: the first ULONG of a device extension is how IsLegacyDevice tells
// these devices from the Plug and Play one, whose own kind is 0.
constexpr ULONG kControlKind = 1, kChannelKind = 2;
constexpr DEVICE_TYPE kLegacyDeviceType = 0x9000;

// The kind has to stay the first member, since IsLegacyDevice reads it before anything knows which
// extension type it has. The control device's slot is kLegacyChannels, one past the last channel,
// so it must not be used as a channel index.
struct LegacyExtension {
  ULONG kind;
  ULONG slot;
};

// LegacyName writes here without a bounds check. The longest names need 17 of the 32 characters
// (device) and 28 of the 48 (link), terminator included.
struct LegacyDeviceNames {
  char16_t device[32];
  char16_t link[48];
};

// The last entry is the control device; a null entry means there is nothing to delete.
PDEVICE_OBJECT g_legacy_devices[kLegacyChannels + 1];
LegacyDeviceNames g_legacy_names[kLegacyChannels + 1];

// Appends at most one character for the number, so only 0 to 9 give a digit; a negative number
// leaves it out. Slot 0 gives "\Device\ZpkCiCh0".
void LegacyName(char16_t* to, const char16_t* prefix, const char16_t* name, int number) {
  size_t n = 0;
  for (const char16_t* p = prefix; *p; ++p) to[n++] = *p;
  for (const char16_t* p = name; *p; ++p) to[n++] = *p;
  if (number >= 0) to[n++] = static_cast<char16_t>(u'0' + number);
  to[n] = 0;
}

NTSTATUS LegacyComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

bool AllocateSharedPages(size_t bytes, LegacySharedRegion* region) {
  PHYSICAL_ADDRESS low{}, high{}, skip{};
  // All bits set: no upper limit on the physical address.
  high.QuadPart = -1;
  PMDL mdl = MmAllocatePagesForMdlEx(low, high, skip, bytes, MmCached, 0);
  if (!mdl) return false;
  void* kernel = nullptr;
  void* user = nullptr;
  // The allocation may succeed with fewer pages than asked for, so the size is checked before
  // anything is mapped.
  if (MmGetMdlByteCount(mdl) >= bytes)
    kernel = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority | MdlMappingNoExecute);
  // Mapped into the requesting process: the open runs in its context.
  if (kernel)
    user =
        MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
  // The user address also stays null when an earlier step fell short, so this branch undoes only
  // what was reached. Freeing the pages leaves the MDL itself, which needs its own ExFreePool.
  if (!user) {
    if (kernel) MmUnmapLockedPages(kernel, mdl);
    MmFreePagesFromMdl(mdl);
    ExFreePool(mdl);
    return false;
  }
  RtlZeroMemory(kernel, bytes);
  region->kernel = static_cast<uint8_t*>(kernel);
  region->user = reinterpret_cast<uint64_t>(user);
  region->pages = mdl;
  return true;
}

// Both mappings go before the pages they show, and the MDL last because each earlier call still
// needs it.
void ReleaseSharedPages(LegacySharedRegion* region) {
  auto mdl = static_cast<PMDL>(region->pages);
  MmUnmapLockedPages(reinterpret_cast<void*>(static_cast<ULONG_PTR>(region->user)), mdl);
  MmUnmapLockedPages(region->kernel, mdl);
  MmFreePagesFromMdl(mdl);
  ExFreePool(mdl);
  region->pages = nullptr;
}

const LegacySharedMemoryOps kSharedPages = {AllocateSharedPages, ReleaseSharedPages};

// The request succeeds even when LegacyOpen refuses: its outcome travels in the block's result
// field, while a failed status means only that a buffer was too short. The block is worked on as a
// local copy because input and output share one system buffer.
NTSTATUS LegacyOpenChannel(PIRP irp, PIO_STACK_LOCATION stack) {
  const ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (in < sizeof(chif::LegacyOpenBlock)) return LegacyComplete(irp, STATUS_INVALID_PARAMETER, 0);
  if (out < sizeof(chif::LegacyOpenBlock)) return LegacyComplete(irp, STATUS_BUFFER_TOO_SMALL, 0);
  chif::LegacyOpenBlock block;
  std::memcpy(&block, irp->AssociatedIrp.SystemBuffer, sizeof block);
  unsigned slot = 0;
  block.result = LegacyOpen(&block, &kSharedPages, stack->FileObject, &slot);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &block, sizeof block);
  return LegacyComplete(irp, STATUS_SUCCESS, sizeof block);
}

}  // namespace

// All or nothing: a failure at one device also deletes those created before it.
NTSTATUS LegacyCreateDevices(PDRIVER_OBJECT driver) {
  UNICODE_STRING sddl;
  sddl = SDDL_DEVOBJ_SYS_ALL_ADM_ALL;
  for (unsigned i = 0; i <= kLegacyChannels; ++i) {
    const bool control = i == kLegacyChannels;
    LegacyDeviceNames& names = g_legacy_names[i];
    LegacyName(names.device, u"\\Device\\", control ? u"ZpkCiAO0" : u"ZpkCiCh",
               control ? -1 : static_cast<int>(i));
    LegacyName(names.link, u"\\DosDevices\\Global\\", control ? u"ZpkCiAO0" : u"ZpkCiCh",
               control ? -1 : static_cast<int>(i));
    UNICODE_STRING device_name, link_name;
    RtlInitUnicodeString(&device_name, names.device);
    RtlInitUnicodeString(&link_name, names.link);
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status =
        IoCreateDeviceSecure(driver, sizeof(LegacyExtension), &device_name, kLegacyDeviceType,
                             FILE_DEVICE_SECURE_OPEN, FALSE, &sddl, nullptr, &device);
    if (NT_SUCCESS(status)) {
      status = IoCreateSymbolicLink(&link_name, &device_name);
      // This device is not in g_legacy_devices yet, so LegacyDeleteDevices would miss it.
      if (!NT_SUCCESS(status)) IoDeleteDevice(device);
    }
    if (!NT_SUCCESS(status)) {
      LegacyDeleteDevices();
      return status;
    }
    auto* ext = static_cast<LegacyExtension*>(device->DeviceExtension);
    ext->kind = control ? kControlKind : kChannelKind;
    ext->slot = i;
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    g_legacy_devices[i] = device;
  }
  return STATUS_SUCCESS;
}

// Serves both unload and a half-finished creation: null entries are skipped and deleted ones
// cleared, so a repeated call finds no device to delete. The channels are shut down while their
// devices still exist.
void LegacyDeleteDevices() {
  LegacyShutdown();
  for (unsigned i = 0; i <= kLegacyChannels; ++i) {
    if (!g_legacy_devices[i]) continue;
    UNICODE_STRING link_name;
    RtlInitUnicodeString(&link_name, g_legacy_names[i].link);
    IoDeleteSymbolicLink(&link_name);
    IoDeleteDevice(g_legacy_devices[i]);
    g_legacy_devices[i] = nullptr;
  }
}

bool IsLegacyDevice(PDEVICE_OBJECT device) {
  return device->DeviceExtension && *static_cast<const ULONG*>(device->DeviceExtension) != 0;
}

// Reached from the driver's shared dispatch routines. Reads and writes end in the default case, as
// data passes through the mapped rings instead.
NTSTATUS LegacyDispatch(PDEVICE_OBJECT device, PIRP irp) {
  const auto* ext = static_cast<const LegacyExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      // A channel device admits the one opener its channel waits for.
      if (ext->kind == kChannelKind && !LegacyBind(ext->slot, stack->FileObject))
        return LegacyComplete(irp, STATUS_NO_SUCH_DEVICE, 0);
      return LegacyComplete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
      return LegacyComplete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE:
      // Runs for control handles too, because LegacyOpen was given the control handle's file
      // object just as LegacyBind gets the channel handle's.
      LegacyRelease(stack->FileObject);
      return LegacyComplete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL: {
      const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
      if (ext->kind == kControlKind && code == chif::kIoctlLegacyOpenChannel)
        return LegacyOpenChannel(irp, stack);
      // Each control code is accepted on one kind of device only; the doorbell passes on no slot,
      // so the call does not say which channel rang.
      if (ext->kind == kChannelKind && code == chif::kIoctlLegacyDoorbell) {
        LegacyDoorbell();
        return LegacyComplete(irp, STATUS_SUCCESS, 0);
      }
      return LegacyComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    default:
      return LegacyComplete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

}  // namespace chifstandin
