// The channel driver's kernel interface as a driver of this process's kernel queries and calls it
// (kept apart from the tests, which see the Win32 headers only).
#pragma once
#include <cstdint>
#include <vector>

#include "chif_channel.h"

namespace chiftest {

// Sends the query-interface request for GUID_CHIF_DRIVER_INTERFACE with this size and version to
// the channel device's stack: its NTSTATUS; `out` filled on success.
int32_t QueryChifKernelInterface(uint16_t size, uint16_t version, chif::KernelInterface* out);
// Calls the interface's exchange, or its reset, at DISPATCH_LEVEL (a wait there stops the kernel).
int32_t ExchangeAtDispatch(const chif::KernelInterface& iface, const std::vector<uint8_t>& request,
                           std::vector<uint8_t>* answer, uint32_t capacity);
int32_t ResetAtDispatch(const chif::KernelInterface& iface);

}  // namespace chiftest
