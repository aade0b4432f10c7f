/*
 * Runs the engine in the test process against canned IPMI answers and collects what it sends and
 * logs. Constructing a controller installs two free functions as the engine's send and log
 * callbacks; they reach the controller through a static pointer, so one controller at a time can
 * serve the engine. A request goes from the send callback to Dispatch, which records it and runs
 * the handler registered for its NetFn and command. Repository and Readings register such handlers
 * for sensor data, and FullRecord and Extension build bytes for them to serve.
 */
#include "scripted_controller.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/health_engine.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"

namespace enginetest {

ScriptedController* ScriptedController::current = nullptr;

namespace {

// An Answer with ok false returns before AnswerRequest, so the request is left unanswered and the
// engine sees a failed send, not a completion code.
bool ScriptedSend(HealthEngineState*, EngineIpmiRequest* r) {
  const auto* d = static_cast<const uint8_t*>(r->data);
  Answer a =
      ScriptedController::current->Dispatch(r->netFn, r->command, Bytes(d, d + r->dataLength));
  return a.ok && monitortest::AnswerRequest(r, a.completion, a.data.data(), a.data.size());
}

void ScriptedLog(BYTE level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ScriptedController::current->Log(level, text);
}

}  // namespace

ScriptedController::ScriptedController() {
  current = this;
  monitortest::UseEngineInProcess(ScriptedSend, ScriptedLog);
}

// The pointer is cleared last, so a callback made while the engine is being reset still finds this
// controller.
ScriptedController::~ScriptedController() {
  EngineReset(&g_HealthEngine);
  EngineReleaseQueues();
  current = nullptr;
}

// The request is recorded before the lookup, so Count also sees commands that have no handler.
// Those get 0xC1, the IPMI code for an invalid command, over an exchange that itself succeeded.
Answer ScriptedController::Dispatch(uint8_t netfn, uint8_t command, const Bytes& request) {
  requests_.push_back({netfn, command, request});
  auto it = handlers_.find({netfn, command});
  if (it == handlers_.end()) return {true, 0xC1, {}};
  return it->second(request);
}

size_t ScriptedController::Count(uint8_t netfn, uint8_t command) const {
  size_t n = 0;
  for (const auto& r : requests_)
    if (r.netfn == netfn && r.command == command) ++n;
  return n;
}

size_t ScriptedController::Logged(const std::string& text) const {
  size_t n = 0;
  for (const auto& l : logs_)
    if (l.second == text) ++n;
  return n;
}

// The handlers hold their own copies of the records and extensions, so the caller's containers may
// go away. A record's id here is its position plus one, whatever id its own bytes carry, so the
// two should agree.
void ScriptedController::Repository(const std::vector<Bytes>& records,
                                    const std::map<uint16_t, Bytes>& extensions) {
  const uint16_t count = static_cast<uint16_t>(records.size());
  On(0x0A, 0x20, [count](const Bytes&) {
    return Answer{true,
                  0,
                  {0x51, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0}};
  });
  On(0x0A, 0x23, [records](const Bytes& q) {
    uint16_t id = static_cast<uint16_t>(q[2] | q[3] << 8);
    // Id 0 asks for the first record, as id 1 does. With three records, id 2 gives i = 1 and next
    // id 3, id 3 gives next id 0xFFFF, which ends the walk, and id 4 is answered with 0xCB.
    size_t i = id == 0 ? 0 : id - 1;
    if (i >= records.size()) return Answer{true, 0xCB, {}};
    const uint16_t next = i + 1 < records.size() ? static_cast<uint16_t>(i + 2) : 0xFFFF;
    Bytes a = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)};
    // The whole record is returned whatever offset and byte count the request names.
    a.insert(a.end(), records[i].begin(), records[i].end());
    return Answer{true, 0, a};
  });
  On(0x36, 0x05, [extensions](const Bytes& q) {
    auto it = extensions.find(static_cast<uint16_t>(q[1] | q[2] << 8));
    if (it == extensions.end()) return Answer{true, 0xCB, {}};
    return Answer{true, 0, it->second};
  });
}

void ScriptedController::Readings(const std::map<uint8_t, Bytes>& replies) {
  On(0x04, 0x2D, [replies](const Bytes& q) {
    auto it = replies.find(q[0]);
    if (it == replies.end()) return Answer{true, 0xCB, {}};
    return Answer{true, 0, it->second};
  });
}

// The buffer is 64 bytes whatever s.length says; that value only goes into the length byte, so a
// test can claim a shorter or longer record.
Bytes FullRecord(const SensorSpec& s) {
  Bytes r(64, 0);
  r[0] = static_cast<uint8_t>(s.id);
  r[1] = static_cast<uint8_t>(s.id >> 8);
  r[2] = 0x51;
  r[3] = 0x01;
  r[4] = s.length;
  r[5] = s.owner;
  r[7] = s.number;
  r[8] = s.entity;
  r[9] = s.instance;
  r[12] = s.type;
  r[13] = s.reading_type;
  if (s.event_masks) r[14] = r[16] = 0x95;
  r[18] = static_cast<uint8_t>(s.reading_mask);
  r[19] = static_cast<uint8_t>(s.reading_mask >> 8);
  r[20] = s.units1;
  r[21] = s.base_unit;
  // The factors are signed 10-bit values, low eight bits in one byte and the top two in bits 6-7
  // of the next. m = -1 becomes 0x3FF, stored as 0xFF and 0xC0.
  const unsigned m = static_cast<unsigned>(s.m) & 0x3FF, b = static_cast<unsigned>(s.b) & 0x3FF;
  r[24] = static_cast<uint8_t>(m);
  r[25] = static_cast<uint8_t>((m >> 8) << 6);
  r[26] = static_cast<uint8_t>(b);
  r[27] = static_cast<uint8_t>((b >> 8) << 6);
  // Two signed 4-bit exponents share the byte: r_exp = -2 and b_exp = 1 give 0xE1.
  r[29] = static_cast<uint8_t>((s.r_exp & 0xF) << 4 | (s.b_exp & 0xF));
  r[34] = s.maximum;
  r[37] = s.upper_critical;
  r[46] = s.oem;
  // Names are cut at 16 bytes, which fills the record to its end with no closing zero; shorter
  // ones stay zero padded.
  std::memcpy(&r[48], s.name.data(), std::min<size_t>(16, s.name.size()));
  return r;
}

Bytes Extension(uint8_t sensor_class, uint8_t index, uint8_t capabilities) {
  Bytes x(64, 0);
  x[41] = sensor_class;
  x[42] = capabilities;
  // Index 5 is stored as 0x14; an index above 63 would lose its top bits.
  x[47] = static_cast<uint8_t>(index << 2);
  return x;
}

}  // namespace enginetest
