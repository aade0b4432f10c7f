// An exception raised inside a service's init, run or stop is caught and reported as event
// 0xC1010005 with its code; the service then goes on to its next state.
#pragma once
#include <windows.h>

#include "monitor_events.h"
#include "wide_literal.h"

// The code a C++ exception carries when it travels as a structured exception.
inline constexpr DWORD kCppExceptionCode = 0xE06D7363;

// False when the operation ended in an exception.
template <class Operation>
bool GuardServiceOperation(Operation operation) {
  try {
    operation();
    return true;
  } catch (...) {
    ReportMonitorEvent(EVENTLOG_ERROR_TYPE, kEventException, WSTR("%08X"), kCppExceptionCode);
    return false;
  }
}
