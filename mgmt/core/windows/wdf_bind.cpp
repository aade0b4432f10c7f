// The core driver's image entry: binds to the framework through its loader (which fills the
// driver's framework globals and function table), then runs the driver's DriverEntry; the
// binding is released when the driver unloads, or at once when DriverEntry fails.
#include <ntddk.h>

#include "wdf_binding.h"
#include "wdf_function_table.h"

PWDF_DRIVER_GLOBALS WdfDriverGlobals;
const WDFFUNC* WdfFunctions;

namespace {

struct WdfVersion {
  ULONG Major;
  ULONG Minor;
  ULONG Build;
};
// The record the loader reads: which framework library and version, and where the table goes.
struct WdfBindInfo {
  ULONG Size;
  PWCHAR Component;
  WdfVersion Version;
  ULONG FuncCount;
  const WDFFUNC** FuncTable;
  PVOID Module;
};
static_assert(sizeof(WdfBindInfo) == 48);

constexpr ULONG kBindPoolTag = 0x46444E42UL;  // "BNDF" in memory
WCHAR kFrameworkLibrary[] = L"KmdfLibrary";
WdfBindInfo g_bind_info = {sizeof(WdfBindInfo), kFrameworkLibrary, {1, 7, 0},
                           kWdfFunctionCount,   &WdfFunctions,     nullptr};
// The loader's calls name the driver's service by its registry path, kept for the unbinding.
UNICODE_STRING g_registry_path;
PDRIVER_UNLOAD g_driver_unload;

}  // namespace

extern "C" {
__declspec(dllimport) NTSTATUS NTAPI
    WdfVersionBind(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath, WdfBindInfo* BindInfo,
                   PVOID* ComponentGlobals);
__declspec(dllimport) NTSTATUS NTAPI
    WdfVersionUnbind(PUNICODE_STRING RegistryPath, WdfBindInfo* BindInfo, PVOID ComponentGlobals);
NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
NTSTATUS FxDriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
}

namespace {

void Unbind() {
  WdfVersionUnbind(&g_registry_path, &g_bind_info, WdfDriverGlobals);
  ExFreePoolWithTag(g_registry_path.Buffer, kBindPoolTag);
  g_registry_path.Buffer = nullptr;
}

void UnloadThenUnbind(PDRIVER_OBJECT DriverObject) {
  if (g_driver_unload) g_driver_unload(DriverObject);
  Unbind();
}

}  // namespace

NTSTATUS FxDriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  if (!RegistryPath || !RegistryPath->Buffer) return STATUS_INVALID_PARAMETER;
  USHORT length = RegistryPath->Length;
  g_registry_path.Buffer =
      static_cast<PWCH>(ExAllocatePoolWithTag(PagedPool, length + sizeof(WCHAR), kBindPoolTag));
  if (!g_registry_path.Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  RtlCopyMemory(g_registry_path.Buffer, RegistryPath->Buffer, length);
  g_registry_path.Buffer[length / sizeof(WCHAR)] = L'\0';
  g_registry_path.Length = length;
  g_registry_path.MaximumLength = static_cast<USHORT>(length + sizeof(WCHAR));

  NTSTATUS status = WdfVersionBind(DriverObject, &g_registry_path, &g_bind_info,
                                   reinterpret_cast<PVOID*>(&WdfDriverGlobals));
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(g_registry_path.Buffer, kBindPoolTag);
    g_registry_path.Buffer = nullptr;
    return status;
  }
  status = DriverEntry(DriverObject, RegistryPath);
  if (!NT_SUCCESS(status)) {
    Unbind();
    return status;
  }
  // The framework set the driver's unload routine; the binding outlives it.
  g_driver_unload = DriverObject->DriverUnload;
  DriverObject->DriverUnload = UnloadThenUnbind;
  return status;
}
