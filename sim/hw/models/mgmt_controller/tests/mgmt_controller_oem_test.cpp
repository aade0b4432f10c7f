// The controller's own commands (NetFn 0x36) in the forms the health software sends them (the
// monitor's and the core driver's, where they differ): the identification light, the load
// notification, SDR extensions, SPD reads, and the ROM-variable and management-log
// sub-operations 4 to 10. Request and answer layouts are written out byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"

namespace {

using OemBytes = std::vector<uint8_t>;

constexpr uint8_t kOem = 0x36;

OemBytes OemU16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

OemBytes OemCat(std::initializer_list<OemBytes> parts) {
  OemBytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A log entry of n bytes: its own length, record number 0, then a pattern.
OemBytes OemLogEntry(uint16_t n, uint8_t fill) {
  OemBytes e(n, fill);
  e[0] = static_cast<uint8_t>(n);
  e[1] = static_cast<uint8_t>(n >> 8);
  for (int i = 2; i < 6; ++i) e[i] = 0;
  return e;
}

uint32_t OemU32At(const OemBytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16) |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

class MgmtOem : public ::testing::Test {
 protected:
  MgmtOem() : mc_(Settings()) {}
  static sim::MgmtControllerSettings Settings() {
    sim::MgmtControllerSettings s;
    s.device_id = sim::DefaultMgmtDeviceId();
    std::array<uint8_t, 64> ext{};
    for (size_t i = 0; i < ext.size(); ++i) ext[i] = static_cast<uint8_t>(0x80 + i);
    s.extensions[0x0012] = ext;
    OemBytes spd(256);
    for (size_t i = 0; i < spd.size(); ++i) spd[i] = static_cast<uint8_t>(i ^ 0x5A);
    s.spd[sim::SpdKey(1, 3)] = spd;
    s.rom_variables["ZKHCPR"] = {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    s.load_reply = 0x00000040;
    return s;
  }
  sim::IpmiAnswer Run(uint8_t command, const OemBytes& data) {
    return mc_.Execute(kOem, command, data);
  }
  OemBytes ReadVariableRequest(const std::string& name, uint16_t size) {
    OemBytes r = OemCat({{4}, OemU16(size)});
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    return r;
  }
  OemBytes WriteVariableRequest(const std::string& name, const OemBytes& data) {
    OemBytes r = OemCat({{5}, OemU16(static_cast<uint16_t>(data.size()))});
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
  OemBytes ReadLogRequest(uint32_t id) {
    return OemCat({{8},
                   OemU16(3),
                   OemU16(0),
                   OemU16(256),
                   {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                    static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)}});
  }
  OemBytes AddLogRequest(const OemBytes& entry) {
    return OemCat({{7}, OemU16(static_cast<uint16_t>(entry.size())), OemU16(0), entry});
  }
  sim::MgmtController mc_;
};

TEST_F(MgmtOem, UidLightReadsAndSetsWithOptionThreeForStateThree) {
  // {1, sub-command, state, 0, option} -> {-, status, state, -, second value}
  auto read = Run(0x01, {1, 1, 0, 0, 0});
  ASSERT_EQ(read.completion, 0);
  ASSERT_EQ(read.data.size(), 5u);
  EXPECT_EQ(read.data[1], 0);
  EXPECT_EQ(Run(0x01, {1, 2, 1, 0, 0}).data[2], 1);
  EXPECT_EQ(Run(0x01, {1, 2, 3, 0, 3}).data[2], 3);
  EXPECT_EQ(mc_.UidState(), 3);
  auto refused = Run(0x01, {1, 2, 3, 0, 0});
  EXPECT_NE(refused.data[1], 0);  // state 3 without option 3
  EXPECT_EQ(Run(0x01, {1, 1, 0, 0, 0}).data[2], 3);
  EXPECT_EQ(Run(0x01, {1, 9, 0, 0, 0}).completion, 0xCC);
  EXPECT_EQ(Run(0x01, {1, 1}).completion, 0xC7);
}

TEST_F(MgmtOem, LoadNotificationAndSpdReadInTheirForms) {
  // Load notification: 9 bytes {1, u32 0x80000000, u32 0} -> 32-bit value, bit 6 set here.
  auto load = Run(0x03, {1, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0});
  ASSERT_EQ(load.completion, 0);
  EXPECT_EQ(load.data, (OemBytes{0x40, 0, 0, 0}));
  EXPECT_EQ(mc_.LoadNotifications(), 1u);
  EXPECT_EQ(Run(0x03, {1, 0, 0, 0, 0x80}).completion, 0xC7);

  // SPD read: {1, board, module, offset, 8, eight zero bytes} -> bytes 1-8 from the offset.
  OemBytes image;
  for (unsigned offset = 0; offset < 256; offset += 8) {
    auto a = Run(0x07, {1, 1, 3, static_cast<uint8_t>(offset), 8, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(a.completion, 0) << offset;
    ASSERT_EQ(a.data.size(), 9u);
    image.insert(image.end(), a.data.begin() + 1, a.data.end());
  }
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(image[0], 0x5A);
  EXPECT_EQ(image[255], 0xFF ^ 0x5A);
  EXPECT_EQ(Run(0x07, {1, 1, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}).completion, 0xCB);
  EXPECT_EQ(Run(0x07, {1, 1, 3, 252, 8, 0, 0, 0, 0, 0, 0, 0, 0}).completion, 0xC9);
  EXPECT_EQ(Run(0x07, {1, 1, 3, 0, 8}).completion, 0xC7);
}

// Sub-operation 4: the monitor reads the length at bytes 2-3 and copies the value only when it
// fits its buffer; the core driver copies min(answer data - 4, capacity) bytes. So the answer
// carries the whole value's length and no more value bytes than the request's capacity, and
// echoes the sub-operation in byte 0 (the driver checks it).
TEST_F(MgmtOem, RomVariableReadsKeepToTheCapacityAndEchoTheSubOperation) {
  const OemBytes zkhcpr = {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  OemBytes big(1024);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(Run(0x02, WriteVariableRequest("ZKHBIG", big)).data.at(1), 0);
  struct Case {
    const char* name;
    uint16_t capacity;
    uint8_t status;
    uint16_t length;     // at bytes 2-3
    size_t value_bytes;  // after byte 4
    const OemBytes* value;
  };
  const Case cases[] = {
      {"ZKHCPR", 16, 0, 10, 10, &zkhcpr},    {"ZKHCPR", 10, 0, 10, 10, &zkhcpr},
      {"ZKHCPR", 8, 0, 10, 8, &zkhcpr},      {"ZKHCPR", 0, 0, 10, 0, &zkhcpr},
      {"ZKHBIG", 1024, 0, 1024, 1024, &big}, {"ZKHBIG", 512, 0, 1024, 512, &big},
      {"ZKHNONE", 8, 0x87, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + std::to_string(c.capacity));
    auto a = Run(0x02, ReadVariableRequest(c.name, c.capacity));
    ASSERT_EQ(a.completion, 0);
    ASSERT_EQ(a.data.size(), 4u + c.value_bytes);
    EXPECT_EQ(a.data[0], 4);
    EXPECT_EQ(a.data[1], c.status);
    EXPECT_EQ(a.data[2] | a.data[3] << 8, c.length);
    if (c.value)
      EXPECT_EQ(OemBytes(a.data.begin() + 4, a.data.end()),
                OemBytes(c.value->begin(), c.value->begin() + static_cast<long>(c.value_bytes)));
  }
  OemBytes unterminated = ReadVariableRequest("ZKHCPR", 8);
  unterminated.pop_back();
  EXPECT_EQ(Run(0x02, unterminated).completion, 0xCC);
}

// Sub-operation 5: the monitor hands back the u16 at bytes 4-5, the core driver the one at 2-3;
// both hold the length stored.
TEST_F(MgmtOem, RomVariableWritesAnswerTheStoredLengthForBothReaders) {
  auto w = Run(0x02, WriteVariableRequest("ZKHSTS", {'1', '2', '3'}));
  ASSERT_EQ(w.completion, 0);
  EXPECT_EQ(w.data, (OemBytes{5, 0, 3, 0, 3, 0}));
  EXPECT_EQ(mc_.RomVariables().at("ZKHSTS"), (OemBytes{'1', '2', '3'}));
  EXPECT_EQ(Run(0x02, ReadVariableRequest("ZKHSTS", 3)).data,
            (OemBytes{4, 0, 3, 0, '1', '2', '3'}));
  EXPECT_EQ(Run(0x02, WriteVariableRequest("ZKHHUGE", OemBytes(1025, 1))).data,
            (OemBytes{5, 0x88, 0, 0, 0, 0}));
  OemBytes short_data = WriteVariableRequest("ZKHSTS", {'1', '2'});
  short_data.pop_back();
  EXPECT_EQ(Run(0x02, short_data).completion, 0xC7);
  EXPECT_EQ(Run(0x02, {3, 0, 0}).completion, 0xCC);  // no sub-operation 3
}

// A write of no bytes is answered as every write: 6 bytes, both u16 readings 0, and the variable
// stored empty. The answer does not shrink to fit a 5-byte reply buffer (the monitor's data
// length + 5): the driver reads the u16 at 2-3 and the monitor the one at 4-5, so a 5-byte
// answer would leave the monitor's reading half outside it.
TEST_F(MgmtOem, AnEmptyRomVariableWriteAnswersSixBytes) {
  auto w = Run(0x02, WriteVariableRequest("ZKHSTS", {}));
  ASSERT_EQ(w.completion, 0);
  EXPECT_EQ(w.data, (OemBytes{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mc_.RomVariables().at("ZKHSTS"), OemBytes{});
  EXPECT_EQ(Run(0x02, ReadVariableRequest("ZKHSTS", 8)).data, (OemBytes{4, 0, 0, 0}));
}

TEST_F(MgmtOem, LogEntriesAreNumberedReadInOrderRepairedAndCleared) {
  // Add: {7, u16 length, u16 parameter, entry} -> 8 bytes {7, status, u16 4, u32 new record id}.
  std::vector<uint32_t> ids;
  for (uint8_t fill : {0x11, 0x22, 0x33}) {
    auto a = Run(0x02, AddLogRequest(OemLogEntry(40, fill)));
    ASSERT_EQ(a.completion, 0);
    ASSERT_EQ(a.data.size(), 8u);
    EXPECT_EQ(a.data[0], 7);
    EXPECT_EQ(a.data[1], 0);
    EXPECT_EQ(a.data[2] | a.data[3] << 8, 4);
    ids.push_back(OemU32At(a.data, 4));
  }
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);

  // Read from record 0 on: status 0, u16 length = entry + 4, u32 the entry's number, the entry
  // at 8 (its record number filled in at bytes 2-5); past the last one status 0x87.
  uint32_t next = 0;
  std::vector<uint8_t> fills;
  for (int guard = 0; guard < 10; ++guard) {
    auto a = Run(0x02, ReadLogRequest(next));
    ASSERT_EQ(a.completion, 0);
    if (a.data.at(1) == 0x87) break;
    ASSERT_EQ(a.data[1], 0);
    EXPECT_EQ(a.data[2] | a.data[3] << 8, 44);
    const uint32_t id = OemU32At(a.data, 4);
    EXPECT_EQ(OemU32At(a.data, 8 + 2), id);
    fills.push_back(a.data.at(8 + 6));
    next = id + 1;
  }
  EXPECT_EQ(fills, (std::vector<uint8_t>{0x11, 0x22, 0x33}));

  // Repair: {9, u16 length, record}: the entry with that record number is replaced.
  auto second = Run(0x02, ReadLogRequest(ids[1])).data;
  OemBytes record(second.begin() + 8, second.begin() + 8 + 40);
  record[7] = 6;
  EXPECT_EQ(Run(0x02, OemCat({{9}, OemU16(static_cast<uint16_t>(record.size())), record})).data,
            (OemBytes{9, 0, 0, 0}));
  EXPECT_EQ(mc_.LogEntries().at(1).at(7), 6);
  // The monitor's form: the record's length + 4 bytes, the last one unused.
  record[7] = 5;
  EXPECT_EQ(
      Run(0x02, OemCat({{9}, OemU16(static_cast<uint16_t>(record.size())), record, {0}})).data,
      (OemBytes{9, 0, 0, 0}));
  EXPECT_EQ(mc_.LogEntries().at(1), record);
  EXPECT_EQ(Run(0x02, OemCat({{9}, OemU16(static_cast<uint16_t>(record.size())), record, {0, 0}}))
                .completion,
            0xC7);
  OemBytes stranger = record;
  stranger[2] = 0x77;
  EXPECT_EQ(
      Run(0x02, OemCat({{9}, OemU16(static_cast<uint16_t>(stranger.size())), stranger})).data.at(1),
      0x87);

  // Clear: {10, u16 1, parameter byte}, whichever byte the caller gives; numbers go on counting.
  EXPECT_EQ(Run(0x02, {10, 1, 0, 1}).data, (OemBytes{10, 0, 0, 0}));
  EXPECT_TRUE(mc_.LogEntries().empty());
  EXPECT_EQ(Run(0x02, ReadLogRequest(0)).data.at(1), 0x87);
  EXPECT_GT(OemU32At(Run(0x02, AddLogRequest(OemLogEntry(28, 0x44))).data, 4), ids[2]);
  EXPECT_EQ(Run(0x02, {10, 1, 0, 0}).data, (OemBytes{10, 0, 0, 0}));
  EXPECT_TRUE(mc_.LogEntries().empty());

  // Malformed: the entry's own length disagrees, a request cut short.
  OemBytes bad = OemLogEntry(30, 0x55);
  bad[0] = 31;
  EXPECT_EQ(Run(0x02, AddLogRequest(bad)).completion, 0xCC);
  EXPECT_EQ(Run(0x02, {8, 3, 0, 0, 0}).completion, 0xC7);
  EXPECT_EQ(Run(0x02, {10, 1, 0}).completion, 0xC7);
}

// Sub-operation 8 in the monitor's 11-byte form and the core driver's 267-byte form: the same
// answer, echoing 8, at least 36 bytes long (the driver refuses a shorter one), the u16 at bytes
// 2-3 counting the record number's 4 bytes with the entry (the monitor subtracts them) or, with
// the driver's reading switched on, the entry alone.
TEST_F(MgmtOem, LogReadsServeBothFormsAndBothLengthReadings) {
  sim::MgmtControllerSettings s = Settings();
  s.log = {OemLogEntry(14, 0x21), OemLogEntry(200, 0x42)};  // as the description gives them
  sim::MgmtController mc(s);
  auto long_form = [this](uint32_t id) {
    OemBytes r = ReadLogRequest(id);
    OemBytes buffer = OemLogEntry(64, 0xEE);  // the caller's entry buffer rides along
    r.insert(r.end(), buffer.begin(), buffer.end());
    r.resize(267, 0);
    return r;
  };
  struct Case {
    const char* form;
    bool driver_reading;
    uint32_t id;
    size_t entry;     // the entry's length
    uint16_t length;  // at bytes 2-3
    size_t answer_size;
  };
  const Case cases[] = {
      {"11 bytes", false, 1, 14, 18, 36},    {"267 bytes", false, 1, 14, 18, 36},
      {"11 bytes", false, 2, 200, 204, 208}, {"267 bytes", false, 2, 200, 204, 208},
      {"11 bytes", true, 1, 14, 14, 36},     {"267 bytes", true, 2, 200, 200, 208},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + (c.driver_reading ? ", entry alone" : ", entry + 4") +
                 ", record " + std::to_string(c.id));
    mc.SetLogReadLength(c.driver_reading ? sim::MgmtController::LogReadLength::kEntry
                                         : sim::MgmtController::LogReadLength::kEntryAndNumber);
    auto a = mc.Execute(kOem, 0x02,
                        std::string(c.form) == "11 bytes" ? ReadLogRequest(c.id) : long_form(c.id));
    ASSERT_EQ(a.completion, 0);
    ASSERT_EQ(a.data.size(), c.answer_size);
    EXPECT_EQ(a.data[0], 8);
    EXPECT_EQ(a.data[1], 0);
    EXPECT_EQ(a.data[2] | a.data[3] << 8, c.length);
    EXPECT_EQ(OemU32At(a.data, 4), c.id);
    EXPECT_EQ(a.data[8] | a.data[9] << 8, c.entry) << "the entry's own length";
    EXPECT_EQ(OemU32At(a.data, 8 + 2), c.id);
    EXPECT_EQ(a.data[8 + c.entry - 1], c.id == 1 ? 0x21 : 0x42);
  }
  // Past the last entry: status 0x87, still 36 bytes.
  auto none = mc.Execute(kOem, 0x02, long_form(3));
  ASSERT_EQ(none.data.size(), 36u);
  EXPECT_EQ(none.data[0], 8);
  EXPECT_EQ(none.data[1], 0x87);
  EXPECT_EQ(mc.Execute(kOem, 0x02, OemCat({ReadLogRequest(1), {0}})).completion, 0xC8);
}

// Sub-operation 6 (the core driver's): {6, u16 capacity, u16 record number} -> {6, status, u16,
// no more of that record than the capacity}.
TEST_F(MgmtOem, LogRecordReadsByNumberKeepToTheCapacity) {
  sim::MgmtControllerSettings s = Settings();
  s.log = {OemLogEntry(40, 0x21), OemLogEntry(30, 0x42)};
  sim::MgmtController mc(s);
  struct Case {
    uint16_t record;
    uint16_t capacity;
    uint8_t status;
    size_t answer_size;
  };
  const Case cases[] = {{1, 256, 0, 44}, {2, 256, 0, 34}, {2, 10, 0, 14}, {3, 256, 0x87, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.record) + " into " + std::to_string(c.capacity));
    auto a = mc.Execute(kOem, 0x02, OemCat({{6}, OemU16(c.capacity), OemU16(c.record)}));
    ASSERT_EQ(a.completion, 0);
    ASSERT_EQ(a.data.size(), c.answer_size);
    EXPECT_EQ(a.data[0], 6);
    EXPECT_EQ(a.data[1], c.status);
    if (c.status) continue;
    EXPECT_EQ(a.data[4] | a.data[5] << 8, c.record == 1 ? 40 : 30) << "the record's own length";
    EXPECT_EQ(OemU32At(a.data, 4 + 2), c.record);
  }
  EXPECT_EQ(mc.Execute(kOem, 0x02, {6, 0, 1, 1}).completion, 0xC7);
}

// Get SDR Extension in the monitor's form {2, u16 id} and the core driver's {u16 id}; the
// driver's 66-byte form {u16 id, 64 bytes} stores the record's extension.
TEST_F(MgmtOem, SdrExtensionIsToldApartByItsLength) {
  struct Case {
    const char* what;
    OemBytes request;
    uint8_t completion;
  };
  OemBytes stored(64);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(0x40 + i);
  const Case cases[] = {
      {"monitor's form", {2, 0x12, 0x00}, 0},
      {"driver's form", {0x12, 0x00}, 0},
      {"monitor's form, no such record", {2, 0x13, 0x00}, 0xCB},
      {"driver's form, no such record", {0x13, 0x00}, 0xCB},
      {"monitor's form, first byte not 2", {1, 0x12, 0x00}, 0xCC},
      {"one byte", {0x12}, 0xC7},
      {"four bytes", {2, 0x12, 0x00, 0x00}, 0xC7},
      {"67 bytes", OemBytes(67, 0), 0xC8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Run(0x05, c.request);
    EXPECT_EQ(a.completion, c.completion);
    if (c.completion) continue;
    ASSERT_EQ(a.data.size(), 64u);
    EXPECT_EQ(a.data[0], 0x80);
    EXPECT_EQ(a.data[63], 0x80 + 63);
  }
  auto written = Run(0x05, OemCat({{0x13, 0x00}, stored}));
  ASSERT_EQ(written.completion, 0);
  EXPECT_EQ(written.data, stored);
  EXPECT_EQ(Run(0x05, {2, 0x13, 0x00}).data, stored);
}

TEST_F(MgmtOem, ForcedStatusesAnswerTheNextCommandsOfASubOperation) {
  mc_.ForceRomStatus(8, 0x8A, 2);
  EXPECT_EQ(Run(0x02, ReadLogRequest(0)).data.at(1), 0x8A);
  EXPECT_EQ(Run(0x02, ReadLogRequest(0)).data.at(1), 0x8A);
  EXPECT_EQ(Run(0x02, ReadLogRequest(0)).data.at(1), 0x87);  // the empty log again
  mc_.ForceRomStatus(7, 0x88, 1);
  EXPECT_EQ(Run(0x02, AddLogRequest(OemLogEntry(28, 1))).data,
            (OemBytes{7, 0x88, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(mc_.LogEntries().empty());
  // Added with a flag: status 1, and the entry and its number are there all the same.
  mc_.ForceRomStatus(7, 0x01, 1);
  auto flagged = Run(0x02, AddLogRequest(OemLogEntry(28, 1)));
  ASSERT_EQ(flagged.data.size(), 8u);
  EXPECT_EQ(flagged.data[1], 0x01);
  EXPECT_EQ(flagged.data[2] | flagged.data[3] << 8, 4);
  ASSERT_EQ(mc_.LogEntries().size(), 1u);
  EXPECT_EQ(OemU32At(mc_.LogEntries()[0], 2), OemU32At(flagged.data, 4));
  EXPECT_EQ(Run(0x02, AddLogRequest(OemLogEntry(28, 2))).data.at(1), 0);
}

}  // namespace
