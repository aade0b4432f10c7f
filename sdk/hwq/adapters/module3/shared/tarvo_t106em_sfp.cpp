// The T106EM SFP+ path: the retimer on the port's I2C bus (checked, configured and, when it does
// not answer as configured, reset through the port expander), the module support check and the
// MAC link set-up that programs the retimer for the module and speed.
#include <initializer_list>

#include "tarvo_common.h"
#include "tarvo_i2c.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t106.h"

namespace {

constexpr uint32_t kCs4227Attempts = 5;
// Five reads with four gaps of 30 ms give the retimer up to about 120 ms to show its ready value.
constexpr uint32_t kCs4227ReadyReads = 5;
constexpr uint32_t kCs4227ReadyGapMs = 30;
constexpr uint16_t kCs4227Ready = 0x03E5;
constexpr uint16_t kCs4227Marker = 0x5AA5;
constexpr uint16_t kCs4227Global = 0x0000;
constexpr uint16_t kCs4227MarkerReg = 0x0002;
constexpr uint8_t kPeOutput = 1;
constexpr uint8_t kPeConfig = 3;
constexpr uint8_t kPeRetimerReset = 0x02;

// Uses the unlocked transfer, so the caller must already hold the port's semaphore, as
// tarvo_check_cs4227 does. The link set-up at the end holds no lock and uses the locking variant
// instead.
int32_t Cs4227Read(tarvo_hw* hw, uint16_t reg, uint16_t* value) {
  return TARVO_CALL(hw, phy, read_i2c_combined_unlocked, TARVO_NOT_IMPLEMENTED, TARVO_CS4227_ADDR,
                    reg, value);
}
int32_t Cs4227Write(tarvo_hw* hw, uint16_t reg, uint16_t value) {
  return TARVO_CALL(hw, phy, write_i2c_combined_unlocked, TARVO_NOT_IMPLEMENTED,
                    TARVO_CS4227_ADDR, reg, value);
}

// Read-modify-write of a port-expander register.
int32_t PeUpdate(tarvo_hw* hw, uint8_t reg, uint8_t set, uint8_t clear) {
  uint8_t value = 0;
  int32_t status = tarvo_read_pe(hw, reg, &value);
  if (status != TARVO_SUCCESS) return status;
  // Clears first and sets second, so a bit in both masks would end up set; the other expander pins
  // keep their state.
  return tarvo_write_pe(hw, reg, static_cast<uint8_t>((value & ~clear) | set));
}

}  // namespace

extern "C" {

// Takes no lock of its own: the semaphore must be held, or this transfer could collide with one
// from the other port.
int32_t tarvo_read_pe(tarvo_hw* hw, uint8_t reg, uint8_t* value) {
  const int32_t status = TARVO_CALL(hw, phy, read_i2c_byte_unlocked, TARVO_NOT_IMPLEMENTED, reg,
                                    TARVO_PE_ADDR, value);
  if (status != TARVO_SUCCESS) TARVO_DEBUGOUT("port expander access failed with %d\n\n", status);
  return status;
}

int32_t tarvo_write_pe(tarvo_hw* hw, uint8_t reg, uint8_t value) {
  const int32_t status = TARVO_CALL(hw, phy, write_i2c_byte_unlocked, TARVO_NOT_IMPLEMENTED, reg,
                                    TARVO_PE_ADDR, value);
  if (status != TARVO_SUCCESS) TARVO_DEBUGOUT("port expander access failed with %d\n\n", status);
  return status;
}

// Pulses the retimer's reset line through the port expander. The output is set high before the
// config bit is cleared, and only then driven low for 500 us. The 500 ms wait after the release
// gives the retimer time to start. The semaphore stays held throughout, so other bus users wait
// more than half a second.
int32_t tarvo_reset_cs4227_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = PeUpdate(hw, kPeOutput, kPeRetimerReset, 0);
  if (status == TARVO_SUCCESS) status = PeUpdate(hw, kPeConfig, 0, kPeRetimerReset);
  if (status == TARVO_SUCCESS) status = PeUpdate(hw, kPeOutput, 0, kPeRetimerReset);
  if (status != TARVO_SUCCESS) return status;
  tarvo_usec_delay(500);
  status = PeUpdate(hw, kPeOutput, kPeRetimerReset, 0);
  if (status != TARVO_SUCCESS) return status;
  tarvo_msec_delay(500);
  return TARVO_SUCCESS;
}

