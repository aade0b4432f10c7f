// A gigabit virtual function's register access: its 16 KB window, and the offsets that are the
// virtual function's own registers (others are reported, and still reached inside the window).
#include "belmu_vf.h"

namespace {

// Checks and performs 32-bit register access for a virtual function. An offset is looked up in a
// list of single registers and a list of ranges, which decides only whether a debug line is
// printed; the window size decides whether the access is refused. Both accessors then compute the
// address from the adapter's mapped base.
constexpr uint32_t kSingleRegisters[] = {
    0x0000, 0x0004, 0x0008, 0x0C40, 0x0F04, 0x0F10, 0x0F14, 0x0F18, 0x0F34, 0x0F3C,
    0x0F40, 0x0F44, 0x0F48, 0x0F50, 0x1048, 0x1520, 0x1524, 0x1528, 0x152C, 0x1530,
    0x1580, 0x1680, 0x1684, 0x1688, 0x1700, 0x1740, 0x24E8, 0x2828, 0x2830, 0x2928,
    0x2930, 0x30E8, 0x34E8, 0x3828, 0x3838, 0x383C, 0x3928, 0x3938, 0x393C,
};
// Both ends are inclusive: 0x083F belongs to the first range and 0x0840 does not.
struct Range {
  uint32_t first, last;
};
constexpr Range kRanges[] = {
    {0x0800, 0x083F}, {0x2800, 0x2818}, {0x2900, 0x2918}, {0x3800, 0x3818}, {0x3900, 0x3918},
};

// Does no checking of its own; the callers test the offset, the handle and the base first. The
// cast to a byte pointer makes the offset count bytes.
uint8_t* VfRegisterAt(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  return static_cast<uint8_t*>(handle->RegisterSetAddress) + offset;
}

}  // namespace

extern "C" {

// Single registers must match exactly, so 0x0F10 is found and 0x0F12 is not.
bool _HwqBelmuIsVirtRegister(uint32_t Offset) {
  for (uint32_t reg : kSingleRegisters)
    if (Offset == reg) return true;
  for (const Range& r : kRanges)
    if (Offset >= r.first && Offset <= r.last) return true;
  return false;
}

HWQ_STATUS _HwqBelmuVirtReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value) {
  if (!_HwqBelmuIsVirtRegister(Offset))
    HwqDebugPrint(0x2, "Read of illegal register offset 0x%05x\n", Offset);
  // The bound is tested before the pointers, so an offset past the window gives the register error
  // even with a null handle.
  if (Offset >= BELMU_VF_REGISTER_BYTES) return HWQ_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  if (Handle == nullptr || Handle->RegisterSetAddress == nullptr)
    return HWQ_MMAP_ADDRESS_NOT_MAPPED;
  *Value = HwqReadRegister32(VfRegisterAt(Handle, Offset));
  return HWQ_SUCCESS;
}

// The result of the write call is discarded, so success means that the checks passed and the write
// was issued.
HWQ_STATUS _HwqBelmuVirtWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value) {
  if (!_HwqBelmuIsVirtRegister(Offset))
    HwqDebugPrint(0x4, "Write of illegal register offset 0x%05x\n", Offset);
  if (Offset >= BELMU_VF_REGISTER_BYTES) return HWQ_INVALID_MAC_REGISTER;
  if (Handle == nullptr || Handle->RegisterSetAddress == nullptr)
    return HWQ_MMAP_ADDRESS_NOT_MAPPED;
  (void)HwqWriteRegister32(VfRegisterAt(Handle, Offset), Value);
  return HWQ_SUCCESS;
}

}  // extern "C"
