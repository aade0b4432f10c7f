// The standard requests that map video memory and the register aperture into the caller, share
// video memory with a process, and report a child's state. Each mapping handed out is recorded
// with a count, and an unmap request releases the mapping it names.
#include "miniport.h"

namespace {

#ifndef VIDEO_MEMORY_SPACE_USER_MODE
#define VIDEO_MEMORY_SPACE_USER_MODE 0x02
#define VIDEO_MEMORY_SPACE_DENSE 0x04
#define VIDEO_MEMORY_SPACE_P6CACHE 0x08
#endif
#define RM_MIN_MAPPING 0x400000u
#define RM_REGISTER_BYTES 0x4000u
#define RM_USWC_ROW 10  // "User.EnableUSWC"

// Dense space is always asked for, and the write-combining flag is added when the setting is
// nonzero: 0x04 alone, or 0x0C with it.
ULONG RmSpace(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return VIDEO_MEMORY_SPACE_DENSE |
         (extension->Settings.Value[RM_USWC_ROW] != 0 ? VIDEO_MEMORY_SPACE_P6CACHE : 0);
}

// The unsigned 32-bit address widens without sign extension, so an aperture at 0xE0000000 stays
// below 4 GB.
PHYSICAL_ADDRESS RmAddress(ULONG bus_address) {
  PHYSICAL_ADDRESS a;
  a.QuadPart = bus_address;
  return a;
}

// Maps the frame buffer for the caller and reports one address as both the start of video memory
// and the frame buffer. The extension's record is changed only after the mapping has succeeded, so
// a failed request leaves it as it was.
VP_STATUS RmMapVideoMemory(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_MEMORY_INFORMATION) ||
      packet->InputBufferLength < sizeof(VIDEO_MEMORY))
    return ERROR_INSUFFICIENT_BUFFER;
  if (e == nullptr || e->Hal == nullptr) return ERROR_INVALID_PARAMETER;
  RecordEvent(e, 43);
  const ULONG size = e->VideoMemoryBytes;
  // A chip with less memory still maps the whole 4 MB of its smallest window.
  ULONG length = size < RM_MIN_MAPPING ? RM_MIN_MAPPING : size;
  // Length, space and address are passed by pointer because the port driver may change them; the
  // address goes in as the request and comes back as the mapping.
  ULONG space = RmSpace(e);
  PVOID address = static_cast<PVIDEO_MEMORY>(packet->InputBuffer)->RequestedVirtualAddress;
  const VP_STATUS status =
      VideoPortMapMemory(e, RmAddress(e->Hal->FrameBufferAperture), &length, &space, &address);
  if (status != NO_ERROR) return status;
  e->CallerFrameBuffer = address;
  e->CallerFrameBufferRefs++;
  PVIDEO_MEMORY_INFORMATION out = static_cast<PVIDEO_MEMORY_INFORMATION>(packet->OutputBuffer);
  out->VideoRamBase = address;
  // The chip's real memory size is reported, not the mapped length. With 2 MB of memory, 4 MB are
  // mapped but the caller is told 2 MB.
  out->VideoRamLength = size;
  out->FrameBufferBase = address;
  out->FrameBufferLength = size;
  packet->StatusBlock->Information = sizeof *out;
  return NO_ERROR;
}

VP_STATUS RmUnmapVideoMemory(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
  PVOID address = static_cast<PVIDEO_MEMORY>(packet->InputBuffer)->RequestedVirtualAddress;
  // Null must be refused before the comparison below, since the record is itself null while
  // nothing is mapped and would match.
  if (address == nullptr || e == nullptr) return ERROR_INVALID_PARAMETER;
  // Only an address this adapter handed out is released; any other answers 0 unchanged.
  if (address == e->CallerFrameBuffer) {
    VideoPortUnmapMemory(e, address, nullptr);
    e->CallerFrameBuffer = nullptr;
    e->CallerFrameBufferRefs = 0;
  }
  return NO_ERROR;
}

// Maps the 16 KB register aperture and lets the port driver write its results straight into the
// output record.
VP_STATUS RmQueryPublicRanges(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_PUBLIC_ACCESS_RANGES))
    return ERROR_INSUFFICIENT_BUFFER;
  if (e == nullptr || e->Hal == nullptr) return ERROR_INVALID_PARAMETER;
  PVIDEO_PUBLIC_ACCESS_RANGES out = static_cast<PVIDEO_PUBLIC_ACCESS_RANGES>(packet->OutputBuffer);
  // InIoSpace is also an input to the mapping call, where 0 asks for memory space, so it has to be
  // cleared before that call.
  out->InIoSpace = out->MappedInIoSpace = 0;
  out->VirtualAddress = nullptr;
  ULONG length = RM_REGISTER_BYTES;
  const VP_STATUS status = VideoPortMapMemory(e, RmAddress(e->Hal->RegisterAperture), &length,
                                              &out->InIoSpace, &out->VirtualAddress);
  if (status == NO_ERROR) {
    e->CallerRegisters = out->VirtualAddress;
    e->CallerRegisterRefs++;
  }
  // The size is set for a failed mapping as well; the caller must go by the returned status, which
  // is the port driver's own.
  packet->StatusBlock->Information = sizeof *out;
  return status;
}

// The input is the same record that the video memory requests use, because only the address to
// release is needed.
VP_STATUS RmFreePublicRanges(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
  PVOID address = static_cast<PVIDEO_MEMORY>(packet->InputBuffer)->RequestedVirtualAddress;
  if (address == nullptr || e == nullptr) return ERROR_INVALID_PARAMETER;
  const VP_STATUS status = VideoPortUnmapMemory(e, address, nullptr);
  if (address == e->CallerRegisters) {
    e->CallerRegisters = nullptr;
    e->CallerRegisterRefs = 0;
  }
  return status;
}

