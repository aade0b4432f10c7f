// The health provider's management log and memory module classes. EVLInfo's enumeration reads the
// whole log from a controller log answered in this process (behind the engine's exchange slot,
// each read found at once) at 1,000 and 10,000 entries: CPU time and exchanges per entry (goal: one
// read per entry, linear in N). Its reference is `ipmitool sel list` on ipmi_sim with a system
// event log of 1,000 entries, its requests counted at a loopback relay less those of the session
// itself (goal: our exchanges per entry at most ipmitool's requests per entry). MemoryDIMMInfo's
// enumeration over a module table of 256 modules is reported as it stands (CPU time, instances).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "bench_ipmi_relay.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "health_data.h"
#include "health_data_classes.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/machine/machine.h"
#include "sim/standins/mof_compiler.h"
#include "sim/testing/ipmi_sim_peer.h"
#include "sim/testing/machine_folder.h"

namespace {

// A machine whose "root\WMI" holds the provider's classes, and a connection to it.
struct HealthNamespace {
  simtest::MachineFolder folder;
  IWbemServices* services = nullptr;
  HealthNamespace() {
    folder.Open("bench-health-classes", simtest::MachineDescription());
    std::ifstream in(HEALTH_MOF_FILE);
    std::stringstream text;
    text << in.rdbuf();
    if (!sim::mof::Compile(sim::Machine::Current(), text.str(), "").ok)
      throw std::runtime_error("the provider's MOF does not compile");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWbemLocator* locator = nullptr;
    CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                     reinterpret_cast<void**>(&locator));
    BSTR ns = SysAllocString(u"root\\WMI");
    locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(ns);
    locator->Release();
  }
  ~HealthNamespace() {
    if (services != nullptr) services->Release();
    CoUninitialize();
  }
  // A class object with its definition (the caller deletes it).
  CHealthData* Object(CHealthData* (*factory)()) {
    CHealthData* object = factory();
    object->LoadClassDefinition(services, nullptr);
    return object;
  }
};

// The controller's log behind the engine's exchange slot: entries numbered from 1, a read of
// record r answering the first entry numbered r or more (0x87 past the last), as the controller
// does; the exchanges are counted.
std::vector<std::vector<uint8_t>>* g_log = nullptr;
size_t g_exchanges = 0;

bool LogSend(HealthEngineState*, EngineIpmiRequest* q) {
  ++g_exchanges;
  const auto* d = static_cast<const uint8_t*>(q->data);
  if (q->netFn != 0x36 || q->command != 0x02 || q->dataLength != 11 || d[0] != 8)
    return monitortest::AnswerRequest(q, 0xC1, nullptr, 0);
  uint32_t wanted = 0;
  std::memcpy(&wanted, d + 7, 4);
  const size_t index = wanted == 0 ? 0 : wanted - 1;
  uint8_t reply[264] = {8, 0x87};
  if (index >= g_log->size()) return monitortest::AnswerRequest(q, 0, reply, 8);
  const std::vector<uint8_t>& e = (*g_log)[index];
  const uint32_t id = static_cast<uint32_t>(index + 1);
  reply[1] = 0;
  reply[2] = static_cast<uint8_t>(e.size() + 4);
  reply[3] = static_cast<uint8_t>((e.size() + 4) >> 8);
  std::memcpy(reply + 4, &id, 4);
  std::memcpy(reply + 8, e.data(), e.size());
  return monitortest::AnswerRequest(q, 0, reply, 8 + e.size());
}
void NoLog(BYTE, const char*, ...) {}

// N entries of 32 bytes: length, record number, state, class, code, text.
std::vector<std::vector<uint8_t>> LogEntries(size_t n) {
  std::vector<std::vector<uint8_t>> log;
  for (size_t i = 0; i < n; ++i) {
    std::vector<uint8_t> e(32, 0);
    e[0] = 32;
    const uint32_t id = static_cast<uint32_t>(i + 1);
    std::memcpy(&e[2], &id, 4);
    e[6] = 1;
    e[7] = 2;
    e[8] = static_cast<uint8_t>(i % 7);
    e[10] = static_cast<uint8_t>(i);
    std::snprintf(reinterpret_cast<char*>(&e[28]), 4, "%03zu", i % 1000);
    log.push_back(e);
  }
  return log;
}

