// EVLInfo over the engine with a scripted controller: the log walk that follows the controller's
// record numbers and statuses, the note entry ClearEVL leaves, and RepairRecord.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "management_log_note.h"
#include "scripted_classes_fixture.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;

// Reads four bytes, lowest first. The top byte is cast before the shift because a value of 0x80 or
// more would otherwise be shifted into the sign bit of an int.
uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A log entry of `size` bytes: its length, its record number at 2, then a filler.
Bytes Entry(uint32_t record, size_t size, uint8_t fill) {
  // `size` must be at least 8, since byte 7 is written. Entry(3, 20, 0xA1) starts 20, 0, 3, 0, 0,
  // 0, 0xA1, 2 and goes on with 0xA1 to byte 19.
  Bytes e(size, fill);
  e[0] = static_cast<uint8_t>(size);
  e[1] = static_cast<uint8_t>(size >> 8);
  std::memcpy(&e[2], &record, 4);
  e[7] = 2;
  return e;
}

// A read answer: {8, status, u16 entry length + 4, u32 record number, entry}.
Answer ReadAnswer(uint8_t status, uint32_t record, const Bytes& entry) {
  Bytes a = {8, status, 0, 0, 0, 0, 0, 0};
  // The length field counts the record number's four bytes with the entry: 24 for an entry of 20
  // bytes, in an answer of 28. The record number is passed apart from the entry, so a test can
  // make the two disagree.
  const size_t length = entry.size() + 4;
  a[2] = static_cast<uint8_t>(length);
  a[3] = static_cast<uint8_t>(length >> 8);
  std::memcpy(&a[4], &record, 4);
  a.insert(a.end(), entry.begin(), entry.end());
  return {true, 0, a};
}

// The real log class runs against Rom below, which plays the controller and keeps what it was
// asked and sent. Tests set up log_, script_ or the two status fields first, then compare the
// recorded requests.
class ManagementLogTest : public healthtest::ScriptedClassesTest {
 protected:
  void SetUp() override {
    healthtest::ScriptedClassesTest::SetUp();
    // Without this flag the class gives no instance of the log at all.
    g_HealthEngine.logValid = 1;
    controller_->On(0x36, 0x02, [this](const Bytes& q) { return Rom(q); });
  }

  // The controller's log commands over `log_`; `script_` answers reads instead while it has
  // answers.
  Answer Rom(const Bytes& q) {
    // The first request byte chooses the operation: 8 reads, 9 repairs, 10 clears, 7 adds.
    switch (q[0]) {
      case 8: {
        // Bytes 7-10 of a read hold the wanted record number. It is recorded before the answer is
        // chosen, so scripted reads show up in asked_ too.
        const uint32_t wanted = U32(q, 7);
        asked_.push_back(wanted);
        if (!script_.empty()) {
          Answer a = script_.front();
          script_.erase(script_.begin());
          return a;
        }
        // Gives the first entry whose number is at least the wanted one, so log_ must be in
        // ascending order. With records 3 and 7, a request for 5 is answered with 7.
        for (const Bytes& e : log_)
          if (U32(e, 2) >= wanted) return ReadAnswer(0, U32(e, 2), e);
        return {true, 0, {8, 0x87, 0, 0, 0, 0, 0, 0}};
      }
      case 9:
        // Keeps the entry without the three bytes in front of it; for an added entry five bytes
        // are dropped.
        repairs_.emplace_back(q.begin() + 3, q.end());
        return {true, 0, {9, 0, 0, 0}};
      case 10:
        clears_.push_back(q);
        // The request is recorded whole, and also when clear_status_ makes the answer a refusal.
        return {true, 0, {10, clear_status_, 0, 0, 0}};
      case 7:
        adds_.emplace_back(q.begin() + 5, q.end());
        return {true, 0, {7, add_status_, 4, 0, 9, 0, 0, 0}};
      default:
        return {true, 0xC1, {}};
    }
  }

  // `data` is written only when the read succeeds with one instance, so a caller that expects a
  // failure passes an empty vector and finds it still empty.
  HRESULT EnumerateLog(std::vector<uint8_t>* data) {
    CHealthData* evl = Object(NewEvlInfo);
    std::vector<IWbemClassObject*> instances;
    HRESULT hr = evl->EnumerateInstances(&instances);
    if (SUCCEEDED(hr) && instances.size() == 1) {
      *data = ByteArray(instances[0], u"EVLData");
      EXPECT_EQ(Number(instances[0], u"EVLSize"), static_cast<long>(data->size()));
      EXPECT_EQ(Key(instances[0]), u"KvtHealthWMI:EVLInfo:1");
    }
    for (IWbemClassObject* o : instances) o->Release();
    return hr;
  }

