// Readings on a scripted controller: the linear conversion, the decoding of a Get Sensor Reading
// reply and what each kind's poll keeps in its record.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/health_engine.h"
#include "engine/health_engine_state.h"
#include "scripted_controller.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;
using enginetest::Extension;
using enginetest::FullRecord;
using enginetest::ScriptedController;
using enginetest::SensorSpec;

// Checks how raw sensor bytes become engine values, from the arithmetic up to a full poll. The
// first tests call the conversion and the factor decoding directly. The poll tests use
// PollFixture, which inserts one sensor through the repository walk, polls it once with a given
// reply and leaves the result in g_HealthEngine. The last test reads a supply register over I2C,
// where checksums decide whether an answer is taken or asked for again.
ConversionFactors Factors(int m, int b, int bExp, int rExp) {
  ConversionFactors f = {};
  f.m = static_cast<SHORT>(m);
  f.b = static_cast<SHORT>(b);
  f.bExponent = static_cast<signed char>(bExp);
  f.rExponent = static_cast<signed char>(rExp);
  return f;
}

TEST(ConvertReading, LinearConversionInIntegers) {
  // The result is (raw * m + b * 10^bExp) * 10^rExp. A negative result exponent rounds half away
  // from zero, while a negative B exponent truncates. The largest case is 511 * 255 * 10^7, far
  // above 32 bits, so the work needs a wider type before it is clamped.
  struct Case {
    int m, b, bExp, rExp;
    LONG raw, want;
  } cases[] = {
      {1, 0, 0, -1, 25, 3},  // 2.5 rounds away from zero
      {1, 0, 0, -1, -25, -3},
      {1, 0, 0, -1, 24, 2},
      {5, -20, 1, -1, 92, 26},  // (460 - 200) / 10
      {2, 5, 1, 0, 10, 70},     // B scaled by 10
      {2, 5, 0, 0, 10, 25},     // a B exponent of 0 leaves B as it is
      {1, 7, -1, 0, 10, 10},    // 7 / 10 truncates to 0
      {3, 0, 0, 2, 4, 1200},
      {0, 0, 0, 5, 200, 0},
      // Exponents up to 7 overflow 32 bits: saturated, not wrapped.
      {511, 0, 0, 7, 255, INT32_MAX},
      {-512, 0, 0, 7, 255, INT32_MIN},
      {1, 511, 7, 0, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.m << " " << c.b << " " << c.bExp << " " << c.rExp << " raw " << c.raw);
    const ConversionFactors f = Factors(c.m, c.b, c.bExp, c.rExp);
    EXPECT_EQ(ConvertReading(c.raw, &f), c.want);
  }
}

TEST(ConvertReading, FactorsComeFromTheRecordsTenAndFourBitFields) {
  SensorSpec s;
  // The values need sign extension and the split high bits: -3 in ten bits is 0x3FD, whose low
  // byte alone would read as 253, and 300 does not fit in eight bits.
  s.m = -3;
  s.b = 300;
  s.b_exp = -2;
  s.r_exp = 3;
  const Bytes r = FullRecord(s);
  const ConversionFactors f = DecodeConversionFactors(r.data());
  EXPECT_EQ(f.m, -3);
  EXPECT_EQ(f.b, 300);
  EXPECT_EQ(f.bExponent, -2);
  EXPECT_EQ(f.rExponent, 3);
}

// One sensor of a kind, inserted by the walk and polled once with the given reply.
class PollFixture {
 public:
  // The order matters: records and readings must be scripted before the walk, and the walk must
  // insert the sensor before its bucket can be read.
  PollFixture(const SensorSpec& s, const Bytes& extension, const Bytes& reply) {
    c.Repository({FullRecord(s)}, {{s.id, extension}});
    c.Readings({{s.number, reply}});
    // Bytes 1 and 2 are the record count, here 1, so the walk takes a single step.
    BYTE info[3] = {0x51, 1, 0};
    ok_walk = ParseSdrRepository(&g_HealthEngine, info);
    node = g_HealthEngine.buckets[s.number];
    // A sensor the walk refused leaves no node, and the poll result then stays 0.
    ok_poll = node ? PollSensorNode(&g_HealthEngine, node) : 0;
  }
  // The controller is a member so that it outlives the constructor and tests can change its
  // handlers and poll again.
  ScriptedController c;
  SensorNode* node = nullptr;
  BYTE ok_walk = 0, ok_poll = 0;
};

