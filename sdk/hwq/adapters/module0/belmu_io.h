// The gigabit family's register window in I/O space: the register offset goes to the adapter's
// I/O base and the value through I/O base + 4. The shared code needs it for the global resets
// that must not go through memory space.
#pragma once
#include <cstdint>

#include "hwq_types.h"

extern "C" {

// HWQ_INVALID_ADAPTER_HANDLE for a handle that is not open, 1 for a null output, HWQ_IO_FAILURE
// when the adapter has no I/O base, HWQ_INVALID_MAC_REGISTER for an offset above 0x1FFFF.
HWQ_STATUS _HwqBelmuReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value);
HWQ_STATUS _HwqBelmuWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value);

}  // extern "C"
