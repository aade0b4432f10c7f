// A handle to a device with synchronous device I/O control.
#pragma once
#include <windows.h>

class CDeviceHandle {
 public:
  CDeviceHandle() : handle_(INVALID_HANDLE_VALUE) {}
  virtual ~CDeviceHandle() { Close(); }

  CDeviceHandle(const CDeviceHandle&) = delete;
  CDeviceHandle& operator=(const CDeviceHandle&) = delete;

  // Opens the device for reading and writing, shared for both, existing only.
  int Open(const WCHAR* device_path);
  int IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Close();
  HANDLE GetHandle() const { return handle_; }

  // Sends one request with the buffers locked in memory; 1 when it succeeded.
  int Control(DWORD code, void* output, DWORD output_size, void* input, DWORD input_size);
  int ControlEx(DWORD code, void* output, DWORD output_size, void* input, DWORD input_size,
                DWORD* returned);

 private:
  HANDLE handle_;
};
