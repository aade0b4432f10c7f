// The record templates and sensor entries the service writes, read back by the firmware side's
// encoder and decoders so that both sides agree byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records.h"
#include "sensor_fill.h"
#include "sim/firmware/optioncards.h"

namespace {

using namespace nictherm;

struct TemplateCase {
  const optioncard::KeyDictionary& dictionary_written;
  const sim::RecordDictionary& (*dictionary)();
  size_t size;
};

TEST(RecordTemplates, DecodeAsTheFirmwaresDictionaries) {
  const TemplateCase cases[] = {
      {optioncard::kIdentityDictionary, sim::IdentityDictionary, optioncard::kIdentityTemplateSize},
      {optioncard::kPowerDictionary, sim::PowerDictionary, optioncard::kPowerTemplateSize},
      {optioncard::kPortDictionary, sim::PortDictionary, optioncard::kPortTemplateSize},
      {optioncard::kFunctionDictionary, sim::FunctionDictionary, optioncard::kFunctionTemplateSize},
  };
  for (const auto& c : cases) {
    const optioncard::KeyDictionary& t = c.dictionary_written;
    std::vector<uint8_t> bytes(c.size, 0xEE);
    ASSERT_TRUE(EncodeTemplate(t, 3, bytes.data(), bytes.size()));
    // Byte for byte what the firmware's own encoder makes.
    EXPECT_EQ(bytes, sim::EncodeTemplate(c.dictionary(), 3)) << t.tag << " type " << int(t.type);
    sim::DecodedTemplate decoded = sim::DecodeTemplate(bytes.data(), bytes.size(), &c.dictionary());
    EXPECT_TRUE(decoded.present);
    EXPECT_TRUE(decoded.problems.empty()) << decoded.problems.front();
    EXPECT_EQ(decoded.record_count, 3);
    EXPECT_EQ(decoded.record_size, t.record_size);
    EXPECT_EQ(decoded.record_size, c.dictionary().record_size);
    // A buffer of another size is refused untouched.
    std::vector<uint8_t> wrong(c.size + 1, 0xEE);
    EXPECT_FALSE(EncodeTemplate(t, 1, wrong.data(), wrong.size()));
    EXPECT_EQ(wrong, std::vector<uint8_t>(c.size + 1, 0xEE));
  }
}

TEST(RecordTemplates, RecordsDecodeByTheirTemplates) {
  optioncard::LopdPortRecord port;
  std::memset(&port, 0, sizeof(port));
  StampRecord(&port.header, optioncard::kLopdTag, optioncard::kPortType, 2);
  port.portid = 2;
  port.portsped.Set(100);
  port.rxframes.Set(0x0102030405060708ull);
  port.linkstat = 7;
  std::vector<uint8_t> t(optioncard::kPortTemplateSize);
  ASSERT_TRUE(EncodeTemplate(optioncard::kPortDictionary, 4, t.data(), t.size()));
  auto format = sim::DecodeTemplate(t.data(), t.size(), &sim::PortDictionary());
  auto record = sim::DecodeRecord(reinterpret_cast<const uint8_t*>(&port), sizeof(port), format);
  ASSERT_TRUE(record.present);
  EXPECT_TRUE(record.problems.empty());
  EXPECT_EQ(record.tag, "LOPD");
  EXPECT_EQ(record.type, 4);
  EXPECT_EQ(record.instance, 2);
  EXPECT_EQ(record.Number("PORTID"), 2u);
  EXPECT_EQ(record.Number("PORTSPED"), 100u);
  EXPECT_EQ(record.Number("RXFRAMES"), 0x0102030405060708ull);
  EXPECT_EQ(record.Number("LINKSTAT"), 7u);
}

HWQ_THERMAL_DATA Thermal(std::initializer_list<uint8_t> bytes) {
  HWQ_THERMAL_DATA t;
  std::memset(&t, 0, sizeof(t));
  if (bytes.size() != 0) std::memcpy(&t, std::data(bytes), std::min(bytes.size(), sizeof(t)));
  return t;
}

TEST(SensorEntries, AnsweringSensorsAreWrittenWithTheirCheckWord) {
  optioncard::OcsdSensorEntry block[3];
  std::memset(block, 0, sizeof(block));
  FillSensorEntries(5, 0, Thermal({1, 45, 80, 90, 2, 50, 100, 110, 0, 0, 0, 0}), block);

  auto e0 = sim::DecodeSensorEntry(block[0], 5, 0);
  EXPECT_EQ(e0.valid, 1u);
  EXPECT_EQ(e0.location, 1u);
  EXPECT_EQ(e0.caution, 75u);  // location 1: both thresholds 5 lower
  EXPECT_EQ(e0.maximum, 85u);
  EXPECT_EQ(e0.status, 0x000B0002u);
  EXPECT_EQ(e0.temperature, 45u);
  EXPECT_EQ(e0.counter, 1u);
  EXPECT_TRUE(e0.check_ok);
  uint32_t sum = 5;
  for (int w = 0; w < 8; ++w) sum += (&block[0].valid)[w].Get();
  EXPECT_EQ(sum, 0u);

  auto e1 = sim::DecodeSensorEntry(block[1], 5, 0);
  EXPECT_EQ(e1.location, 2u);
  EXPECT_EQ(e1.caution, 100u);
  EXPECT_EQ(e1.maximum, 110u);
  EXPECT_EQ(e1.temperature, 50u);
  EXPECT_TRUE(e1.check_ok);
  EXPECT_TRUE(sim::DecodeSensorEntry(block[2], 5, 0).untouched);
}

TEST(SensorEntries, ThresholdsBelowFiveWrapAsSignedWords) {
  optioncard::OcsdSensorEntry block[3];
  std::memset(block, 0, sizeof(block));
  FillSensorEntries(3, 7, Thermal({1, 20, 3, 4}), block);
  EXPECT_EQ(block[0].caution.Get(), static_cast<uint32_t>(-2));
  EXPECT_EQ(block[0].maximum.Get(), static_cast<uint32_t>(-1));
  EXPECT_TRUE(sim::DecodeSensorEntry(block[0], 3, 7).check_ok);
}

TEST(SensorEntries, ASensorThatStopsAnsweringIsMarkedLostOnce) {
  optioncard::OcsdSensorEntry block[3];
  std::memset(block, 0, sizeof(block));
  FillSensorEntries(4, 1, Thermal({2, 60, 90, 100}), block);
  FillSensorEntries(4, 1, Thermal({2, 61, 90, 100}), block);
  EXPECT_EQ(block[0].counter.Get(), 2u);

  FillSensorEntries(4, 1, Thermal({}), block);
  auto lost = sim::DecodeSensorEntry(block[0], 4, 1);
  EXPECT_EQ(lost.status, 0x00080002u);
  EXPECT_TRUE(lost.lost());
  EXPECT_EQ(lost.temperature, 0u);
  EXPECT_EQ(lost.counter, 3u);
  EXPECT_EQ(lost.valid, 1u);  // valid, location and thresholds stay
  EXPECT_EQ(lost.location, 2u);
  EXPECT_EQ(lost.caution, 90u);
  EXPECT_TRUE(lost.check_ok);

  optioncard::OcsdSensorEntry before[3];
  std::memcpy(before, block, sizeof(block));
  FillSensorEntries(4, 1, Thermal({}), block);
  EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0) << "a lost sensor is reported once";

  FillSensorEntries(4, 1, Thermal({2, 55, 90, 100}), block);
  EXPECT_TRUE(sim::DecodeSensorEntry(block[0], 4, 1).answering());
  EXPECT_EQ(block[0].counter.Get(), 4u);
}

TEST(SensorEntries, FirmwareValuesOfUntouchedEntriesStay) {
  // An entry the firmware filled itself (status without the answered bit) is left as it is.
  optioncard::OcsdSensorEntry block[3];
  std::memset(block, 0, sizeof(block));
  block[1].status.Set(0x00080002);
  block[1].counter.Set(9);
  block[2].temperature.Set(33);
  optioncard::OcsdSensorEntry before[3];
  std::memcpy(before, block, sizeof(block));
  FillSensorEntries(1, 2, Thermal({}), block);
  EXPECT_EQ(std::memcmp(before, block, sizeof(block)), 0);
}

}  // namespace
