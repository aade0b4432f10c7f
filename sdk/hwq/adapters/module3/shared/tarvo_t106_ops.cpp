// The T106 installer and the MAC operations the generation adds to the T104 ones: DMA
// coalescing, energy-efficient Ethernet, source-address pruning, ethertype anti-spoofing,
// malicious-driver detection and the receive disable that asks the firmware first.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t104.h"
#include "tarvo_t106.h"

namespace {

// Installs this generation's operations over the T104 tables and implements the ones that work on
// MAC registers. After tarvo_init_ops_T106, control arrives through the stored function pointers.
// Many of the functions read, change and write back a register without a lock of their own, so two
// callers must not work on the same register at once. DMA coalescing takes its settings from the
// dmac_* fields of hw->mac, which must be filled beforehand.
constexpr uint16_t kT106FpgaDeviceId = 0xF0C6;
constexpr uint32_t kDmacControl = 0x2400;
constexpr uint32_t kDmacEnable = 0x80000000;
constexpr uint32_t kDmacLowPower = 0x10000000;
constexpr uint32_t kDmacThreshold0 = 0x3300;
constexpr uint32_t kDmacThresholdMask = 0x1FF;
constexpr uint32_t kRxPbSize0 = 0x3C00;
constexpr uint32_t kMaxFrameSize = 0x4268;
constexpr uint32_t kEeeControl = 0x43A0;
constexpr uint32_t kEeeEnableBits = 0x00030000;
constexpr uint32_t kT106Status2 = 0x11158;
constexpr uint32_t kT106Status2BackplaneReady = 0x40;
constexpr uint32_t kPruneLow = 0x50B0;
constexpr uint32_t kPruneHigh = 0x50B4;
constexpr uint32_t kEtypeSpoof0 = 0x8200;
constexpr uint32_t kMddDma = 0x4A80;
constexpr uint32_t kMddDmaBits = 0x60;
constexpr uint32_t kMddRx = 0x2F00;
constexpr uint32_t kMddRxBits = 0x30000000;
constexpr uint32_t kQueueMode = 0x5818;
constexpr uint32_t kMddTxEvents0 = 0x8130;
constexpr uint32_t kMddRxEvents0 = 0x2FB0;
constexpr uint32_t kRxSwitch = 0x8220;
constexpr uint32_t kEeeSidebandReg = 0x020C;
constexpr uint32_t kEeePhyReg = 0x3C;
constexpr uint32_t kEeePhyMmd = 7;

// Clears before it sets, so a bit named in both ends up set; bits named in neither keep their
// value.
void T106UpdateReg(tarvo_hw* hw, uint32_t reg, uint32_t set, uint32_t clear) {
  tarvo_write_reg(hw, reg, (tarvo_read_reg(hw, reg) & ~clear) | set);
}

// Queues per VF from the queue mode: their mask and the shift from queue to VF.
void T106QueuesPerVf(tarvo_hw* hw, uint32_t* mask, uint32_t* shift) {
  // Modes 10 and 13 mean four queues per VF, mode 12 eight, and the rest two. The mask has one bit
  // per queue and the shift is the base-2 logarithm of the count.
  switch (tarvo_read_reg(hw, kQueueMode) & 0xF) {
    case 10:
    case 13:
      *mask = 0xF;
      *shift = 2;
      break;
    case 12:
      *mask = 0xFF;
      *shift = 3;
      break;
    default:
      *mask = 0x3;
      *shift = 1;
      break;
  }
}

bool T106BackplaneEm(const tarvo_hw* hw) {
  return hw->device_id == 0x15AB || hw->device_id == 0x15A7;
}

}  // namespace

