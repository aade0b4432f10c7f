// The repository walk on a scripted controller: which records are kept, the limits, duplicates,
// bad records and the walk's own end conditions.
#include <gtest/gtest.h>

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

// Feeds hand-built sensor records through the repository walk and checks what the engine keeps.
// Walk() first asks the scripted controller for the repository info and hands those bytes to
// ParseSdrRepository, which fetches record after record and fills the thermals, supplies, buckets
// and poll list in g_HealthEngine. The value returned is the outcome of the last step, so an early
// bad record can be hidden by a later good one. Handlers set after Repository() override the
// answers it installed.
BYTE Walk(ScriptedController&) {
  // The scripted info replies below have as few as three bytes; the zeros cover the rest of the
  // buffer.
  BYTE info[14] = {};
  WORD length = 0;
  BYTE completion = 0;
  EngineIpmiRequest r = {0x0A, 0x20, nullptr, 0, info, 14, &length, &completion};
  // The send result is not looked at: the walk goes by the info bytes, where bytes 1 and 2 hold
  // the record count, low byte first.
  g_HealthEngineCallbacks.SendIpmiRequest(&g_HealthEngine, &r);
  return ParseSdrRepository(&g_HealthEngine, info);
}

SensorSpec Thermal(uint16_t id, uint8_t instance) {
  SensorSpec s;
  s.id = id;
  // The number is the low byte of the id, so sensors with different small ids get different
  // numbers and therefore different buckets.
  s.number = static_cast<uint8_t>(id);
  s.instance = instance;
  s.name = "CPU";
  return s;
}

TEST(SdrWalk, SeventyThermalSensorsKeepTheFirstSixtyFour) {
  ScriptedController c;
  std::vector<Bytes> records;
  std::map<uint16_t, Bytes> ext;
  for (uint16_t id = 1; id <= 70; ++id) {
    records.push_back(FullRecord(Thermal(id, static_cast<uint8_t>(id))));
    ext[id] = Extension(1, static_cast<uint8_t>(id));
  }
  c.Repository(records, ext);
  // Records over the limit are logged and passed over without failing, so the walk succeeds
  // although its last six were not kept.
  EXPECT_EQ(Walk(c), 1);
  EXPECT_EQ(g_HealthEngine.thermalHeader.count, 64);
  // The 64th sensor has index 64, which six bits store as 0, so the highest index seen is 63.
  EXPECT_EQ(g_HealthEngine.thermalHeader.highestIndex, 63) << "the index is 6 bits";
  EXPECT_EQ(c.Logged("Maximum thermal sensor count (64) exceeded"), 6u);
}

TEST(SdrWalk, DuplicatesAreRejectedAndCountOnlyAsTheLastRecord) {
  for (bool last : {false, true}) {
    SCOPED_TRACE(last);
    ScriptedController c;
    // Both records claim instance 1 while their extensions carry different indices, so the
    // instance check alone rejects the second.
    std::vector<Bytes> records = {FullRecord(Thermal(1, 1)), FullRecord(Thermal(2, 1))};
    std::map<uint16_t, Bytes> ext = {{1, Extension(1, 1)}, {2, Extension(1, 2)}};
    if (!last) {
      SensorSpec other = Thermal(3, 3);
      records.push_back(FullRecord(other));
      ext[3] = Extension(1, 3);
    }
    c.Repository(records, ext);
    // With the duplicate last its failure is the result, 0; a good third record after it turns the
    // result into 1.
    EXPECT_EQ(Walk(c), last ? 0 : 1);
    EXPECT_EQ(c.Logged("Duplicate thermal sensor instances: 1"), 1u);
    EXPECT_EQ(g_HealthEngine.thermalHeader.count, last ? 1 : 2);
  }
  // The same index: logged with the index.
  ScriptedController c;
  // Here the instances differ and the shared index 7 causes the rejection.
  c.Repository({FullRecord(Thermal(1, 1)), FullRecord(Thermal(2, 2))},
               {{1, Extension(1, 7)}, {2, Extension(1, 7)}});
  EXPECT_EQ(Walk(c), 0);
  EXPECT_EQ(c.Logged("Duplicate thermal sensor indices: 7"), 1u);
}

