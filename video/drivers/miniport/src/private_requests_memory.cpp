// Private requests for memory: the buffer service, views of physical memory for the calling
// process, kernel mappings of I/O space, pages and pool for the display driver, synchronised CRTC
// access and the record callback.
#include <cstring>

#include "private_requests.h"

namespace {

// These handlers give the caller memory, mappings and register access, and take them back.
// Addresses cross the buffer as 64-bit values, and the caller returns them through the matching
// request: MapPhysical with UnmapPhysical, MapIoSpace with UnmapIoSpace, AllocPool with
// FreePoolBlock. No handler here records what it gave out, so the caller must keep the address,
// and for I/O space the length as well. SyncRegisterAccess instead passes a small structure to
// RunCrtcAccess, which runs synchronised by the video port. Row sizes in kMemoryPrivateRows bound
// the buffer reads, except where a handler checks them itself.
VP_STATUS BufferService(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_BUFFER_REQUEST request;
  // The service works on this local copy, and nothing it writes there goes back through Out.
  std::memcpy(&request, c->In, sizeof request);
  return ServeBufferRequest(c->Target, &request);
}

// The view covers the bytes from the start up to its last byte (start + length - 1); a step that
// fails answers 87 and leaves the output as it was.
VP_STATUS MapPhysical(V310_PRIVATE_CALL* c) {
  const ULONGLONG start = CallIn64(c, 0);
  const ULONG length = CallIn32(c, 8), cache = CallIn32(c, 12);
  // A zero length has no last byte, and a range may not wrap past 64 bits. Start
  // 0xFFFFFFFFFFFFF000 with length 0x2000 would end at 0xFFF, below its start, and is refused.
  if (length == 0 || start + length - 1 < start) return ERROR_INVALID_PARAMETER;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, WSTR("\\Device\\PhysicalMemory"));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE section = nullptr;
  if (!NT_SUCCESS(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes)))
    return ERROR_INVALID_PARAMETER;
  PHYSICAL_ADDRESS first, last, translated_first, translated_last;
  first.QuadPart = static_cast<LONGLONG>(start);
  last.QuadPart = static_cast<LONGLONG>(start + length - 1);
  // Zero on input asks the translation for memory space; the call then overwrites each variable
  // with the space it found.
  ULONG space_first = 0, space_last = 0;
  PVOID view = nullptr;
  LARGE_INTEGER offset{};
  bool ok = HalTranslateBusAddress(PCIBus, 0, first, &space_first, &translated_first) &&
            HalTranslateBusAddress(PCIBus, 0, last, &space_last, &translated_last) &&
            translated_last.QuadPart >= translated_first.QuadPart;
  if (ok) {
    // The mapping call rewrites offset, so translated_first keeps the exact start. If 0xE0001000
    // is rounded to 0xE0000000, the caller gets the view's base plus 0x1000.
    offset = translated_first;
    // The last address is inclusive, hence the 1: from 0xE0000000 to 0xE0000FFF is 0x1000 bytes.
    // The order test above keeps the difference from going negative.
    SIZE_T view_bytes = static_cast<SIZE_T>(translated_last.QuadPart - translated_first.QuadPart) + 1;
    const ULONG protect =
        PAGE_READWRITE | (cache == 3 ? PAGE_NOCACHE | PAGE_WRITECOMBINE : 0);
    ok = NT_SUCCESS(ZwMapViewOfSection(section, NtCurrentProcess(), &view, 0, view_bytes, &offset,
                                       &view_bytes, ViewShare, 0, protect));
  }
  // The handle is closed on success and failure alike. A mapped view keeps the section alive
  // without it.
  ZwClose(section);
  if (!ok) return ERROR_INVALID_PARAMETER;
  // The section rounds the view's offset down; the caller gets the start's own address.
  CallOut64(c, 0,
            reinterpret_cast<ULONG_PTR>(view) +
                static_cast<ULONG_PTR>(translated_first.QuadPart - offset.QuadPart));
  c->Returned = 8;
  return NO_ERROR;
}