// The view is not recorded in the extension, so the matching unshare request has to bring back
// both the address and the process handle.
VP_STATUS RmShare(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_SHARE_MEMORY_INFORMATION) ||
      packet->InputBufferLength < sizeof(VIDEO_SHARE_MEMORY))
    return ERROR_INSUFFICIENT_BUFFER;
  if (e == nullptr || e->Hal == nullptr) return ERROR_INVALID_PARAMETER;
  PVIDEO_SHARE_MEMORY in = static_cast<PVIDEO_SHARE_MEMORY>(packet->InputBuffer);
  // The whole video memory is asked for, without the 4 MB minimum used by the ordinary mapping.
  ULONG length = e->VideoMemoryBytes;
  // The user-mode bit is what sets this mapping apart from the ordinary one: with the
  // write-combining setting on, the space becomes 0x0E.
  ULONG space = RmSpace(e) | VIDEO_MEMORY_SPACE_USER_MODE;
  PVOID address = in->RequestedVirtualAddress;
  const VP_STATUS status =
      VideoPortMapMemory(e, RmAddress(e->Hal->FrameBufferAperture), &length, &space, &address);
  PVIDEO_SHARE_MEMORY_INFORMATION out =
      static_cast<PVIDEO_SHARE_MEMORY_INFORMATION>(packet->OutputBuffer);
  out->SharedViewOffset = 0;
  // The size reported is the length as the port driver left it, which may differ from the amount
  // asked for.
  out->SharedViewSize = length;
  out->VirtualAddress = address;
  packet->StatusBlock->Information = sizeof *out;
  return status;
}

VP_STATUS RmUnshare(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_SHARE_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
  PVIDEO_SHARE_MEMORY in = static_cast<PVIDEO_SHARE_MEMORY>(packet->InputBuffer);
  // The process handle is passed along because the view belongs to that process; the ordinary
  // unmap requests pass null there.
  return VideoPortUnmapMemory(e, in->RequestedVirtualAddress, in->ProcessHandle);
}

// Answers with one state word for the child id in the input. Here a short buffer gives the
// invalid-parameter error, unlike the other requests in this file, which report an insufficient
// buffer.
VP_STATUS RmChildState(PVIDEO_PRIV_DEVICE_EXTENSION e, PVIDEO_REQUEST_PACKET packet) {
  if (e == nullptr || packet->InputBufferLength < sizeof(ULONG) ||
      packet->OutputBufferLength < sizeof(ULONG))
    return ERROR_INVALID_PARAMETER;
  const ULONG id = *static_cast<const ULONG*>(packet->InputBuffer);
  // State 1 is the answer unless the id has the 0x504C4D prefix and its low four bits name a head
  // other than the current one. With current head 0, id 0x504C4D01 gives 0 at interface level
  // 0x500 or below and 2 above it, while id 0x504C4D00 gives 1.
  ULONG state = 1;
  if ((id & 0xFFFFFF00u) == 0x504C4D00u && (id & 0xF) != e->CurrentHead)
    state = e->InterfaceLevel <= 0x500 ? 0 : 2;
  *static_cast<ULONG*>(packet->OutputBuffer) = state;
  packet->StatusBlock->Information = sizeof(ULONG);
  return NO_ERROR;
}

}  // namespace

// This and the next two handlers are defined in source files of their own and take the extension
// and packet just as the local ones do.
VP_STATUS VideoParametersRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                 PVIDEO_REQUEST_PACKET packet);

VP_STATUS ColorRegistersRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                PVIDEO_REQUEST_PACKET packet);

VP_STATUS ModeRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet);

// Called by HwStartIO after the private requests have declined the code. The handled flag starts
// out true and is cleared only in the default case; HwStartIO then drops the returned status and
// tries the table of registered handlers.
VP_STATUS DispatchStandardRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                  PVIDEO_REQUEST_PACKET packet, BOOLEAN* handled) {
  *handled = TRUE;
  VP_STATUS vga_status;
  // The VGA handler sees every code first. When it returns true it has answered the request, and
  // the switch below is not reached.
  if (VgaStandardRequest(extension, packet, &vga_status)) return vga_status;
  switch (packet->IoControlCode) {
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY:
      return RmMapVideoMemory(extension, packet);
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
      return RmUnmapVideoMemory(extension, packet);
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
      return RmQueryPublicRanges(extension, packet);
    case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES:
      return RmFreePublicRanges(extension, packet);
    case IOCTL_VIDEO_SHARE_VIDEO_MEMORY:
      return RmShare(extension, packet);
    case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY:
      return RmUnshare(extension, packet);
    case IOCTL_VIDEO_GET_CHILD_STATE:
      return RmChildState(extension, packet);
    case IOCTL_VIDEO_GET_BANK_SELECT_CODE:
      // The code is refused but still counts as handled, so a handler registered for it at run
      // time would not be called.
      return ERROR_INVALID_FUNCTION;
    case IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS:
      return VideoParametersRequest(extension, packet);
    case IOCTL_VIDEO_SET_COLOR_REGISTERS:
    case IOCTL_VIDEO_SET_COLOR_LUT_DATA:
      return ColorRegistersRequest(extension, packet);
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
    case IOCTL_VIDEO_SET_CURRENT_MODE:
      return ModeRequest(extension, packet);
    default:
      // VGA and reset requests are not served yet: the registered table answers.
      *handled = FALSE;
      return ERROR_INVALID_FUNCTION;
  }
}