TEST(SdrWalk, KindChecksAndSkippedSensors) {
  ScriptedController c;
  SensorSpec supply;
  supply.id = 1;
  supply.number = 0x40;
  supply.type = 8;
  supply.reading_type = 0x01;  // not sensor-specific
  SensorSpec hot = Thermal(2, 1);
  hot.reading_type = 0x6F;
  SensorSpec spare = Thermal(3, 3);  // class 16: not monitored
  SensorSpec noExtension = Thermal(4, 4);
  // The first two are refused for their reading type, the third for its class and the fourth
  // because it has no extension. The log lines name the extension's index (2 and 5), not the
  // record id.
  c.Repository({FullRecord(supply), FullRecord(hot), FullRecord(spare), FullRecord(noExtension)},
               {{1, Extension(8, 2)}, {2, Extension(1, 5)}, {3, Extension(16, 6)}});
  EXPECT_EQ(Walk(c), 1) << "the last record is skipped, which is a success";
  EXPECT_EQ(c.Logged("Unknown type, supply 2"), 1u);
  EXPECT_EQ(c.Logged("Unknown type, thermal sensor 5"), 1u);
  EXPECT_EQ(g_HealthEngine.supplyHeader.count, 0);
  EXPECT_EQ(g_HealthEngine.thermalHeader.count, 0);
}

TEST(SdrWalk, BadRecordLengthsAndAssociationsFailTheirStep) {
  struct Case {
    const char* name;
    Bytes record;
  };
  SensorSpec s = Thermal(1, 1);
  std::vector<Case> cases;
  // FullRecord builds separate bytes on each call, so one spec can be changed and reused. 47 and
  // 65 lie just outside the 48 to 64 bytes of a full sensor record.
  s.length = 47;
  cases.push_back({"length 47", FullRecord(s)});
  s.length = 65;
  cases.push_back({"length 65", FullRecord(s)});
  Bytes association(16, 0);
  // Byte 3 is the record type and byte 4 the declared length. The buffer has 16 bytes, so it is
  // the declared 10 that is refused, one short of the 11 an association needs.
  association[3] = 0x08;
  association[4] = 10;
  cases.push_back({"association of 10", association});
  // Instance 0x81 has the top bit set, which marks a container; with reading type 0x01 instead of
  // 0x0B it is not accepted as one.
  SensorSpec container = Thermal(1, 0x81);
  container.reading_type = 0x01;
  cases.push_back({"container without redundancy type", FullRecord(container)});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedController c;
    // With a single record in the repository, the walk's result is that record's own result.
    c.Repository({k.record}, {{1, Extension(1, 1)}});
    EXPECT_EQ(Walk(c), 0);
    EXPECT_EQ(g_HealthEngine.thermalHeader.count, 0);
    EXPECT_EQ(g_HealthEngine.containerCount, 0);
  }
}

TEST(SdrWalk, TheWalkEndsAtTheLastIdOrTheCountAndRetriesAReservationLoss) {
  // 0xFFFF before the count is used up.
  {
    ScriptedController c;
    c.Repository({FullRecord(Thermal(1, 1))}, {{1, Extension(1, 1)}});
    // The count is raised to 5 over one real record, so the end id must stop the walk with four
    // steps to spare.
    c.On(0x0A, 0x20, [](const Bytes&) { return Answer{true, 0, {0x51, 5, 0}}; });
    EXPECT_EQ(Walk(c), 1);
    EXPECT_EQ(c.Count(0x0A, 0x23), 1u);
  }
  // An endless chain stops after the count's steps.
  {
    ScriptedController c;
    c.Repository({}, {});
    c.On(0x0A, 0x20, [](const Bytes&) { return Answer{true, 0, {0x51, 4, 0}}; });
    c.On(0x0A, 0x23, [](const Bytes&) {
      // The first two bytes of a reply are the next record id, low byte first, and the record
      // follows them.
      Bytes a = {0x01, 0x00};  // always "next is 1"
      Bytes r(20, 0);
      r[3] = 0x12;  // a record type the walk passes over
      a.insert(a.end(), r.begin(), r.end());
      return Answer{true, 0, a};
    });
    EXPECT_EQ(Walk(c), 1);
    EXPECT_EQ(c.Count(0x0A, 0x23), 4u);
  }
  // 0xCA repeats the same id and uses up a step.
  {
    ScriptedController c;
    c.Repository({FullRecord(Thermal(1, 1)), FullRecord(Thermal(2, 2))},
                 {{1, Extension(1, 1)}, {2, Extension(1, 2)}});
    int lost = 1;
    c.On(0x0A, 0x20, [](const Bytes&) { return Answer{true, 0, {0x51, 2, 0}}; });
    std::vector<Bytes> records = {FullRecord(Thermal(1, 1)), FullRecord(Thermal(2, 2))};
    c.On(0x0A, 0x23, [&lost, records](const Bytes&) {
      // The first call reports the lost reservation; from then on the counter is at or below zero
      // and record 1 is returned.
      if (lost-- > 0) return Answer{true, 0xCA, {}};
      Bytes a = {0x02, 0x00};
      a.insert(a.end(), records[0].begin(), records[0].end());
      return Answer{true, 0, a};
    });
    EXPECT_EQ(Walk(c), 1);
    ASSERT_EQ(c.Count(0x0A, 0x23), 2u) << "two steps: the loss and the first record";
    // Request 0 is the repository info, so 1 and 2 are the record reads. Byte 2 is the low byte of
    // the record id, and id 0 asks for the first record.
    EXPECT_EQ(c.Requests()[1].data[2], 0);
    EXPECT_EQ(c.Requests()[2].data[2], 0) << "the same id again";
    EXPECT_EQ(g_HealthEngine.thermalHeader.count, 1);
  }
  // A count of 0: nothing is asked.
  {
    ScriptedController c;
    c.Repository({}, {});
    // An empty repository counts as success.
    EXPECT_EQ(Walk(c), 1);
    EXPECT_EQ(c.Count(0x0A, 0x23), 0u);
  }
}