  // Calls the method on the class object directly, without WMI, and returns its status.
  HRESULT Repair(long record) {
    CHealthData* evl = Object(NewEvlInfo);
    IWbemClassObject* in = healthtest::MethodInput(evl, u"RepairRecord");
    healthtest::PutNumberInput(in, u"RecordId", record);
    HRESULT hr = healthtest::CallMethod(evl, u"RepairRecord", in, nullptr);
    in->Release();
    return hr;
  }

  std::vector<Bytes> log_;
  std::vector<Answer> script_;
  // The record numbers the reads asked for, in order; tests clear it between walks.
  std::vector<uint32_t> asked_;
  std::vector<Bytes> repairs_, clears_, adds_;
  uint8_t clear_status_ = 0, add_status_ = 0;
};

TEST_F(ManagementLogTest, TheWalkFollowsTheRecordNumbersTheControllerReturns) {
  log_ = {Entry(3, 20, 0xA1), Entry(7, 40, 0xB2)};
  std::vector<uint8_t> data;
  ASSERT_EQ(EnumerateLog(&data), S_OK);
  Bytes expected = log_[0];
  expected.insert(expected.end(), log_[1].begin(), log_[1].end());
  EXPECT_EQ(data, expected);
  EXPECT_EQ(asked_, (std::vector<uint32_t>{0, 4, 8})) << "the returned number plus 1, to 0x87";

  // Record number 0x0FFFFFFF is the last one: nothing is asked after it.
  asked_.clear();
  // The entry numbered 0x10000000 is there to be left out: the walk asks for 0 and 4, gets 3 and
  // 0x0FFFFFFF, and stops with 20 + 30 bytes.
  log_ = {Entry(3, 20, 0xA1), Entry(0x0FFFFFFF, 30, 0xC3), Entry(0x10000000, 10, 0)};
  ASSERT_EQ(EnumerateLog(&data), S_OK);
  EXPECT_EQ(data.size(), 50u);
  EXPECT_EQ(asked_, (std::vector<uint32_t>{0, 4}));

  // Nothing is read before the engine's start has begun.
  g_HealthEngine.logValid = 0;
  EXPECT_TRUE(Enumerate(NewEvlInfo).empty());
}

TEST_F(ManagementLogTest, StatusesAndSilenceEndTheWalkOrFailIt) {
  // The four kinds of answer the cases are built from. Silence is an answer with completion code
  // 0xC1 and no data, as Rom gives for an operation it does not know.
  const Answer busy = {true, 0, {8, 0x8A, 0, 0, 0, 0, 0, 0}};
  const Answer silent = {true, 0xC1, {}};
  const Answer entry = ReadAnswer(0, 1, Entry(1, 12, 0x55));
  const Answer failure = {true, 0, {8, 0x88, 0, 0, 0, 0, 0, 0}};
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    HRESULT result;
    size_t bytes;
  } cases[] = {
      {"empty log", {}, S_OK, 0},
      {"nine busy answers",
       {busy, busy, busy, busy, busy, busy, busy, busy, busy, entry},
       S_OK,
       12},
      {"ten busy answers", std::vector<Answer>(10, busy), WBEM_E_FAILED, 0},
      {"silence after an entry", {entry, silent}, S_OK, 12},
      {"silence at first", {silent}, WBEM_E_FAILED, 0},
      {"silence after busy", {entry, busy, silent}, WBEM_E_FAILED, 0},
      {"a failure status", {entry, failure}, WBEM_E_FAILED, 0},
      {"an entry longer than its answer", {ReadAnswer(0, 1, Bytes(257, 1))}, WBEM_E_FAILED, 0},
  };
  for (const Case& c : cases) {
    // A case without answers falls back to log_, which is empty here, so the first read gets 0x87.
    script_ = c.answers;
    std::vector<uint8_t> data;
    EXPECT_EQ(EnumerateLog(&data), c.result) << c.what;
    EXPECT_EQ(data.size(), c.bytes) << c.what;
  }
  // The single instance of a log that cannot be read is not found.
  script_ = {silent};
  IWbemClassObject* instance = nullptr;
  EXPECT_EQ(Object(NewEvlInfo)->GetInstance(u"KvtHealthWMI:EVLInfo:1", &instance),
            WBEM_E_NOT_FOUND);
}

