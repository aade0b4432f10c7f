// The requests a display driver sends its miniport for the palette, the colour registers, the
// text cursor, the font and the saved hardware state, sent through the video port from the kernel
// (buffered, as the graphics engine sends them) with the records they carry.
#pragma once
#include <cstring>
#include <vector>

#include "ntddk.h"
#include "ntddvdeo.h"

namespace videotest {

inline NTSTATUS SendVideoRequest(ULONG code, const void* in, ULONG in_length, void* out,
                                 ULONG out_length, ULONG_PTR* returned = nullptr,
                                 const char16_t* device_name = u"\\Device\\Video0") {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, reinterpret_cast<PCWSTR>(device_name));
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoGetDeviceObjectPointer(&name, 0, &file, &device);
  if (!NT_SUCCESS(status)) return status;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildDeviceIoControlRequest(code, device, const_cast<void*>(in), in_length, out,
                                           out_length, FALSE, &done, &iosb);
  status = IoCallDriver(device, irp);
  if (status == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  else
    iosb.Status = status;
  ObDereferenceObject(file);
  if (returned) *returned = iosb.Information;
  return iosb.Status;
}

// VIDEO_PALETTE_DATA: the count and the first entry, then one word a colour.
inline NTSTATUS SetPaletteRegisters(USHORT first, const std::vector<USHORT>& colors) {
  std::vector<USHORT> data{static_cast<USHORT>(colors.size()), first};
  data.insert(data.end(), colors.begin(), colors.end());
  return SendVideoRequest(IOCTL_VIDEO_SET_PALETTE_REGISTERS, data.data(),
                          static_cast<ULONG>(data.size() * sizeof(USHORT)), nullptr, 0);
}

// VIDEO_CLUT: the count and the first entry, then one RGB record a colour.
inline NTSTATUS SetColorRegisters(USHORT first, const std::vector<VIDEO_CLUTDATA>& colors) {
  std::vector<UCHAR> data(4 + 4 * colors.size());
  const USHORT head[2] = {static_cast<USHORT>(colors.size()), first};
  std::memcpy(data.data(), head, 4);
  if (!colors.empty()) std::memcpy(data.data() + 4, colors.data(), 4 * colors.size());
  return SendVideoRequest(IOCTL_VIDEO_SET_COLOR_REGISTERS, data.data(),
                          static_cast<ULONG>(data.size()), nullptr, 0);
}

inline NTSTATUS SetCursorAttributes(const VIDEO_CURSOR_ATTRIBUTES& attributes) {
  return SendVideoRequest(IOCTL_VIDEO_SET_CURSOR_ATTR, &attributes, sizeof attributes, nullptr, 0);
}
inline NTSTATUS QueryCursorAttributes(VIDEO_CURSOR_ATTRIBUTES* attributes) {
  return SendVideoRequest(IOCTL_VIDEO_QUERY_CURSOR_ATTR, nullptr, 0, attributes,
                          sizeof *attributes);
}
inline NTSTATUS SetCursorPosition(SHORT column, SHORT row) {
  const VIDEO_CURSOR_POSITION p{column, row};
  return SendVideoRequest(IOCTL_VIDEO_SET_CURSOR_POSITION, &p, sizeof p, nullptr, 0);
}
inline NTSTATUS QueryCursorPosition(VIDEO_CURSOR_POSITION* position) {
  return SendVideoRequest(IOCTL_VIDEO_QUERY_CURSOR_POSITION, nullptr, 0, position,
                          sizeof *position);
}

// VIDEO_LOAD_FONT_INFORMATION: width, height and size, then 256 glyphs of `height` bytes.
inline NTSTATUS LoadFont(USHORT width, USHORT height, const std::vector<UCHAR>& glyphs) {
  std::vector<UCHAR> data(8 + glyphs.size());
  const USHORT size_words[2] = {width, height};
  const ULONG size = static_cast<ULONG>(glyphs.size());
  std::memcpy(data.data(), size_words, 4);
  std::memcpy(data.data() + 4, &size, 4);
  if (!glyphs.empty()) std::memcpy(data.data() + 8, glyphs.data(), glyphs.size());
  return SendVideoRequest(IOCTL_VIDEO_LOAD_AND_SET_FONT, data.data(),
                          static_cast<ULONG>(data.size()), nullptr, 0);
}

// IOCTL_VIDEO_SAVE_HARDWARE_STATE into `buffer`: the request's buffer is the VIDEO_HARDWARE_STATE
// naming it (sent in and answered), and the answer names the state's length.
inline NTSTATUS SaveHardwareState(std::vector<UCHAR>* buffer, ULONG* state_length,
                                  ULONG_PTR* returned = nullptr) {
  VIDEO_HARDWARE_STATE state{reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(buffer->data()),
                             static_cast<ULONG>(buffer->size())};
  const NTSTATUS status = SendVideoRequest(IOCTL_VIDEO_SAVE_HARDWARE_STATE, &state, sizeof state,
                                           &state, sizeof state, returned);
  *state_length = state.StateLength;
  return status;
}
inline NTSTATUS RestoreHardwareState(std::vector<UCHAR>* buffer, ULONG state_length) {
  VIDEO_HARDWARE_STATE state{reinterpret_cast<PVIDEO_HARDWARE_STATE_HEADER>(buffer->data()),
                             state_length};
  return SendVideoRequest(IOCTL_VIDEO_RESTORE_HARDWARE_STATE, &state, sizeof state, nullptr, 0);
}

}  // namespace videotest