// Waits for the retimer to be ready, loads the settings unless the marker shows that they were
// loaded before, and checks the result. An error makes tarvo_check_cs4227 reset the chip and try
// again.
int32_t tarvo_check_cs4227_config_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  uint16_t value = 0;
  bool ready = false;
  for (uint32_t i = 0; i < kCs4227ReadyReads; ++i) {
    if (i != 0) tarvo_msec_delay(kCs4227ReadyGapMs);
    const int32_t status = Cs4227Read(hw, kCs4227Global, &value);
    // Only a wrong value is read again; a failed transfer ends the check at once and leaves the
    // retry to the caller.
    if (status != TARVO_SUCCESS) return status;
    if (value == kCs4227Ready) {
      ready = true;
      break;
    }
  }
  if (!ready) return TARVO_ERR_PHY;

  int32_t status = Cs4227Read(hw, kCs4227MarkerReg, &value);
  if (status != TARVO_SUCCESS) return status;
  // The marker is kept in the retimer itself, so a second call after a successful one skips the
  // writes and the 10 ms wait.
  if (value != kCs4227Marker) {
    // Two groups of three registers, one per port: the second group is the first plus 0x1000, the
    // same offset the link set-up works out from the LAN id.
    static constexpr uint16_t kConfig[][2] = {{0x12AD, 0x0000}, {0x12B0, 0x0009},
                                              {0x1AB0, 0x0005}, {0x22AD, 0x0000},
                                              {0x22B0, 0x0009}, {0x2AB0, 0x0005}};
    for (const auto& row : kConfig) {
      status = Cs4227Write(hw, row[0], row[1]);
      if (status != TARVO_SUCCESS) return status;
    }
    tarvo_msec_delay(10);
  }
  for (uint16_t reg : {uint16_t{0x12B0}, uint16_t{0x1AB0}, uint16_t{0x22B0}, uint16_t{0x2AB0}}) {
    status = Cs4227Read(hw, reg, &value);
    if (status != TARVO_SUCCESS) return status;
    if (value != 0) return TARVO_ERR_PHY;
  }
  // Written last, after all the checks have passed, so that a set-up that broke off halfway is not
  // taken for a finished one. Reading it back shows that the retimer keeps what it is sent.
  status = Cs4227Write(hw, kCs4227MarkerReg, kCs4227Marker);
  if (status != TARVO_SUCCESS) return status;
  status = Cs4227Read(hw, kCs4227MarkerReg, &value);
  if (status != TARVO_SUCCESS) return status;
  return value == kCs4227Marker ? TARVO_SUCCESS : TARVO_ERR_PHY;
}

// Tries up to five times to get the retimer configured, resetting it after each failure. It
// returns no result: a final failure is only logged. hw->phy.semaphore_mask must be set before the
// call.
void tarvo_check_cs4227(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t mask = hw->phy.semaphore_mask;
  int32_t status = TARVO_SUCCESS;
  for (uint32_t attempt = 0; attempt < kCs4227Attempts; ++attempt) {
    // The semaphore is taken anew for each attempt and released before the delay, so other users
    // get the bus between attempts. Failing to get it ends the function without another try.
    status = TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask);
    if (status != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("semaphore failed with %d\n\n", status);
      return;
    }
    status = tarvo_check_cs4227_config_T106em(hw);
    if (status == TARVO_SUCCESS) {
      TARVO_RUN(hw, mac, release_swfw_sync, mask);
      tarvo_msec_delay(hw->eeprom.semaphore_delay_ms);
      return;
    }
    (void)tarvo_reset_cs4227_T106em(hw);
    TARVO_RUN(hw, mac, release_swfw_sync, mask);
    tarvo_msec_delay(hw->eeprom.semaphore_delay_ms);
  }
  TARVO_DEBUGOUT("Unable to initialize CS4227, err=%d\n\n", status);
}

