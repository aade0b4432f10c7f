// Rewriting a sensor card's 96-byte block from the miniport's 12-byte thermal block.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "optioncard_layout.h"

namespace nictherm {

// The check word that makes the entry's eight words plus (device << 16 | bus) sum to 0.
uint32_t SensorCheckWord(const optioncard::OcsdSensorEntry& entry, uint16_t bus, uint16_t device);

// Rewrites the three entries in place: answering sensors get their readings, sensors that
// answered before and report location 0 turn lost, the others stay untouched.
void FillSensorEntries(uint16_t bus, uint16_t device, const HWQ_THERMAL_DATA& thermal,
                       optioncard::OcsdSensorEntry (&block)[optioncard::kSensorsPerCard]);

}  // namespace nictherm
