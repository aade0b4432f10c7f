// G118 (MAC type 18) and its P105 PHY, the access half: the SW/FW semaphore with its PHY, NVM
// and interconnect resources, paged P105 register access that can verify its page select, the
// MAC-PHY interconnect registers, and NVM writes with their word fix-ups.
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

// One register holds both claims: software's resource bits in the low 16 bits, the firmware's for
// the same resources 16 bits higher.
constexpr uint32_t kSwFwSync = 0x05B5C;
// With the 5 ms wait after each busy attempt, an acquire gives up after at least 250 ms, so
// callers must be able to sleep that long.
constexpr int kG118SwfwAttempts = 50;
constexpr uint32_t kG118SwfwBusyWaitMs = 5;

constexpr uint16_t kResourceNvm = 0x1;
constexpr uint16_t kResourcePhy0 = 0x2;
constexpr uint16_t kResourcePhy1 = 0x4;
constexpr uint16_t kResourceMacCsr = 0x8;

constexpr uint32_t kInterconnect = 0x00034;
constexpr uint32_t kInterconnectRegShift = 16;
// Five bits, 16 to 20, carry the register number, so an offset above 31 loses its upper bits
// instead of reaching the neighbouring control bits.
constexpr uint32_t kInterconnectRegMask = 0x1F0000;
constexpr uint32_t kInterconnectReadEnable = 0x200000;
constexpr uint32_t kInterconnectSettleUs = 2;

constexpr uint32_t kG118PageSelect = 22;
constexpr uint32_t kPageSelectHigh = 29;  // for registers 30 and 31
constexpr uint32_t kPageCheckPauseUs = 200;

// Each port's PHY has its own resource bit; every non-zero function number maps to the second one.
uint16_t PhyResource(const sorvel_hw* hw) {
  return hw->bus.func == 0 ? kResourcePhy0 : kResourcePhy1;
}

// One P105 access under the PHY resource: page select, optional read-back, then the register.
int32_t AccessP105(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read) {
  // The resource is held from the page select to the register access; otherwise another agent
  // could change the page in between. Every exit below this point has to release it.
  int32_t ret_val = sorvel_acquire_phy_g118(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  // The low 5 bits are the register and bits 5 to 15 the page. Offset 0x7A5 gives register 5 on
  // page 0x3D, selected through register 22; offset 0x5E gives register 30 on page 2, selected
  // through register 29.
  const uint32_t reg = offset & 0x1F;
  const uint32_t select = (reg == 30 || reg == 31) ? kPageSelectHigh : kG118PageSelect;
  const uint16_t page = static_cast<uint16_t>(static_cast<uint16_t>(offset) >> 5);
  ret_val = sorvel_write_phy_reg_mdic(hw, select, page);
  if (ret_val != SORVEL_SUCCESS) {
    sorvel_release_phy_g118(hw);
    return ret_val;
  }

  if (hw->dev_spec.g118.mdic_page_check) {
    // The MDIC may drop a page select that follows another transaction too closely.
    HwqDelayMicroseconds(kPageCheckPauseUs);
    uint16_t readback = 0;
    ret_val = sorvel_read_phy_reg_mdic(hw, select, &readback);
    // A failed read-back and a wrong page both end as SORVEL_ERR_PHY before the target register is
    // touched, so a write cannot land on the wrong page.
    if (ret_val != SORVEL_SUCCESS || readback != page) {
      if (ret_val == SORVEL_SUCCESS) {
        HwqDebugPrint(SORVEL_DEBUG_MESSAGE,
                      "%s: Page select mismatch: wrote 0x%04x, read back 0x%04x\n",
                      read ? "sorvel_read_phy_reg_p105_g118" : "sorvel_write_phy_reg_p105_g118",
                      static_cast<uint32_t>(page), static_cast<uint32_t>(readback));
      }
      sorvel_release_phy_g118(hw);
      return SORVEL_ERR_PHY;
    }
    HwqDelayMicroseconds(kPageCheckPauseUs);
  }

  ret_val =
      read ? sorvel_read_phy_reg_mdic(hw, reg, data) : sorvel_write_phy_reg_mdic(hw, reg, *data);
  // This last pause comes before the release, so that the next holder's page select does not
  // follow this transaction too closely.
  if (hw->dev_spec.g118.mdic_page_check) HwqDelayMicroseconds(kPageCheckPauseUs);
  sorvel_release_phy_g118(hw);
  return ret_val;
}

}  // namespace

