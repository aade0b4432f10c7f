// The G113-G117 family (MAC types 13 to 17), its set-up half: MAC, PHY and NVM parameters, the
// software semaphore that counts a stuck SMBI instead of failing, the MDIO ownership bit of the
// later types, NVM acquire, write with word fix-ups and the EEWR writer, checksum update with
// the commit of the shadow RAM to flash, the LED default and the configuration-done wait.
#include "sorvel_helpers.h"
#include "sorvel_api.h"
#include "sorvel_mac_regs.h"
#include "sorvel_g1xx_families.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

// Fills in the hooks and parameters for this MAC family and supplies the locks, PHY identification
// and NVM access behind them. The MAC set-up picks the media type that the PHY set-up tests, and
// the NVM set-up records the word size that bounds the semaphore wait and the storage type that
// steers checksum handling. MAC parameters therefore come before PHY parameters, and NVM
// parameters before the G113 semaphore is first taken. An NVM write passes a word fix-up and then
// goes out by SPI or EEWR, and on flash storage a checksum update ends with a commit. The time-out
// count is kept in the device structure.
extern "C" bool sorvel_check_mng_mode_generic(sorvel_hw* hw);

namespace {

constexpr uint32_t kSwsm2 = 0x05B58;
constexpr uint32_t kSwsm2CleanupDone = 1u << 1;
// A two-bit field: the NVM set-up takes the storage for flash only when both bits are set, not
// when either one is.
constexpr uint32_t kEecdFlashType = 3u << 15;
constexpr uint32_t kEecdFlashUpdate = 1u << 19;
constexpr uint32_t kEecdFlashClear = 1u << 20;
constexpr uint32_t kCfgDone = 1u << 18;
constexpr uint32_t kFlashOpcode = 0x0103C;
constexpr uint32_t kHostIfCtrl = 0x08F00;
constexpr uint32_t kG113SemaphorePollUs = 50;
constexpr uint32_t kMdioOwnerPolls = 10;
constexpr uint32_t kMdioOwnerWaitMs = 2;
constexpr uint32_t kFlashCommitPolls = 2000;
constexpr uint32_t kG113CfgDonePolls = 100;

constexpr uint16_t kNvmCfgWord19 = 0x19;
constexpr uint16_t kNvmCfgWord1B = 0x1B;
constexpr uint16_t kNvmCfgWord4A = 0x4A;
constexpr uint16_t kNvmFixCheckWord = 0x10;
constexpr uint16_t kNvmFixFlagWord = 0x23;

// The PHY set-up compares these identifiers in full, including the low four bits that G116-class
// parts also report as the revision, so another revision of the same PHY needs its own constant.
constexpr uint32_t kPhyIdP101Second = 0x02A80380;
constexpr uint32_t kPhyIdM88 = 0x01410CC0;
constexpr uint32_t kPhyIdP106a = 0x01410CB1;
constexpr uint32_t kPhyIdP106b = 0x01410CD0;

// Relies on the storage type chosen in sorvel_init_nvm_params_g113, so the answer means nothing
// before that has run.
bool FlashNvm(const sorvel_hw* hw) {
  return hw->nvm.type == sorvel_nvm_flash_hw;
}

// An identifier in neither list counts as copper, so a new fiber or SerDes board needs a case
// here; without one it gets the copper hooks and the PHY set-up goes on to identify a PHY.
sorvel_media_type G113MediaOf(uint16_t device_id) {
  switch (device_id) {
    case 0x105F:
    case 0x107E:
    case 0x10A1:
    case 0x10A5:
    case 0x10C1:
      return sorvel_media_type_fiber;
    case 0x1060:
    case 0x107F:
    case 0x10D9:
    case 0x10DA:
      return sorvel_media_type_internal_serdes;
    default:
      return sorvel_media_type_copper;
  }
}

// Waits for the flash update bit to read clear: true when it did.
bool WaitFlashIdle(sorvel_hw* hw) {
  // The delay comes before the read, so even an idle flash costs one millisecond and a stuck one
  // about two seconds (2000 polls of 1 ms).
  for (uint32_t i = 0; i < kFlashCommitPolls; ++i) {
    HwqDelayMilliseconds(1);
    if (!(sorvel_read_reg(hw, SORVEL_EECD) & kEecdFlashUpdate)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Only plants the three hooks and touches no register; the hardware is first read when the hooks
// themselves are called.
void sorvel_init_function_pointers_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->mac.ops.init_params = sorvel_init_mac_params_g113;
  hw->nvm.ops.init_params = sorvel_init_nvm_params_g113;
  hw->phy.ops.init_params = sorvel_init_phy_params_g113;
}

// ---- Parameters -------------------------------------------------------------------------------

int32_t sorvel_init_mac_params_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Has to be settled first: the switch below and the early exit of the PHY set-up both depend on
  // it.
  hw->phy.media_type = G113MediaOf(hw->device_id);
  // The MAC hooks stay the same for this board; the flag makes the G116 branch of the PHY set-up
  // switch to M88 register access.
  if (hw->device_id == 0xF0F3) hw->mac.alt_phy_board = true;

  sorvel_mac_operations& ops = hw->mac.ops;
  switch (hw->phy.media_type) {
    case sorvel_media_type_fiber:
      ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_g113;
      ops.check_for_link = sorvel_check_for_fiber_link_generic;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
      break;
    case sorvel_media_type_internal_serdes:
      // SerDes shares its set-up with fiber but not its link check, which is a state machine that
      // keeps its state in hw->mac.
      ops.setup_physical_interface = sorvel_setup_fiber_serdes_link_g113;
      ops.check_for_link = sorvel_check_for_serdes_link_g113;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_fiber_serdes_generic;
      break;
    default:
      ops.setup_physical_interface = sorvel_setup_copper_link_g113;
      ops.check_for_link = sorvel_check_for_copper_link_generic;
      ops.get_link_up_info = sorvel_get_speed_and_duplex_copper_generic;
      break;
  }
  hw->mac.mta_reg_count = 128;
  // With 15 entries the last index is 14, the slot the link half uses for the locally administered
  // address on G113.
  hw->mac.rar_entry_count = 15;
  hw->mac.asf_firmware_present = true;
  hw->mac.adaptive_ifs = true;

  ops.get_bus_info = sorvel_get_bus_info_pcie_generic;
  ops.reset_hw = sorvel_reset_hw_g113;
  ops.init_hw = sorvel_init_hw_g113;
  ops.setup_link = sorvel_setup_link_g113;
  ops.update_mc_addr_list = sorvel_update_mc_addr_list_generic;
  ops.write_vfta = sorvel_write_vfta_generic;
  ops.clear_vfta = sorvel_clear_vfta_g113;
  ops.read_mac_addr = sorvel_read_mac_addr_g113;
  ops.id_led_init = sorvel_id_led_init_generic;
  ops.setup_led = sorvel_setup_led_generic;
  ops.cleanup_led = sorvel_cleanup_led_generic;
  ops.led_off = sorvel_led_off_generic;
  ops.clear_hw_cntrs = sorvel_clear_hw_cntrs_g113;

  if (hw->mac.type == sorvel_g115) {
    ops.set_lan_id = sorvel_set_lan_id_single_port;
    ops.check_mng_mode = sorvel_check_mng_mode_generic;
    ops.led_on = sorvel_led_on_generic;
    ops.blink_led = sorvel_blink_led_generic;
    hw->mac.has_fwsm = true;
    // The manageability processor counts as running only if the mode field of FWSM is not zero.
    hw->mac.arc_subsystem_valid =
        (sorvel_read_reg(hw, sorvel_regs::kFwsm) & sorvel_regs::kFwsmMode) != 0;
  } else if (sorvel_g113_is_g116_class(hw)) {
    ops.set_lan_id = sorvel_set_lan_id_single_port;
    ops.check_mng_mode = sorvel_check_mng_mode_g116;
    // This branch assigns no blink hook and leaves has_fwsm alone, so whatever the structure
    // already held for them stays in force.
    ops.led_on = sorvel_led_on_g116;
  } else {
    ops.check_mng_mode = sorvel_check_mng_mode_generic;
    ops.led_on = sorvel_led_on_generic;
    ops.blink_led = sorvel_blink_led_generic;
    hw->mac.has_fwsm = true;
  }

  // A driver that stopped holding SMBI leaves it set; free it once. The dual-port parts share the
  // semaphore between their ports, so only the first port to get here does it.
  bool cleanup = true;
  if (sorvel_g113_is_dual(hw)) {
    const uint32_t swsm2 = sorvel_read_reg(hw, kSwsm2);
    // The other port has already done the clean-up. Clearing SMBI again here could take the
    // semaphore away from that port while it is in use.
    if (swsm2 & kSwsm2CleanupDone) {
      cleanup = false;
    } else {
      // Marked before SWSM is touched, so that a port arriving later skips the clean-up.
      sorvel_write_reg(hw, kSwsm2, swsm2 | kSwsm2CleanupDone);
    }
  }
  if (cleanup) {
    const uint32_t swsm = sorvel_read_reg(hw, SORVEL_SWSM);
    if (swsm & SORVEL_SWSM_SMBI) {
      SORVEL_DEBUGOUT("Please update your boot firmware: it leaves the SMBI bit set.\n");
    }
    // Written whether or not the bit was seen set; the message above is the only thing that
    // depends on it.
    sorvel_write_reg(hw, SORVEL_SWSM, swsm & ~SORVEL_SWSM_SMBI);
  }
  // Gives the semaphore its full polling time again; no other line here lowers this count.
  hw->dev_spec.g113.smb_counter = 0;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_phy_params_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Fiber and SerDes ports have no PHY to drive, so they succeed with the PHY hooks left as they
  // were.
  if (hw->phy.media_type != sorvel_media_type_copper) {
    hw->phy.type = sorvel_phy_none;
    return SORVEL_SUCCESS;
  }
  hw->phy.addr = 1;
  hw->phy.autoneg_mask = 0x2F;
  hw->phy.reset_delay_us = 100;

  sorvel_phy_operations& ops = hw->phy.ops;
  ops.check_reset_block = sorvel_check_reset_block_generic;
  ops.reset = sorvel_phy_hw_reset_generic;
  ops.set_d0_lplu_state = sorvel_set_d0_lplu_state_g113;
  ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_generic;
  ops.power_up = sorvel_power_up_phy_copper;
  ops.power_down = sorvel_power_down_phy_copper_g113;

  // Leaves out register access and locking, because the branches that share these hooks differ in
  // exactly those.
  auto m88_set = [&ops]() {
    ops.get_cfg_done = sorvel_get_cfg_done_generic;
    ops.get_info = sorvel_get_phy_info_m88;
    ops.check_polarity = sorvel_check_polarity_m88;
    ops.sw_reset = sorvel_phy_sw_reset_generic;
    ops.force_speed_duplex = sorvel_phy_force_speed_duplex_m88;
    ops.get_cable_length = sorvel_get_cable_length_m88;
  };

  if (sorvel_g113_is_dual(hw)) {
    hw->phy.type = sorvel_phy_p101_2;
    ops.get_cfg_done = sorvel_get_cfg_done_g113;
    ops.get_info = sorvel_get_phy_info_p101;
    ops.check_polarity = sorvel_check_polarity_p101;
    ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p101;
    ops.get_cable_length = sorvel_get_cable_length_p101_2;
    ops.read_reg = sorvel_read_phy_reg_p101;
    ops.write_reg = sorvel_write_phy_reg_p101;
    // The PHY and the NVM of these parts are guarded by the same semaphore, whose wait is computed
    // from nvm.word_size.
    ops.acquire = sorvel_get_hw_semaphore_g113;
    ops.release = sorvel_put_hw_semaphore_g113;
  } else if (hw->mac.type == sorvel_g115) {
    hw->phy.type = sorvel_phy_m88;
    m88_set();
    ops.read_reg = sorvel_read_phy_reg_m88;
    ops.write_reg = sorvel_write_phy_reg_m88;
    ops.acquire = sorvel_get_hw_semaphore_g113;
    ops.release = sorvel_put_hw_semaphore_g113;
  } else if (sorvel_g113_is_g116_class(hw)) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore\n");
    hw->phy.type = sorvel_phy_p106;
    m88_set();
    ops.read_reg = sorvel_read_phy_reg_p106b;
    ops.write_reg = sorvel_write_phy_reg_p106b;
    ops.acquire = sorvel_get_hw_semaphore_g116;
    ops.release = sorvel_put_hw_semaphore_g116;
    // Replaces the two low-power hooks assigned for the whole family above, so it has to stay
    // after them.
    ops.set_d0_lplu_state = sorvel_set_d0_lplu_state_g116;
    ops.set_d3_lplu_state = sorvel_set_d3_lplu_state_g116;
    // Overrides the type and register access just set, while the G116 lock and low-power hooks
    // remain.
    if (hw->mac.alt_phy_board) {
      hw->phy.type = sorvel_phy_m88;
      ops.read_reg = sorvel_read_phy_reg_m88;
      ops.write_reg = sorvel_write_phy_reg_m88;
    }
  } else {
    return SORVEL_ERR_PHY;
  }

  // Comes after the hook assignments because the G116 path reads the identifier through
  // ops.read_reg.
  const int32_t ret_val = sorvel_get_phy_id_g113(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Error getting PHY ID\n");
    return ret_val;
  }
  const uint32_t id = hw->phy.id;
  bool known = false;
  // The expected identifier follows from the MAC family and not from phy.type, so the alternative
  // board is held to the same two values as other G116-class parts.
  if (sorvel_g113_is_dual(hw)) {
    known = id == kPhyIdP101Second;
  } else if (hw->mac.type == sorvel_g115) {
    known = id == kPhyIdM88;
  } else {
    known = id == kPhyIdP106a || id == kPhyIdP106b;
  }
  if (!known) {
    SORVEL_DEBUGOUT("PHY ID unknown: type = 0x%08x\n", id);
    return SORVEL_ERR_PHY;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_phy_id_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (sorvel_g113_is_dual(hw)) {
    // The integrated PHY of the dual-port parts does not answer an identifier read.
    hw->phy.id = kPhyIdP101Second;
    return SORVEL_SUCCESS;
  }
  if (hw->mac.type == sorvel_g115) return sorvel_get_phy_id(hw);
  if (!sorvel_g113_is_g116_class(hw)) return SORVEL_ERR_PHY;
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_ERR_CONFIG;

  uint16_t high = 0;
  uint16_t low = 0;
  int32_t ret_val = hw->phy.ops.read_reg(hw, 2, &high);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(20);
  ret_val = hw->phy.ops.read_reg(hw, 3, &low);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Register 2 gives the upper half and register 3 the lower: 0x0141 and 0x0CB1 make 0x01410CB1,
  // with revision 1 taken from the low four bits. The revision is not masked out of the
  // identifier.
  hw->phy.id = static_cast<uint32_t>(high) << 16 | low;
  hw->phy.revision = low & 0x000F;
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_nvm_params_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  hw->nvm.opcode_bits = 8;
  hw->nvm.delay_usec = 1;
  bool large = false;
  switch (hw->nvm.override) {
    case sorvel_nvm_override_spi_small:
      large = false;
      break;
    case sorvel_nvm_override_spi_large:
      large = true;
      break;
    default:
      // Without an override the EECD register decides: address bits set gives 16-bit addresses and
      // 32-byte pages, clear gives 8 and 8.
      large = (eecd & sorvel_regs::kEecdAddrBits) != 0;
      break;
  }
  hw->nvm.page_size = large ? 32 : 8;
  hw->nvm.address_bits = large ? 16 : 8;

  // A flash part gets a fixed size of 2048 words, as the size field of EECD is used only in the
  // SPI branch.
  if (sorvel_g113_is_later(hw) && (eecd & kEecdFlashType) == kEecdFlashType) {
    hw->nvm.type = sorvel_nvm_flash_hw;
    hw->nvm.word_size = 2048;
    // Only this bit is dropped; the rest of EECD is written back as it was read at the top.
    eecd &= ~kEecdFlashClear;
    sorvel_write_reg(hw, SORVEL_EECD, eecd);
  } else {
    hw->nvm.type = sorvel_nvm_eeprom_spi;
    // The size field counts powers of two from 64 words: a field of 2 gives exponent 8 and 256
    // words. A field of 9 would give 15 and is held at 14, or 16384 words, which still fits the
    // 16-bit word_size.
    uint32_t exponent = ((eecd >> sorvel_regs::kEecdSizeShift) & sorvel_regs::kEecdSizeMask) + 6;
    if (exponent > 14) exponent = 14;
    hw->nvm.word_size = static_cast<uint16_t>(1u << exponent);
  }

  sorvel_nvm_operations& ops = hw->nvm.ops;
  // The G116 class guards the NVM with the MDIO ownership bit; the others use the SWSM semaphore.
  if (sorvel_g113_is_g116_class(hw)) {
    ops.acquire = sorvel_get_hw_semaphore_g116;
    ops.release = sorvel_put_hw_semaphore_g116;
  } else {
    ops.acquire = sorvel_acquire_nvm_g113;
    ops.release = sorvel_release_nvm_g113;
  }
  ops.read = sorvel_read_nvm_eerd;
  ops.update = sorvel_update_nvm_checksum_g113;
  ops.validate = sorvel_validate_nvm_checksum_g113;
  ops.valid_led_default = sorvel_valid_led_default_g113;
  ops.write = sorvel_write_nvm_g113;
  return SORVEL_SUCCESS;
}

// ---- Semaphores -------------------------------------------------------------------------------

int32_t sorvel_get_hw_semaphore_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_dev_spec_g113& spec = hw->dev_spec.g113;
  // The wait grows with the NVM size: 2048 words give 2049 polls of 50 microseconds, about 102 ms.
  // A word size of zero would leave a single poll, hence the need for NVM parameters first.
  const uint32_t timeout = static_cast<uint32_t>(hw->nvm.word_size) + 1;
  // After repeated time-outs SMBI is taken to be stuck: look at it once only.
  const uint32_t polls = spec.smb_counter > 2 ? 1 : timeout;
  bool free = false;
  for (uint32_t i = 0; i < polls; ++i) {
    // Nothing here writes SMBI. Reading it clear is what counts as taking it, and the put function
    // clears it afterwards.
    if (!(sorvel_read_reg(hw, SORVEL_SWSM) & SORVEL_SWSM_SMBI)) {
      free = true;
      break;
    }
    HwqDelayMicroseconds(kG113SemaphorePollUs);
  }
  if (!free) {
    SORVEL_DEBUGOUT("Driver can't access device - SMBI bit is set.\n");
    // A time-out is counted but does not end the call. Three time-outs bring the count to 3, and
    // from the fourth call on SMBI gets one look instead of a full wait.
    ++spec.smb_counter;
  }
  // The result rests on SWESMBI alone, which gets the full time-out even when the SMBI wait was
  // cut to one poll.
  return sorvel_take_swesmbi(hw, timeout, __func__);
}

void sorvel_put_hw_semaphore_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Both semaphore bits go in one write, so this also serves when SMBI was never seen free.
  sorvel_write_reg(hw, SORVEL_SWSM,
                   sorvel_read_reg(hw, SORVEL_SWSM) & ~(SORVEL_SWSM_SMBI | SORVEL_SWSM_SWESMBI));
}

