// The driver interface other kernel drivers query (HealthCoreInterface), and the WMI block with
// the driver's version.
#include "core_driver.h"

#include "core_bytes.h"

namespace {

using namespace health_core;

// The forward declaration with the framework's callback type makes the compiler check the
// definition below against that signature.
EVT_WDF_WMI_INSTANCE_QUERY_INSTANCE QueryCoreVersionBlock;

const GUID kCoreInterfaceType = GuidOf(health_core::kHealthCoreInterfaceType);
const GUID kWmiVersionGuid = GuidOf(kWmiVersionBlock);

// The count tracks drivers holding the interface. Only the step from 0 to 1 makes the device
// non-removable, so a second holder just raises the count to 2 and the device state is not touched
// again.
void ReferenceHealthCore(PVOID Context) {
  auto context = static_cast<PDEVICE_CONTEXT>(Context);
  if (InterlockedIncrement(&context->HealthCoreReferences) == 1) {
    WdfDeviceSetStaticStopRemove(context->Device, FALSE);
  }
}

// Undoes ReferenceHealthCore: stop and removal are allowed again only when the count returns to 0.
// Each reference needs exactly one dereference, or the device stays pinned or is released while a
// holder still has the function pointers.
void DereferenceHealthCore(PVOID Context) {
  auto context = static_cast<PDEVICE_CONTEXT>(Context);
  if (InterlockedDecrement(&context->HealthCoreReferences) == 0) {
    WdfDeviceSetStaticStopRemove(context->Device, TRUE);
  }
}

NTSTATUS PulseThroughInterface(PVOID Context) {
  return PulseDiagnosticInterrupt(static_cast<PDEVICE_CONTEXT>(Context));
}

// A WMI string: the length field reads 512; the text in UTF-16, at most 256 characters.
void PutWmiString(WmiString* field, const char* text) {
  RtlZeroMemory(field, sizeof(*field));
  field->length = 512;
  for (ULONG i = 0; i < 256 && text[i]; ++i) {
    // Going through UCHAR keeps a byte above 0x7F from being sign-extended into a wrong UTF-16
    // unit.
    field->text[i] = static_cast<char16_t>(static_cast<UCHAR>(text[i]));
  }
}

NTSTATUS QueryCoreVersionBlock(WDFWMIINSTANCE, ULONG OutBufferSize, PVOID OutBuffer,
                               PULONG BufferUsed) {
  *BufferUsed = sizeof(WmiVersionBlock);
  if (OutBufferSize < sizeof(WmiVersionBlock)) return STATUS_INSUFFICIENT_RESOURCES;
  auto block = static_cast<WmiVersionBlock*>(OutBuffer);
  block->major = 3;
  block->minor = 9;
  block->zero[0] = block->zero[1] = 0;
  PutWmiString(&block->version_text, "3.9.0.0");
  PutWmiString(&block->file_name, "wnxekon3core.sys");
  PutWmiString(&block->description, "Kvt Kavrel Ekon 3/4 Management Controller Core Driver");
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS PublishHealthCoreInterface(PDEVICE_CONTEXT Context) {
  HealthCoreInterface& iface = Context->PublishedInterface;
  RtlZeroMemory(&iface, sizeof(iface));
  iface.size = kHealthCoreInterfaceSize;
  iface.version = kHealthCoreInterfaceVersion;
  iface.context = Context;
  iface.reference = ReferenceHealthCore;
  iface.dereference = DereferenceHealthCore;
  // The interface's calls return the status as a 32-bit integer, whatever NTSTATUS is spelled as.
  iface.pulse_diagnostic_interrupt = [](void* context) -> int32_t {
    return PulseThroughInterface(context);
  };
  iface.handle_nmi = [](void* context, void* unused1, void* unused2, void* unused3) -> int32_t {
    return HandleNmi(context, unused1, unused2, unused3);
  };
  WDF_QUERY_INTERFACE_CONFIG config;
  // The cast relies on the structure starting with the same fields as the kernel's INTERFACE. With
  // no callback given, the framework answers queries itself and takes the reference for the caller
  // through InterfaceReference.
  WDF_QUERY_INTERFACE_CONFIG_INIT(&config, reinterpret_cast<PINTERFACE>(&iface),
                                  &kCoreInterfaceType, nullptr);
  return WdfDeviceAddQueryInterface(Context->Device, &config);
}

NTSTATUS RegisterCoreWmiBlock(PDEVICE_CONTEXT Context) {
  // This name has to match the MOF resource linked into the driver image, since WMI looks up the
  // block's description by it.
  DECLARE_CONST_UNICODE_STRING(mof_name, WSTR("MOFRESOURCE"));
  NTSTATUS status = WdfDeviceAssignMofResourceName(Context->Device, &mof_name);
  if (!NT_SUCCESS(status)) return status;
  WDF_WMI_PROVIDER_CONFIG provider;
  WDF_WMI_PROVIDER_CONFIG_INIT(&provider, &kWmiVersionGuid);
  provider.MinInstanceBufferSize = sizeof(WmiVersionBlock);
  WDF_WMI_INSTANCE_CONFIG instance;
  WDF_WMI_INSTANCE_CONFIG_INIT_PROVIDER_CONFIG(&instance, &provider);
  // Registers the instance as part of its creation; otherwise a separate WdfWmiInstanceRegister
  // call would be needed before clients could query it.
  instance.Register = TRUE;
  instance.EvtWmiInstanceQueryInstance = QueryCoreVersionBlock;
  return WdfWmiInstanceCreate(Context->Device, &instance, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
}
