// How every client sends its request record: the header filled, the record given as the input
// buffer with the operation's input length, no output buffer. The result of DeviceIoControl is
// not looked at: the driver answers in the record's out fields, which keep their presets when
// nothing was sent.
#pragma once
#include <windows.h>

#include <cstring>

#include "hwqioctllib.h"

extern "C" {
// The driver connection: INVALID_HANDLE_VALUE while closed.
extern HANDLE g_HwqDriverHandle;
}

template <typename Payload>
inline void _HwqSendRequest(uint32_t Code, uint64_t Operation, uint32_t PayloadSize,
                            uint32_t InputLength, HwqDriverRequestOf<Payload>* Request) {
  Request->Header.Operation = Operation;
  Request->Header.PayloadSize = PayloadSize;
  if (g_HwqDriverHandle == INVALID_HANDLE_VALUE) return;
  DWORD returned = 0;
  (void)DeviceIoControl(g_HwqDriverHandle, Code, Request, InputLength, nullptr, 0, &returned,
                        nullptr);
}

// A record with room for the largest payload an operation may carry, zero-filled so that no
// byte of it goes to the driver unset.
template <typename Payload>
inline HwqDriverRequestOf<Payload> _HwqNewRequest() {
  HwqDriverRequestOf<Payload> request;
  memset(&request, 0, sizeof(request));
  return request;
}
