// The gigabit family's I/O-space register window.
#include "belmu_io.h"

#include "hwq_adapter_services.h"

namespace {

constexpr uint32_t kLastMacRegister = 0x1FFFF;

// The adapter's I/O base as a port, or the status that refuses the access.
HWQ_STATUS IoWindow(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint16_t* port) {
  if (!HwqIsHandleValid(handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t base = HwqHandleToAdapter(handle)->IoPortBase;
  // The window takes two dwords; a base that does not leave room for them in port space is as
  // good as none.
  if (base == 0 || base > 0xFFFF - 7) return HWQ_IO_FAILURE;
  if (offset > kLastMacRegister) return HWQ_INVALID_MAC_REGISTER;
  *port = static_cast<uint16_t>(base);
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value) {
  uint16_t port = 0;
  const HWQ_STATUS status = IoWindow(Handle, Offset, &port);
  if (status != HWQ_SUCCESS) return status;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  HwqWritePort32(port, Offset);
  *Value = HwqReadPort32(static_cast<uint16_t>(port + 4));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value) {
  uint16_t port = 0;
  const HWQ_STATUS status = IoWindow(Handle, Offset, &port);
  if (status != HWQ_SUCCESS) return status;
  HwqWritePort32(port, Offset);
  HwqWritePort32(static_cast<uint16_t>(port + 4), Value);
  return HWQ_SUCCESS;
}

}  // extern "C"
