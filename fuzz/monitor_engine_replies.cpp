// The health engine's start on a controller whose every answer comes from the input: each
// command takes the next chunk {flags, completion code, length, data} (flags bit 0: the exchange
// fails). The repository walk, the SDR records and extensions, the readings and the polls all
// read what the input holds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/health_engine.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_at = 0;
unsigned g_exchanges = 0;

bool FuzzSend(HealthEngineState*, EngineIpmiRequest* r) {
  if (++g_exchanges > 4096 || g_at + 3 > g_size) return false;
  const uint8_t flags = g_data[g_at], completion = g_data[g_at + 1];
  size_t length = g_data[g_at + 2];
  g_at += 3;
  if (length > g_size - g_at) length = g_size - g_at;
  const uint8_t* answer = g_data + g_at;
  g_at += length;
  if (flags & 1) return false;
  return monitortest::AnswerRequest(r, completion, answer, length);
}

void FuzzLog(BYTE, const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  g_at = 0;
  g_exchanges = 0;
  monitortest::UseEngineInProcess(FuzzSend, FuzzLog);
  HealthEngineState* e = &g_HealthEngine;
  ReadControllerIdentity(e);
  EngineStart(e);
  for (SensorNode* n = e->pollList; n; n = n->next) PollSensorNode(e, n);
  if (e->thermalHeader.count > 64 || e->fanHeader.count > 16 || e->supplyHeader.count > 8 ||
      e->containerCount > 6)
    __builtin_trap();
  EngineReset(e);
  EngineReleaseQueues();
  return 0;
}