TEST_F(ManagementLogTest, ARecordNumberGoingBackOrALogWithoutEndFailsTheRead) {
  // Record 2 handed out again for record 3 would start the walk over and over.
  script_ = {ReadAnswer(0, 2, Entry(2, 8, 0)), ReadAnswer(0, 2, Entry(2, 8, 0))};
  std::vector<uint8_t> data;
  EXPECT_EQ(EnumerateLog(&data), WBEM_E_FAILED);
  EXPECT_EQ(asked_, (std::vector<uint32_t>{0, 3}));

  // A controller that always has one more entry is read up to a cap, then refused.
  asked_.clear();
  // Replaces the fixture's handler. Each answer carries exactly the number asked for, so the
  // numbers keep rising and neither the check for going back nor an end status stops the walk.
  controller_->On(0x36, 0x02, [this](const Bytes& q) {
    const uint32_t wanted = U32(q, 7);
    asked_.push_back(wanted);
    return ReadAnswer(0, wanted, Entry(wanted, 8, 0));
  });
  EXPECT_EQ(EnumerateLog(&data), WBEM_E_FAILED);
  // The two bounds leave the exact cap open. Both lie far below 0x0FFFFFFF, so the walk cannot
  // have ended at the last record number.
  EXPECT_GE(asked_.size(), 10000u) << "a long log is read";
  EXPECT_LE(asked_.size(), 1000000u);
}