extern "C" {

// The T104 installer runs first, because it could overwrite the entries set here if it ran later.
// Its status is returned, but the T106 entries are installed whatever it says.
int32_t tarvo_init_ops_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_init_ops_T104(hw);
  if (hw->device_id == kT106FpgaDeviceId) hw->mac.reduced_device = true;

  tarvo_mac_operations& mac = hw->mac.ops;
  mac.dmac_config = tarvo_dmac_config_T106;
  mac.dmac_config_tcs = tarvo_dmac_config_tcs_T106;
  mac.dmac_update_tcs = tarvo_dmac_update_tcs_T106;
  mac.setup_eee = tarvo_setup_eee_T106;
  mac.set_source_address_pruning = tarvo_set_source_address_pruning_T106;
  mac.set_ethertype_anti_spoofing = tarvo_set_ethertype_anti_spoofing_T106;
  mac.disable_mdd = tarvo_disable_mdd_T106;
  mac.enable_mdd = tarvo_enable_mdd_T106;
  mac.mdd_event = tarvo_mdd_event_T106;
  mac.restore_mdd_vf = tarvo_restore_mdd_vf_T106;
  mac.disable_rx = tarvo_disable_rx_t106;
  mac.get_rtrup2tc = tarvo_get_rtrup2tc_generic;

  tarvo_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = tarvo_init_eeprom_params_T106;
  eeprom.read = tarvo_read_ee_hostif_T106;
  eeprom.read_buffer = tarvo_read_ee_hostif_buffer_T106;
  eeprom.write = tarvo_write_ee_hostif_T106;
  eeprom.write_buffer = tarvo_write_ee_hostif_buffer_T106;
  eeprom.validate_checksum = tarvo_validate_eeprom_checksum_T106;
  eeprom.update_checksum = tarvo_update_eeprom_checksum_T106;
  eeprom.calc_checksum = tarvo_calc_eeprom_checksum_T106;
  return status;
}

// Sets each class's threshold in KB to its receive buffer minus a headroom for the link speed, but
// not below the maximum frame. A 384 KB buffer gives 375 at 1 Gb/s and 299 with the headroom of
// 85. The callers clear the enable bit first, so thresholds do not change while coalescing runs.
int32_t tarvo_dmac_config_tcs_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t speed = hw->mac.dmac_link_speed;
  const uint32_t headroom_kb = speed == TARVO_LINK_SPEED_100_FULL  ? 1
                               : speed == TARVO_LINK_SPEED_1GB_FULL ? 9
                                                                    : 85;
  // The frame size is in bytes in the upper half of the register; the division rounds down, so
  // 9728 bytes count as 9 KB.
  const uint32_t max_frame_kb = (tarvo_read_reg(hw, kMaxFrameSize) >> 16) / 1024;
  for (uint32_t tc = 0; tc < 8; ++tc) {
    // Classes from dmac_num_tcs up get threshold 0, which also removes a value left by a larger
    // class count.
    uint32_t value = tarvo_read_reg(hw, kDmacThreshold0 + 4 * tc) & ~kDmacThresholdMask;
    if (tc < hw->mac.dmac_num_tcs) {
      const uint32_t buffer_kb = (tarvo_read_reg(hw, kRxPbSize0 + 4 * tc) >> 10) & 0x3FF;
      // The comparison keeps the unsigned subtraction from wrapping: a 64 KB buffer with headroom
      // 85 gives 0, which the next line raises to the frame size.
      uint32_t threshold = buffer_kb > headroom_kb ? buffer_kb - headroom_kb : 0;
      if (threshold <= max_frame_kb) threshold = max_frame_kb;
      value |= threshold & kDmacThresholdMask;
    }
    tarvo_write_reg(hw, kDmacThreshold0 + 4 * tc, value);
  }
  return TARVO_SUCCESS;
}

// Turns coalescing off, sets the thresholds and only then writes the control word with the enable
// bit. A watchdog of 0 means off, so the function ends after the first step.
int32_t tarvo_dmac_config_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  T106UpdateReg(hw, kDmacControl, 0, kDmacEnable);
  if (hw->mac.dmac_watchdog_us == 0) return TARVO_SUCCESS;
  tarvo_dmac_config_tcs_T106(hw);
  // Keeps only the top byte, so that no old watchdog (bits 0-15) or class bit (16-23) survives.
  uint32_t value = tarvo_read_reg(hw, kDmacControl) & 0xFF000000;
  // Converts microseconds to units of 40.96 us: 1000 us gives 100000 >> 12 = 24.
  value |= ((uint32_t{hw->mac.dmac_watchdog_us} * 100) >> 12) & 0xFFFF;
  if (hw->mac.dmac_fcoe_enable) value |= ((1u << (hw->mac.dmac_fcoe_tc & 31)) << 16) & 0x00FF0000;
  value |= kDmacLowPower | kDmacEnable;
  tarvo_write_reg(hw, kDmacControl, value);
  return TARVO_SUCCESS;
}

