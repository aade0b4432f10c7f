// A loopback benchmark's receive: the frame may still be on its way back (in direct access the
// model sees a tail write only at the library's next driver request), so a receive that finds
// nothing polls a little, as a diagnostic tool does. On success `*size` holds the frame's length.
#pragma once

#include <cstdint>
#include <vector>

#include "hwq.h"
#include "hwq_services.h"

inline HWQ_STATUS BenchReceiveFrame(HWQ_ADAPTER_HANDLE handle, std::vector<uint8_t>& buffer,
                                    uint32_t* size) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (int poll = 0; poll <= 100; ++poll) {
    if (poll) HwqDelayMicroseconds(1);
    *size = static_cast<uint32_t>(buffer.size());
    status = HwqReceiveDataOnQueue(handle, 0, buffer.data(), size, nullptr);
    if (status == HWQ_SUCCESS) break;
  }
  return status;
}