int32_t sorvel_get_hw_semaphore_g115(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t extcnf = sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL);
  for (uint32_t attempt = 0; attempt < kMdioOwnerPolls; ++attempt) {
    // The bit is a request: it reads back as set only if ownership was granted. Each retry builds
    // on the value just read, for at most 10 tries 2 ms apart.
    sorvel_write_reg(hw, SORVEL_EXTCNF_CTRL, extcnf | SORVEL_EXTCNF_CTRL_SWFLAG);
    extcnf = sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL);
    if (extcnf & SORVEL_EXTCNF_CTRL_SWFLAG) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(kMdioOwnerWaitMs);
  }
  // Withdraws the request, which might otherwise be granted later with nobody left to release it.
  sorvel_put_hw_semaphore_g115(hw);
  SORVEL_DEBUGOUT("Driver can't access the PHY\n");
  return SORVEL_ERR_PHY;
}

void sorvel_put_hw_semaphore_g115(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, SORVEL_EXTCNF_CTRL,
                   sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL) & ~SORVEL_EXTCNF_CTRL_SWFLAG);
}

// Uses the same ownership bit as the G115 pair and adds only trace output. On failure the bit has
// already been withdrawn, so the caller must not call the put function.
int32_t sorvel_get_hw_semaphore_g116(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore\n");
  const int32_t ret_val = sorvel_get_hw_semaphore_g115(hw);
  if (ret_val != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore\n");
  }
  return ret_val;
}

