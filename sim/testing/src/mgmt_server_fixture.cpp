#include "sim/testing/mgmt_server_fixture.h"

#include <string>

namespace simtest {

namespace {

using FixtureBytes = std::vector<uint8_t>;

// What one full sensor record (type 0x01) holds beyond its defaults.
struct FullSensor {
  uint16_t record_id;
  uint8_t owner = 0x20;    // slave address; 0x20 is the controller itself
  uint8_t channel = 0;     // of a satellite owner
  uint8_t number;
  uint8_t entity;
  uint8_t instance;        // bit 7: a logical container
  uint8_t type;            // sensor type
  uint8_t reading_type;    // event/reading type code
  std::string name;        // at least 5 characters: the record length byte stays 48 or more
  bool event_masks = true;
  uint16_t reading_mask = 0x7FFF;
  uint8_t analog_format = 0;   // byte 20 bits 6-7: 0 unsigned, 2 two's complement
  int m = 1, b = 0, b_exp = 0, r_exp = 0;
  uint8_t upper_critical = 0;
  uint8_t oem = 0;
};

FixtureBytes FixtureFullRecord(const FullSensor& s) {
  FixtureBytes body(43, 0);  // record bytes 5-47
  auto at = [&body](size_t record_offset) -> uint8_t& { return body.at(record_offset - 5); };
  at(5) = s.owner;
  at(6) = static_cast<uint8_t>(s.channel << 4);
  at(7) = s.number;
  at(8) = s.entity;
  at(9) = s.instance;
  at(10) = 0x7F;  // initialisation: scanning, events, thresholds, hysteresis, type
  at(11) = 0x68;  // capabilities: auto re-arm, readable thresholds
  at(12) = s.type;
  at(13) = s.reading_type;
  if (s.event_masks) {
    at(14) = 0x95;
    at(15) = 0x0A;
    at(16) = 0x95;
    at(17) = 0x0A;
  }
  at(18) = static_cast<uint8_t>(s.reading_mask);
  at(19) = static_cast<uint8_t>(s.reading_mask >> 8);
  at(20) = static_cast<uint8_t>(s.analog_format << 6);
  at(21) = s.type == 0x01 ? 0x01 : s.type == 0x04 ? 0x12 : s.type == 0x03 ? 0x06 : 0x00;
  // Conversion: M and B are 10-bit two's complement, exponents 4-bit two's complement.
  const unsigned m = static_cast<unsigned>(s.m) & 0x3FF, b = static_cast<unsigned>(s.b) & 0x3FF;
  at(23) = 0x00;  // linear
  at(24) = static_cast<uint8_t>(m);
  at(25) = static_cast<uint8_t>((m >> 8) << 6 | 0x02);  // tolerance 2
  at(26) = static_cast<uint8_t>(b);
  at(27) = static_cast<uint8_t>((b >> 8) << 6 | 0x05);  // accuracy 5 (low bits)
  at(28) = 0x10;                                        // accuracy high bits 1, exponent 0
  at(29) = static_cast<uint8_t>((s.r_exp & 0xF) << 4 | (s.b_exp & 0xF));
  at(37) = s.upper_critical;
  at(46) = s.oem;
  at(47) = static_cast<uint8_t>(0xC0 | s.name.size());  // 8-bit ASCII
  body.insert(body.end(), s.name.begin(), s.name.end());
  return SdrRecord(s.record_id, 0x01, body);
}

// An entity association record: container, then four pairs (list) or two ranges.
FixtureBytes FixtureAssociation(uint16_t record_id, uint8_t entity, uint8_t instance, bool ranges,
                                const FixtureBytes& pairs) {
  FixtureBytes body{entity, instance, static_cast<uint8_t>(ranges ? 0x80 : 0x00)};
  body.insert(body.end(), pairs.begin(), pairs.end());
  body.resize(11, 0);
  return SdrRecord(record_id, 0x08, body);
}

// An extension: sensor class (byte 41), index (byte 47 bits 2-7), capability flags (42), policy
// words (20-23), redundancy word (24-25) and the supply's I2C bus, address, registers and link.
struct Extension {
  uint16_t record_id;
  uint8_t sensor_class;
  uint8_t index;
  uint8_t capabilities = 0;
  uint16_t redundant_policy = 0, policy = 0, redundancy = 0;
  uint8_t i2c_bus = 0, i2c_address = 0, reg_a = 0, reg_b = 0, link = 0;
};

PciFunction::SdrExtensionImage FixtureExtension(const Extension& e) {
  FixtureBytes x(64, 0);
  x[15] = static_cast<uint8_t>(e.i2c_bus << 6);
  x[16] = e.i2c_address;
  x[20] = static_cast<uint8_t>(e.redundant_policy);
  x[21] = static_cast<uint8_t>(e.redundant_policy >> 8);
  x[22] = static_cast<uint8_t>(e.policy);
  x[23] = static_cast<uint8_t>(e.policy >> 8);
  x[24] = static_cast<uint8_t>(e.redundancy);
  x[25] = static_cast<uint8_t>(e.redundancy >> 8);
  x[41] = e.sensor_class;
  x[42] = e.capabilities;
  x[43] = e.reg_a;
  x[44] = e.reg_b;
  x[45] = e.link;
  x[47] = static_cast<uint8_t>(e.index << 2);
  return {e.record_id, x};
}

}  // namespace

ServerControllerContent ServerControllerFixture() {
  using namespace server_sensors;
  ServerControllerContent c;
  // Thermal sensors (type 1, threshold readings). CPU 1 converts (5 x raw - 20 x 10) / 10.
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0001, .number = kInletAmbient,
                                     .entity = 0x37, .instance = 1, .type = 0x01,
                                     .reading_type = 0x01, .name = "01-Inlet Ambient",
                                     .upper_critical = 42}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0002, .number = kCpu1, .entity = 0x03,
                                     .instance = 1, .type = 0x01, .reading_type = 0x01,
                                     .name = "02-CPU 1", .m = 5, .b = -20, .b_exp = 1,
                                     .r_exp = -1, .upper_critical = 0xAA, .oem = 0x03}));
  // The system board's virtual sensor: no event masks, location code from its name.
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0003, .number = kVirtualBoard, .entity = 0x07,
                                     .instance = 1, .type = 0x01, .reading_type = 0x01,
                                     .name = "Virtual Board", .event_masks = false,
                                     .upper_critical = 70}));
  // A sensor the engine does not monitor (extension class 16).
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0004,
                                     .number = kNotMonitored,
                                     .entity = 0x03,
                                     .instance = 3,
                                     .type = 0x01,
                                     .reading_type = 0x01,
                                     .name = "04-Spare",
                                     .upper_critical = 90}));
  // CPU 2's sensor belongs to a satellite controller on the IPMB (channel 0).
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0005, .owner = kSatelliteAddress,
                                     .channel = 0, .number = kCpu2Bridged, .entity = 0x03,
                                     .instance = 2, .type = 0x01, .reading_type = 0x01,
                                     .name = "05-CPU 2", .analog_format = 2, .m = 1, .b = 0,
                                     .upper_critical = 95}));
  // Fans (type 4, state readings) in a fan container listed by pairs.
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0010, .number = kFan1, .entity = 0x1D,
                                     .instance = 1, .type = 0x04, .reading_type = 0x03,
                                     .name = "Fan 1", .reading_mask = 0x0003}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0011, .number = kFan2, .entity = 0x1D,
                                     .instance = 2, .type = 0x04, .reading_type = 0x03,
                                     .name = "Fan 2", .event_masks = false,
                                     .reading_mask = 0x0003}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0020, .number = kFanContainer, .entity = 0x1E,
                                     .instance = 0x81, .type = 0x04, .reading_type = 0x0B,
                                     .name = "Fans Redundant", .reading_mask = 0x00FF}));
  c.sdr.push_back(FixtureAssociation(0x0021, 0x1E, 0x01, false, {0x1D, 1, 0x1D, 2}));
  // Power supplies (type 8, sensor-specific), in a container given as a range; supply 1 has its
  // I2C registers, supply 2 has none. The power meter converts 2 x raw watts.
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0030, .number = kSupply1, .entity = 0x0A,
                                     .instance = 1, .type = 0x08, .reading_type = 0x6F,
                                     .name = "Power Supply 1", .reading_mask = 0x000F}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0031, .number = kSupply2, .entity = 0x0A,
                                     .instance = 2, .type = 0x08, .reading_type = 0x6F,
                                     .name = "Power Supply 2", .reading_mask = 0x000F}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0032, .number = kSupplyContainer,
                                     .entity = 0x13, .instance = 0x81, .type = 0x08,
                                     .reading_type = 0x0B, .name = "Power Redundant",
                                     .reading_mask = 0x00FF}));
  c.sdr.push_back(FixtureAssociation(0x0033, 0x13, 0x01, true, {0x0A, 1, 0x0A, 2, 0, 0, 0, 0}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0040, .number = kPowerMeter, .entity = 0x15,
                                     .instance = 1, .type = 0x03, .reading_type = 0x01,
                                     .name = "Power Meter", .m = 2}));
  // Memory, blade and identification light sensors.
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0050, .number = kMemory, .entity = 0x20,
                                     .instance = 1, .type = 0x0C, .reading_type = 0x6F,
                                     .name = "Memory Status"}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0051, .number = kBlade, .entity = 0x17,
                                     .instance = 1, .type = 0x28, .reading_type = 0x6F,
                                     .name = "Enclosure", .reading_mask = 0x0007}));
  c.sdr.push_back(FixtureFullRecord({.record_id = 0x0052, .number = kUid, .entity = 0x17,
                                     .instance = 2, .type = 0xC0, .reading_type = 0x6F,
                                     .name = "UID Light"}));
  // A compact sensor record (the engine passes over it) and the OEM record with its text.
  c.sdr.push_back(SdrRecord(0x0060, 0x02, FixtureBytes(27, 0x00)));
  FixtureBytes oem(54, 0);  // length byte 59 with the text at record bytes 18-48
  const std::string oem_text = "Simulated Server Gen1";
  oem[3] = 0x01;
  oem[7] = 0x10;
  for (size_t i = 0; i < oem_text.size(); ++i) oem[13 + i] = static_cast<uint8_t>(oem_text[i]);
  oem.resize(59, 0);
  c.sdr.push_back(SdrRecord(0x0061, 0xC0, oem));

  c.extensions = {
      FixtureExtension({.record_id = 0x0001, .sensor_class = 1, .index = 1, .policy = 0x0002}),
      FixtureExtension({.record_id = 0x0002, .sensor_class = 1, .index = 2, .policy = 0x0022}),
      FixtureExtension({.record_id = 0x0003, .sensor_class = 1, .index = 3}),
      FixtureExtension({.record_id = 0x0004, .sensor_class = 16, .index = 4}),
      FixtureExtension({.record_id = 0x0005, .sensor_class = 1, .index = 5, .policy = 0x0002}),
      FixtureExtension({.record_id = 0x0010, .sensor_class = 4, .index = 1, .capabilities = 0x01,
                        .redundant_policy = 0x0004, .policy = 0x0001, .redundancy = 0x0845}),
      FixtureExtension({.record_id = 0x0011, .sensor_class = 4, .index = 2, .capabilities = 0x01,
                        .redundant_policy = 0x0004, .policy = 0x0001, .redundancy = 0x0845}),
      FixtureExtension({.record_id = 0x0030, .sensor_class = 8, .index = 1, .capabilities = 0x03,
                        .redundant_policy = 0x0004, .redundancy = 0x0845, .i2c_bus = 1,
                        .i2c_address = 0xB0, .reg_a = 0x8B, .reg_b = 0x8C, .link = 1}),
      FixtureExtension({.record_id = 0x0031, .sensor_class = 8, .index = 2, .capabilities = 0x01,
                        .redundant_policy = 0x0004, .redundancy = 0x0845}),
      FixtureExtension({.record_id = 0x0040, .sensor_class = 10, .index = 0}),
      FixtureExtension({.record_id = 0x0050, .sensor_class = 15, .index = 0}),
      FixtureExtension({.record_id = 0x0051, .sensor_class = 8, .index = 0}),
      FixtureExtension({.record_id = 0x0052, .sensor_class = 5, .index = 0}),
  };
  c.readings = {
      {kInletAmbient, 22, 0x0000},   {kCpu1, 0x5C, 0x0000},  {kVirtualBoard, 35, 0x0000},
      {kNotMonitored, 30, 0x0000},   {kFan1, 0x00, 0x0001},  {kFan2, 0x00, 0x0001},
      {kFanContainer, 0x00, 0x0001}, {kSupply1, 0x00, 0x0001}, {kSupply2, 0x00, 0x0001},
      {kSupplyContainer, 0x00, 0x0001}, {kPowerMeter, 95, 0x0000}, {kMemory, 0x00, 0x0000},
      {kBlade, 0x00, 0x0000},        {kUid, 0x00, 0x0000},
  };
  c.satellites = {{0, kSatelliteAddress, {{kCpu2Bridged, 41, 0x0000}}}};
  // Supply 1's registers A and B on its private bus 1.
  c.supply_registers = {{1, 0xB0, 0x8B, 0x01C2}, {1, 0xB0, 0x8C, 0x0384}};
  c.rom_variables = {
      {"ZKHCPR", {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}},  // 10 minutes
      {"ZKHSTS", {'1'}},
      {"ZKHICRU", {0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00}},
  };
  // Two DDR3 modules of processor 1 (as the default machine's SMBIOS module records say).
  for (uint8_t module : {0, 1}) {
    FixtureBytes spd(256, 0);
    spd[0] = 0x92;
    spd[1] = 0x10;
    spd[2] = 0x0B;  // DDR3
    spd[3] = 0x01;
    spd[4] = 0x03;
    spd[7] = 0x09;
    spd[8] = 0x0B;  // 64 bits with ECC
    spd[117] = 0x80;
    spd[118] = 0x2C;
    spd[122] = module;
    c.spd.push_back({1, module, spd});
  }
  FixtureBytes entry(28 + 14, 0);
  const std::string note = "Server booted";
  entry[0] = static_cast<uint8_t>(entry.size());
  entry[6] = 1;
  entry[7] = 0x0F;
  for (size_t i = 0; i < note.size(); ++i) entry[28 + i] = static_cast<uint8_t>(note[i]);
  c.log.push_back(entry);
  return c;
}

PciFunction& ServerController(PciFunction& f) {
  const ServerControllerContent c = ServerControllerFixture();
  return f.Bar(0, "io 256 io")
      .Bar(1, "mem32 4K registers")
      .Bar(2, "mem32 4K memory")
      .Model("mgmt-controller")
      .ControllerSdr(c.sdr)
      .ControllerExtensions(c.extensions)
      .ControllerReadings(c.readings)
      .ControllerSatellites(c.satellites)
      .ControllerSupplyRegisters(c.supply_registers)
      .ControllerRomVariables(c.rom_variables)
      .ControllerSpd(c.spd)
      .ControllerLog(c.log);
}

}  // namespace simtest
