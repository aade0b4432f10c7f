// The record templates and sensor entries the service writes, read back by the firmware side's
// encoder and decoders so that both sides agree byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

// The four record dictionaries as the firmware documents them, key by key: the template bytes the
// service writes (header, then 14 bytes a key) and where each value lies in the record.
struct DocumentedKey {
  const char* name;
  uint8_t kind;
  uint16_t index;
  uint8_t valueType;  // 0x10 text, 0x20 number, 0x40 byte string
  uint8_t length;
  uint16_t offset;
};
struct DocumentedDictionary {
  const optioncard::KeyDictionary* written;
  const char* tag;
  uint8_t type;
  char keyClass;
  size_t recordSize;
  std::vector<DocumentedKey> keys;
};

TEST(RecordTemplates, EveryKeyAsDocumented) {
  const DocumentedDictionary dictionaries[] = {
      {&optioncard::kIdentityDictionary,
       "BTCD",
       1,
       'b',
       159,
       {
           {"PRODNAME", 0x83, 0, 0x10, 40, 8},
           {"SERLNUM ", 0x83, 1, 0x10, 10, 48},
           {"PCIID   ", 0x83, 2, 0x20, 2, 58},
           {"PCIDID  ", 0x83, 3, 0x20, 2, 60},
           {"PCISSVID", 0x83, 4, 0x20, 2, 62},
           {"PCISSDID", 0x83, 5, 0x20, 2, 64},
           {"FWBANNER", 0x83, 6, 0x10, 80, 66},
           {"NUMEPORT", 0x83, 7, 0x20, 2, 146},
           {"NUMFUNC ", 0x83, 8, 0x20, 2, 148},
           {"SRIOVCAP", 0x83, 9, 0x20, 1, 150},
           {"NUMMXVF ", 0x83, 10, 0x20, 2, 151},
           {"VMQPPORT", 0x83, 11, 0x20, 2, 153},
           {"VMQPPF  ", 0x83, 12, 0x20, 2, 155},
           {"PCIEBNBR", 0x83, 19, 0x20, 2, 157},
       }},
      {&optioncard::kPowerDictionary,
       "LOPD",
       3,
       'f',
       11,
       {
           {"PWRSTATE", 0x83, 0, 0x20, 1, 8},
           {"BUSRXUT ", 0x84, 7, 0x20, 1, 9},
           {"BUSTXUT ", 0x84, 8, 0x20, 1, 10},
       }},
      {&optioncard::kPortDictionary,
       "LOPD",
       4,
       'h',
       114,
       {
           {"PORTTYPE", 0x83, 0, 0x20, 1, 8},    {"PORTID  ", 0x83, 1, 0x20, 1, 9},
           {"PORTSPED", 0x83, 2, 0x20, 4, 10},   {"WQLFLAG ", 0x83, 3, 0x20, 1, 14},
           {"XFLOWCTL", 0x83, 4, 0x20, 1, 15},   {"PARTNSEN", 0x83, 5, 0x20, 1, 16},
           {"RXDROPS ", 0x83, 6, 0x20, 4, 17},   {"RXERRORS", 0x83, 7, 0x20, 4, 21},
           {"RXUPACKS", 0x84, 8, 0x20, 8, 25},   {"RXMPACKS", 0x84, 9, 0x20, 8, 33},
           {"RXBPACKS", 0x84, 10, 0x20, 8, 41},  {"TXUPACKS", 0x84, 11, 0x20, 8, 49},
           {"TXMPACKS", 0x84, 12, 0x20, 8, 57},  {"TXBPACKS", 0x84, 13, 0x20, 8, 65},
           {"TXERRORS", 0x83, 14, 0x20, 4, 73},  {"TXDROPS ", 0x84, 15, 0x20, 4, 77},
           {"RXFRAMES", 0x84, 16, 0x20, 8, 81},  {"RXBYTES ", 0x84, 17, 0x20, 8, 89},
           {"TXFRAMES", 0x84, 18, 0x20, 8, 97},  {"TXBYTES ", 0x84, 19, 0x20, 8, 105},
           {"LINKSTAT", 0x83, 22, 0x20, 1, 113},
       }},
      {&optioncard::kFunctionDictionary,
       "LOPD",
       5,
       'j',
       129,
       {
           {"FUNCTYPE", 0x83, 0, 0x20, 1, 8},    {"FUNCID  ", 0x83, 1, 0x20, 1, 9},
           {"FUNCVERS", 0x83, 2, 0x10, 12, 10},  {"MACBURN ", 0x83, 3, 0x40, 8, 22},
           {"MACADMN ", 0x83, 4, 0x40, 8, 30},   {"MACLLA1 ", 0x83, 5, 0x40, 8, 38},
           {"MACLLA2 ", 0x83, 6, 0x40, 8, 46},   {"MTU SIZE", 0x83, 7, 0x20, 2, 54},
           {"FEATFLAG", 0x83, 8, 0x20, 2, 56},   {"LSOMAXOL", 0x83, 9, 0x20, 4, 58},
           {"LSOMINCT", 0x83, 10, 0x20, 2, 62},  {"PROMMODE", 0x83, 13, 0x20, 1, 64},
           {"TXDSCQSZ", 0x83, 14, 0x20, 2, 65},  {"RXDSCQSZ", 0x83, 15, 0x20, 2, 67},
           {"RXFFRAM ", 0x84, 18, 0x20, 8, 69},  {"RXFBYTE ", 0x84, 19, 0x20, 8, 77},
           {"TXFFRAM ", 0x84, 20, 0x20, 8, 85},  {"TXFBYTE ", 0x84, 21, 0x20, 8, 93},
           {"IOVOTYPE", 0x83, 22, 0x20, 1, 101}, {"NBRNQVMQ", 0x83, 23, 0x20, 2, 102},
           {"FUNCNBR ", 0x83, 28, 0x20, 1, 104}, {"PERRCAP ", 0x83, 29, 0x20, 4, 105},
           {"PERRUNCE", 0x83, 30, 0x20, 4, 109}, {"PCORUMAK", 0x83, 31, 0x20, 4, 113},
           {"PERRCERR", 0x83, 32, 0x20, 4, 117}, {"PCORMASK", 0x83, 33, 0x20, 4, 121},
           {"PERRARCR", 0x83, 34, 0x20, 4, 125},
       }},
  };
  for (const DocumentedDictionary& d : dictionaries) {
    SCOPED_TRACE(testing::Message() << d.tag << " type " << int{d.type});
    const size_t size = 8 + 14 * d.keys.size() + 6;
    std::vector<uint8_t> bytes(size, 0xEE);
    ASSERT_TRUE(EncodeTemplate(*d.written, 5, bytes.data(), bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), d.tag);
    EXPECT_EQ(bytes[4], d.type);
    EXPECT_EQ(bytes[5], 5) << "record count";
    EXPECT_EQ(bytes[6] | bytes[7] << 8, static_cast<int>(d.keys.size())) << "key count";
    for (size_t i = 0; i < d.keys.size(); ++i) {
      const DocumentedKey& k = d.keys[i];
      SCOPED_TRACE(k.name);
      const uint8_t* key = bytes.data() + 8 + 14 * i;
      EXPECT_EQ(key[0], k.kind);
      EXPECT_EQ(key[1], static_cast<uint8_t>(d.keyClass));
      EXPECT_EQ(key[2] << 8 | key[3], k.index) << "big-endian index";
      EXPECT_EQ(key[4], k.valueType);
      EXPECT_EQ(key[5], k.length);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(key + 6), 8), k.name);
      // Values are packed in key order behind the 8-byte record header.
      const uint16_t offset = i == 0 ? 8 : d.keys[i - 1].offset + d.keys[i - 1].length;
      EXPECT_EQ(offset, k.offset);
    }
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 6, bytes.end()), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(d.keys.back().offset + d.keys.back().length, d.recordSize);
    EXPECT_EQ(d.written->record_size, d.recordSize);
    EXPECT_EQ(d.written->template_size, size);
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