void sorvel_put_hw_semaphore_g116(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_put_hw_semaphore_g115(hw);
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore\n");
}

int32_t sorvel_acquire_nvm_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_get_hw_semaphore_g113(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // G115 needs the semaphore only; the generic request and grant step is skipped for it.
  if (hw->mac.type == sorvel_g115) return SORVEL_SUCCESS;
  ret_val = sorvel_acquire_nvm_generic(hw);
  // Callers release only after success, so a semaphore kept here would stay taken for good.
  if (ret_val != SORVEL_SUCCESS) sorvel_put_hw_semaphore_g113(hw);
  return ret_val;
}

void sorvel_release_nvm_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Releases in the reverse order of acquiring, so the NVM is let go while the semaphore still
  // protects it.
  sorvel_release_nvm_generic(hw);
  sorvel_put_hw_semaphore_g113(hw);
}

// ---- NVM write and checksum -------------------------------------------------------------------

void sorvel_validate_nvm_bits_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return;
  // Works by absolute word address, so a block is fixed wherever it starts: offset 0x18 with 4
  // words changes data[1] (0x19) and data[3] (0x1B). The caller's own buffer is altered.
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t address = static_cast<uint32_t>(offset) + i;
    if (address == kNvmCfgWord19) {
      data[i] |= 0x1000;
    } else if (address == kNvmCfgWord1B) {
      // G116 loses bit 6 only, the other types bits 6 to 9. The casts keep the inverted mask at 16
      // bits.
      data[i] &= hw->mac.type == sorvel_g116 ? static_cast<uint16_t>(~0x0040)
                                             : static_cast<uint16_t>(~0x03C0);
    } else if (address == kNvmCfgWord4A && sorvel_g113_is_later(hw) && FlashNvm(hw)) {
      data[i] &= static_cast<uint16_t>(~0x0020);
    }
  }
}

