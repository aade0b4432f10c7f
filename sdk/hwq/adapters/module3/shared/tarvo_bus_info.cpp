// The station address of receive-address entry 0, the PCIe link of the function and its LAN id.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {
// Turns raw register words into the station address and into the bus fields of the record.
// tarvo_get_bus_info_generic reads the link status and passes it to
// tarvo_set_pci_config_data_generic, which stores width and speed and then runs the set_lan_id
// slot. tarvo_set_lan_id_multi_port_pcie has the signature for that slot and fills func and
// lan_id.
constexpr uint16_t kLinkWidthMask = 0x03F0;
constexpr uint16_t kLinkSpeedMask = 0x000F;
constexpr uint32_t kLanSelectSwap = 0x40000000;  // bit 30 of the LAN-select register
}  // namespace

extern "C" {

int32_t tarvo_get_mac_addr_generic(tarvo_hw* hw, uint8_t* address) {
  TARVO_DEBUGFUNC();
  const uint32_t low = tarvo_read_reg(hw, TARVO_RAL0);
  const uint32_t high = tarvo_read_reg(hw, TARVO_RAH0);
  if (address == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  // Lowest byte first: a low word of 0x44332211 gives 11 22 33 44. The last two bytes come from
  // bits 0 to 15 of the high word.
  for (int i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(low >> (8 * i));
  for (int i = 0; i < 2; ++i) address[i + 4] = static_cast<uint8_t>(high >> (8 * i));
  return TARVO_SUCCESS;
}

int32_t tarvo_get_bus_info_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_set_pci_config_data_generic(hw, tarvo_read_pci_cfg_word(hw, TARVO_PCI_LINK_STATUS));
  return TARVO_SUCCESS;
}

void tarvo_set_pci_config_data_generic(tarvo_hw* hw, uint16_t link_status) {
  TARVO_DEBUGFUNC();
  if (hw->bus.type == tarvo_bus_type_unknown) hw->bus.type = tarvo_bus_type_pci_express;
  // The field is compared unshifted. A status of 0x0083 gives 0x80, so width 8, and speed code 3,
  // so 8000; unlisted codes store 0.
  switch (link_status & kLinkWidthMask) {
    case 0x10:
      hw->bus.width = 1;
      break;
    case 0x20:
      hw->bus.width = 2;
      break;
    case 0x40:
      hw->bus.width = 4;
      break;
    case 0x80:
      hw->bus.width = 8;
      break;
    default:
      hw->bus.width = 0;
      break;
  }
  switch (link_status & kLinkSpeedMask) {
    case 1:
      hw->bus.speed = 2500;
      break;
    case 2:
      hw->bus.speed = 5000;
      break;
    case 3:
      hw->bus.speed = 8000;
      break;
    default:
      hw->bus.speed = 0;
      break;
  }
  TARVO_RUN(hw, mac, set_lan_id);
}

void tarvo_set_lan_id_multi_port_pcie(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t status = tarvo_read_reg(hw, TARVO_STATUS);
  const uint16_t function =
      static_cast<uint16_t>((status & TARVO_STATUS_LAN_ID) >> TARVO_STATUS_LAN_ID_SHIFT);
  hw->bus.func = function;
  hw->bus.lan_id = function;
  // Only func is flipped: function 1 with the swap bit set gives func 0, while lan_id stays 1.
  if ((tarvo_read_reg(hw, tarvo_registers(hw)->lan_select_reg) & kLanSelectSwap) != 0)
    hw->bus.func ^= 1;
}

}  // extern "C"
