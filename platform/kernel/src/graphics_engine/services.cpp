// The graphics engine's services to a display driver beyond drawing: device control to the
// miniport (the engine's handle for the display's device is that device's object; the answer is
// a Win32 code), memory, the performance counter, and brush realization.
#include <algorithm>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace {

// Wraps kernel services for a display driver: synchronous device control, pool memory, the
// performance counter and brush realization. EngDeviceIoControl builds a request, waits for it if
// it is pending and turns its NTSTATUS into a Win32 code. For brushes, BRUSHOBJ_pvGetRbrush calls
// the driver's realize callback, which obtains its buffer through BRUSHOBJ_pvAllocRbrush; the two
// share pvRbrush, which also serves as the cache for later calls.
constexpr DWORD kEsNoSuchDevice = 55;  // ERROR_DEV_NOT_EXIST

DWORD EsWin32Of(NTSTATUS status) {
  switch (status) {
    case STATUS_SUCCESS: return NO_ERROR;
    case STATUS_BUFFER_OVERFLOW: return ERROR_MORE_DATA;
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_NOT_IMPLEMENTED: return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_NO_SUCH_DEVICE: return kEsNoSuchDevice;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    // Any status not listed, warnings included, becomes a general failure.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

extern "C" DWORD EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                    DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                    DWORD* lpBytesReturned) {
  // Cleared first so that each early return reports zero bytes.
  if (lpBytesReturned) *lpBytesReturned = 0;
  NTSTATUS injected = STATUS_UNSUCCESSFUL;
  if (winkernel::Injected("EngDeviceIoControl", &injected)) return EsWin32Of(injected);
  auto* device = static_cast<PDEVICE_OBJECT>(hDevice);
  if (device == nullptr || (nInBufferSize && lpInBuffer == nullptr) ||
      (nOutBufferSize && lpOutBuffer == nullptr))
    return ERROR_INVALID_PARAMETER;
  // The event and the status block live on this stack frame, so the function must not return while
  // the request is pending.
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  // The I/O manager frees this kind of request on completion, so it is neither freed nor touched
  // after the call.
  PIRP irp = IoBuildDeviceIoControlRequest(dwIoControlCode, device, lpInBuffer, nInBufferSize,
                                           lpOutBuffer, nOutBufferSize, FALSE, &done, &iosb);
  if (irp == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  NTSTATUS status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = iosb.Status;
  } else {
    status = iosb.Status;
  }
  // A driver may report more than it could store, such as the size it needed; 100 reported for a
  // 64-byte buffer is returned as 64.
  if (lpBytesReturned)
    *lpBytesReturned = static_cast<DWORD>(std::min<ULONG_PTR>(iosb.Information, nOutBufferSize));
  return EsWin32Of(status);
}

extern "C" BOOL EngQuerySystemAttribute(ENG_SYSTEM_ATTRIBUTE CapNum, DWORD* pCapability) {
  if (CapNum != EngNumberOfProcessors || pCapability == nullptr) return FALSE;
  *pCapability = KeQueryActiveProcessorCount(nullptr);
  return TRUE;
}

extern "C" PVOID EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
  if (MemSize == 0) return nullptr;
  PVOID p =
      ExAllocatePoolWithTag((Flags & FL_NONPAGED_MEMORY) ? NonPagedPool : PagedPool, MemSize, Tag);
  if (p && (Flags & FL_ZERO_MEMORY)) std::memset(p, 0, MemSize);
  return p;
}

extern "C" void EngFreeMem(PVOID Mem) {
  if (Mem) ExFreePool(Mem);
}

extern "C" void EngQueryPerformanceCounter(LONGLONG* pPerformanceCount) {
  if (pPerformanceCount) *pPerformanceCount = KeQueryPerformanceCounter(nullptr).QuadPart;
}

extern "C" void EngQueryPerformanceFrequency(LONGLONG* pFrequency) {
  LARGE_INTEGER f{};
  // The frequency comes back through the argument; the counter value returned is ignored.
  KeQueryPerformanceCounter(&f);
  if (pFrequency) *pFrequency = f.QuadPart;
}

extern "C" PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  // Sizes from 1 byte to 1 MiB are accepted.
  if (pbo == nullptr || cj == 0 || cj > 0x100000) return nullptr;
  if (winkernel::Injected("BRUSHOBJ_pvAllocRbrush", nullptr)) return nullptr;
  auto* b = reinterpret_cast<wineng::Brush*>(pbo);
  // The engine owns the realization and frees it with the brush.
  b->realized.assign(cj, 0);
  // Points into the brush's own vector, so a second allocation for the same brush replaces the
  // first, whose pointer must no longer be used.
  pbo->pvRbrush = b->realized.data();
  return pbo->pvRbrush;
}

extern "C" PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (pbo == nullptr) return nullptr;
  // An earlier realization is reused, so the driver is not called again for this brush.
  if (pbo->pvRbrush != nullptr) return pbo->pvRbrush;
  auto* b = reinterpret_cast<wineng::Brush*>(pbo);
  // The driver realizes the brush for its target now; a solid brush has no pattern to realize.
  if (b->realize == nullptr || b->pattern == nullptr) return nullptr;
  // The callback's result tells success alone; the realization itself is read from pvRbrush, which
  // stays null if the driver allocated nothing.
  if (!b->realize(pbo, b->target, b->pattern, nullptr, nullptr, 0xFFFFFFFF)) {
    // Drops a buffer the driver may have allocated before failing, so the next call realizes
    // afresh instead of returning a half-filled one.
    b->realized.clear();
    pbo->pvRbrush = nullptr;
  }
  return pbo->pvRbrush;
}

extern "C" ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  return pbo ? pbo->iSolidColor : 0xFFFFFFFF;
}