int32_t sorvel_write_nvm_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // Runs before the path is chosen, so SPI and EEWR writes get the same fix-ups; it tolerates a
  // null buffer.
  sorvel_validate_nvm_bits_g113(hw, offset, words, data);
  if (sorvel_g113_is_dual(hw)) return sorvel_write_nvm_spi(hw, offset, words, data);
  if (sorvel_g113_is_later(hw)) return sorvel_write_nvm_eewr_g113(hw, offset, words, data);
  return SORVEL_ERR_NVM;
}

int32_t sorvel_write_nvm_eewr_g113(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  // The first test keeps the subtraction from going negative for the second. With 2048 words,
  // offset 2040 accepts 8 words and refuses 9.
  if (offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0 ||
      data == nullptr) {
    SORVEL_DEBUGOUT("nvm parameter(s) out of bounds\n");
    return SORVEL_ERR_NVM;
  }
  for (uint32_t i = 0; i < words; ++i) {
    // The register must be idle before it is loaded, since an earlier write may still be running.
    int32_t ret_val = sorvel_poll_eerd_eewr_done(hw, true);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // Data, word address and start bit share one register, so a single write both describes and
    // launches the transfer.
    const uint32_t eewr = static_cast<uint32_t>(data[i]) << SORVEL_NVM_DATA_SHIFT |
                          (static_cast<uint32_t>(offset) + i) << SORVEL_NVM_RW_ADDR_SHIFT |
                          SORVEL_NVM_RW_START;
    sorvel_write_reg(hw, SORVEL_EEWR, eewr);
    // Waiting here too means success is reported only once the last word is done. On an error the
    // words before it have already been written.
    ret_val = sorvel_poll_eerd_eewr_done(hw, true);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_update_nvm_checksum_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_update_nvm_checksum_generic(hw);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // With SPI storage the generic update has finished the job; only flash needs the commit below.
  if (!FlashNvm(hw)) return SORVEL_SUCCESS;

  // An update already in progress must end before a new one is requested.
  if (!WaitFlashIdle(hw)) return SORVEL_ERR_NVM;
  // A flash part of this opcode needs the firmware to release it first.
  if (((sorvel_read_reg(hw, kFlashOpcode) >> 8) & 0xFF) == 0xDB) {
    sorvel_write_reg(hw, kHostIfCtrl, 0x40);
    // Pushes the first value out to the device before the second one follows to the same register.
    sorvel_write_flush(hw);
    sorvel_write_reg(hw, kHostIfCtrl, 0x80);
  }
  sorvel_write_reg(hw, SORVEL_EECD, sorvel_read_reg(hw, SORVEL_EECD) | kEecdFlashUpdate);
  // The same bit that starts the commit clears when it ends, so this wait is what turns the
  // request into a result.
  if (!WaitFlashIdle(hw)) return SORVEL_ERR_NVM;
  return SORVEL_SUCCESS;
}

int32_t sorvel_fix_nvm_checksum_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!FlashNvm(hw)) return SORVEL_SUCCESS;
  uint16_t word = 0;
  int32_t ret_val = hw->nvm.ops.read(hw, kNvmFixCheckWord, 1, &word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Either of two marks ends the work early: bit 4 of word 0x10, or bit 15 of word 0x23 tested
  // below.
  if (word & 0x0010) return SORVEL_SUCCESS;
  ret_val = hw->nvm.ops.read(hw, kNvmFixFlagWord, 1, &word);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (word & 0x8000) return SORVEL_SUCCESS;

  // Setting the flag changes the NVM contents, so the checksum has to be renewed next. It also
  // makes later calls stop at the test above, so flash is not rewritten every time.
  word |= 0x8000;
  ret_val = hw->nvm.ops.write != nullptr ? hw->nvm.ops.write(hw, kNvmFixFlagWord, 1, &word)
                                         : SORVEL_ERR_CONFIG;
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->nvm.ops.update != nullptr ? hw->nvm.ops.update(hw) : SORVEL_ERR_CONFIG;
}

