// The sensor entries of a card: readings of answering sensors, the lost mark, and the check word.
#include "sensor_fill.h"

namespace nictherm {

using optioncard::OcsdSensorEntry;

namespace {

// Sensor location 1 reports its thresholds 5 degrees above what the firmware should act on.
constexpr uint8_t kReducedThresholdLocation = 1;
constexpr int32_t kThresholdReduction = 5;

}  // namespace

uint32_t SensorCheckWord(const OcsdSensorEntry& e, uint16_t bus, uint16_t device) {
  uint32_t location_word = static_cast<uint32_t>(device) << 16 | bus;
  uint32_t sum = e.valid.Get() + e.location.Get() + e.caution.Get() + e.maximum.Get() +
                 e.status.Get() + e.temperature.Get() + e.counter.Get() + location_word;
  return 0u - sum;
}

void FillSensorEntries(uint16_t bus, uint16_t device, const HWQ_THERMAL_DATA& thermal,
                       OcsdSensorEntry (&block)[optioncard::kSensorsPerCard]) {
  for (size_t s = 0; s < optioncard::kSensorsPerCard; ++s) {
    const HWQ_THERMAL_SENSOR& sensor = thermal.Sensor[s];
    OcsdSensorEntry& e = block[s];
    if (sensor.Location != 0) {
      int32_t caution = sensor.CautionThreshold;
      int32_t maximum = sensor.MaxOperatingThreshold;
      if (sensor.Location == kReducedThresholdLocation) {
        caution -= kThresholdReduction;
        maximum -= kThresholdReduction;
      }
      e.valid.Set(1);
      e.location.Set(sensor.Location);
      e.caution.Set(static_cast<uint32_t>(caution));
      e.maximum.Set(static_cast<uint32_t>(maximum));
      e.status.Set(optioncard::kSensorStatusAnswering);
      e.temperature.Set(sensor.Temperature);
      e.counter.Set(e.counter.Get() + 1);
    } else if (e.status.Get() & optioncard::kSensorAnsweredBit) {
      // The sensor answered before and no longer does: lost, reported once.
      e.counter.Set(e.counter.Get() + 1);
      e.status.Set(optioncard::kSensorHighLost << 16 | (e.status.Get() & 0xFFFF));
      e.temperature.Set(0);
    } else {
      continue;  // never answered, or already marked lost
    }
    e.check.Set(SensorCheckWord(e, bus, device));
  }
}

}  // namespace nictherm
