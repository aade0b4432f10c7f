// The management controller of a typical server, as the default machine carries it: a sensor
// data repository with every kind of sensor the health engine keeps (thermal sensors, fans, power
// supplies with and without their I2C registers, the power meter, the identification light, the
// blade and memory sensors), redundancy containers with their members given as a list and as
// ranges, sensors owned by a satellite controller on the IPMB, a system-board sensor named
// "Virtual...", sensors without event masks and readings with non-trivial conversions; the SDR
// extensions, readings, ROM variables, supply registers, SPD images and a first log entry that go
// with them.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/testing/machine_description.h"

namespace simtest {

struct ServerControllerContent {
  std::vector<std::vector<uint8_t>> sdr;  // whole records, in repository order
  std::vector<PciFunction::SdrExtensionImage> extensions;
  std::vector<PciFunction::SensorValue> readings;
  std::vector<PciFunction::Satellite> satellites;
  std::vector<PciFunction::SupplyRegister> supply_registers;
  std::vector<PciFunction::RomVariable> rom_variables;
  std::vector<PciFunction::SpdImage> spd;
  std::vector<std::vector<uint8_t>> log;
};

// Sensor numbers of the fixture, for tests that look at one of them.
namespace server_sensors {
inline constexpr uint8_t kInletAmbient = 0x01, kCpu1 = 0x02, kVirtualBoard = 0x03,
                         kNotMonitored = 0x04, kCpu2Bridged = 0x31, kFan1 = 0x10, kFan2 = 0x11,
                         kFanContainer = 0x20, kSupplyContainer = 0x21, kSupply1 = 0x40,
                         kSupply2 = 0x41, kPowerMeter = 0x50, kMemory = 0x60, kBlade = 0x70,
                         kUid = 0x80;
inline constexpr uint8_t kSatelliteAddress = 0x2C;  // on channel 0
}  // namespace server_sensors

ServerControllerContent ServerControllerFixture();

// The function as the default machine has it: a port range, then the register window, then a
// second memory range; the model and everything ServerControllerFixture() holds.
PciFunction& ServerController(PciFunction& function);

}  // namespace simtest
