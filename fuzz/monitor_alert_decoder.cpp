// The alert decoder fed alert messages from the input. The first 14 bytes place one sensor of
// each kind the alerts name (number and table index pairs: thermal, fan, supply, light, blade,
// container) and 3 more set the memory module's board range and largest module count; the rest
// is cut into 23-byte alerts (the last one zero-filled), each decoded in turn. Every exchange
// with the controller fails.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/alert_decoder.h"
#include "engine/health_engine.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"

namespace {

bool FailingSend(HealthEngineState*, EngineIpmiRequest*) {
  return false;
}
void QuietLog(BYTE, const char*, ...) {}
bool QuietReport(HealthEngineState*, const BYTE*, BYTE) {
  return false;
}
void NoShutdown(ShutdownRequest*) {}
bool NoCancel(ShutdownRequest*) {
  return false;
}

void Place(HealthEngineState* e, BYTE* sdr, BYTE number, BYTE index, const SensorNodeSetup& setup) {
  sdr[sdr::kNumber] = number;
  SensorNode node = {};
  RegisterSensorNode(e, sdr, index, &node, setup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 17, kAlert = alert::kMinimumBytes;
  if (size < kHead) return 0;
  monitortest::UseEngineInProcess(FailingSend, QuietLog);
  HealthEngineCallbacks& t = g_HealthEngineCallbacks;
  t.ReportAlert = QuietReport;
  t.RequestShutdown = NoShutdown;
  t.CancelShutdown = NoCancel;
  t.ReportMemoryEvent = nullptr;
  HealthEngineState* e = &g_HealthEngine;
  Place(e, e->thermalElements[data[1] % kThermalSensors].sdr, data[0], data[1] % kThermalSensors,
        kThermalSetup);
  Place(e, e->fanElements[data[3] % kFans].sdr, data[2], data[3] % kFans, kFanSetup);
  Place(e, e->supplyElements[data[5] % kPowerSupplies].sdr, data[4], data[5] % kPowerSupplies,
        kPowerSupplySetup);
  Place(e, e->uidElement.sdr, data[6], data[7], kUidSetup);
  Place(e, e->bladeElement.sdr, data[8], data[9], kBladeSetup);
  e->containerCount = 1;
  Place(e, e->containers[0], data[10], data[10], kContainerSetup);
  e->memory.firstBoard = data[14] % 2;
  e->memory.lastBoard = data[15];
  e->memory.largestModuleCount = data[16];
  e->memory.moduleCount = data[11];
  for (size_t at = kHead; at < size; at += kAlert) {
    BYTE message[kAlert] = {};
    memcpy(message, data + at, size - at < kAlert ? size - at : kAlert);
    DecodeAlert(e, message);
  }
  EngineReset(e);
  EngineReleaseQueues();
  return 0;
}
