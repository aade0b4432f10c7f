// The plug-in's registration with the platform's error driver, its two error sources sharing one
// status block, NMI retrieval and error injection.
#include "whea_plugin.h"

// Adds two generic error sources to the platform's list, one polled and one notified by NMI, and
// lets test errors be injected through them. CheckWheaSupport reads a registry value and, if it is
// set, has the plug-in registered; the platform then calls the callbacks with the device extension
// as context. Both sources describe the same status block, which InjectError fills. NMI retrieval
// and the fatal injection go through the watched health core interface, so they depend on it being
// present.
PUCHAR StatusBlock = nullptr;
PHYSICAL_ADDRESS StatusBlockPhysical = {};

namespace {

using health_whea::StatusBlock;

constexpr ULONG kSourceCountAdded = 2;
constexpr ULONG kWheaNmiSourceType = 3;  // WheaErrSrcTypeNMI
constexpr ULONG kGenericSourceType = 5;  // WheaErrSrcTypeGeneric

// In this namespace the using-declaration makes plain StatusBlock the structure type, so the
// global pointer has to be written with the leading colons. The result is null until
// RegisterPshedPlugin has allocated the block.
health_whea::StatusBlock* Block() {
  return reinterpret_cast<health_whea::StatusBlock*>(::StatusBlock);
}

// Leaves the descriptor as it was passed in.
NTSTATUS ReturnSuccess(PVOID, PWHEA_ERROR_SOURCE_DESCRIPTOR) {
  return STATUS_SUCCESS;
}
NTSTATUS NotSupported(PVOID, PWHEA_ERROR_SOURCE_DESCRIPTOR) {
  return STATUS_NOT_SUPPORTED;
}
NTSTATUS FinalizeNotSupported(PVOID, ULONG, PWHEA_ERROR_RECORD) {
  return STATUS_NOT_SUPPORTED;
}
NTSTATUS ClearStatusNotSupported(PVOID, PWHEA_ERROR_SOURCE_DESCRIPTOR, ULONG, PWHEA_ERROR_RECORD) {
  return STATUS_NOT_SUPPORTED;
}

// Needs StatusBlockPhysical, so the block must be allocated before the platform can ask for the
// sources. The two descriptors differ only in platform id, notification type and poll interval.
void FillSource(PWHEA_ERROR_SOURCE_DESCRIPTOR d, ULONG platform_id, BOOLEAN nmi) {
  RtlZeroMemory(d, sizeof(*d));
  d->Length = sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  d->Version = WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10;
  d->Type = static_cast<WHEA_ERROR_SOURCE_TYPE>(kGenericSourceType);
  d->State = static_cast<WHEA_ERROR_SOURCE_STATE>(1);
  d->MaxRawDataLength = health_whea::kStatusBlockSize;
  d->NumRecordsToPreallocate = 1;
  d->MaxSectionsPerRecord = 3;
  d->ErrorSourceId = 0;
  d->PlatformErrorSourceId = platform_id;
  d->Flags = 0;
  WHEA_GENERIC_ERROR_DESCRIPTOR& g = d->Info.GenericErrorDescriptor;
  g.Type = WHEA_ERROR_SOURCE_DESCRIPTOR_TYPE_GENERIC;
  g.Enabled = 1;
  g.ErrStatusBlockLength = health_whea::kStatusBlockSize;
  g.RelatedErrorSourceId = 0xFFFFFFFF;
  g.ErrStatusAddress.AddressSpaceID = 0;
  g.ErrStatusAddress.BitWidth = 64;
  g.ErrStatusAddress.BitOffset = 0;
  g.ErrStatusAddress.AccessSize = 4;
  // Start of the block; its status_address field holds this value plus 8. For a block at
  // 0x7F000000 the field reads 0x7F000008.
  g.ErrStatusAddress.Address = static_cast<ULONG64>(StatusBlockPhysical.QuadPart);
  g.Notify.Type = nmi ? WHEA_NOTIFICATION_TYPE_NMI : WHEA_NOTIFICATION_TYPE_POLLED;
  g.Notify.Length = sizeof(WHEA_NOTIFICATION_DESCRIPTOR);
  g.Notify.Flags = 0;
  g.Notify.PollInterval = nmi ? 0 : 10;
}

// Replaces the caller's array with a larger one. With three sources already listed it allocates
// five, copies three, fills entries 3 and 4 with those numbers as platform ids, and sets the count
// to five.
NTSTATUS AddErrorSources(PVOID, PULONG Count, PWHEA_ERROR_SOURCE_DESCRIPTOR* Sources,
                         PULONG Length) {
  ULONG n = *Count;
  auto grown = static_cast<PWHEA_ERROR_SOURCE_DESCRIPTOR>(
      PshedAllocateMemory((n + kSourceCountAdded) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR)));
  // Returns before the outputs are touched, so the caller keeps its list and count intact.
  if (!grown) return STATUS_INSUFFICIENT_RESOURCES;
  if (n && *Sources) RtlCopyMemory(grown, *Sources, n * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  FillSource(&grown[n], n, FALSE);
  FillSource(&grown[n + 1], n + 1, TRUE);
  // The old array can go only after its entries have been copied.
  if (*Sources) PshedFreeMemory(*Sources);
  *Sources = grown;
  *Count = n + kSourceCountAdded;
  *Length += kSourceCountAdded * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  return STATUS_SUCCESS;
}

// The sources notified by NMI: an NMI-type source, or this plug-in's own generic source whose
// notification is the NMI (the platform passes that one here).
BOOLEAN NotifiedByNmi(PWHEA_ERROR_SOURCE_DESCRIPTOR source) {
  if (!source) return FALSE;
  if (static_cast<ULONG>(source->Type) == kWheaNmiSourceType) return TRUE;
  // Other generic sources may use the NMI as well, so the address has to match this plug-in's
  // block. The polled source has the same address but fails on the notification type.
  return static_cast<ULONG>(source->Type) == kGenericSourceType &&
         source->Info.GenericErrorDescriptor.Notify.Type == WHEA_NOTIFICATION_TYPE_NMI &&
         source->Info.GenericErrorDescriptor.ErrStatusAddress.Address ==
             static_cast<ULONG64>(StatusBlockPhysical.QuadPart);
}

// Hands the NMI to the health core and returns its status; the error packet is not filled in here.
NTSTATUS RetrieveNmiErrorInfo(PVOID Context, PWHEA_ERROR_SOURCE_DESCRIPTOR Source, ULONGLONG,
                              PWHEA_ERROR_PACKET) {
  auto extension = static_cast<PWHEA_EXTENSION>(Context);
  if (!NotifiedByNmi(Source)) return STATUS_NOT_SUPPORTED;
  // A successful call must be paired with one EndUseWatchedInterface, and the interface pointer is
  // used only between the two.
  if (!TryUseWatchedInterface(extension->CoreWatch)) return STATUS_NOT_SUPPORTED;
  auto iface = reinterpret_cast<health_core::HealthCoreInterface*>(extension->CoreWatch->Interface);
  NTSTATUS status = iface->handle_nmi(iface->context, nullptr, nullptr, nullptr);
  EndUseWatchedInterface(extension->CoreWatch);
  return status;
}

NTSTATUS GetInjectionCapabilities(PVOID, PWHEA_ERROR_INJECTION_CAPABILITIES Capabilities) {
  // Has to agree with the error types InjectError tests for.
  Capabilities->AsULONG = health_whea::kInjectPcieCorrectable | health_whea::kInjectPlatformFatal;
  return STATUS_SUCCESS;
}

// Callers must have made sure that the block exists.
void WriteRecord(ULONG severity, ULONG status_bits) {
  health_whea::StatusBlock* b = Block();
  b->status_address = static_cast<uint64_t>(StatusBlockPhysical.QuadPart) + 8;
  // Clears bits 5 to 13 and sets bit 4, so bits 4 to 13 together read 1. Bits 0 to 3 are kept and
  // added to: starting from 0, a correctable error gives 0x12 and a fatal one 0x11.
  b->block_status = (b->block_status & ~0x3FE0u) | status_bits | 0x10u;
  b->raw_data_offset = 0;
  b->raw_data_length = 0;
  // Larger than error_data_length (0xD0) by 0x40, the part of the section in front of its error
  // data, so the two lengths change together.
  b->data_length = 0x110;
  b->error_severity = severity;
  RtlCopyMemory(b->section_type, health_whea::kPcieSectionType, 16);
  b->section_severity = severity;
  b->revision = 0x0201;
  b->validation_bits = 0;
  b->flags = 0;
  b->error_data_length = 0xD0;
  b->section_valid_bits |= 0xC9;
  b->port_type = 4;
  b->version = 0x0101;
  b->vendor_id = 0x1010;
  b->device_id = 0x0A0A;
}

// The correctable type is tested first, so a request with both bits set injects only that one. It
// needs no signal, as one of the sources is polled; the fatal type also raises the diagnostic
// interrupt.
NTSTATUS InjectError(PVOID Context, ULONGLONG ErrorType, ULONGLONG, ULONGLONG, ULONGLONG,
                     ULONGLONG) {
  auto extension = static_cast<PWHEA_EXTENSION>(Context);
  if (!::StatusBlock) return STATUS_UNSUCCESSFUL;
  if (ErrorType & health_whea::kInjectPcieCorrectable) {
    WriteRecord(2, 0x02);
    return STATUS_SUCCESS;
  }
  if (ErrorType & health_whea::kInjectPlatformFatal) {
    // The record must be in place before the interrupt is pulsed, or the NMI would find the block
    // without it.
    WriteRecord(1, 0x01);
    if (!TryUseWatchedInterface(extension->CoreWatch)) return STATUS_NOT_SUPPORTED;
    auto iface =
        reinterpret_cast<health_core::HealthCoreInterface*>(extension->CoreWatch->Interface);
    NTSTATUS status = iface->pulse_diagnostic_interrupt(iface->context);
    EndUseWatchedInterface(extension->CoreWatch);
    return status;
  }
  return STATUS_UNSUCCESSFUL;
}

NTSTATUS CreateKeyUnder(const WCHAR* path) {
  return RtlCreateRegistryKey(RTL_REGISTRY_CONTROL, const_cast<PWSTR>(path));
}

BOOLEAN RegisterPshedPlugin(PWHEA_EXTENSION extension) {
  // One call creates one level, so the parents come before the plug-in's own key.
  if (!NT_SUCCESS(CreateKeyUnder(WSTR("\\PSHED"))) ||
      !NT_SUCCESS(CreateKeyUnder(WSTR("\\PSHED\\Plugins"))) ||
      !NT_SUCCESS(CreateKeyUnder(WSTR("\\PSHED\\Plugins\\wnxekon3whea")))) {
    return FALSE;
  }
  if (!NT_SUCCESS(RtlWriteRegistryValue(
          RTL_REGISTRY_CONTROL, const_cast<PWSTR>(WSTR("\\PSHED\\Plugins\\wnxekon3whea")),
          const_cast<PWSTR>(WSTR("wnxekon3whea")), REG_SZ, nullptr, 0))) {
    return FALSE;
  }
  PHYSICAL_ADDRESS highest;
  // Keeps the block below 4 GB. It must also be contiguous, because the sources describe it by a
  // single physical address.
  highest.QuadPart = 0xFFFFFFFF;
  ::StatusBlock =
      static_cast<PUCHAR>(MmAllocateContiguousMemory(health_whea::kStatusBlockSize, highest));
  if (!::StatusBlock) return FALSE;
  StatusBlockPhysical = MmGetPhysicalAddress(::StatusBlock);
  // Zeroing comes before status_address is set, which it would otherwise wipe out.
  RtlZeroMemory(::StatusBlock, health_whea::kStatusBlockSize);
  Block()->status_address = static_cast<uint64_t>(StatusBlockPhysical.QuadPart) + 8;

  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  RtlZeroMemory(&packet, sizeof(packet));
  packet.Length = sizeof(packet);
  packet.Version = WHEA_PLUGIN_REGISTRATION_PACKET_VERSION;
  // Comes back as the Context argument, from which the NMI and injection callbacks get CoreWatch.
  packet.Context = extension;
  packet.FunctionalAreaMask = PshedFADiscovery | PshedFAErrorSourceControl |
                              PshedFAErrorInfoRetrieval | PshedFAErrorInjection;
  packet.Callbacks.GetAllErrorSources = AddErrorSources;
  packet.Callbacks.GetErrorSourceInfo = ReturnSuccess;
  packet.Callbacks.SetErrorSourceInfo = NotSupported;
  packet.Callbacks.EnableErrorSource = NotSupported;
  packet.Callbacks.DisableErrorSource = NotSupported;
  packet.Callbacks.RetrieveErrorInfo = RetrieveNmiErrorInfo;
  packet.Callbacks.FinalizeErrorRecord = FinalizeNotSupported;
  packet.Callbacks.ClearErrorStatus = ClearStatusNotSupported;
  packet.Callbacks.GetInjectionCapabilities = GetInjectionCapabilities;
  packet.Callbacks.InjectError = InjectError;
  // On failure the block stays allocated and Registered stays 0; DriverEntry then frees the block
  // through WheaUnload.
  if (!NT_SUCCESS(PshedRegisterPlugin(&packet))) return FALSE;
  extension->Registered = 1;
  return TRUE;
}

}  // namespace

