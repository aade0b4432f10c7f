// Quiescing the function before a MAC reset: bus mastering stopped (PCIe master disable), the
// transmit path flushed when bus mastering did not stop, and the poll budget that the PCIe
// completion time-out allows.
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {

// Stops the function's bus mastering and drains what is still in flight. tarvo_disable_pcie_master
// requests the stop and polls for it, and on time-out sets the double-reset flag in the record.
// tarvo_clear_tx_pending acts only when that flag is set, so it has to run after the disable. Both
// use the same time-out-dependent poll budget when waiting for pending transactions.
constexpr uint32_t kMasterDisablePolls = 800;
constexpr uint32_t kPollUs = 100;

bool TransactionsPending(tarvo_hw* hw) {
  return (tarvo_read_pci_cfg_word(hw, TARVO_PCI_DEVICE_STATUS) &
          TARVO_PCI_DEVICE_STATUS_TRANSACTION_PENDING) != 0;
}

}  // namespace

extern "C" {

int32_t tarvo_disable_pcie_master(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_write_reg(hw, TARVO_CTRL, TARVO_CTRL_GIO_DIS);
  if ((tarvo_read_reg(hw, TARVO_STATUS) & TARVO_STATUS_GIO) == 0) return TARVO_SUCCESS;
  // 800 polls of 100 microseconds, so about 80 ms at most.
  for (uint32_t i = 0; i < kMasterDisablePolls; ++i) {
    tarvo_usec_delay(kPollUs);
    if ((tarvo_read_reg(hw, TARVO_STATUS) & TARVO_STATUS_GIO) == 0) return TARVO_SUCCESS;
  }
  TARVO_DEBUGOUT("GIO Master Disable bit didn't clear - requesting resets\n");
  hw->mac.reset_flags |= TARVO_RESET_FLAG_DOUBLE_RESET;
  // These MAC types report success without waiting for pending transactions, so only the flag
  // tells that mastering did not stop.
  if (hw->mac.type >= tarvo_mac_t106) return TARVO_SUCCESS;

  const uint32_t polls = tarvo_pcie_timeout_poll(hw);
  for (uint32_t i = 0; i < polls; ++i) {
    tarvo_usec_delay(kPollUs);
    if (!TransactionsPending(hw)) return TARVO_SUCCESS;
  }
  TARVO_DEBUGOUT("PCIe transaction pending bit also did not clear.\n\n");
  return TARVO_ERR_MASTER_REQUESTS_PENDING;
}

uint32_t tarvo_pcie_timeout_poll(tarvo_hw* hw) {
  // The results count polls of 100 microseconds: the default 880 is about 88 ms, and 88000 is
  // about 8.8 s.
  switch (tarvo_read_pci_cfg_word(hw, TARVO_PCI_DEVICE_CONTROL2) &
          TARVO_PCI_DEVICE_CONTROL2_TIMEOUT_MASK) {
    case 6:
      return 1430;
    case 9:
      return 5720;
    case 10:
      return 22000;
    case 13:
      return 88000;
    case 14:
      return 37400;
    default:
      return 880;
  }
}

void tarvo_clear_tx_pending(tarvo_hw* hw) {
  if ((hw->mac.reset_flags & TARVO_RESET_FLAG_DOUBLE_RESET) == 0) return;
  const uint32_t mac_ctl = tarvo_read_reg(hw, TARVO_MAC_CTL0);
  tarvo_write_reg(hw, TARVO_MAC_CTL0, mac_ctl | TARVO_MAC_CTL0_TX_FLUSH);
  // Pushes the flush request out to the device, so that the 3 ms delay does not start while the
  // write is still posted.
  tarvo_write_flush(hw);
  tarvo_msec_delay(3);
  const uint32_t polls = tarvo_pcie_timeout_poll(hw);
  for (uint32_t i = 0; i < polls; ++i) {
    tarvo_usec_delay(kPollUs);
    // Running out of polls is not an error here: the buffers are cleared and the registers
    // restored either way.
    if (!TransactionsPending(hw)) break;
  }
  const uint32_t pcie_ctl = tarvo_read_reg(hw, TARVO_PCIE_CTL_EXT);
  tarvo_write_reg(hw, TARVO_PCIE_CTL_EXT, pcie_ctl | TARVO_PCIE_CTL_EXT_BUFFERS_CLEAR);
  tarvo_write_flush(hw);
  tarvo_usec_delay(20);
  // Both registers get back the values saved before the change, which also ends the buffer clear
  // and the transmit flush.
  tarvo_write_reg(hw, TARVO_PCIE_CTL_EXT, pcie_ctl);
  tarvo_write_reg(hw, TARVO_MAC_CTL0, mac_ctl);
}

}  // extern "C"
