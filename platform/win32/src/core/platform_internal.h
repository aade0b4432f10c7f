// Helpers shared by the platform's implementation files.
#pragma once
#include "sim/machine/faults.h"
#include "windows.h"

// Fails the call with the injected error, for functions that report through GetLastError.
#define WINPLAT_FAULT_POINT(api, failure_value)    \
  do {                                             \
    if (auto injected_ = ::sim::CheckFault(api)) { \
      SetLastError(*injected_);                    \
      return failure_value;                        \
    }                                              \
  } while (0)

// Fails the call with the injected error, for functions that return the error code itself.
#define WINPLAT_FAULT_RETURN(api)                                                      \
  do {                                                                                 \
    if (auto injected_ = ::sim::CheckFault(api)) return static_cast<LONG>(*injected_); \
  } while (0)

namespace winplat {

// Sets the last error and answers FALSE: how a BOOL call fails.
inline BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace winplat