void BM_EvlInfoEnumeration(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  HealthNamespace ns;
  std::vector<std::vector<uint8_t>> log = LogEntries(n);
  g_log = &log;
  monitortest::UseEngineInProcess(LogSend, NoLog);
  g_HealthEngine.logValid = 1;
  std::unique_ptr<CHealthData> evl(ns.Object(NewEvlInfo));
  size_t enumerations = 0, exchanges = 0, bytes = 0;
  for (auto _ : state) {
    g_exchanges = 0;
    std::vector<IWbemClassObject*> instances;
    if (FAILED(evl->EnumerateInstances(&instances)) || instances.size() != 1) {
      state.SkipWithError("EVLInfo did not enumerate");
      break;
    }
    VARIANT size;
    VariantInit(&size);
    instances[0]->Get(u"EVLSize", 0, &size, nullptr, nullptr);
    bytes = static_cast<size_t>(size.lVal);
    for (IWbemClassObject* o : instances) o->Release();
    exchanges += g_exchanges;
    ++enumerations;
  }
  evl.reset();
  g_log = nullptr;
  g_HealthEngineCallbacks = HealthEngineCallbacks{};
  if (enumerations == 0) return;
  const double perEnumeration = static_cast<double>(exchanges) / static_cast<double>(enumerations);
  state.counters["entries"] = static_cast<double>(n);
  state.counters["exchanges"] = perEnumeration;
  state.counters["exchanges_per_entry"] = perEnumeration / static_cast<double>(n);
  state.counters["log_bytes"] = static_cast<double>(bytes);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EvlInfoEnumeration)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The reference: `ipmitool sel list` over RMCP on ipmi_sim holding 1,000 SEL entries.
void BM_IpmitoolSelList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  if (!simtest::IpmiSimPeer::Available()) {
    state.SkipWithError("ipmi_sim is not installed");
    return;
  }
  std::unique_ptr<simtest::IpmiSimPeer> peer;
  try {
    peer = std::make_unique<simtest::IpmiSimPeer>(simtest::ServerPeerContent());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  // Add SEL Entry (NetFn 0x0A, command 0x44) n times in one session: a system event record of a
  // temperature sensor, its event data counting.
  const std::string commands = peer->Folder() + "/sel-fill.txt";
  {
    std::ofstream out(commands);
    for (size_t i = 0; i < n; ++i) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "raw 0x0a 0x44 0x00 0x00 0x02 0x00 0x00 0x00 0x00 0x20 0x00 0x04 0x01 0x01 "
                    "0x01 0x%02zx 0x%02zx 0x00\n",
                    i & 0xFF, i >> 8 & 0xFF);
      out << line;
    }
  }
  int status = 0;
  peer->Ipmitool({"exec", commands}, &status);
  IpmiRelay relay(peer->LanPort());
  const size_t session = relay.SessionRequests(*peer);
  size_t runs = 0, requests = 0, listed = 0;
  for (auto _ : state) {
    std::string output;
    requests += relay.Ipmitool(*peer, {"sel", "list"}, &output, &status);
    listed = 0;
    for (char c : output) listed += c == '\n';
    ++runs;
  }
  if (runs == 0) return;
  const double perRun = static_cast<double>(requests) / static_cast<double>(runs);
  const double walk = perRun - static_cast<double>(session);
  state.counters["entries_listed"] = static_cast<double>(listed);
  state.counters["session_requests"] = static_cast<double>(session);
  state.counters["requests"] = walk;
  state.counters["requests_per_entry"] = walk / static_cast<double>(n);
}
BENCHMARK(BM_IpmitoolSelList)
    ->Arg(1000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// MemoryDIMMInfo over a module table of 256 modules on 8 boards, their SPD images valid.
void BM_MemoryDimmInfoEnumeration(benchmark::State& state) {
  HealthNamespace ns;
  monitortest::UseEngineInProcess(LogSend, NoLog);
  HealthEngineState& e = g_HealthEngine;
  e.memoryStatus[0] = 1;
  e.memory.firstBoard = 1;
  e.memory.lastBoard = 8;
  e.memory.moduleCount = static_cast<DWORD>(state.range(0));
  for (int i = 0; i < state.range(0); ++i) {
    DimmRecord& d = e.memory.dimms[i];
    d.board = static_cast<BYTE>(1 + i / 32);
    d.module = static_cast<BYTE>(i % 32);
    d.present = 1;
    d.memoryType = 0x18;
    d.size = 8192;
    d.speed = 1333;
    d.spdValid = 1;
    for (int b = 0; b < kSpdBytes; ++b) d.spd[b] = static_cast<BYTE>(i + b);
  }
  std::unique_ptr<CHealthData> dimms(ns.Object(NewMemoryDimmInfo));
  size_t instances = 0;
  for (auto _ : state) {
    std::vector<IWbemClassObject*> out;
    if (FAILED(dimms->EnumerateInstances(&out))) {
      state.SkipWithError("MemoryDIMMInfo did not enumerate");
      break;
    }
    instances = out.size();
    for (IWbemClassObject* o : out) o->Release();
  }
  dimms.reset();
  g_HealthEngineCallbacks = HealthEngineCallbacks{};
  state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_MemoryDimmInfoEnumeration)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
