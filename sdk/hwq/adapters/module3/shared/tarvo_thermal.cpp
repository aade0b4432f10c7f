// Board temperatures into the record's thermal data: the T102 reads external sensors on the
// port's I2C bus, described by a block in the EEPROM; the T104 reads its PHY's temperature
// registers. Only port 0 of a controller owns the sensors.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// Fills and refreshes the thermal record in hw->mac.thermal_sensor_data, by two separate routes
// chosen by MAC type. Each route has an init routine, which clears the record and stores locations
// and thresholds, and a get routine, which writes temperatures alone, so init has to run first for
// the record to be complete. On the T102 both routines follow one EEPROM word to a block holding a
// configuration word and then one word per sensor. On the T104 they read PHY registers instead and
// use entry 0 only. The ownership test turns away a wrong MAC type or the second port with
// TARVO_NOT_IMPLEMENTED.
constexpr uint16_t kSensorBlockPointer = 0x26;
constexpr uint32_t kStatusPortBit = 0x4;  // bit 2 of the status register: the second port
constexpr uint8_t kSensorAddress = 0xF8;
// This table and kSensorLimit are both indexed by the two-bit sensor index, so their entries must
// stay in step: index 1 reads its temperature at 0x01 and has its limit written at 0x19.
constexpr uint8_t kSensorTemperature[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kSensorLimit[4] = {0x20, 0x19, 0x1A, 0x30};
constexpr uint32_t kT104TempRegister = 0xC820;
constexpr uint32_t kT104CautionRegister = 0xC421;
constexpr uint32_t kT104MaxOpRegister = 0xC423;

// Sensor configuration word: count in bits 0-2, type in bits 3-5, low-threshold delta in 6-10.
uint32_t SensorCount(uint16_t config) {
  // Three bits allow 0 to 7, more than the record's three entries, so each caller has to bound its
  // own use of the record.
  return config & 0x7;
}
bool SensorTypeSupported(uint16_t config) {
  // Type 0 alone is accepted. For example, 0x0283 holds count 3, type 0 and delta 10, and passes.
  return ((config >> 3) & 0x7) == 0;
}
// Sensor word: limit in bits 0-7, index in bits 8-9, location in bits 10-13.
uint32_t SensorIndex(uint16_t word) {
  // The two-bit mask keeps the result within 0 to 3, which is what makes it a valid index into the
  // four-entry register tables.
  return (word >> 8) & 0x3;
}
uint8_t SensorLocation(uint16_t word) {
  // Location 0 marks an unused sensor: its temperature is not read and its record entry stays
  // zero. The word 0x0564 gives limit 100, index 1 and location 1.
  return static_cast<uint8_t>((word >> 10) & 0xF);
}

bool OwnsSensors(tarvo_hw* hw, tarvo_mac_type type) {
  // The type is compared first, so the status register is not read on another MAC type.
  return hw->mac.type == type && (tarvo_read_reg(hw, TARVO_STATUS) & kStatusPortBit) == 0;
}

int32_t ReadWord(tarvo_hw* hw, uint32_t offset, uint16_t* value) {
  // The offset is narrowed to 16 bits for the EEPROM operation, so pointer + 1 + i has to stay
  // below 0x10000 to name the intended word.
  return TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, static_cast<uint16_t>(offset), value);
}

bool PointerAbsent(uint16_t pointer) {
  // 0xFFFF is what erased EEPROM cells read as, so both it and zero mean that no sensor block was
  // written.
  return pointer == 0 || pointer == 0xFFFF;
}

}  // namespace

extern "C" {

// Refreshes the temperatures from the EEPROM block and the I2C sensors. It stops at the first
// failed read, so entries before that one hold new temperatures and later ones keep their old
// values.
int32_t tarvo_get_thermal_sensor_data_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (!OwnsSensors(hw, tarvo_mac_t102)) return TARVO_NOT_IMPLEMENTED;
  uint16_t pointer = 0;
  int32_t status = ReadWord(hw, kSensorBlockPointer, &pointer);
  if (status != TARVO_SUCCESS) return status;
  if (PointerAbsent(pointer)) return TARVO_NOT_IMPLEMENTED;
  uint16_t config = 0;
  status = ReadWord(hw, pointer, &config);
  if (status != TARVO_SUCCESS) return status;
  if (!SensorTypeSupported(config)) return TARVO_NOT_IMPLEMENTED;
  uint32_t count = SensorCount(config);
  if (count > 3) count = 3;  // three entries in the record
  tarvo_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t word = 0;
    // Word 0 of the block is the configuration, so sensor i sits at pointer + 1 + i.
    status = ReadWord(hw, pointer + 1 + i, &word);
    if (status != TARVO_SUCCESS) return status;
    if (SensorLocation(word) == 0) continue;
    status =
        TARVO_CALL(hw, phy, read_i2c_byte, TARVO_NOT_IMPLEMENTED,
                   kSensorTemperature[SensorIndex(word)], kSensorAddress, &data.sensor[i].temp);
    if (status != TARVO_SUCCESS) return status;
  }
  return TARVO_SUCCESS;
}