// Returns TRUE only when the plug-in was registered. A missing key, a missing or zero value and a
// failed registration all give FALSE, which makes DriverEntry undo its setup and fail.
BOOLEAN CheckWheaSupport(PWHEA_EXTENSION Extension) {
  Extension->Registered = 0;
  ULONG value = 0;
  RTL_QUERY_REGISTRY_TABLE table[2];
  // The second entry stays zero, which ends the table for RtlQueryRegistryValues.
  RtlZeroMemory(table, sizeof(table));
  ULONG missing = 0;
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(WSTR("WHEAOSCImplemented"));
  table[0].EntryContext = &value;
  table[0].DefaultType = REG_DWORD;
  // An absent value reads as 0, the same as one that is present but not set.
  table[0].DefaultData = &missing;
  table[0].DefaultLength = sizeof(missing);
  if (NT_SUCCESS(RtlCheckRegistryKey(RTL_REGISTRY_SERVICES,
                                     const_cast<PWSTR>(WSTR("\\ACPI\\Parameters"))))) {
    if (!NT_SUCCESS(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES,
                                           const_cast<PWSTR>(WSTR("\\ACPI\\Parameters")), table,
                                           nullptr, nullptr))) {
      // Discards whatever a failed query may have left, so that it cannot trigger the
      // registration.
      value = 0;
    }
  }
  if (value != 0) RegisterPshedPlugin(Extension);
  return Extension->Registered;
}
