// T101 analog registers (a window at 0x04800) and the pluggable module's EEPROM read through the
// NL PHY, which runs the two-wire cycle itself under the port's PHY semaphore.
#include "tarvo_api.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t101.h"

namespace {

// Reaches two kinds of registers indirectly: the MAC's analog registers through one window
// register, and the module's EEPROM through command, status and data registers of the NL PHY. Both
// follow the same pattern of writing a command, waiting and fetching a byte. The two module
// readers differ only in the device address they pass to tarvo_read_i2c_phy_t101, which does the
// locking and polling.
constexpr uint32_t kNlAnalogWindow = 0x04800;
constexpr uint32_t kNlAnalogRead = 0x10000;
constexpr uint32_t kNlAnalogDelayUs = 10;
// NL PHY (MMD 1): the module EEPROM command, data and status registers.
constexpr uint32_t kNlI2cCommand = 0xC30A, kNlI2cData = 0xC30B, kNlI2cStatus = 0xC30C;
constexpr uint16_t kNlI2cRead = 0x100;
constexpr uint16_t kNlI2cStatusMask = 0x3, kNlI2cPass = 0x1, kNlI2cBusy = 0x3;
constexpr uint32_t kNlI2cPolls = 100;
constexpr uint32_t kNlI2cPollMs = 10;
constexpr uint8_t kNlModuleEeprom = 0xA0, kNlModuleDiagnostics = 0xA2;
constexpr uint32_t kNlStatusLanId1 = 0x4;  // bit 2 of the device status

}  // namespace

extern "C" {

int32_t tarvo_read_analog_reg8_t101(tarvo_hw* hw, uint32_t reg, uint8_t* value) {
  TARVO_DEBUGFUNC();
  // Register 0x24 is requested by writing 0x12400. The flush pushes the write out to the device,
  // so that the 10 us count from its arrival and the low byte read next is the requested one.
  tarvo_write_reg(hw, kNlAnalogWindow, reg << 8 | kNlAnalogRead);
  tarvo_write_flush(hw);
  tarvo_usec_delay(kNlAnalogDelayUs);
  *value = static_cast<uint8_t>(tarvo_read_reg(hw, kNlAnalogWindow));
  return TARVO_SUCCESS;
}

int32_t tarvo_write_analog_reg8_t101(tarvo_hw* hw, uint32_t reg, uint8_t value) {
  TARVO_DEBUGFUNC();
  // Without the read bit the low byte is the data: 0x10 for register 0x24 is written as 0x2410.
  tarvo_write_reg(hw, kNlAnalogWindow, reg << 8 | value);
  tarvo_write_flush(hw);
  tarvo_usec_delay(kNlAnalogDelayUs);
  return TARVO_SUCCESS;
}

int32_t tarvo_read_i2c_phy_t101(tarvo_hw* hw, uint8_t device, uint8_t offset, uint8_t* value) {
  TARVO_DEBUGFUNC();
  const uint32_t mask = (tarvo_read_reg(hw, TARVO_STATUS) & kNlStatusLanId1) != 0
                            ? TARVO_SWFW_PHY1_SM
                            : TARVO_SWFW_PHY0_SM;
  // An empty acquire slot counts as a refusal, so the PHY is not touched without the semaphore.
  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;

  // This stays the answer for a PHY that is not an NL one; value is written only after a passed
  // read.
  int32_t status = TARVO_ERR_PHY;
  if (hw->phy.type == tarvo_phy_nl) {
    // Device 0xA0 with offset 0x14 gives 0xA114.
    const uint16_t command = static_cast<uint16_t>(device << 8 | offset | kNlI2cRead);
    (void)TARVO_CALL(hw, phy, write_reg_mdi, TARVO_NOT_IMPLEMENTED, kNlI2cCommand,
                     TARVO_MDIO_MMD_PMA_PMD, command);
    uint16_t state = kNlI2cBusy;
    for (uint32_t i = 0; i < kNlI2cPolls; ++i) {
      if (i != 0) tarvo_msec_delay(kNlI2cPollMs);
      // Resetting to busy before each read makes a read that returns nothing count as not
      // finished. After 100 polls, about 1 s, the state is still busy and is reported as no
      // module.
      state = kNlI2cBusy;
      (void)TARVO_CALL(hw, phy, read_reg_mdi, TARVO_NOT_IMPLEMENTED, kNlI2cStatus,
                       TARVO_MDIO_MMD_PMA_PMD, &state);
      if ((state & kNlI2cStatusMask) != kNlI2cBusy) break;
    }
    if ((state & kNlI2cStatusMask) == kNlI2cPass) {
      uint16_t data = 0;
      (void)TARVO_CALL(hw, phy, read_reg_mdi, TARVO_NOT_IMPLEMENTED, kNlI2cData,
                       TARVO_MDIO_MMD_PMA_PMD, &data);
      *value = static_cast<uint8_t>(data >> 8);
      status = TARVO_SUCCESS;
    } else {
      TARVO_DEBUGOUT("EEPROM read did not pass.\n");
      status = TARVO_ERR_SFP_NOT_PRESENT;
    }
  }
  // All paths after a successful acquire meet here, so a new early return above would leave the
  // semaphore held.
  TARVO_RUN(hw, mac, release_swfw_sync, mask);
  return status;
}

int32_t tarvo_read_i2c_eeprom_t101(tarvo_hw* hw, uint8_t offset, uint8_t* value) {
  return tarvo_read_i2c_phy_t101(hw, kNlModuleEeprom, offset, value);
}

int32_t tarvo_read_i2c_sff8472_t101(tarvo_hw* hw, uint8_t offset, uint8_t* value) {
  return tarvo_read_i2c_phy_t101(hw, kNlModuleDiagnostics, offset, value);
}

}  // extern "C"