// Programs the limits into the sensors and records the thresholds. Unlike the temperature read, a
// failed sensor word is skipped and the routine still returns success, leaving that entry zero.
int32_t tarvo_init_thermal_sensor_thresh_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  // Cleared before the ownership test, so a port that does not own the sensors ends with an empty
  // record and not with old values.
  data = {};
  if (!OwnsSensors(hw, tarvo_mac_t102)) return TARVO_NOT_IMPLEMENTED;
  uint16_t pointer = 0;
  if (ReadWord(hw, kSensorBlockPointer, &pointer) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", kSensorBlockPointer);
    return TARVO_NOT_IMPLEMENTED;
  }
  if (PointerAbsent(pointer)) return TARVO_NOT_IMPLEMENTED;
  uint16_t config = 0;
  if (ReadWord(hw, pointer, &config) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("eeprom read at offset %d failed\n", pointer);
    return TARVO_NOT_IMPLEMENTED;
  }
  if (!SensorTypeSupported(config)) return TARVO_NOT_IMPLEMENTED;
  const uint8_t delta = static_cast<uint8_t>((config >> 6) & 0x1F);
  const uint32_t count = SensorCount(config);
  // The count is not cut to three here: up to seven sensors get their limit written, and the test
  // on i further down protects the record.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = pointer + 1 + i;
    uint16_t word = 0;
    if (ReadWord(hw, offset, &word) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("eeprom read at offset %d failed\n", offset);
      continue;
    }
    const uint8_t limit = static_cast<uint8_t>(word & 0xFF);
    (void)TARVO_CALL(hw, phy, write_i2c_byte, TARVO_NOT_IMPLEMENTED,
                     kSensorLimit[SensorIndex(word)], kSensorAddress, limit);
    const uint8_t location = SensorLocation(word);
    if (i < 3 && location != 0) {
      data.sensor[i].location = location;
      data.sensor[i].caution_thresh = limit;
      // The low threshold is the limit less the shared delta: limit 100 with delta 10 stores 90.
      data.sensor[i].max_op_thresh = static_cast<uint8_t>(limit - delta);
    }
  }
  return TARVO_SUCCESS;
}

// Needs phy_thermal_ok to be set, and leaves the previous temperature in place when the register
// read fails.
int32_t tarvo_get_thermal_sensor_data_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (!OwnsSensors(hw, tarvo_mac_t104)) return TARVO_NOT_IMPLEMENTED;
  if (!hw->mac.phy_thermal_ok) return TARVO_ERR_PHY_ACCESS_REFUSED;
  uint16_t value = 0;
  const int32_t status = TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kT104TempRegister,
                                    TARVO_MDIO_MMD_VENDOR, &value);
  // The temperature is the high byte and the low byte is dropped: 0x3700 stores 55.
  if (status == TARVO_SUCCESS)
    hw->mac.thermal_sensor_data.sensor[0].temp = static_cast<uint8_t>(value >> 8);
  return status;
}

// Both thresholds are read before either is stored, so a failure leaves the record fully zeroed
// and never half filled.
int32_t tarvo_init_thermal_sensor_thresh_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data = {};
  if (!OwnsSensors(hw, tarvo_mac_t104)) return TARVO_NOT_IMPLEMENTED;
  if (!hw->mac.phy_thermal_ok) return TARVO_ERR_PHY_ACCESS_REFUSED;
  uint16_t caution = 0, max_op = 0;
  int32_t status = TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kT104CautionRegister,
                              TARVO_MDIO_MMD_VENDOR, &caution);
  if (status != TARVO_SUCCESS) return status;
  status = TARVO_CALL(hw, phy, read_reg, TARVO_NOT_IMPLEMENTED, kT104MaxOpRegister,
                      TARVO_MDIO_MMD_VENDOR, &max_op);
  if (status != TARVO_SUCCESS) return status;
  // The non-zero location marks entry 0 as in use, following the same convention as the T102
  // record.
  data.sensor[0].location = 1;
  data.sensor[0].caution_thresh = static_cast<uint8_t>(caution >> 8);
  data.sensor[0].max_op_thresh = static_cast<uint8_t>(max_op >> 8);
  return TARVO_SUCCESS;
}

}  // extern "C"