// This has to run in the process that mapped the view. Unmapping accepts any address inside a
// view, so the adjusted address from MapPhysical needs no rounding back.
VP_STATUS UnmapPhysical(V310_PRIVATE_CALL* c) {
  PVOID view = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(CallIn64(c, 0)));
  if (!NT_SUCCESS(ZwUnmapViewOfSection(NtCurrentProcess(), view))) return ERROR_INVALID_PARAMETER;
  return NO_ERROR;
}

VP_STATUS MapIoSpace(V310_PRIVATE_CALL* c) {
  PHYSICAL_ADDRESS address;
  address.QuadPart = static_cast<LONGLONG>(CallIn64(c, 0));
  const ULONG length = CallIn32(c, 8), cache = CallIn32(c, 12);
  // A zero length never reaches the mapping call and is answered like a failed mapping. Cache
  // values 0 to 2 are passed on as the caching type, and a larger one falls back to uncached.
  PVOID mapped = length == 0 ? nullptr
                             : MmMapIoSpace(address, length,
                                            cache <= MmWriteCombined
                                                ? static_cast<MEMORY_CACHING_TYPE>(cache)
                                                : MmNonCached);
  if (mapped == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  CallOut64(c, 0, reinterpret_cast<ULONG_PTR>(mapped));
  return NO_ERROR;
}

VP_STATUS UnmapIoSpace(V310_PRIVATE_CALL* c) {
  PVOID mapped = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(CallIn64(c, 0)));
  const ULONG length = CallIn32(c, 8);
  // The length must be the one the space was mapped with. A null address or zero length is ignored
  // and still answers success.
  if (mapped != nullptr && length != 0) MmUnmapIoSpace(mapped, length);
  return NO_ERROR;
}

VP_STATUS AllocPages(V310_PRIVATE_CALL* c) {
  ULONG* pages = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(CallIn64(c, 8)));
  const ULONG count = CallIn32(c, 16);
  if (pages == nullptr) return ERROR_INVALID_PARAMETER;
  // The limit is 1048575 pages, whose 4294963200 bytes still fit in 32 bits. Zero pages is
  // answered as a lack of memory.
  if (count == 0 || count > 0xFFFFFFFFu / 4096) return ERROR_NOT_ENOUGH_MEMORY;
  UCHAR* block = static_cast<UCHAR*>(AllocatePool(c->Target, FALSE, SIZE_T{count} * 4096));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  // Pages adjacent in the block need not be adjacent in physical memory, so each one is looked up
  // separately.
  for (ULONG i = 0; i < count; ++i)
    pages[i] = static_cast<ULONG>(MmGetPhysicalAddress(block + SIZE_T{i} * 4096).QuadPart);
  const ULONGLONG array = CallIn64(c, 8);
  CallOut64(c, 0, reinterpret_cast<ULONG_PTR>(block));
  CallOut64(c, 8, array);
  // The count came in as 32 bits and goes back as 64, which sets the upper four bytes to 0.
  CallOut64(c, 16, count);
  return NO_ERROR;
}

VP_STATUS AllocPool(V310_PRIVATE_CALL* c) {
  // The row leaves both sizes unchecked, so the 4-byte size and the room for an 8-byte address are
  // tested here.
  if (c->In == nullptr || c->InLength < 4 || c->Out == nullptr || c->OutLength < 8)
    return ERROR_INVALID_PARAMETER;
  const ULONG size = CallIn32(c, 0);
  PVOID block = size == 0 ? nullptr : AllocatePool(c->Target, FALSE, size);
  // A zero size and a failed allocation get the same answer, where AllocPages reports a lack of
  // memory.
  if (block == nullptr) return ERROR_INVALID_PARAMETER;
  // Clearing the block keeps earlier pool contents from reaching the caller.
  std::memset(block, 0, size);
  CallOut64(c, 0, reinterpret_cast<ULONG_PTR>(block));
  c->Returned = 8;
  return NO_ERROR;
}

