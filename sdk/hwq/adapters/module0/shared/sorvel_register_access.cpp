// MAC register access of the shared code, with the oldest generation's offset translation.
#include <iterator>

#include "hwq_adapter_services.h"
#include "sorvel_osdep.h"

namespace {

// The oldest generation keeps these registers elsewhere: {current map, oldest generation}.
struct RegisterMove {
  uint32_t current;
  uint32_t g101;
};
constexpr RegisterMove kG101Moves[] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};
static_assert(std::size(kG101Moves) == 26);

}  // namespace

extern "C" {

uint32_t sorvel_translate_register_g101(uint32_t reg) {
  for (const RegisterMove& move : kG101Moves) {
    if (move.current == reg) return move.g101;
  }
  return reg;
}

uint32_t sorvel_register_offset(const sorvel_hw* hw, uint32_t reg) {
  return hw->mac.type < sorvel_g102 ? sorvel_translate_register_g101(reg) : reg;
}

// A missing record reaches no adapter: reads give 0 and writes go nowhere, as for a handle that
// is not open.
uint32_t sorvel_read_reg(sorvel_hw* hw, uint32_t reg) {
  if (hw == nullptr) return 0;
  return HwqReadMacRegister(hw->adapter, sorvel_register_offset(hw, reg));
}

void sorvel_write_reg(sorvel_hw* hw, uint32_t reg, uint32_t value) {
  if (hw == nullptr) return;
  // A failed write is not the shared code's to report: the next read shows it.
  (void)HwqWriteMacRegister32(hw->adapter, sorvel_register_offset(hw, reg), value);
}

uint32_t sorvel_read_reg_array(sorvel_hw* hw, uint32_t base, uint32_t index) {
  if (hw == nullptr) return 0;
  return HwqReadMacRegister(hw->adapter, sorvel_register_offset(hw, base) + 4 * index);
}

void sorvel_write_reg_array(sorvel_hw* hw, uint32_t base, uint32_t index, uint32_t value) {
  if (hw == nullptr) return;
  (void)HwqWriteMacRegister32(hw->adapter, sorvel_register_offset(hw, base) + 4 * index, value);
}

void sorvel_write_flush(sorvel_hw* hw) {
  (void)sorvel_read_reg(hw, SORVEL_STATUS);
}

}  // extern "C"
