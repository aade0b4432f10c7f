// Driver requests a benchmark counts: every request the library sent to its kernel driver's
// stand-in on the current machine, whatever its control code.
#pragma once

#include <cstdint>

#include "hwq_driver_request.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"

inline uint64_t BenchDriverRequests() {
  sim::HwqDriver& driver = sim::Machine::Current().Get<sim::HwqDriver>();
  uint64_t total = 0;
  for (uint32_t code : {IOCTL_HWQ_OS_REQUEST, IOCTL_HWQ_PCI_REQUEST, IOCTL_HWQ_INTERRUPT_REQUEST,
                        IOCTL_HWQ_DRIVER_REQUEST})
    total += driver.RequestCount(code);
  return total;
}
