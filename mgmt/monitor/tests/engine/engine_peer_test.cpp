// The engine on an independent controller (ipmi_sim behind the channel driver, peer mode): its
// records agree with what ipmitool and FreeIPMI read from the same controller, also after a
// reading changes on the peer's console; a peer that serves no whole records leaves the engine
// without a repository.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "engine/health_engine.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"
#include "sim/testing/ipmi_sim_peer.h"
#include "sim/testing/mgmt_server_fixture.h"
#include <windows.h>

namespace {

// The line of a tool's output that names the sensor ("" when none does): ipmitool starts its
// lines with the name, FreeIPMI's comma-separated lines have it as their second field.
std::string LineOf(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + " ") == 0 ||
        line.find("," + name + ",") != std::string::npos)
      return line;
  return "";
}

class EngineOnPeer : public ::testing::Test {
 protected:
  void Start(const char* sdrMode) {
    if (!simtest::IpmiSimPeer::Available()) GTEST_SKIP() << "ipmi_sim is not installed";
    peer_ = std::make_unique<simtest::IpmiSimPeer>(simtest::ServerPeerContent());
    simtest::MachineDescription d = monitortest::MonitorServerDescription();
    d.Set({{"channel peer", "port", std::to_string(peer_->SerialPort())},
           {"channel peer", "sdr", sdrMode}});
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-peer",
                                                             monitortest::Backend::kDriver, d);
    monitortest::StartHost();
    start_ms_ = machine_->NowMs();
    monitortest::StartWorkers();
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      monitortest::StopWorkers();
      monitortest::StopHost();
    }
    machine_.reset();
    peer_.reset();
  }
  void SleepFor(uint64_t ms) {
    const uint64_t until = machine_->NowMs() + ms;
    while (machine_->NowMs() < until) Sleep(100);
  }
  bool WaitReady(uint64_t limit_ms) {
    while (!EngineReady(&g_HealthEngine) && machine_->NowMs() - start_ms_ < limit_ms) Sleep(100);
    return EngineReady(&g_HealthEngine);
  }
  std::string Sensors() {
    int code = 0;
    std::string out = peer_->Run(
        {"ipmi-sensors", "-D", "LAN", "-h", "127.0.0.1:" + std::to_string(peer_->LanPort()),
         "--config-file", peer_->Folder() + "/freeipmi.conf", "--sdr-cache-directory",
         peer_->Folder(), "--quiet-cache", "--no-header-output", "--comma-separated-output"},
        &code);
    EXPECT_EQ(code, 0) << out;
    return out;
  }
  // Each thermal sensor's temperature as ipmitool and FreeIPMI read it.
  void ExpectTemperaturesAgree() {
    const std::string elist = peer_->Ipmitool({"sdr", "elist"});
    const std::string sensors = Sensors();
    const HealthEngineState& e = g_HealthEngine;
    ASSERT_GT(e.thermalHeader.count, 0);
    for (int i = 0; i < e.thermalHeader.count; ++i) {
      const ThermalSensorRecord& r = e.thermals[i];
      const std::string name(r.header.idString, strnlen(r.header.idString, 16));
      SCOPED_TRACE(name);
      const int t = static_cast<signed char>(r.temperature);
      EXPECT_NE(LineOf(elist, name).find("| " + std::to_string(t) + " degrees C"),
                std::string::npos)
          << LineOf(elist, name);
      EXPECT_NE(LineOf(sensors, name).find("," + std::to_string(t) + ".00,"), std::string::npos)
          << LineOf(sensors, name);
    }
  }
  std::unique_ptr<simtest::IpmiSimPeer> peer_;
  std::unique_ptr<monitortest::MonitorMachine> machine_;
  uint64_t start_ms_ = 0;
  bool started_ = false;
};

