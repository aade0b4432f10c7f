// The health engine's start on generated repositories of 100 and 1,000 records, against a
// controller that answers at once in the process: CPU time per start and the exchanges it takes,
// per record and per kept sensor (a kept sensor costs its record, its extension and one reading;
// a sensor the engine does not monitor costs its record and extension). The reference walks the
// same 100 records with `ipmitool sdr elist` on ipmi_sim, its requests counted at a loopback
// relay less those of the session itself (goal: the engine's walk needs no more exchanges).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_ipmi_relay.h"
#include "engine/health_engine.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/testing/ipmi_sim_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Repository {
  std::vector<Bytes> records;
  std::vector<Bytes> extensions;
  size_t kept = 0;
  size_t exchanges = 0;
};
Repository* g_repository = nullptr;

// N thermal sensor records: the first 64 monitored, the others of the class the engine skips.
Repository Generate(size_t n) {
  Repository r;
  for (size_t i = 0; i < n; ++i) {
    Bytes x(64, 0);
    const uint16_t id = static_cast<uint16_t>(i + 1);
    x[0] = static_cast<uint8_t>(id);
    x[1] = static_cast<uint8_t>(id >> 8);
    x[2] = 0x51;
    x[3] = 0x01;
    x[4] = 59;
    x[5] = 0x20;
    x[7] = static_cast<uint8_t>(i % 250 + 1);
    x[8] = static_cast<uint8_t>(3 + i / 120);
    x[9] = static_cast<uint8_t>(i % 120 + 1);
    x[12] = 0x01;
    x[13] = 0x01;
    x[14] = x[16] = 0x95;
    x[18] = 0xFF;
    x[19] = 0x7F;
    x[24] = 1;
    x[37] = 90;
    std::memcpy(&x[48], "Generated", 9);
    r.records.push_back(x);
    Bytes e(64, 0);
    e[41] = i < 64 ? 1 : 16;
    e[47] = static_cast<uint8_t>((i % 64) << 2);
    r.extensions.push_back(e);
  }
  r.kept = n < 64 ? n : 64;
  return r;
}

bool Answer(EngineIpmiRequest* q, const uint8_t* data, size_t size) {
  return monitortest::AnswerRequest(q, 0, data, size);
}

bool BenchSend(HealthEngineState*, EngineIpmiRequest* q) {
  Repository& r = *g_repository;
  ++r.exchanges;
  const auto* d = static_cast<const uint8_t*>(q->data);
  if (q->netFn == 0x0A && q->command == 0x20) {
    const uint8_t info[14] = {0x51, static_cast<uint8_t>(r.records.size()),
                              static_cast<uint8_t>(r.records.size() >> 8)};
    return Answer(q, info, sizeof info);
  }
  if (q->netFn == 0x0A && q->command == 0x23) {
    const size_t id = d[2] | d[3] << 8;
    const size_t i = id == 0 ? 0 : id - 1;
    const uint16_t next = i + 1 < r.records.size() ? static_cast<uint16_t>(i + 2) : 0xFFFF;
    uint8_t reply[66] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)};
    std::memcpy(reply + 2, r.records[i].data(), 64);
    return Answer(q, reply, sizeof reply);
  }
  if (q->netFn == 0x36 && q->command == 0x05) {
    const size_t id = d[1] | d[2] << 8;
    return Answer(q, r.extensions[id - 1].data(), 64);
  }
  if (q->netFn == 0x04 && q->command == 0x2D) {
    const uint8_t reading[4] = {40, 0xC0, 0, 0};
    return Answer(q, reading, sizeof reading);
  }
  // Any other command (the load notification) succeeds with zeros.
  static const uint8_t zeros[16] = {};
  return Answer(q, zeros, q->replyCapacity < sizeof zeros ? q->replyCapacity : sizeof zeros);
}

void NoLog(BYTE, const char*, ...) {}
void BM_EngineStart(benchmark::State& state) {
  Repository repository = Generate(static_cast<size_t>(state.range(0)));
  g_repository = &repository;
  monitortest::UseEngineInProcess(BenchSend, NoLog);
  size_t walks = 0, exchanges = 0;
  for (auto _ : state) {
    EngineReset(&g_HealthEngine);
    repository.exchanges = 0;
    if (!EngineStart(&g_HealthEngine)) state.SkipWithError("the engine did not start");
    exchanges += repository.exchanges;
    ++walks;
  }
  EngineReset(&g_HealthEngine);
  const double perStart = static_cast<double>(exchanges) / static_cast<double>(walks);
  const double n = static_cast<double>(repository.records.size());
  // The start's own exchanges (repository information, load notification) aside.
  const double walk = perStart - 2;
  state.counters["exchanges"] = perStart;
  state.counters["exchanges_per_record"] = walk / n;
  state.counters["exchanges_per_kept_sensor"] =
      (walk - 2 * (n - static_cast<double>(repository.kept))) /
      static_cast<double>(repository.kept);
  state.counters["kept"] = static_cast<double>(repository.kept);
  state.SetComplexityN(state.range(0));
  g_repository = nullptr;
}
BENCHMARK(BM_EngineStart)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

// The engine's walk of a repository: its exchanges less the start's own two.
double EngineWalkExchanges(Repository* repository) {
  g_repository = repository;
  monitortest::UseEngineInProcess(BenchSend, NoLog);
  EngineReset(&g_HealthEngine);
  repository->exchanges = 0;
  const bool started = EngineStart(&g_HealthEngine);
  EngineReset(&g_HealthEngine);
  g_repository = nullptr;
  return started ? static_cast<double>(repository->exchanges) - 2 : -1;
}

// The reference: `ipmitool sdr elist` over RMCP on ipmi_sim holding the same records, each
// sensor with a reading.
void BM_IpmitoolSdrElist(benchmark::State& state) {
  if (!simtest::IpmiSimPeer::Available()) {
    state.SkipWithError("ipmi_sim is not installed");
    return;
  }
  Repository repository = Generate(static_cast<size_t>(state.range(0)));
  simtest::IpmiSimPeerContent content = simtest::ServerPeerContent();
  content.sdr = repository.records;
  content.readings.clear();
  for (const Bytes& r : repository.records) content.readings.push_back({r[7], 40, 0});
  std::unique_ptr<simtest::IpmiSimPeer> peer;
  try {
    peer = std::make_unique<simtest::IpmiSimPeer>(content);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  IpmiRelay relay(peer->LanPort());
  const size_t session = relay.SessionRequests(*peer);
  size_t runs = 0, requests = 0, listed = 0;
  for (auto _ : state) {
    std::string output;
    requests += relay.Ipmitool(*peer, {"sdr", "elist"}, &output);
    listed = 0;
    for (char c : output) listed += c == '\n';
    ++runs;
  }
  if (runs == 0) return;
  const double n = static_cast<double>(repository.records.size());
  const double walk =
      static_cast<double>(requests) / static_cast<double>(runs) - static_cast<double>(session);
  const double ours = EngineWalkExchanges(&repository);
  state.counters["sensors_listed"] = static_cast<double>(listed);
  state.counters["session_requests"] = static_cast<double>(session);
  state.counters["requests"] = walk;
  state.counters["requests_per_record"] = walk / n;
  state.counters["engine_walk_exchanges"] = ours;
  state.counters["goal_met"] = ours >= 0 && ours <= walk ? 1 : 0;
}
BENCHMARK(BM_IpmitoolSdrElist)->Arg(100)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
