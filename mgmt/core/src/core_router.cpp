// The router of every device I/O control request: stamps the caller and an id, answers the
// version, the SMBIOS table and physical reads, and hands every other known code to its queue.
#include "core_driver.h"

#include <ntstrsafe.h>

namespace {

using namespace health_core;

// kRouter codes are answered directly by RouteRequest, the next three name the queue that takes
// the request, and kUnknown is refused.
enum class Route { kRouter, kRedirector, kNotify, kDriver, kUnknown };

// Exact codes are matched first; the range test after the switch sees only what the list did not
// name.
Route RouteOf(ULONG code) {
  switch (code) {
    case kIoctlCoreGetVersion:
    case kIoctlCoreRomCall:
    case kIoctlCoreGetBufferSize:
    case kIoctlCoreReadBuffer:
    case kIoctlHealthReadPhysical:
      return Route::kRouter;
    case kIoctlCoreGetForwardedRequest:
    case kIoctlCoreCompleteForwardedRequest:
    case kIoctlHealthGetDriverInfo:
    case kIoctlHealthDisableWdr:
    case kIoctlHealthEnableWdr:
    case kIoctlHealthGetVersionText:
    case kIoctlHealthDataRequest:
      return Route::kRedirector;
    case kIoctlCoreSignalDataChanged:
    case kIoctlHealthWaitChange:
    case kIoctlHealthSignalChange:
      return Route::kNotify;
    case kIoctlCorePulseDiagnosticInterrupt:
    case kIoctlHealthReadRomVariable:
    case kIoctlHealthWriteRomVariable:
    case kIoctlHealthAddLogEntry:
    case kIoctlHealthReadRomVariableEx:
    case kIoctlHealthWriteRomVariableEx:
    case kIoctlHealthReadLogEntry:
    case kIoctlHealthGetSdrRepositoryInfo:
    case kIoctlHealthGetSdr:
    case kIoctlHealthAddSdr:
    case kIoctlHealthDeleteSdr:
    case kIoctlHealthClearSdrRepository:
    case kIoctlHealthOemCommand5:
    case kIoctlHealthOemCommand5Long:
    case kIoctlHealthRunInitAgent:
    case kIoctlHealthIpmiPassthrough:
      return Route::kDriver;
    default:
      break;
  }
  // Unlisted codes of the legacy device type with a function number above the limit are passed to
  // the service, so it can answer requests this driver has no case for. A function number equal to
  // the limit is refused.
  if (CodeDeviceType(code) == kLegacyDeviceType && CodeFunction(code) > kLegacyOpenRangeAbove) {
    return Route::kRedirector;
  }
  return Route::kUnknown;
}

NTSTATUS GetVersion(WDFREQUEST request) {
  PVOID buffer = nullptr;
  NTSTATUS status =
      WdfRequestRetrieveOutputBuffer(request, sizeof(DriverVersionBlock), &buffer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto block = static_cast<DriverVersionBlock*>(buffer);
  // The whole block is cleared first so that padding and the unused ends of the strings do not
  // carry old buffer contents to the caller.
  RtlZeroMemory(block, sizeof(*block));
  block->major = 3;
  block->minor = 9;
  RtlStringCbCopyA(block->name, sizeof(block->name), "wnxekon3core");
  RtlStringCbCopyA(block->version_text, sizeof(block->version_text), "3.9.0.0");
  WdfRequestSetInformation(request, sizeof(DriverVersionBlock));
  return STATUS_SUCCESS;
}

// Gives the size a caller needs for ReadBuffer, as two 32-bit words with the second zero. It does
// not wait for discovery: until a table is found the request is refused.
NTSTATUS GetBufferSize(PDEVICE_CONTEXT context, WDFREQUEST request) {
  if (!context->SmbiosTable) return STATUS_INVALID_DEVICE_REQUEST;
  PVOID buffer = nullptr;
  NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 8, &buffer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto words = static_cast<PULONG>(buffer);
  words[0] = context->SmbiosTableLength;
  words[1] = 0;
  WdfRequestSetInformation(request, 8);
  return STATUS_SUCCESS;
}

// Returns the whole table or nothing; a buffer shorter than SmbiosTableLength fails instead of
// receiving a part.
NTSTATUS ReadBuffer(PDEVICE_CONTEXT context, WDFREQUEST request) {
  if (!context->SmbiosTable) return STATUS_INVALID_DEVICE_REQUEST;
  PVOID buffer = nullptr;
  NTSTATUS status =
      WdfRequestRetrieveOutputBuffer(request, context->SmbiosTableLength, &buffer, nullptr);
  if (!NT_SUCCESS(status)) return status;
  RtlCopyMemory(buffer, context->SmbiosTable, context->SmbiosTableLength);
  WdfRequestSetInformation(request, context->SmbiosTableLength);
  return STATUS_SUCCESS;
}

// The input is a 32-bit physical address and the output buffer's length is the number of bytes
// wanted. Only the legacy ROM range and the known SMBIOS table can be read, and only on firmware
// not marked as UEFI. A refused range still succeeds, with a buffer of zeros.
NTSTATUS ReadPhysicalMemory(PDEVICE_CONTEXT context, WDFREQUEST request, size_t output_length) {
  PVOID input = nullptr;
  NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 4, &input, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // The address is copied out before the output is zeroed, because with buffered I/O both pointers
  // refer to the same memory.
  ULONG start = *static_cast<PULONG>(input);
  PVOID output = nullptr;
  status = WdfRequestRetrieveOutputBuffer(request, output_length, &output, nullptr);
  if (!NT_SUCCESS(status)) return status;
  auto length = static_cast<ULONG>(output_length);
  // SmbiosWork sets this event after filling in the UEFI flag and the table address, and the
  // checks below depend on both.
  KeWaitForSingleObject(&context->RomReady, Executive, KernelMode, FALSE, nullptr);
  RtlZeroMemory(output, length);
  if (!context->UefiFirmware && length > 0) {
    ULONG end = start + length - 1;
    BOOLEAN allowed = FALSE;
    // The sum above is 32-bit and can wrap: start 0xFFFFFFF0 with length 0x20 gives end 0xF, which
    // this test rejects. A one-byte read has start equal to end and also gets zeros.
    if (start < end) {
      // Start 0xF0000 with length 0x10000 ends at 0xFFFFF and is allowed; one byte more ends at
      // 0x100000 and is not.
      if (start >= 0xC0000 && end < 0x100000) allowed = TRUE;
      // Sums in 64 bits, and only a known table bounds a read.
      ULONGLONG table_end =
          static_cast<ULONGLONG>(context->SmbiosTableAddress) + context->SmbiosTableLength;
      // The address stays 0 unless the entry point was found, so the zero test keeps an unknown
      // table from opening a range at the bottom of memory.
      if (context->SmbiosTableAddress != 0 && start >= context->SmbiosTableAddress &&
          static_cast<ULONGLONG>(start) + length <= table_end) {
        allowed = TRUE;
      }
    }
    if (allowed) {
      PHYSICAL_ADDRESS physical;
      physical.QuadPart = start;
      PVOID mapped = MmMapIoSpace(physical, length, MmNonCached);
      if (!mapped) return STATUS_UNSUCCESSFUL;
      RtlCopyMemory(output, mapped, length);
      MmUnmapIoSpace(mapped, length);
    }
  }
  WdfRequestSetInformation(request, length);
  return STATUS_SUCCESS;
}

}  // namespace

// The time increment is in 100 ns units, so 156250 gives 15 after truncation. Increments under 1
// ms would give 0, which is raised to 1 because callers divide by the result.
ULONG MillisecondsPerTick() {
  ULONG ms = KeQueryTimeIncrement() / 10000;
  return ms ? ms : 1;
}

LONGLONG CurrentTick() {
  LARGE_INTEGER tick;
  KeQueryTickCount(&tick);
  return tick.QuadPart;
}

void RouteRequest(WDFQUEUE Queue, WDFREQUEST Request, size_t OutputBufferLength, size_t,
                  ULONG IoControlCode) {
  PDEVICE_CONTEXT context = WdfObjectGet_DEVICE_CONTEXT(WdfIoQueueGetDevice(Queue));
  PREQUEST_CONTEXT request = WdfObjectGet_REQUEST_CONTEXT(Request);
  request->Context = context;
  request->ProcessId = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId()));
  request->ThreadId = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId()));
  // The redirector finds a client again by this id when the service answers. The atomic increment
  // gives requests arriving at the same time different numbers.
  request->RequestId = static_cast<ULONG>(InterlockedIncrement(&context->NextRequestId));

  NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
  WDFQUEUE target = nullptr;
  switch (RouteOf(IoControlCode)) {
    case Route::kRouter:
      switch (IoControlCode) {
        case kIoctlCoreGetVersion:
          status = GetVersion(Request);
          break;
        case kIoctlCoreRomCall:
          status = RomCallRequest(context, Request);
          break;
        case kIoctlCoreGetBufferSize:
          status = GetBufferSize(context, Request);
          break;
        case kIoctlCoreReadBuffer:
          status = ReadBuffer(context, Request);
          break;
        // RouteOf sends exactly five codes here, so the default can only be
        // kIoctlHealthReadPhysical. A new kRouter code needs its own case, or it would be handled
        // as a physical read.
        default:
          status = ReadPhysicalMemory(context, Request, OutputBufferLength);
          break;
      }
      break;
    case Route::kRedirector:
      target = context->RedirectorQueue;
      break;
    case Route::kNotify:
      target = context->NotifyQueue;
      break;
    case Route::kDriver:
      target = context->DriverQueue;
      break;
    case Route::kUnknown:
      break;
  }
  if (target) {
    status = WdfRequestForwardToIoQueue(Request, target);
    // Once forwarded, the request belongs to the target queue and may already be complete, so it
    // must not be touched. A failed forward leaves it here to be completed below.
    if (NT_SUCCESS(status)) return;
  }
  if (status != STATUS_PENDING) WdfRequestComplete(Request, status);
}