TEST_F(EngineOnPeer, RecordsAgreeWithIpmitoolAndFreeIpmi) {
  Start("whole-record");
  ASSERT_TRUE(WaitReady(30000));
  const HealthEngineState& e = g_HealthEngine;
  // Identity bytes 3-17 are the peer's Get Device ID.
  const std::string info = peer_->Ipmitool({"mc", "info"});
  EXPECT_EQ(simtest::IpmitoolField(info, "Device ID"), std::to_string(e.identity.deviceId[0]));
  EXPECT_EQ(simtest::IpmitoolField(info, "Manufacturer ID"),
            std::to_string(e.identity.deviceId[6] | e.identity.deviceId[7] << 8 |
                           (e.identity.deviceId[8] & 0x0F) << 16));
  ExpectTemperaturesAgree();
  // Every kept sensor's number and entity as ipmitool lists them.
  const std::string elist = peer_->Ipmitool({"sdr", "elist"});
  auto expectListed = [&](const SensorElement& el) {
    const std::string name(reinterpret_cast<const char*>(el.sdr + 48),
                           strnlen(reinterpret_cast<const char*>(el.sdr + 48), 16));
    SCOPED_TRACE(name);
    const std::string line = LineOf(elist, name);
    char number[8], entity[16];
    std::snprintf(number, sizeof number, "| %02xh |", el.sdr[7]);
    std::snprintf(entity, sizeof entity, " %d.%d |", el.sdr[8], el.sdr[9] & 0x7F);
    EXPECT_NE(line.find(number), std::string::npos) << line;
    EXPECT_NE(line.find(entity), std::string::npos) << line;
  };
  for (int i = 0; i < e.thermalHeader.count; ++i) expectListed(e.thermalElements[i]);
  for (int i = 0; i < e.fanHeader.count; ++i) expectListed(e.fanElements[i]);
  for (int i = 0; i < e.supplyHeader.count; ++i) expectListed(e.supplyElements[i]);
  EXPECT_EQ(e.fanHeader.count, 2);
  EXPECT_EQ(e.supplyHeader.count, 2);
  // The thresholds as the records hold them (no conversion on the inlet sensor).
  const std::string inlet = peer_->Ipmitool({"sdr", "get", "01-Inlet Ambient"});
  EXPECT_NE(
      simtest::IpmitoolField(inlet, "Upper critical").find(std::to_string(e.thermals[0].threshold)),
      std::string::npos)
      << inlet;
  EXPECT_NE(simtest::IpmitoolField(inlet, "Entity ID").find("55.1"), std::string::npos) << inlet;
  // The power meter's converted reading.
  EXPECT_EQ(e.powerMeterHeader.count, 1);
  const std::string meter = LineOf(Sensors(), "Power Meter");
  EXPECT_NE(meter.find("," + std::to_string(e.powerMeter.reading) + ".00,"), std::string::npos)
      << meter;

  // A reading changed on the peer's console reaches the engine's next full poll.
  ASSERT_TRUE(peer_->Console("sensor_set_value 0x20 0 0x01 31 0"));
  for (SensorNode* n = g_HealthEngine.pollList; n; n = n->next) PollSensorNode(&g_HealthEngine, n);
  EXPECT_EQ(e.thermals[0].temperature, 31);
  ExpectTemperaturesAgree();
}

// Get SDR reads above 32 bytes refused, as the peer serves them in strict mode: the walk ends
// and so does the start.
TEST_F(EngineOnPeer, StrictModeLeavesTheEngineWithoutItsRepository) {
  Start("strict");
  SleepFor(12000);
  EXPECT_FALSE(EngineReady(&g_HealthEngine));
  bool logged = false;
  for (const auto& x : sim::Machine::Current().Get<sim::EventLog>().Read())
    if (x.source == "wnxekon3" && x.event_id == 0x81020050 && !x.strings.empty() &&
        x.strings.back() == "Cannot parse repository - monitoring disabled")
      logged = true;
  EXPECT_TRUE(logged);
}

}  // namespace