// Recomputes the thresholds and leaves the watchdog and class bits alone. The enable bit is set
// without a look at the watchdog, so this is for coalescing that tarvo_dmac_config_T106 has
// already set up.
int32_t tarvo_dmac_update_tcs_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  T106UpdateReg(hw, kDmacControl, 0, kDmacEnable);
  tarvo_dmac_config_tcs_T106(hw);
  T106UpdateReg(hw, kDmacControl, kDmacEnable, 0);
  return TARVO_SUCCESS;
}

// Touches the PHY on the plain T106 MAC, the sideband link register on the two backplane devices,
// and the EEE control register last. A sideband error returns before that last write, so the MAC
// setting stays as it was. PHY results are ignored.
int32_t tarvo_setup_eee_T106(tarvo_hw* hw, bool enable) {
  TARVO_DEBUGFUNC();
  uint32_t eee = tarvo_read_reg(hw, kEeeControl);
  const uint32_t sb_reg = tarvo_sb_port_reg(hw, kEeeSidebandReg);
  if (enable) {
    eee |= kEeeEnableBits;
    if (hw->mac.type == tarvo_mac_t106) {
      uint16_t phy = 0;
      (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kEeePhyReg, kEeePhyMmd, &phy);
      (void)TARVO_CALL(hw, phy, write_reg, TARVO_NOT_IMPLEMENTED, kEeePhyReg, kEeePhyMmd,
                       static_cast<uint16_t>(phy | 0x000E));
    }
    if (T106BackplaneEm(hw)) {
      // Without this status bit neither the sideband nor the EEE control register is changed, so a
      // success result does not prove that EEE is on.
      if ((tarvo_read_reg(hw, kT106Status2) & kT106Status2BackplaneReady) == 0)
        return TARVO_SUCCESS;
      uint32_t value = 0;
      int32_t status = TARVO_CALL(hw, mac, read_sideband_reg, TARVO_NOT_IMPLEMENTED, sb_reg,
                                  TARVO_SB_DEVICE_LINK, &value);
      if (status != TARVO_SUCCESS) return status;
      // The disable path reverses exactly these three bits, so a change here needs its counterpart
      // there.
      value = (value | (1u << 24) | (1u << 26)) & ~(1u << 15);
      status = TARVO_CALL(hw, mac, write_sideband_reg, TARVO_NOT_IMPLEMENTED, sb_reg,
                          TARVO_SB_DEVICE_LINK, value);
      if (status != TARVO_SUCCESS) return status;
    }
  } else {
    eee &= ~kEeeEnableBits;
    if (hw->mac.type == tarvo_mac_t106) {
      uint16_t phy = 0;
      (void)TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kEeePhyReg, kEeePhyMmd, &phy);
      (void)TARVO_CALL(hw, phy, write_reg, TARVO_NOT_IMPLEMENTED, kEeePhyReg, kEeePhyMmd,
                       static_cast<uint16_t>(phy & 0xFFF1));
    }
    if (T106BackplaneEm(hw)) {
      uint32_t value = 0;
      int32_t status = TARVO_CALL(hw, mac, read_sideband_reg, TARVO_NOT_IMPLEMENTED, sb_reg,
                                  TARVO_SB_DEVICE_LINK, &value);
      if (status != TARVO_SUCCESS) return status;
      value = (value & ~((1u << 24) | (1u << 26))) | (1u << 15);
      status = TARVO_CALL(hw, mac, write_sideband_reg, TARVO_NOT_IMPLEMENTED, sb_reg,
                          TARVO_SB_DEVICE_LINK, value);
      if (status != TARVO_SUCCESS) return status;
    }
  }
  tarvo_write_reg(hw, kEeeControl, eee);
  return TARVO_SUCCESS;
}

// One bit per pool across two registers: pool 40 is bit 8 of kPruneHigh. Larger pool numbers are
// ignored, since shifting a 64-bit value by 64 or more is undefined.
void tarvo_set_source_address_pruning_T106(tarvo_hw* hw, bool enable, uint32_t pool) {
  if (pool >= 64) return;
  uint64_t mask = uint64_t{tarvo_read_reg(hw, kPruneHigh)} << 32 | tarvo_read_reg(hw, kPruneLow);
  if (enable)
    mask |= uint64_t{1} << pool;
  else
    mask &= ~(uint64_t{1} << pool);
  tarvo_write_reg(hw, kPruneLow, static_cast<uint32_t>(mask));
  tarvo_write_reg(hw, kPruneHigh, static_cast<uint32_t>(mask >> 32));
}

