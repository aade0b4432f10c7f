// The platform-specific hardware error driver as the system's error handling uses it: one plug-in
// registers (144-byte packet, version 0x10000) and is then asked for its error sources, for the
// error information of an NMI and for its injection capabilities, and to inject errors. Its
// allocator is the memory that descriptor arrays pass through between the two.
#include <cstring>

#include "kernel_internal.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {

constexpr ULONG kPshedTag = 0x44485350;  // "PSHD" in memory

struct PshedState : KernelPart {
  std::mutex mutex;
  bool registered = false;
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet{};
  // The error sources as the plug-in last gave them back (empty: not asked yet).
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
};

PshedState& Pshed() {
  return Kernel::Current().Part<PshedState>();
}

bool Plugin(WHEA_PSHED_PLUGIN_REGISTRATION_PACKET* packet) {
  std::lock_guard<std::mutex> lock(Pshed().mutex);
  if (!Pshed().registered) return false;
  *packet = Pshed().packet;
  return true;
}

}  // namespace

bool PshedPluginRegistered() {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  return Plugin(&packet);
}

// A plug-in cannot deregister: the registration ends with the image that holds its callbacks.
void PshedForgetPluginOf(const std::string& image) {
  std::lock_guard<std::mutex> lock(Pshed().mutex);
  if (Pshed().registered && Pshed().packet.Callbacks.GetAllErrorSources &&
      ModuleOf(reinterpret_cast<const void*>(Pshed().packet.Callbacks.GetAllErrorSources)) ==
          image) {
    Pshed().registered = false;
    Pshed().sources.clear();
  }
}

void PshedReset() {
  std::lock_guard<std::mutex> lock(Pshed().mutex);
  Pshed().registered = false;
  Pshed().sources.clear();
}

NTSTATUS PshedGetAllErrorSources(ULONG existing,
                                 std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR>* sources) {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  if (!Plugin(&packet) || !packet.Callbacks.GetAllErrorSources) return STATUS_NOT_SUPPORTED;
  // The sources the platform lists already (stopped, numbered 0 to N-1): machine checks, the
  // last one the NMI source.
  ULONG count = existing;
  ULONG length = static_cast<ULONG>(sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR) * existing);
  auto* array =
      static_cast<PWHEA_ERROR_SOURCE_DESCRIPTOR>(PshedAllocateMemory(length ? length : 1));
  if (!array) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONG i = 0; i < existing; ++i) {
    array[i].Length = sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
    array[i].Version = WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10;
    array[i].Type = i + 1 == existing ? WheaErrSrcTypeNMI : WheaErrSrcTypeMCE;
    array[i].State = WheaErrSrcStateStopped;
    array[i].ErrorSourceId = i;
    array[i].PlatformErrorSourceId = i;
  }
  PWHEA_ERROR_SOURCE_DESCRIPTOR result = array;
  NTSTATUS status = packet.Callbacks.GetAllErrorSources(packet.Context, &count, &result, &length);
  if (NT_SUCCESS(status)) {
    if (length != count * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR))
      VerifierStop(0x124 /* WHEA_INTERNAL_ERROR */,
                   "PSHED plug-in: descriptor count and length disagree");
    if (sources) sources->assign(result, result + count);
    std::lock_guard<std::mutex> lock(Pshed().mutex);
    Pshed().sources.assign(result, result + count);
  }
  PshedFreeMemory(result);
  return status;
}

// An NMI: the plug-in is asked for the error information of each NMI source of the list it gave
// back (asked for the list first, over the platform's machine-check and NMI sources, when it has
// not been yet). STATUS_NOT_SUPPORTED with no plug-in, no retrieval or no NMI source.
NTSTATUS PshedRetrieveNmiErrorInfo() {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  if (!Plugin(&packet) || !packet.Callbacks.RetrieveErrorInfo) return STATUS_NOT_SUPPORTED;
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
  {
    std::lock_guard<std::mutex> lock(Pshed().mutex);
    sources = Pshed().sources;
  }
  if (sources.empty() && packet.Callbacks.GetAllErrorSources) PshedGetAllErrorSources(2, &sources);
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  IrqlScope high(HIGH_LEVEL);
  for (WHEA_ERROR_SOURCE_DESCRIPTOR& source : sources)
    if (source.Type == WheaErrSrcTypeNMI)
      status = packet.Callbacks.RetrieveErrorInfo(packet.Context, &source, 0, nullptr);
  return status;
}

NTSTATUS PshedGetInjectionCapabilities(ULONG* capabilities) {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  if (!Plugin(&packet) || !packet.Callbacks.GetInjectionCapabilities) return STATUS_NOT_SUPPORTED;
  WHEA_ERROR_INJECTION_CAPABILITIES caps{};
  NTSTATUS status = packet.Callbacks.GetInjectionCapabilities(packet.Context, &caps);
  *capabilities = caps.AsULONG;
  return status;
}

NTSTATUS PshedInjectError(ULONGLONG type) {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  if (!Plugin(&packet) || !packet.Callbacks.InjectError) return STATUS_NOT_SUPPORTED;
  return packet.Callbacks.InjectError(packet.Context, type, 0, 0, 0, 0);
}

}  // namespace winkernel

NTSTATUS PshedRegisterPlugin(PWHEA_PSHED_PLUGIN_REGISTRATION_PACKET Packet) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "PshedRegisterPlugin");
  NTSTATUS injected;
  if (winkernel::Injected("PshedRegisterPlugin", &injected)) return injected;
  if (!Packet || Packet->Length != sizeof(WHEA_PSHED_PLUGIN_REGISTRATION_PACKET) ||
      Packet->Version != WHEA_PLUGIN_REGISTRATION_PACKET_VERSION)
    return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(winkernel::Pshed().mutex);
  if (winkernel::Pshed().registered) return STATUS_OBJECT_NAME_COLLISION;
  winkernel::Pshed().packet = *Packet;
  winkernel::Pshed().registered = true;
  winkernel::Pshed().sources.clear();
  return STATUS_SUCCESS;
}

PVOID PshedAllocateMemory(ULONG Size) {
  if (winkernel::Injected("PshedAllocateMemory", nullptr)) return nullptr;
  return ExAllocatePoolWithTag(NonPagedPool, Size, winkernel::kPshedTag);
}

void PshedFreeMemory(PVOID Address) {
  ExFreePoolWithTag(Address, winkernel::kPshedTag);
}