extern "C" {

// ---- SW/FW semaphore --------------------------------------------------------------------------

int32_t sorvel_acquire_swfw_sync_g118(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  const uint32_t swmask = mask;
  const uint32_t fwmask = static_cast<uint32_t>(mask) << 16;
  for (int attempt = 0; attempt < kG118SwfwAttempts; ++attempt) {
    // Failing to get the hardware semaphore ends the acquire at once; only a busy resource is
    // retried.
    if (sorvel_get_hw_semaphore_generic(hw) != SORVEL_SUCCESS) return SORVEL_ERR_SWFW_SYNC;
    const uint32_t swfw_sync = sorvel_read_reg(hw, kSwFwSync);
    // Both owners' bits must be clear: mask 0x2 tests 0x00020002. The claim is not recursive, so a
    // caller that already holds the resource waits out all attempts and fails.
    if ((swfw_sync & (swmask | fwmask)) == 0) {
      sorvel_write_reg(hw, kSwFwSync, swfw_sync | swmask);
      sorvel_put_hw_semaphore_generic(hw);
      return SORVEL_SUCCESS;
    }
    // The semaphore is given back before sleeping, because the current owner needs it to clear its
    // own bit.
    sorvel_put_hw_semaphore_generic(hw);
    HwqDelayMilliseconds(kG118SwfwBusyWaitMs);
  }
  SORVEL_DEBUGOUT("Driver can't access resource, SW_FW_SYNC timeout.\n");
  return SORVEL_ERR_SWFW_SYNC;
}

void sorvel_release_swfw_sync_g118(sorvel_hw* hw, uint16_t mask) {
  SORVEL_DEBUGFUNC();
  // Our bits are cleared even when the software semaphore stays taken: left set they would lock
  // the resource for every agent.
  bool held = false;
  for (int attempt = 0; attempt < kG118SwfwAttempts && !held; ++attempt) {
    held = sorvel_get_hw_semaphore_generic(hw) == SORVEL_SUCCESS;
  }
  // The mask covers only the low half, so firmware claims and other software claims are written
  // back as read.
  sorvel_write_reg(hw, kSwFwSync, sorvel_read_reg(hw, kSwFwSync) & ~static_cast<uint32_t>(mask));
  if (held) sorvel_put_hw_semaphore_generic(hw);
}

int32_t sorvel_acquire_phy_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return sorvel_acquire_swfw_sync_g118(hw, PhyResource(hw));
}

void sorvel_release_phy_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_release_swfw_sync_g118(hw, PhyResource(hw));
}

int32_t sorvel_acquire_nvm_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_acquire_swfw_sync_g118(hw, kResourceNvm);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  ret_val = sorvel_acquire_nvm_generic(hw);
  // The resource claim is undone when the second step fails, so a failed acquire leaves nothing
  // for the caller to release.
  if (ret_val != SORVEL_SUCCESS) sorvel_release_swfw_sync_g118(hw, kResourceNvm);
  return ret_val;
}

void sorvel_release_nvm_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Released in the reverse order of the acquire, keeping the resource claimed until the generic
  // NVM grant has been given up.
  sorvel_release_nvm_generic(hw);
  sorvel_release_swfw_sync_g118(hw, kResourceNvm);
}

int32_t sorvel_acquire_mac_csr_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  return sorvel_acquire_swfw_sync_g118(hw, kResourceMacCsr);
}

void sorvel_release_mac_csr_g118(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_release_swfw_sync_g118(hw, kResourceMacCsr);
}

// ---- P105 and interconnect registers ----------------------------------------------------------

int32_t sorvel_read_phy_reg_p105_g118(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_PARAM;
  return AccessP105(hw, offset, data, true);
}

int32_t sorvel_write_phy_reg_p105_g118(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  // The helper takes a pointer for both directions; here it points to this function's own copy of
  // the value.
  return AccessP105(hw, offset, &data, false);
}

int32_t sorvel_read_n102_reg_g118(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_PARAM;
  const int32_t ret_val = sorvel_acquire_mac_csr_g118(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // The read is started by a write: offset 7 puts 0x270000 in the register, and the result is then
  // taken from its low 16 bits.
  sorvel_write_reg(
      hw, kInterconnect,
      ((offset << kInterconnectRegShift) & kInterconnectRegMask) | kInterconnectReadEnable);
  // The flush pushes the posted write out to the device, so that the settle time starts after it
  // has arrived.
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(kInterconnectSettleUs);
  *data = static_cast<uint16_t>(sorvel_read_reg(hw, kInterconnect));
  sorvel_release_mac_csr_g118(hw);
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_n102_reg_g118(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  const int32_t ret_val = sorvel_acquire_mac_csr_g118(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Without the read-enable bit the same register performs a write: offset 7 with data 0x2 gives
  // 0x00070002.
  sorvel_write_reg(hw, kInterconnect,
                   ((offset << kInterconnectRegShift) & kInterconnectRegMask) | data);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(kInterconnectSettleUs);
  sorvel_release_mac_csr_g118(hw);
  return SORVEL_SUCCESS;
}

// ---- NVM write --------------------------------------------------------------------------------

void sorvel_validate_nvm_bits_g118(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return;
  for (uint32_t i = 0; i < words; ++i) {
    // The sum is 32 bits wide, so a range running past 0xFFFF does not wrap round to the low words
    // and match by mistake.
    const uint32_t address = static_cast<uint32_t>(offset) + i;
    // Words are matched by NVM address, not by buffer index: with offset 0x18 and 4 words, data[1]
    // gets bit 12 set and data[3] gets bits 6 to 9 cleared.
    if (address == 0x19) {
      data[i] |= 0x1000;
    } else if (address == 0x1B) {
      data[i] &= static_cast<uint16_t>(~0x03C0);
    }
  }
}

int32_t sorvel_write_nvm_g118(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // The fix-ups change the caller's buffer in place, so after the call it holds the words as
  // passed to the SPI write.
  sorvel_validate_nvm_bits_g118(hw, offset, words, data);
  return sorvel_write_nvm_spi(hw, offset, words, data);
}

}  // extern "C"
