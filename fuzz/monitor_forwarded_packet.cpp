// The monitor's answer to a forwarded packet whose header and data come from the input, as many
// bytes as the fetch reported: any code, lengths and data request over a recorded engine whose
// controller answers every command. The answer never counts past the client's output (a log
// entry's block excepted: the driver cuts it).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "forward/forwarded_answers.h"
#include "monitor/testing/monitor_machine.h"

namespace {

const uint8_t kStructure[] = {1, 8, 0, 1, 1, 2, 3, 0, 'A', 0, 'B', 'C', 0, 0};

bool FuzzSend(HealthEngineState*, EngineIpmiRequest* r) {
  const uint8_t reply[16] = {4, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  return monitortest::AnswerRequest(r, 0, reply, sizeof reply);
}

void FuzzLog(BYTE, const char*, ...) {}

bool FindStructure(BYTE type, WORD instance, const BYTE** structure) {
  if (type != 1 || instance != 0) return false;
  *structure = kStructure;
  return true;
}

const char* StructureString(const BYTE*, WORD number) {
  return number == 1 ? "A" : number == 2 ? "BC" : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  monitortest::UseEngineInProcess(FuzzSend, FuzzLog);
  g_HealthEngineCallbacks.FindSmbiosStructure = FindStructure;
  g_HealthEngineCallbacks.GetSmbiosString = StructureString;
  HealthEngineState* e = &g_HealthEngine;
  for (int i = 0; i < kPowerSupplies; ++i) e->supplies[i].header.index = static_cast<BYTE>(i + 1);
  for (int i = 0; i < kFans; ++i) e->fans[i].header.index = static_cast<BYTE>(i + 1);
  e->uid.header.control = 1;
  e->memoryStatus[0] = 1;

  static health_core::ForwardedRequestPacket packet;
  std::memset(&packet, 0xEE, sizeof packet);
  const size_t fetched = size < sizeof packet ? size : sizeof packet;
  std::memcpy(&packet, data, fetched);
  if (fetched < health_core::kPacketHeaderSize) return 0;
  // The driver presets these; the server answers from there.
  packet.status = 0xC0000001;
  packet.bytes_returned = 0;
  PrepareForwardedPacket(&packet, static_cast<DWORD>(fetched));
  AnswerForwardedPacket(e, &packet);
  if (packet.input_length > 4064 || packet.output_length > 4064) __builtin_trap();
  if (packet.status == 0 && packet.bytes_returned > packet.output_length &&
      packet.io_control_code != 0x7220C)
    __builtin_trap();
  return 0;
}