SensorSpec Kind(uint8_t type, uint8_t reading_type, uint8_t number) {
  SensorSpec s;
  s.number = number;
  s.type = type;
  s.reading_type = reading_type;
  return s;
}

TEST(SensorPolls, AnUnavailableReadingMarksTheSensorAbsent) {
  // Bit 0x20 of the second byte marks the reading as unavailable, so neither the 50 nor the state
  // bit 0x01 may be used.
  const Bytes unavailable = {50, 0xE0, 0x01, 0x00};
  {
    SensorSpec s = Kind(8, 0x6F, 0x40);
    s.reading_mask = 0x000F;
    PollFixture f(s, Extension(8, 1, 0x03), unavailable);
    ASSERT_EQ(f.ok_poll, 1);
    // Bit 0 of the status is presence and bit 1 failure. The reply's state bit 0x01 would have
    // meant present.
    EXPECT_EQ(g_HealthEngine.supplies[0].header.status & 0x03, 0x02) << "absent and failed";
    EXPECT_EQ(g_HealthEngine.supplies[0].powerMilliwatts, 0u);
  }
  {
    PollFixture f(Kind(1, 0x01, 0x01), Extension(1, 1), unavailable);
    EXPECT_EQ(g_HealthEngine.thermals[0].header.status & 0x01, 0);
    EXPECT_EQ(g_HealthEngine.thermals[0].temperature, 255) << "no numeric reading";
  }
  {
    SensorSpec s = Kind(40, 0x6F, 0x70);
    PollFixture f(s, Extension(8, 0), unavailable);
    EXPECT_EQ(g_HealthEngine.blade.state, 2);
  }
}

TEST(SensorPolls, AShortReplyReadsAsAllStatesSetUnderTheMask) {
  SensorSpec s = Kind(8, 0x6F, 0x40);
  s.reading_mask = 0x0001;  // presence only: the failure bit is masked away
  // The reply ends before its state bytes. They are taken as all ones, and the mask 0x0001 then
  // leaves presence alone.
  PollFixture f(s, Extension(8, 1), {0, 0xC0});
  ASSERT_EQ(f.ok_poll, 1);
  EXPECT_EQ(g_HealthEngine.supplies[0].header.status & 0x03, 0x01);
}

TEST(SensorPolls, ThermalThresholdAndEventMasks) {
  SensorSpec s = Kind(1, 0x01, 0x01);
  s.upper_critical = 75;
  {
    PollFixture f(s, Extension(1, 1), {80, 0xC0, 0x00, 0x00});
    EXPECT_EQ(g_HealthEngine.thermals[0].temperature, 80);
    // 80 is above the limit of 75, so the sensor is flagged and the change is noted in the
    // engine's mask.
    EXPECT_EQ(g_HealthEngine.thermals[0].overThreshold, 1);
    EXPECT_NE(g_HealthEngine.changeMask & 0x02, 0);
  }
  // Without event masks the limit of 75 is not applied, although the record still holds it, and
  // status bit 0x10 is set instead.
  s.event_masks = false;
  {
    PollFixture f(s, Extension(1, 1), {80, 0xC0, 0x00, 0x00});
    EXPECT_EQ(g_HealthEngine.thermals[0].overThreshold, 0);
    EXPECT_NE(g_HealthEngine.thermals[0].header.status & 0x10, 0);
  }
}

TEST(SensorPolls, FanPercentagesAndSpeedLevels) {
  // The percentage is raw * 100 / maximum: 100 of 200 gives 50. It may exceed 100 and is capped at
  // 255, the most a byte holds. A reading of 0 counts as not known, just like a missing maximum.
  struct Case {
    uint8_t maximum, raw;
    uint8_t percent, level, known;
  } cases[] = {
      {0, 200, 0, 0, 0},  // no maximum: nothing known whatever the reading
      {200, 100, 50, 1, 1}, {200, 200, 100, 2, 1}, {100, 150, 150, 2, 1},  // above the maximum
      {50, 255, 255, 2, 1},  // 510 percent stays at 255, not 254 (wrapped)
      {200, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.maximum) << " " << int(k.raw));
    SensorSpec s = Kind(4, 0x03, 0x10);
    s.maximum = k.maximum;
    s.reading_mask = 0x0003;
    PollFixture f(s, Extension(4, 1), {k.raw, 0xC0, 0x01, 0x00});
    const FanRecord& r = g_HealthEngine.fans[0];
    EXPECT_EQ(r.percent, k.percent);
    EXPECT_EQ(r.speedLevel, k.level);
    EXPECT_EQ(r.speedKnown, k.known);
  }
}

