// Thermal sensors of G129 (PCI function 0): the MAC's own sensor and up to two external sensors
// on an I2C thermal chip that a sensor block in the NVM describes. Failed NVM and I2C accesses
// are not reported: a sensor that cannot be read keeps its previous entry.
#include "sorvel_api.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

constexpr uint16_t kNvmSensorBlockPointer = 0x003E;
constexpr uint16_t kNoBlock = 0x0000;
constexpr uint16_t kErasedBlock = 0xFFFF;

// Configuration word of the block.
constexpr uint16_t kCfgCountMask = 0x0007;
constexpr uint16_t kCfgChipTypeShift = 3;
constexpr uint16_t kCfgChipTypeMask = 0x0007;
constexpr uint16_t kCfgDeltaShift = 6;
constexpr uint16_t kCfgDeltaMask = 0x001F;
// A sensor word.
constexpr uint16_t kSensorLimitMask = 0x00FF;
constexpr uint16_t kSensorIndexShift = 8;
constexpr uint16_t kSensorIndexMask = 0x0003;
constexpr uint16_t kSensorLocationShift = 10;
constexpr uint16_t kSensorLocationMask = 0x000F;

// The thermal chip and its registers by sensor index.
constexpr uint8_t kChipAddress = 0xF8;
constexpr uint8_t kChipTemperature[] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kChipLimit[] = {0x20, 0x19, 0x1A, 0x30};

constexpr uint32_t kMaxRecordedSensors = 3;  // the MAC's own and two external ones

bool ThermalSupported(const sorvel_hw* hw) {
  return hw->mac.type == sorvel_g129 && hw->bus.func == 0;
}

// One NVM word; 0 when it cannot be read (no block, or a sensor not fitted).
uint16_t ReadThermalNvmWord(sorvel_hw* hw, uint32_t offset, const char* caller) {
  uint16_t word = 0;
  (void)sorvel_nvm_read_words(hw, offset, 1, &word, caller);
  return word;
}

// The block's pointer and configuration word; false when there is no block.
bool ReadBlock(sorvel_hw* hw, uint16_t* pointer, uint16_t* config, const char* caller) {
  *pointer = ReadThermalNvmWord(hw, kNvmSensorBlockPointer, caller);
  if (*pointer == kNoBlock || *pointer == kErasedBlock) return false;
  *config = ReadThermalNvmWord(hw, *pointer, caller);
  return true;
}

bool ChipSupported(uint16_t config) {
  return ((config >> kCfgChipTypeShift) & kCfgChipTypeMask) == 0;
}

}  // namespace

extern "C" {

int32_t sorvel_get_thermal_sensor_data_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!ThermalSupported(hw)) return SORVEL_THERMAL_NOT_SUPPORTED;
  sorvel_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data.sensor[0].temp = static_cast<uint8_t>(sorvel_read_reg(hw, SORVEL_THERMAL_TEMP));

  uint16_t pointer = 0;
  uint16_t config = 0;
  if (!ReadBlock(hw, &pointer, &config, __func__)) return SORVEL_SUCCESS;
  if (!ChipSupported(config)) return SORVEL_THERMAL_NOT_SUPPORTED;

  uint32_t count = config & kCfgCountMask;
  if (count > kMaxRecordedSensors) count = kMaxRecordedSensors;
  for (uint32_t i = 1; i < count; ++i) {
    const uint16_t sensor = ReadThermalNvmWord(hw, pointer + i, __func__);
    const uint16_t location = (sensor >> kSensorLocationShift) & kSensorLocationMask;
    if (location == 0) continue;
    const uint16_t index = (sensor >> kSensorIndexShift) & kSensorIndexMask;
    if (hw->phy.ops.read_i2c_byte != nullptr) {
      (void)hw->phy.ops.read_i2c_byte(hw, kChipTemperature[index], kChipAddress,
                                      &data.sensor[i].temp);
    }
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_init_thermal_sensor_thresh_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (!ThermalSupported(hw)) return SORVEL_THERMAL_NOT_SUPPORTED;
  sorvel_thermal_sensor_data& data = hw->mac.thermal_sensor_data;
  data = {};
  data.sensor[0].location = 1;
  data.sensor[0].caution_thresh = static_cast<uint8_t>(sorvel_read_reg(hw, SORVEL_THERMAL_CAUTION));
  data.sensor[0].max_op_thresh = static_cast<uint8_t>(sorvel_read_reg(hw, SORVEL_THERMAL_MAX_OP));

  uint16_t pointer = 0;
  uint16_t config = 0;
  if (!ReadBlock(hw, &pointer, &config, __func__)) return SORVEL_SUCCESS;
  if (!ChipSupported(config)) return SORVEL_THERMAL_NOT_SUPPORTED;

  const uint16_t delta = (config >> kCfgDeltaShift) & kCfgDeltaMask;
  const uint32_t count = config & kCfgCountMask;
  for (uint32_t i = 1; i <= count; ++i) {
    const uint16_t sensor = ReadThermalNvmWord(hw, pointer + i, __func__);
    const uint16_t index = (sensor >> kSensorIndexShift) & kSensorIndexMask;
    const uint16_t location = (sensor >> kSensorLocationShift) & kSensorLocationMask;
    const uint8_t limit = static_cast<uint8_t>(sensor & kSensorLimitMask);
    if (hw->phy.ops.write_i2c_byte != nullptr) {
      (void)hw->phy.ops.write_i2c_byte(hw, kChipLimit[index], kChipAddress, limit);
    }
    if (i < kMaxRecordedSensors && location != 0) {
      data.sensor[i].location = static_cast<uint8_t>(location);
      data.sensor[i].caution_thresh = limit;
      data.sensor[i].max_op_thresh = static_cast<uint8_t>(limit - delta);
    }
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