// The location is the low five bits of the header field. A name that begins with "Virtual" gives
// 15 for entity 7, while the supply's entity 10 gives 7.
TEST(SdrWalk, LocationCodesPollListAndContainers) {
  ScriptedController c;
  SensorSpec virt = Thermal(1, 1);
  virt.entity = 7;
  virt.name = "Virtual Fan Zone";
  SensorSpec other = Thermal(2, 2);
  other.entity = 7;
  other.name = "Virtually";  // "Virtual" then more: still 15
  SensorSpec plain = Thermal(3, 3);
  plain.entity = 7;
  plain.name = "virtual";  // case counts
  SensorSpec supply;
  supply.id = 4;
  supply.number = 0x40;
  supply.type = 8;
  supply.reading_type = 0x6F;
  supply.entity = 10;
  SensorSpec uid;
  uid.id = 5;
  uid.number = 0x80;
  uid.type = 0xC0;
  uid.reading_type = 0x6F;
  c.Repository(
      {FullRecord(virt), FullRecord(other), FullRecord(plain), FullRecord(supply), FullRecord(uid)},
      {{1, Extension(1, 1)},
       {2, Extension(1, 2)},
       {3, Extension(1, 3)},
       {4, Extension(8, 1, 0x01)},
       {5, Extension(5, 0)}});
  EXPECT_EQ(Walk(c), 1);
  EXPECT_EQ(g_HealthEngine.thermals[0].header.location & 0x1F, 15);
  EXPECT_EQ(g_HealthEngine.thermals[1].header.location & 0x1F, 15);
  EXPECT_EQ(g_HealthEngine.thermals[2].header.location & 0x1F, 0);
  EXPECT_EQ(g_HealthEngine.supplies[0].header.location & 0x1F, 7);
  int polled = 0;
  for (SensorNode* n = g_HealthEngine.pollList; n; n = n->next) ++polled;
  EXPECT_EQ(polled, 3) << "the supply without power reading and the light are not polled";
  // Sensors outside the poll list can still be found through the buckets, which are indexed by
  // sensor number.
  ASSERT_NE(g_HealthEngine.buckets[0x40], nullptr);
  ASSERT_NE(g_HealthEngine.buckets[0x80], nullptr);
  EXPECT_EQ(g_HealthEngine.uidHeader.count, 1);
}

TEST(SdrWalk, AnAssociationNamesMembersOfAKnownContainerOnly) {
  SensorSpec container = Thermal(1, 0x81);
  container.number = 0x20;
  container.entity = 0x1E;
  container.reading_type = 0x0B;
  SensorSpec fan = Thermal(2, 1);
  fan.number = 0x10;
  fan.type = 4;
  fan.entity = 0x1D;
  fan.reading_type = 3;
  Bytes list(16, 0);
  list[3] = 0x08;
  list[4] = 11;
  list[5] = 0x1E;
  // The association names instance 1 although the container was declared as 0x81, so the container
  // bit is left out of the comparison. Bytes 8 and 9 name the fan by entity and instance.
  list[6] = 0x01;
  list[8] = 0x1D;
  list[9] = 1;
  Bytes stranger = list;
  stranger[5] = 0x55;  // no such container
  for (bool known : {false, true}) {
    SCOPED_TRACE(known);
    ScriptedController c;
    // The association comes last, when container and fan are already known and can be linked.
    c.Repository({FullRecord(container), FullRecord(fan), known ? list : stranger},
                 {{2, Extension(4, 1)}});
    // An association for an unknown container is passed over and still counts as success.
    EXPECT_EQ(Walk(c), 1);
    // A member stores its container's sensor number, 0x20, and 0 means it belongs to none.
    EXPECT_EQ(g_HealthEngine.buckets[0x10]->container, known ? 0x20 : 0);
  }
}

}  // namespace