TEST_F(ManagementLogTest, ClearEvlClearsThenAddsTheNoteEntry) {
  CHealthData* evl = Object(NewEvlInfo);
  IWbemClassObject* in = healthtest::MethodInput(evl, u"ClearEVL");
  healthtest::PutTextInput(in, u"AdminNote", u"night shift");
  SYSTEMTIME before;
  GetLocalTime(&before);
  EXPECT_EQ(healthtest::CallMethod(evl, u"clearevl", in, nullptr), S_OK);
  ASSERT_EQ(clears_.size(), 1u);
  EXPECT_EQ(clears_[0], (Bytes{10, 1, 0, 1}));
  ASSERT_EQ(adds_.size(), 1u);
  const Bytes& e = adds_[0];
  const std::string text = "Kvt Health WMI method provider: EVLInfo::ClearEVL() [night shift]";
  // 28 bytes before the text and a closing zero: the 65 characters here make an entry of 94 bytes.
  ASSERT_EQ(e.size(), text.size() + 29);
  EXPECT_EQ(e[0] | e[1] << 8, static_cast<int>(text.size() + 29));
  EXPECT_EQ(U32(e, 2), 0u);
  EXPECT_EQ(e[6], 1);
  EXPECT_EQ(e[7], 2);
  EXPECT_EQ(e[8] | e[9] << 8, 33);
  EXPECT_EQ(e[10] | e[11] << 8, 1);
  // The year is split into hundreds and the rest, so 2024 would be stored as 20 and 24.
  EXPECT_EQ(e[12] * 100 + e[13], before.wYear);
  EXPECT_EQ(e[14], before.wMonth);
  // The six bytes of the time at 12-17 are stored a second time at 18-23.
  EXPECT_TRUE(std::equal(e.begin() + 12, e.begin() + 18, e.begin() + 18)) << "bytes 18-23";
  EXPECT_EQ(U32(e, 24), 1u);
  EXPECT_EQ(std::string(e.begin() + 28, e.end() - 1), text);
  EXPECT_EQ(e.back(), 0);

  // A clear the controller refuses adds nothing; a note it refuses still answers S_OK.
  clear_status_ = 0x88;
  EXPECT_EQ(healthtest::CallMethod(evl, u"ClearEVL", in, nullptr), WBEM_E_FAILED);
  EXPECT_EQ(adds_.size(), 1u);
  clear_status_ = 0;
  add_status_ = 0x88;
  EXPECT_EQ(healthtest::CallMethod(evl, u"ClearEVL", in, nullptr), S_OK);
  EXPECT_EQ(adds_.size(), 2u);
  in->Release();

  // A missing input object is refused, unlike an input object whose note is NULL. The method name
  // on the next line belongs to another class.
  EXPECT_EQ(healthtest::CallMethod(evl, u"ClearEVL", nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(healthtest::CallMethod(evl, u"SetUIDState", nullptr, nullptr), WBEM_E_NOT_SUPPORTED);
  // The first clear, the refused one and the one whose note was refused; the last two calls sent
  // nothing.
  EXPECT_EQ(clears_.size(), 3u);
}

TEST_F(ManagementLogTest, TheNoteTextIsThePrefixWithTheNoteCutTo226Bytes) {
  const std::string prefix = "Kvt Health WMI method provider: EVLInfo::ClearEVL()";
  // No note leaves the brackets out, while an empty note keeps them, so the log tells the two
  // apart.
  EXPECT_EQ(ClearNoteText(nullptr), prefix);
  EXPECT_EQ(ClearNoteText(u""), prefix + " []");
  EXPECT_EQ(ClearNoteText(u"caf\u00e9"), prefix + " [caf\xe9]") << "code page 1252";
  const std::u16string long_note(300, u'x');
  const std::string cut = ClearNoteText(long_note.c_str());
  ASSERT_EQ(cut.size(), 226u);
  // The cut is made after the note is joined to the prefix: 53 characters up to the bracket and
  // 173 of the note, with no closing bracket.
  EXPECT_EQ(cut, (prefix + " [" + std::string(300, 'x')).substr(0, 226));
  const std::vector<BYTE> entry = ClearNoteEntry(cut, SYSTEMTIME{});
  EXPECT_EQ(entry.size(), 255u);
  // 226 characters of text give 255 bytes, the largest length that fits in the first byte, so the
  // second stays 0.
  EXPECT_EQ(entry[0], 255);
  EXPECT_EQ(entry[1], 0);

  // A NULL note through the method: the prefix alone.
  CHealthData* evl = Object(NewEvlInfo);
  IWbemClassObject* in = healthtest::MethodInput(evl, u"ClearEVL");
  EXPECT_EQ(healthtest::CallMethod(evl, u"ClearEVL", in, nullptr), S_OK);
  in->Release();
  ASSERT_EQ(adds_.size(), 1u);
  EXPECT_EQ(std::string(adds_[0].begin() + 28, adds_[0].end() - 1), prefix);
}

TEST_F(ManagementLogTest, RepairRecordSendsTheEntryItReadWithState6) {
  log_ = {Entry(3, 20, 0xA1), Entry(7, 40, 0xB2)};
  EXPECT_EQ(Repair(7), S_OK);
  ASSERT_EQ(repairs_.size(), 1u);
  Bytes expected = log_[1];
  expected[7] = 6;
  // The request may carry more bytes than the entry has, so the size is a lower bound and only the
  // entry's 40 bytes are compared.
  ASSERT_GE(repairs_[0].size(), expected.size());
  EXPECT_EQ(Bytes(repairs_[0].begin(), repairs_[0].begin() + 40), expected);

  // A record the controller does not hold, one it answers with another entry in its place, and
  // an entry longer than the bytes its answer carried: nothing is repaired.
  EXPECT_EQ(Repair(8), WBEM_E_FAILED);
  EXPECT_EQ(Repair(5), WBEM_E_FAILED) << "the controller hands out record 7 for 5";
  Bytes claims_more = Entry(3, 20, 0xA1);
  // The entry now claims 60 bytes while its answer brings 20, so sending it back by its own length
  // would reach past what was read.
  claims_more[0] = 60;
  script_ = {ReadAnswer(0, 3, claims_more)};
  EXPECT_EQ(Repair(3), WBEM_E_FAILED);
  EXPECT_EQ(repairs_.size(), 1u);

  CHealthData* evl = Object(NewEvlInfo);
  IWbemClassObject* in = healthtest::MethodInput(evl, u"RepairRecord");
  // A fresh input object has no record id, and the method refuses it before it asks the controller
  // for anything.
  EXPECT_EQ(healthtest::CallMethod(evl, u"REPAIRRECORD", in, nullptr), WBEM_E_INVALID_PARAMETER)
      << "a NULL record id";
  in->Release();
  // Repair(7) took a read and a repair, and the calls for 8, 5 and 3 one read each; the call
  // without an id adds none.
  EXPECT_EQ(controller_->Count(0x36, 0x02), 5u) << "four reads, one repair";
}

}  // namespace