int32_t sorvel_validate_nvm_checksum_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A failed repair is ignored on purpose: the generic check that follows decides the result
  // either way.
  if (FlashNvm(hw)) (void)sorvel_fix_nvm_checksum_g113(hw);
  return sorvel_validate_nvm_checksum_generic(hw);
}

int32_t sorvel_valid_led_default_g113(sorvel_hw* hw, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  uint16_t word = 0xFFFF;
  if (hw->nvm.ops.read == nullptr ||
      hw->nvm.ops.read(hw, SORVEL_NVM_ID_LED_SETTINGS, 1, &word) != SORVEL_SUCCESS) {
    // A missing hook or a failed read is treated like a blank word, and the function still reports
    // success.
    word = 0xFFFF;
  }
  if (sorvel_g113_is_later(hw)) {
    // The later parts replace this one value only, so a blank 0xFFFF is passed on unchanged; the
    // other parts replace both 0x0000 and 0xFFFF with 0x8911.
    if (word == 0xF746) word = 0x1811;
  } else if (word == 0x0000 || word == 0xFFFF) {
    word = 0x8911;
  }
  *data = word;
  return SORVEL_SUCCESS;
}

int32_t sorvel_get_cfg_done_g113(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Returns on the first poll that sees the bit, and otherwise gives up after about 100 ms.
  for (uint32_t i = 0; i < kG113CfgDonePolls; ++i) {
    if (sorvel_read_reg(hw, sorvel_regs::kEepromMngCtrl) & kCfgDone) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(1);
  }
  SORVEL_DEBUGOUT("MNG configuration cycle has not completed.\n");
  return SORVEL_ERR_RESET;
}

}  // extern "C"
