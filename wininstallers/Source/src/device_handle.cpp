// A device handle with device I/O control.
#include "device_handle.h"

// Opens an existing device for reading and writing and sends control codes to it. Opening first
// closes any earlier handle, and Control is ControlEx without the returned byte count. Requests
// without a valid handle return 0.
int CDeviceHandle::Open(const WCHAR* device_path) {
  Close();
  if (device_path == nullptr) return 0;
  handle_ =
      CreateFileW(device_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return IsValid();
}

void CDeviceHandle::Close() {
  if (IsValid()) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

int CDeviceHandle::Control(DWORD code, void* output, DWORD output_size, void* input,
                           DWORD input_size) {
  DWORD returned = 0;
  return ControlEx(code, output, output_size, input, input_size, &returned);
}

int CDeviceHandle::ControlEx(DWORD code, void* output, DWORD output_size, void* input,
                             DWORD input_size, DWORD* returned) {
  if (!IsValid()) return 0;
  // The buffers stay in physical memory while the driver works on them.
  bool output_locked = output != nullptr && output_size != 0 && VirtualLock(output, output_size);
  // Page locks are not counted, so a buffer serving as both input and output is locked and
  // unlocked only once, as output.
  bool input_locked =
      input != nullptr && input != output && input_size != 0 && VirtualLock(input, input_size);
  DWORD done = 0;
  BOOL ok = DeviceIoControl(handle_, code, input, input_size, output, output_size, &done, nullptr);
  // Saved before unlocking, which may change the last error, so the caller sees the one left by
  // the device request.
  DWORD error = GetLastError();
  if (input_locked) VirtualUnlock(input, input_size);
  if (output_locked) VirtualUnlock(output, output_size);
  SetLastError(error);
  if (returned != nullptr) *returned = done;
  return ok ? 1 : 0;
}