TEST(SensorPolls, ReadingTypeCodesTheEngineCannotDecodeAreLogged) {
  struct Case {
    uint8_t code;
    const char* text;
  } cases[] = {{0, "Sensor 16 missing ERTC"},
               {2, "Sensor 16 invalid ERTC: 0x2"},
               {7, "Sensor 16 invalid ERTC: 0x7"},
               {8, "Sensor 16 invalid ERTC: 0x8"},
               {0x70, "Invalid ERTC: 0x70"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // Sensor number 0x10 appears as decimal 16 in the messages, while the code is printed in hex.
    SensorSpec s = Kind(4, k.code, 0x10);
    PollFixture f(s, Extension(4, 1), {0, 0xC0, 0x01, 0x00});
    EXPECT_EQ(f.c.Logged(k.text), 1u);
  }
}

TEST(SensorPolls, AFailedReadingLeavesTheRecordAndFailsThePoll) {
  SensorSpec s = Kind(1, 0x01, 0x01);
  PollFixture f(s, Extension(1, 1), {30, 0xC0, 0, 0});
  // The constructor has already stored 30. Replacing the handler makes the second poll fail, and
  // the old temperature survives, so a failed poll must be recognised by its result 0.
  f.c.On(0x04, 0x2D, [](const Bytes&) { return Answer{true, 0xCB, {}}; });
  EXPECT_EQ(PollSensorNode(&g_HealthEngine, f.node), 0);
  EXPECT_EQ(g_HealthEngine.thermals[0].temperature, 30);
  EXPECT_EQ(f.c.Logged("Failed GET SENSOR READING (0xCB) sensor 1"), 1u);
}

TEST(SupplyRegisters, TenRefusedChecksumsLeaveTheRegisterUnchanged) {
  ScriptedController c;
  g_HealthEngine.supplyElements[0].i2cBus = 1;
  g_HealthEngine.supplyElements[0].i2cAddress = 0xB0;
  c.On(0x06, 0x52, [](const Bytes&) { return Answer{true, 0, {0x55, 0xAA, 0xFE}}; });
  // ReadSupplyRegister is called for its output alone, so a caller can tell failure just by values
  // it preset itself.
  BYTE out[2] = {0x12, 0x34};
  ReadSupplyRegister(&g_HealthEngine, 0, 0x8B, out);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(c.Count(0x06, 0x52), 10u);
  // A third byte of 0xFE is logged as a refused request checksum; the 4 used further down is
  // logged as a bad response checksum.
  EXPECT_EQ(c.Logged("Bad Request Checksum"), 10u);
  const Bytes request = c.Requests()[0].data;
  // The first byte is bus 1 shifted left by one with bit 0 set. The checksum brings address and
  // register to zero: 0xB0 + 0x8B = 0x13B, so the byte is 0xC5.
  EXPECT_EQ(request, (Bytes{3, 0xB0, 3, 0x8B, static_cast<uint8_t>(-(0xB0 + 0x8B))}));
  // A good answer on the tenth attempt is taken.
  int n = 0;
  c.On(0x06, 0x52, [&n](const Bytes&) {
    // Nine answers fail because 1 + 2 + 4 is not 0 in eight bits; the tenth adds up, 0xC2 + 0x01 +
    // 0x3D = 0x100.
    return ++n < 10 ? Answer{true, 0, {1, 2, 4}} : Answer{true, 0, {0xC2, 0x01, 0x3D}};
  });
  ReadSupplyRegister(&g_HealthEngine, 0, 0x8B, out);
  EXPECT_EQ(out[0], 0xC2);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(c.Logged("Bad Response Checksum"), 9u);
}

}  // namespace
