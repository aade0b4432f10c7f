// The gigabit shared code's only way to the hardware: MAC registers, the chipset flash window,
// I/O ports and PCI configuration words all go through the library core with the record's
// adapter handle. Shared code names registers as the current generations do; the oldest
// generation's different map is translated here at every access.
#pragma once
#include <cstdint>

#include "hwq_services.h"
#include "hwq_types.h"
#include "sorvel_hw.h"

// Device status; a discarded read of it flushes posted register writes.
inline constexpr uint32_t SORVEL_STATUS = 0x00008;
// EEPROM/flash control: the NVM code's request/grant and the MAC code's auto-read wait.
inline constexpr uint32_t SORVEL_EECD = 0x00010;
// Extended configuration control; bit 5 is the chipset's software flag.
inline constexpr uint32_t SORVEL_EXTCNF_CTRL = 0x00F00;
inline constexpr uint32_t SORVEL_EXTCNF_CTRL_SWFLAG = 0x00000020;

// PCI command register and its memory-write-invalidate bit.
inline constexpr uint32_t SORVEL_PCI_COMMAND_REGISTER = 0x04;
inline constexpr uint16_t SORVEL_PCI_COMMAND_MWI = 0x0010;
// Adapter init flag that lets the glue write the memory-write-invalidate bit.
inline constexpr uint32_t SORVEL_INIT_FLAG_PCI_MWI = 0x08000000;

// Debug print with the shared code's masks: the entry trace takes the function's own name, and
// every other message begins with the reporting function's name.
#define SORVEL_DEBUGFUNC() HwqDebugPrint(SORVEL_DEBUG_ENTRY, "Entering %s\n", __func__)
#define SORVEL_DEBUGOUT(format, ...) \
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: " format, __func__ __VA_OPT__(, ) __VA_ARGS__)

extern "C" {

// The oldest generation's register offset for a register of the current map; every other
// offset comes back unchanged. Matches exact offsets only.
uint32_t sorvel_translate_register_g101(uint32_t reg);
// The offset that an access of this record reaches: translated while mac.type is below 2
// (the oldest generation, or a record whose type is not set yet).
uint32_t sorvel_register_offset(const sorvel_hw* hw, uint32_t reg);

// MAC registers. Arrays are addressed from their translated base plus the element offset.
uint32_t sorvel_read_reg(sorvel_hw* hw, uint32_t reg);
void sorvel_write_reg(sorvel_hw* hw, uint32_t reg, uint32_t value);
uint32_t sorvel_read_reg_array(sorvel_hw* hw, uint32_t base, uint32_t index);
void sorvel_write_reg_array(sorvel_hw* hw, uint32_t base, uint32_t index, uint32_t value);
void sorvel_write_flush(sorvel_hw* hw);

// The chipset flash controller window: base (usually hw->flash_address) plus offset. The first
// argument is not used.
uint32_t sorvel_read_flash_reg(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset);
uint16_t sorvel_read_flash_reg16(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset);
uint8_t sorvel_read_flash_reg8(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset);
void sorvel_write_flash_reg(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset,
                            uint32_t value);
void sorvel_write_flash_reg16(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset,
                              uint16_t value);
void sorvel_write_flash_reg8(HWQ_ADAPTER_HANDLE adapter, void* base, uint32_t offset,
                             uint8_t value);

// The register window in I/O space, through the family module's accessors.
uint32_t sorvel_read_reg_io(HWQ_ADAPTER_HANDLE adapter, uint32_t reg);
HWQ_STATUS sorvel_write_reg_io(HWQ_ADAPTER_HANDLE adapter, uint32_t reg, uint32_t value);
void sorvel_write_port32(HWQ_ADAPTER_HANDLE adapter, uint32_t port, uint32_t value);
uint32_t sorvel_read_port32(HWQ_ADAPTER_HANDLE adapter, uint32_t port);

// PCI configuration words of the adapter's function (offsets up to 256).
void sorvel_write_pci_cfg(sorvel_hw* hw, uint32_t offset, uint16_t* value);
void sorvel_read_pci_cfg(sorvel_hw* hw, uint32_t offset, uint16_t* value);
// Memory-write-invalidate on and off over bus.pci_cmd_word; only with the adapter's init flag.
void sorvel_pci_set_mwi(sorvel_hw* hw);
void sorvel_pci_clear_mwi(sorvel_hw* hw);
// Not available through this library: always 1, value untouched.
int32_t sorvel_read_pcie_cap_reg(sorvel_hw* hw, uint32_t reg, uint16_t* value);

// The library's own software-flag pair for the chipset LANs, which the family module puts into
// the PHY acquire and release slots. Advisory: acquire answers 0 for every record (only a
// missing one is refused).
int32_t sorvel_acquire_swflag_h119lan_qj(sorvel_hw* hw);
void sorvel_release_swflag_h119lan_qj(sorvel_hw* hw);

}  // extern "C"
