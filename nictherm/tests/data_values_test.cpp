// Values of the data records that need no miniport: the driver's registry values, the PCI Express
// link capacity and the wait of the data thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data_adapter.h"

namespace {

using namespace nictherm;

std::string Bytes(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(RegistryValues, FillTheFunctionAndPortFields) {
  OcbbAdapter a;
  RegistryValues v{u"0011223344AA", u"1", u"512", u"1024", u"1.2.3"};
  ApplyRegistryValues(&a, 1, v);
  const auto& f = a.functions[1];
  EXPECT_EQ(Bytes(f.macadmn, 8), std::string("\0\0\0\x11\x22\x33\x44\xAA", 8));
  EXPECT_EQ(a.ports[1].wqlflag, 1);
  EXPECT_EQ(f.txdscqsz.Get(), 512);
  EXPECT_EQ(f.rxdscqsz.Get(), 1024);
  EXPECT_EQ(std::string(f.funcvers, 12), "1.2.3       ");
  // Other functions stay as they were.
  EXPECT_EQ(a.ports[0].wqlflag, 0);
  EXPECT_EQ(std::string(a.functions[0].funcvers, 12), std::string(12, '\0'));
}

TEST(RegistryValues, AbsentAndMalformedValues) {
  OcbbAdapter a;
  ApplyRegistryValues(&a, 2, RegistryValues{u"0011223344AA", u"", u"100", u"200", u"10.1.2.3"});
  // Absent: no address, no wake-up flag, queue sizes unchanged, version all spaces.
  ApplyRegistryValues(&a, 2, RegistryValues{nullptr, nullptr, nullptr, nullptr, nullptr});
  const auto& f = a.functions[2];
  EXPECT_EQ(Bytes(f.macadmn, 8), std::string(8, '\0'));
  EXPECT_EQ(a.ports[2].wqlflag, 0);
  EXPECT_EQ(f.txdscqsz.Get(), 100);
  EXPECT_EQ(f.rxdscqsz.Get(), 200);
  EXPECT_EQ(std::string(f.funcvers, 12), std::string(12, ' '));

  // Present but not numbers: 0; a version of 12 characters does not fit.
  ApplyRegistryValues(&a, 2, RegistryValues{u"xyz", u"0", u"many", u"", u"1.2.3.4.5.67"});
  EXPECT_EQ(Bytes(f.macadmn, 8), std::string(8, '\0'));
  EXPECT_EQ(a.ports[2].wqlflag, 1);  // present, whatever it says
  EXPECT_EQ(f.txdscqsz.Get(), 0);
  EXPECT_EQ(f.rxdscqsz.Get(), 0);
  EXPECT_EQ(std::string(f.funcvers, 12), std::string(12, ' '));

  // Eleven characters fit; queue sizes keep their low 16 bits; the address its low 48 bits.
  ApplyRegistryValues(
      &a, 3, RegistryValues{u"FFFF0A0B0C0D0E0F", nullptr, u"65537", nullptr, u"12.34.567.8"});
  EXPECT_EQ(std::string(a.functions[3].funcvers, 12), "12.34.567.8 ");
  EXPECT_EQ(a.functions[3].txdscqsz.Get(), 1);
  EXPECT_EQ(Bytes(a.functions[3].macadmn, 8), std::string("\0\0\x0A\x0B\x0C\x0D\x0E\x0F", 8));

  // A function beyond the four ports is left alone.
  OcbbAdapter b;
  ApplyRegistryValues(&b, 4, RegistryValues{u"01", u"1", u"1", u"1", u"1"});
  ApplyRegistryValues(nullptr, 0, RegistryValues{});
}

// 64 dwords of configuration space with a PCI Express capability whose link status is given.
std::vector<uint32_t> ConfigWithLink(uint16_t link_status, bool express = true) {
  std::vector<uint32_t> config(64, 0);
  auto* b = reinterpret_cast<uint8_t*>(config.data());
  b[0x06] = 0x10;  // capabilities list
  b[0x34] = 0x40;
  b[0x40] = 0x01;  // power management first
  b[0x41] = 0x60;
  b[0x60] = express ? 0x10 : 0x05;
  b[0x61] = 0x00;
  b[0x60 + 0x12] = static_cast<uint8_t>(link_status);
  b[0x60 + 0x13] = static_cast<uint8_t>(link_status >> 8);
  return config;
}

TEST(LinkCapacity, SpeedTimesNegotiatedWidth) {
  struct Case {
    uint16_t status;
    uint64_t capacity;
  };
  const Case cases[] = {
      {0x0083, 64000000000ull},  // 8 GT/s by 8
      {0x0041, 10000000000ull},  // 2.5 GT/s by 4
      {0x0012, 5000000000ull},   // 5 GT/s by 1
      {0x0084, 0},               // unknown speed
      {0x0003, 0},               // no lanes
  };
  for (const auto& c : cases) {
    uint64_t capacity = 7;
    auto config = ConfigWithLink(c.status);
    ASSERT_TRUE(LinkCapacityFromConfig(config.data(), &capacity));
    EXPECT_EQ(capacity, c.capacity) << std::hex << c.status;
  }
  uint64_t capacity = 7;
  auto plain = ConfigWithLink(0x83, false);
  EXPECT_FALSE(LinkCapacityFromConfig(plain.data(), &capacity));
  EXPECT_EQ(capacity, 7u);
}

TEST(DataThreadWait, IntervalLessTheTimeSpentWaiting) {
  EXPECT_EQ(NextDataWait(60000, 0), 60000u);
  EXPECT_EQ(NextDataWait(60000, 200), 59800u);  // two cards busy at the first try
  EXPECT_EQ(NextDataWait(60000, 60000), 0u);
  EXPECT_EQ(NextDataWait(100, 300), 0u);
}

}  // namespace