// Accepts a module by its type and tells whether it is linear: types 3 and 4 are, 5-8 and 11-14
// are not. A missing module has its own error, because the link set-up treats that case as
// success. The output is written only on success and may be null.
int32_t tarvo_supported_sfp_modules_T106em(tarvo_hw* hw, bool* linear) {
  TARVO_DEBUGFUNC();
  const uint32_t type = hw->phy.sfp_type;
  bool is_linear = false;
  if (type == 3 || type == 4) {
    is_linear = true;
  } else if ((type >= 5 && type <= 8) || (type >= 11 && type <= 14)) {
    is_linear = false;
  } else if (type == TARVO_SFP_TYPE_NOT_PRESENT) {
    return TARVO_ERR_SFP_NOT_PRESENT;
  } else {
    return TARVO_ERR_SFP_NOT_SUPPORTED;
  }
  if (linear != nullptr) *linear = is_linear;
  return TARVO_SUCCESS;
}

int32_t tarvo_identify_sfp_module_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const int32_t status = tarvo_identify_module_generic(hw);
  if (status != TARVO_SUCCESS) return status;
  // The flag is needed only for the call; what counts here is the error for a missing or
  // unsupported module.
  bool linear = false;
  return tarvo_supported_sfp_modules_T106em(hw, &linear);
}

int32_t tarvo_setup_sfp_modules_T106em(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  bool linear = false;
  const int32_t status = tarvo_supported_sfp_modules_T106em(hw, &linear);
  if (status != TARVO_SUCCESS) return status;
  // The link slots are chosen again now that the module is accepted, and the PHY reset slot is
  // emptied because a module has no PHY to reset. An unsupported module changes neither.
  tarvo_init_mac_link_ops_T106em(hw);
  hw->phy.ops.reset = nullptr;
  return TARVO_SUCCESS;
}

// Programs this port's part of the retimer for the module and speed, then the internal link unless
// the firmware manages it. The wait flag is unused. The speed should be a single one, since the
// internal link set-up compares it for equality.
int32_t tarvo_setup_mac_link_sfp_T106em(tarvo_hw* hw, uint32_t speed, bool) {
  TARVO_DEBUGFUNC();
  bool linear = false;
  int32_t status = tarvo_supported_sfp_modules_T106em(hw, &linear);
  // An empty cage is not an error: there is nothing to program until a module is plugged in.
  if (status == TARVO_ERR_SFP_NOT_PRESENT) return TARVO_SUCCESS;
  if (status != TARVO_SUCCESS) return status;
  // Gives the port's offset in the retimer: LAN id 1 yields 0x1000, so 0x12AD becomes 0x22AD and
  // 0x1AB0 becomes 0x2AB0.
  const uint16_t base = static_cast<uint16_t>(hw->bus.lan_id << 12);
  auto write = [hw](uint16_t reg, uint16_t value) {
    return TARVO_CALL(hw, phy, write_i2c_combined, TARVO_NOT_IMPLEMENTED, TARVO_CS4227_ADDR, reg,
                      value);
  };
  (void)write(static_cast<uint16_t>(base + 0x12AD), 0);
  (void)write(static_cast<uint16_t>(base + 0x12B0), 9);
  (void)write(static_cast<uint16_t>(base + 0x1AAD),
              (speed & TARVO_LINK_SPEED_10GB_FULL) != 0 ? 0 : 0x8000);
  // The module type matters only here: a linear module gets 5, any other accepted module gets 9.
  status = write(static_cast<uint16_t>(base + 0x1AB0), linear ? 5 : 9);
  if ((hw->phy.ext_if_select & TARVO_EXT_IF_FW_MANAGED) == 0)
    status = tarvo_setup_internal_link_speed_T106em(hw, &speed);
  return status;
}

}  // extern "C"
