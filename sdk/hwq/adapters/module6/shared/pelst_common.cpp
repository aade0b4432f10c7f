// Operations that the PF and VF sets share: bus information, the MSI-X vector count, start,
// queue disabling and stop, and the host-state check.
#include "pelst_api.h"
#include "pelst_osdep.h"
#include "pelst_regs.h"

namespace {

// A width outside the four accepted values becomes 0, the "unknown" of pelst_bus_state. With field
// 0x0083, bits 4-9 hold 8 and the result is 8 lanes; a field that encodes 16 gives 0.
uint32_t PelstLinkWidth(uint16_t field) {
  const uint32_t width = (field >> 4) & 0x3F;
  return (width == 1 || width == 2 || width == 4 || width == 8) ? width : 0;
}

// The result is in megatransfers per second. Link capabilities and link status keep the code in
// the same low four bits, so one decoder serves both.
uint32_t PelstLinkSpeed(uint16_t field) {
  switch (field & 0xF) {
    case 1:
      return 2500;
    case 2:
      return 5000;
    case 3:
      return 8000;
    default:
      return 0;
  }
}

// Codes 0, 1 and 2 become 1, 2 and 3 (128, 256 and 512 bytes). The shift by one keeps 0 free to
// mean unknown.
uint32_t PelstPayload(uint32_t code) {
  return code <= 2 ? code + 1 : 0;
}

}  // namespace

extern "C" {

int32_t pelst_init_ops_generic(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  hw->mac_ops.get_bus_info = pelst_get_bus_info_generic;
  // Until a real map replaces this mark, pelst_get_host_state_generic keeps the host not ready.
  hw->lport_map = 0xFFFF;
  return PELST_SUCCESS;
}

int32_t pelst_get_bus_info_generic(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  const uint16_t link_caps = pelst_read_pci_cfg_word(hw, 0x7C);
  hw->bus_caps.width = PelstLinkWidth(link_caps);
  hw->bus_caps.speed = PelstLinkSpeed(link_caps);
  hw->bus_caps.payload = PelstPayload(pelst_read_pci_cfg_word(hw, 0x74) & 0x7);
  const uint16_t link_status = pelst_read_pci_cfg_word(hw, 0x82);
  hw->bus.width = PelstLinkWidth(link_status);
  hw->bus.speed = PelstLinkSpeed(link_status);
  // The payload size in use sits in bits 5-7 of its word, while the supported maximum above sits
  // in bits 0-2.
  hw->bus.payload = PelstPayload((pelst_read_pci_cfg_word(hw, 0x78) >> 5) & 0x7);
  return PELST_SUCCESS;
}

uint16_t pelst_get_pcie_msix_count_generic(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  // The field holds the count minus one: 0x0FF means 256 vectors, and 0x7FF means 2048, which the
  // cap cuts to 256.
  const uint32_t count = (pelst_read_pci_cfg_word(hw, 0xB2) & 0x7FF) + 1u;
  return static_cast<uint16_t>(count > 256 ? 256 : count);
}

int32_t pelst_start_hw_generic(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  hw->tx_ready = 1;
  return PELST_SUCCESS;
}

int32_t pelst_disable_queues_generic(pelst_hw* hw, uint16_t count) {
  PELST_DEBUGFUNC();
  // Cleared before the enable bits, so that pelst_get_host_state_generic does not take the
  // deliberate stop of queue 0 for a device that needs a reset.
  hw->tx_ready = 0;
  for (uint32_t q = 0; q < count; ++q) {
    pelst_write_reg(hw, PELST_TXDCTL(q),
                    pelst_read_reg(hw, PELST_TXDCTL(q)) & ~PELST_TXDCTL_ENABLE);
    pelst_write_reg(hw, PELST_RXQCTL(q),
                    pelst_read_reg(hw, PELST_RXQCTL(q)) & ~PELST_RXQCTL_ENABLE);
  }
  pelst_write_flush(hw);
  pelst_usec_delay(1);

  // One budget of tries for all queues together; a stopped queue costs no try.
  uint32_t tries = 1000;
  uint32_t q = 0;
  while (q < count) {
    const uint32_t tx = pelst_read_reg(hw, PELST_TXDCTL(q));
    const uint32_t rx = pelst_read_reg(hw, PELST_RXQCTL(q));
    // A register that reads all ones counts as stopped, so a device that is gone ends the wait
    // with success instead of using up the tries.
    const bool tx_stopped = tx == PELST_ALL_ONES || (tx & PELST_TXDCTL_ENABLE) == 0;
    const bool rx_stopped = rx == PELST_ALL_ONES || (rx & PELST_RXQCTL_ENABLE) == 0;
    if (tx_stopped && rx_stopped) {
      ++q;
      continue;
    }
    // The 1000th failed check returns without a delay, so the requested delays add up to at most
    // 999 microseconds, however many queues there are.
    if (--tries == 0) return PELST_ERR_QUEUES_BUSY;
    pelst_usec_delay(1);
  }
  return PELST_SUCCESS;
}

int32_t pelst_stop_hw_generic(pelst_hw* hw) {
  PELST_DEBUGFUNC();
  return pelst_disable_queues_generic(hw, hw->queue_limit);
}

// Waiting is not an error: the result stays PELST_SUCCESS with *host_ready false while the device
// is gone, the mailbox is not ready or no logical ports exist.
int32_t pelst_get_host_state_generic(pelst_hw* hw, bool* host_ready) {
  PELST_DEBUGFUNC();
  const uint32_t txdctl = pelst_read_reg(hw, PELST_TXDCTL(0));
  if (hw->mbx.ops.process) (void)hw->mbx.ops.process(hw, &hw->mbx);

  int32_t result = PELST_SUCCESS;
  const bool gone = txdctl == PELST_ALL_ONES;
  // The pending flag is sticky. Once queue 0 is seen disabled or gone, only passing the whole
  // chain of tests below clears it.
  if (gone || (txdctl & PELST_TXDCTL_ENABLE) == 0) hw->host_state_pending = 1;
  if (hw->host_state_pending && !gone) {
    if (hw->tx_ready && (txdctl & PELST_TXDCTL_ENABLE) == 0) {
      result = PELST_ERR_NEEDS_RESET;
    } else if (hw->mbx.timeout == 0) {
      // pelst_mbx_enqueue_tx sets the timeout to 0 when it gives up on a full queue; this is where
      // that failure reaches the caller.
      result = PELST_ERR_NEEDS_RESET;
    } else if (hw->mbx.ops.tx_ready == nullptr || !hw->mbx.ops.tx_ready(hw, &hw->mbx, 7)) {
      // The mailbox is not ready for a message yet.
    } else if (hw->lport_map == 0xFFFF) {
      // No logical ports yet.
    } else {
      hw->host_state_pending = 0;
    }
  }
  *host_ready = hw->host_state_pending == 0;
  return result;
}

}  // extern "C"