VP_STATUS FreePoolBlock(V310_PRIVATE_CALL* c) {
  // Two rows lead here and one of them does not check the input length, so the test cannot be left
  // to the table.
  if (c->In == nullptr || c->InLength < 8) return ERROR_INVALID_PARAMETER;
  FreePool(c->Target, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(CallIn64(c, 0))));
  return NO_ERROR;
}

// The synchronised routine takes a single context pointer, so this carries its arguments in and
// the result out. It can live on the caller's stack because the synchronised call returns only
// after the routine has run.
struct CrtcAccess {
  PVIDEO_PRIV_DEVICE_EXTENSION extension;
  ULONG operation;
  UCHAR index, value, result;
};

// Operations 1 and 2 read and write through the standard CRTC port, 3 and 4 through the extended
// one.
BOOLEAN RunCrtcAccess(PVOID context) {
  auto* a = static_cast<CrtcAccess*>(context);
  const ULONG port = a->operation <= 2 ? V310_CRTC_INDEX : V310_CRTC_EXT_INDEX;
  // A write, or an operation outside 1 to 4, echoes the caller's value. Operation 7 therefore
  // touches no register.
  a->result = a->value;
  if (a->operation == 1 || a->operation == 3)
    a->result = ReadIndexedRegister(a->extension, port, a->index);
  else if (a->operation == 2 || a->operation == 4)
    WriteIndexedRegister(a->extension, port, a->index, a->value);
  return TRUE;
}

VP_STATUS SyncRegisterAccess(V310_PRIVATE_CALL* c) {
  // The operation fills bytes 0 to 3, the index is byte 4 and the value byte 5. The last two of
  // the 8 input bytes are not read.
  CrtcAccess access{c->Target, CallIn32(c, 0), c->In[4], c->In[5], 0};
  // Medium priority synchronises with the miniport's interrupt routine if it has one, so that
  // routine cannot come between selecting an index and using its data.
  VideoPortSynchronizeExecution(c->Target, VpMediumPriority, RunCrtcAccess, &access);
  c->Out[0] = access.result;
  return NO_ERROR;
}

VP_STATUS CallRecordCallback(V310_PRIVATE_CALL* c) {
  const V310_RUNTIME& r = c->Target->Runtime;
  // Without a registered callback the request does nothing and still succeeds.
  if (r.RecordCallback != nullptr) r.RecordCallback(r.RecordCallbackContext, CallIn64(c, 0));
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kMemoryPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_BUFFER_SERVICE, 40, kExact, 0, kAtLeast, BufferService},
    {IOCTL_VIDEO_PRIV_MAP_PHYSICAL, 16, kAtLeast, 8, kAtLeast, MapPhysical},
    {IOCTL_VIDEO_PRIV_UNMAP_PHYSICAL, 8, kAtLeast, 0, kAtLeast, UnmapPhysical},
    {IOCTL_VIDEO_PRIV_MAP_IO_SPACE, 16, kAtLeast, 8, kAtLeast, MapIoSpace},
    {IOCTL_VIDEO_PRIV_UNMAP_IO_SPACE, 16, kAtLeast, 0, kAtLeast, UnmapIoSpace},
    {IOCTL_VIDEO_PRIV_ALLOC_PAGES, 24, kExact, 24, kExact, AllocPages},
    {IOCTL_VIDEO_PRIV_ALLOC_POOL, 0, kUnchecked, 0, kUnchecked, AllocPool},
    {IOCTL_VIDEO_PRIV_FREE_POOL, 0, kUnchecked, 0, kAtLeast, FreePoolBlock},
    {IOCTL_VIDEO_PRIV_FREE_POOL_2, 8, kExact, 0, kAtLeast, FreePoolBlock},
    {IOCTL_VIDEO_PRIV_SYNC_REGISTER_ACCESS, 8, kExact, 1, kExact, SyncRegisterAccess},
    {IOCTL_VIDEO_PRIV_CALL_RECORD_CALLBACK, 8, kExact, 0, kAtLeast, CallRecordCallback},
};
// Computed from the array, so an added row is counted without a second edit.
const ULONG kMemoryPrivateRowCount = sizeof kMemoryPrivateRows / sizeof kMemoryPrivateRows[0];
