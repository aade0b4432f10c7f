// The chipset flash controller window and the I/O-space register window and ports.
#include "../belmu_io.h"
#include "hwq_services.h"
#include "sorvel_osdep.h"

namespace {
// Gives the shared code 32, 16 and 8-bit access to a memory-mapped window, and 32-bit access to
// registers and ports in I/O space. The window calls add a byte offset to the base the caller
// passes and leave the adapter handle unused, so the caller has to keep the sum inside the
// mapping. Only the I/O-space register calls pass the handle on.
void* WindowAt(void* base, uint32_t offset) {
  return static_cast<uint8_t*>(base) + offset;
}
}  // namespace

extern "C" {

uint32_t sorvel_read_flash_reg(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset) {
  return HwqReadRegister32(WindowAt(base, offset));
}

uint16_t sorvel_read_flash_reg16(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset) {
  return HwqReadRegister16(WindowAt(base, offset));
}

uint8_t sorvel_read_flash_reg8(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset) {
  return HwqReadRegister8(WindowAt(base, offset));
}

void sorvel_write_flash_reg(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset, uint32_t value) {
  HwqWriteRegister32(WindowAt(base, offset), value);
}

void sorvel_write_flash_reg16(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset, uint16_t value) {
  HwqWriteRegister16(WindowAt(base, offset), value);
}

void sorvel_write_flash_reg8(HWQ_ADAPTER_HANDLE, void* base, uint32_t offset, uint8_t value) {
  HwqWriteRegister8(WindowAt(base, offset), value);
}

uint32_t sorvel_read_reg_io(HWQ_ADAPTER_HANDLE adapter, uint32_t reg) {
  // The status of the read is dropped, so a read that fails without storing anything comes back as
  // 0 and not as an indeterminate value.
  uint32_t value = 0;
  (void)_HwqBelmuReadMacRegisterIo32(adapter, reg, &value);
  return value;
}

HWQ_STATUS sorvel_write_reg_io(HWQ_ADAPTER_HANDLE adapter, uint32_t reg, uint32_t value) {
  return _HwqBelmuWriteMacRegisterIo32(adapter, reg, value);
}

// Port space ends at 0xFFFF: a larger port number is refused rather than wrapped onto another
// port.
void sorvel_write_port32(HWQ_ADAPTER_HANDLE, uint32_t port, uint32_t value) {
  if (port <= 0xFFFF) HwqWritePort32(static_cast<uint16_t>(port), value);
}

// A refused port reads as 0, which the caller cannot tell from a port that holds 0.
uint32_t sorvel_read_port32(HWQ_ADAPTER_HANDLE, uint32_t port) {
  return port <= 0xFFFF ? HwqReadPort32(static_cast<uint16_t>(port)) : 0;
}

}  // extern "C"
