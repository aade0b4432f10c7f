// The buffer service of the display driver: DMA buffers, command buffers and user views of
// them. Each sub-command has fixed input and output lengths; every input starts with the block
// signature and every output with a status word.
#include <cstring>

#include "shared_block.h"

namespace {

// The buffers of one request. ServeBufferRequest has checked both pointers and both lengths before
// a handler sees them, so handlers use fixed offsets without checks of their own.
struct Call {
  const VIDEO_PRIV_BUFFER_REQUEST* request;
  UCHAR* in;
  UCHAR* out;
};

// Copied bytewise, since nothing guarantees that the caller's buffer is aligned.
ULONG In32(const Call& c, ULONG at) {
  ULONG v;
  std::memcpy(&v, c.in + at, 4);
  return v;
}
ULONG_PTR InPointer(const Call& c, ULONG at) {
  ULONG_PTR v;
  std::memcpy(&v, c.in + at, sizeof v);
  return v;
}
void Out32(const Call& c, ULONG at, ULONG v) { std::memcpy(c.out + at, &v, 4); }
void OutPointer(const Call& c, ULONG at, ULONG_PTR v) { std::memcpy(c.out + at, &v, sizeof v); }

// Writes the status word alone; with a 16-byte output the other 12 bytes stay as the caller left
// them.
VP_STATUS Noop(PVIDEO_PRIV_DEVICE_EXTENSION, const Call& c) {
  Out32(c, 0, 0);
  return NO_ERROR;
}

// The new buffer's first u32 tells the display driver its bus address.
void Hand(const Call& c, ULONG_PTR kernel, ULONG physical) {
  std::memcpy(reinterpret_cast<void*>(kernel), &physical, 4);
  OutPointer(c, 8, kernel);
  Out32(c, 16, physical);
}

VP_STATUS Alloc(PVIDEO_PRIV_DEVICE_EXTENSION extension, const Call& c) {
  V310_BUFFER_ALLOCATION* r = AllocateDmaMemory(extension, In32(c, 4), In32(c, 8) & 4);
  if (r == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  Hand(c, reinterpret_cast<ULONG_PTR>(r->Kernel), r->Physical);
  Out32(c, 0, 0);
  return NO_ERROR;
}

// The address is the one Hand returned at output offset 8. It is looked up first, so an address
// without an allocation record is refused rather than released.
VP_STATUS Free(PVIDEO_PRIV_DEVICE_EXTENSION extension, const Call& c) {
  V310_BUFFER_ALLOCATION* r = FindAllocation(extension, InPointer(c, 8));
  if (r == nullptr) return ERROR_INVALID_PARAMETER;
  ReleaseAllocation(extension, r);
  Out32(c, 0, 0);
  return NO_ERROR;
}

// Interface level 0x500 takes command buffers from the pool, other levels from AGP memory.
// FreeCommand makes the same choice, and the two must stay in step, because a buffer has to go
// back to the allocator it came from.
VP_STATUS AllocCommand(PVIDEO_PRIV_DEVICE_EXTENSION extension, const Call& c) {
  const ULONG pages = In32(c, 4);
  if (g_V310.InterfaceLevel == 0x500) {
    ULONG_PTR kernel = 0;
    ULONG physical = 0;
    const ULONG result = PoolAllocate(extension, pages, &kernel, &physical);
    if (result != NO_ERROR) return result;
    Hand(c, kernel, physical);
    Out32(c, 0, 1);
    return NO_ERROR;
  }
  V310_BUFFER_ALLOCATION* r = AllocateAgpCommandBuffer(extension, pages, 0);
  // The second try, with 4 as the last argument, is made when the first finds no memory.
  if (r == nullptr) r = AllocateAgpCommandBuffer(extension, pages, 4);
  if (r == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  Hand(c, reinterpret_cast<ULONG_PTR>(r->Kernel), r->Physical);
  return NO_ERROR;
}

VP_STATUS FreeCommand(PVIDEO_PRIV_DEVICE_EXTENSION extension, const Call& c) {
  if (g_V310.InterfaceLevel == 0x500) {
    const ULONG result = PoolRelease(extension, InPointer(c, 8));
    if (result == NO_ERROR) Out32(c, 0, 1);
    return result;
  }
  return Free(extension, c);
}

// Describes the kernel range with an MDL and maps it into the current process. Both the MDL and
// the user address are returned, and the caller must keep them for UnmapUser, which undoes the
// mapping.
VP_STATUS MapUser(PVIDEO_PRIV_DEVICE_EXTENSION, const Call& c) {
  PVOID kernel = reinterpret_cast<PVOID>(InPointer(c, 8));
  const ULONG length = In32(c, 16);
  if (kernel == nullptr || length == 0) return 1;
  PMDL mdl = IoAllocateMdl(kernel, length, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return 1;
  // Fills in the page numbers without locking anything, so the range must be nonpaged memory.
  MmBuildMdlForNonPagedPool(mdl);
  // A refusal comes back as null (no bug check), never as an exception through the caller.
  PVOID user = MmMapLockedPagesSpecifyCache(mdl, UserMode,
                                            In32(c, 20) ? MmCached : MmWriteCombined, nullptr,
                                            FALSE, NormalPagePriority);
  if (user == nullptr) {
    // No view exists at this point, so the MDL has no other user and would leak if kept.
    IoFreeMdl(mdl);
    return 1;
  }
  Out32(c, 0, 1);
  OutPointer(c, 8, reinterpret_cast<ULONG_PTR>(mdl));
  OutPointer(c, 16, reinterpret_cast<ULONG_PTR>(user));
  return NO_ERROR;
}

// Must run in the process that was given the view, since a user mapping belongs to one address
// space. The view goes before the MDL that describes it; a null MDL still reports success.
VP_STATUS UnmapUser(PVIDEO_PRIV_DEVICE_EXTENSION, const Call& c) {
  PMDL mdl = reinterpret_cast<PMDL>(InPointer(c, 8));
  PVOID user = reinterpret_cast<PVOID>(InPointer(c, 16));
  if (mdl != nullptr) {
    if (user != nullptr) MmUnmapLockedPages(user, mdl);
    IoFreeMdl(mdl);
  }
  Out32(c, 0, 1);
  return NO_ERROR;
}

struct SubCommand {
  ULONG code;
  // Exact byte counts, not minimums: a request whose lengths differ is refused.
  ULONG in, out;
  VP_STATUS (*serve)(PVIDEO_PRIV_DEVICE_EXTENSION, const Call&);
};
const SubCommand kSubCommands[] = {
    {BUFFER_CMD_NOOP_1, 32, 4, Noop},
    {BUFFER_CMD_ALLOC, 12, 24, Alloc},
    {BUFFER_CMD_NOOP_4, 24, 16, Noop},
    {BUFFER_CMD_FREE, 32, 4, Free},
    {BUFFER_CMD_ALLOC_COMMAND, 12, 24, AllocCommand},
    {BUFFER_CMD_FREE_COMMAND, 16, 4, FreeCommand},
    {BUFFER_CMD_MAP_USER, 24, 24, MapUser},
    {BUFFER_CMD_UNMAP_USER, 24, 4, UnmapUser},
};

}  // namespace

VP_STATUS ServeBufferRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                             const VIDEO_PRIV_BUFFER_REQUEST* request) {
  const uint64_t code = request->SubCommand;
  // These codes succeed without a look at the buffers.
  if (code == 11 || code == 12 || code == 15) return NO_ERROR;
  for (const SubCommand& sub : kSubCommands) {
    if (code != sub.code) continue;
    Call c{request, reinterpret_cast<UCHAR*>(request->Input),
           reinterpret_cast<UCHAR*>(request->Output)};
    // The output is checked first, because a refusal of the input is reported by writing a zero
    // status into it.
    if (c.out == nullptr || request->OutputLength != sub.out) return ERROR_INVALID_PARAMETER;
    // The order of these tests matters: the signature is read after the pointer and length are
    // known to be good.
    if (c.in == nullptr || request->InputLength != sub.in ||
        In32(c, 0) != video_private::kSharedBlockSignature) {
      Out32(c, 0, 0);
      return ERROR_INVALID_PARAMETER;
    }
    return sub.serve(extension, c);
  }
  // No table entry has this code.
  return 1;
}