void tarvo_set_ethertype_anti_spoofing_T106(tarvo_hw* hw, bool enable, uint32_t vf) {
  TARVO_DEBUGFUNC();
  // Eight VFs share a register, with their bits starting at 16: VF 13 is bit 21 of 0x8204.
  const uint32_t reg = kEtypeSpoof0 + 4 * (vf >> 3);
  const uint32_t bit = 1u << (16 + vf % 8);
  T106UpdateReg(hw, reg, enable ? bit : 0, enable ? 0 : bit);
}

void tarvo_disable_mdd_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  T106UpdateReg(hw, kMddDma, 0, kMddDmaBits);
  T106UpdateReg(hw, kMddRx, 0, kMddRxBits);
}

void tarvo_enable_mdd_T106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  T106UpdateReg(hw, kMddDma, kMddDmaBits, 0);
  T106UpdateReg(hw, kMddRx, kMddRxBits, 0);
}

// Writes the bits of all the VF's queues to both event registers. With four queues per VF, VF 9
// starts at queue 36, so index 1 gets 0xF << 4 = 0xF0. The queue counts divide 32, so a VF never
// spans two registers.
void tarvo_restore_mdd_vf_T106(tarvo_hw* hw, uint32_t vf) {
  TARVO_DEBUGFUNC();
  uint32_t mask, shift;
  T106QueuesPerVf(hw, &mask, &shift);
  const uint32_t queue = vf << shift;
  const uint32_t index = queue / 32;
  const uint32_t value = mask << (queue % 32);
  tarvo_write_reg(hw, kMddTxEvents0 + 4 * index, value);
  tarvo_write_reg(hw, kMddRxEvents0 + 4 * index, value);
}

// Maps event bits back to VFs: with four queues per VF, bit 6 of register 1 is queue 38 and so VF
// 9. Bits are only added, so the caller must zero vf_bitmap first. It needs two words, because
// with two queues per VF queue 127 belongs to VF 63.
void tarvo_mdd_event_T106(tarvo_hw* hw, uint32_t* vf_bitmap) {
  TARVO_DEBUGFUNC();
  uint32_t mask, shift;
  T106QueuesPerVf(hw, &mask, &shift);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t bits =
        tarvo_read_reg(hw, kMddTxEvents0 + 4 * i) | tarvo_read_reg(hw, kMddRxEvents0 + 4 * i);
    for (uint32_t j = 0; j < 32; ++j) {
      if ((bits & (1u << j)) == 0) continue;
      const uint32_t vf = (32 * i + j) >> shift;
      vf_bitmap[vf / 32] |= 1u << (vf % 32);
    }
  }
}

// Leaves rx_disable_restore alone when receive is already off, so a second call does not lose what
// the first one recorded.
void tarvo_disable_rx_t106(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if ((tarvo_read_reg(hw, TARVO_RXCTRL) & TARVO_RXCTRL_RXEN) == 0) return;
  const uint32_t rx_switch = tarvo_read_reg(hw, kRxSwitch);
  if ((rx_switch & 1) != 0) {
    tarvo_write_reg(hw, kRxSwitch, rx_switch & ~1u);
    hw->mac.rx_disable_restore = true;
  } else {
    hw->mac.rx_disable_restore = false;
  }
  // Code 0xDE, length 1, checksum field 0xFF, then the port.
  uint32_t command[2] = {0xFF0001DEu, hw->bus.lan_id & 0xFFu};
  if (tarvo_host_interface_command(hw, command, sizeof(command), 500, true) == TARVO_SUCCESS)
    return;
  // Reached only when the firmware command failed. The register is read again because its value
  // may have changed while the command ran.
  const uint32_t rxctrl = tarvo_read_reg(hw, TARVO_RXCTRL);
  if ((rxctrl & TARVO_RXCTRL_RXEN) != 0)
    tarvo_write_reg(hw, TARVO_RXCTRL, rxctrl & ~TARVO_RXCTRL_RXEN);
}

}  // extern "C"
