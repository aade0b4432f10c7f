// PCI configuration words of the adapter's function, memory-write-invalidate and the PCIe
// capability reader, all through the library core's port-based configuration access.
#include "hwq_adapter_services.h"
#include "sorvel_osdep.h"

namespace {

// The adapter record behind the shared-code record; null when the handle is not an open
// adapter, so that a record without one cannot reach configuration space.
HWQ_ADAPTER_STRUCTURE* OpenAdapter(const sorvel_hw* hw) {
  if (hw == nullptr || !HwqIsHandleValid(hw->adapter, __FILE__, __LINE__)) return nullptr;
  return HwqHandleToAdapter(hw->adapter);
}

void WriteCommandWord(sorvel_hw* hw, uint16_t value) {
  sorvel_write_pci_cfg(hw, SORVEL_PCI_COMMAND_REGISTER, &value);
}

bool MwiAllowed(const sorvel_hw* hw) {
  const HWQ_ADAPTER_STRUCTURE* adapter = OpenAdapter(hw);
  return adapter != nullptr && (adapter->InitFlags & SORVEL_INIT_FLAG_PCI_MWI) != 0;
}

}  // namespace

extern "C" {

void sorvel_write_pci_cfg(sorvel_hw* hw, uint32_t offset, uint16_t* value) {
  const HWQ_ADAPTER_STRUCTURE* adapter = OpenAdapter(hw);
  if (adapter == nullptr || value == nullptr) return;
  const HWQ_DEVICE_LOCATION location = adapter->Location;
  // The core refuses offsets beyond the header.
  (void)HwqPortWritePciConfig16(location, offset, *value);
}

void sorvel_read_pci_cfg(sorvel_hw* hw, uint32_t offset, uint16_t* value) {
  const HWQ_ADAPTER_STRUCTURE* adapter = OpenAdapter(hw);
  if (adapter == nullptr || value == nullptr || offset > 0x100) return;
  const HWQ_DEVICE_LOCATION location = adapter->Location;
  const bool upper = (offset % 4) != 0;
  uint32_t dword = 0;
  if (HwqPortReadPciConfig32Masked(location, offset / 4, upper ? 0xC : 0x3, &dword) !=
      HWQ_SUCCESS) {
    return;  // nothing read: the caller's value stands
  }
  *value = static_cast<uint16_t>(upper ? dword >> 16 : dword);
}

void sorvel_pci_set_mwi(sorvel_hw* hw) {
  if (MwiAllowed(hw)) WriteCommandWord(hw, hw->bus.pci_cmd_word | SORVEL_PCI_COMMAND_MWI);
}

void sorvel_pci_clear_mwi(sorvel_hw* hw) {
  if (MwiAllowed(hw)) {
    WriteCommandWord(hw, hw->bus.pci_cmd_word & static_cast<uint16_t>(~SORVEL_PCI_COMMAND_MWI));
  }
}

int32_t sorvel_read_pcie_cap_reg(sorvel_hw*, uint32_t, uint16_t*) {
  return 1;
}

}  // extern "C"
