// The service's run inside one process on a small simulated server with a virtual clock: the
// sensor and data threads publish into the option-card areas at their intervals; pause, continue
// and stop move the reported states; an empty or hostile server ends the run as it should.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "nictherm_test_support.h"
#include "service_events.h"
#include "sim/firmware/optioncards.h"
#include "sim/hw/physmem.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/faults.h"
#include "tmsvc.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

// A 10 GbE card with one port on bus 3 and a two-port gigabit card on bus 4, both with miniports;
// sensor area interval 10 s.
MachineDescription RunServer() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:03:00.0", 0x10FB, 0x211B)
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint")
      .Set("link_speed", 2)
      .Set("link_width", 8);
  NetworkFunction(d, "0000:04:00.0", 0x1521, 0x2003)
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint")
      .Set("link_speed", 1)
      .Set("link_width", 4);
  NetworkFunction(d, "0000:04:00.1", 0x1521, 0x2003);
  Miniport(d, "0000:03:00.0", "ORVKX0300")
      .Set("driver version", "3.14.206.0")
      .Set("network address", "0011223344AA")
      .Set("transmit buffers", "512")
      .Set("link speed", "10000")
      .Set("permanent address", "02-00-4F-A3-00-00")
      .Set("rx unicast rate", "1000")
      .Set("tx unicast rate", "500")
      .Set("frame size", "1000")
      .Set("sensor0", "1, 54, 95, 105")
      .Set("sensor1", "2, 47, 100, 110")
      .Set("fc mode", "3")
      .Set("features", "0x00301060")
      .Set("vmq queues", "64")
      .Set("sriov functions", "63");
  Miniport(d, "0000:04:00.0", "ORVKG0400")
      .Set("link speed", "1000")
      .Set("permanent address", "02-00-4F-A3-04-00")
      .Set("sensor0", "2, 40, 90, 100");
  Miniport(d, "0000:04:00.1", "ORVKG0401")
      .Set("link speed", "1000")
      .Flag("media connected", false)
      .Set("permanent address", "02-00-4F-A3-04-01");
  OptionCard(d, "tengig", 3, 0);
  OptionCard(d, "gigabit", 4, 0);
  return d;
}

const simtest::DescriptionLines kServiceOptionCards =
    OptionCardAreas({{"sensor_interval", "10"}, {"data_stride", "0x1000"}});

struct Report {
  DWORD state, accepted, exit_code, check_point, wait_hint;
};
std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}
// The service with its status reports recorded instead of handed to the control manager.
class StatusRecordingService : public TMSvc {
 protected:
  BOOL SetStatus(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS s) override {
    Reports().push_back({s->dwCurrentState, s->dwControlsAccepted, s->dwWin32ExitCode,
                         s->dwCheckPoint, s->dwWaitHint});
    return TRUE;
  }
};

DWORD WINAPI RunService(LPVOID parameter) {
  return static_cast<TMSvc*>(parameter)->Run();
}

class ServiceRunTest : public ::testing::Test {
 protected:
  void Start(const simtest::DescriptionLines& option_cards = kServiceOptionCards,
             bool service_mode = false, const std::function<void()>& before_run = {}) {
    machine_ = std::make_unique<nicthermtest::TestMachine>(RunServer().Set(option_cards));
    if (before_run) before_run();
    Reports().clear();
    service_ = std::make_unique<StatusRecordingService>();
    if (!service_mode) service_->UseConsole();
    g_Service = service_.get();
    thread_ = CreateThread(nullptr, 0, RunService, service_.get(), 0, nullptr);
    ASSERT_NE(thread_, nullptr);
  }
  DWORD Finish() {
    if (thread_ == nullptr) return 0xFFFFFFFF;
    service_->Stop();
    return Join();
  }
  DWORD Join() {
    WaitForSingleObject(thread_, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread_, &code);
    CloseHandle(thread_);
    thread_ = nullptr;
    return code;
  }
  void TearDown() override {
    sim::ClearFaults();
    if (thread_ != nullptr) Finish();
    g_Service = nullptr;
    service_.reset();
  }
  sim::OptionCardView View() { return sim::OptionCardAgent(machine_->machine()).Read(); }
  // The firmware clears the ready words shortly before the service's next data cycle.
  void RunToDataCycle(sim::OptionCardAgent& agent, DWORD until_ms) {
    Sleep(until_ms - 1000);
    agent.StartCycle();
    Sleep(1000);
  }
  // A record at its place in the card's entry, read by the firmware's own dictionary (the
  // templates are written only with the identity, which needs the card's family in the library).
  sim::DecodedRecord Record(const sim::DecodedDataCard& card, const sim::RecordDictionary& d,
                            size_t offset) {
    std::vector<uint8_t> bytes(d.record_size);
    EXPECT_TRUE(machine_->machine().Get<sim::PhysicalMemory>().Read(card.address + offset,
                                                                    bytes.data(), bytes.size()));
    auto format_bytes = sim::EncodeTemplate(d, 0);
    auto format = sim::DecodeTemplate(format_bytes.data(), format_bytes.size(), nullptr);
    return sim::DecodeRecord(bytes.data(), bytes.size(), format);
  }
  sim::DecodedRecord Port(const sim::DecodedDataCard& card, size_t i) {
    return Record(card, sim::PortDictionary(), 0x4E0 + 11 + i * 114);
  }
  sim::DecodedRecord Function(const sim::DecodedDataCard& card, size_t ports, size_t i) {
    return Record(card, sim::FunctionDictionary(), 0x4E0 + 11 + ports * 114 + i * 129);
  }
  std::vector<std::string> Events() {
    std::vector<std::string> texts;
    for (const auto& e : machine_->machine().Get<sim::EventLog>().Read("Application"))
      if (e.source == "nictherm") texts.push_back(e.strings.empty() ? "" : e.strings[0]);
    return texts;
  }

  std::unique_ptr<nicthermtest::TestMachine> machine_;
  std::unique_ptr<TMSvc> service_;
  HANDLE thread_ = nullptr;
};

TEST_F(ServiceRunTest, SensorBlocksAreRewrittenEveryInterval) {
  Start();
  Sleep(9000);
  auto view = View();
  ASSERT_EQ(view.sensor_cards.size(), 2u);
  EXPECT_TRUE(view.sensor_cards[0].sensors[0].untouched) << "nothing before the first interval";
  Sleep(2000);
  view = View();
  const auto& ten = view.sensor_cards[0];
  EXPECT_TRUE(ten.sensors[0].answering());
  EXPECT_TRUE(ten.sensors[0].check_ok);
  EXPECT_EQ(ten.sensors[0].caution, 90u);
  EXPECT_EQ(ten.sensors[0].counter, 1u);
  EXPECT_TRUE(ten.sensors[2].untouched);
  Sleep(10000);
  EXPECT_EQ(View().sensor_cards[0].sensors[0].counter, 2u);
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(ServiceRunTest, DataRecordsAfterSixtySeconds) {
  Start();
  sim::OptionCardAgent agent(machine_->machine());
  Sleep(58000);
  EXPECT_FALSE(View().data_cards[1].power.present);
  RunToDataCycle(agent, 3000);
  auto view = View();
  const auto& gig = view.data_cards[1];
  ASSERT_TRUE(gig.power.present);
  EXPECT_EQ(gig.power.Number("PWRSTATE"), 2u);
  EXPECT_EQ(gig.ready, 0xFFFFFFFFu);
  // Status 6 after a cycle with records.
  EXPECT_EQ(gig.descriptor.status, 6);
  // Without the templates (no family module opens the cards) the firmware still finds every
  // port and function record by its own dictionaries, and only those.
  EXPECT_EQ(gig.ports.size(), 2u);
  EXPECT_EQ(gig.functions.size(), 2u);
  EXPECT_EQ(view.data_cards[0].ports.size(), 1u);
  EXPECT_EQ(view.data_cards[0].functions.size(), 1u);
  auto port0 = Port(gig, 0), port1 = Port(gig, 1);
  EXPECT_EQ(port0.tag, "LOPD");
  EXPECT_EQ(port0.type, 4);
  EXPECT_EQ(port1.instance, 1);
  EXPECT_EQ(port0.Number("PORTTYPE"), 1u);
  EXPECT_EQ(port0.Number("LINKSTAT") & 3, 3u);
  EXPECT_EQ(port0.Number("PORTSPED"), 10u);
  EXPECT_EQ(port1.Number("PORTID"), 1u);
  EXPECT_EQ(port1.Number("LINKSTAT") & 3, 1u);  // not connected
  EXPECT_EQ(port1.Number("PORTSPED"), 0u);
  auto function1 = Function(gig, 2, 1);
  EXPECT_EQ(function1.type, 5);
  EXPECT_EQ(function1.instance, 1);
  EXPECT_EQ(function1.Number("FUNCID"), 1u);
  const auto* burn = function1.Find("MACBURN");
  ASSERT_NE(burn, nullptr);
  EXPECT_EQ(burn->bytes, (std::vector<uint8_t>{0, 0, 2, 0, 0x4F, 0xA3, 4, 1}));

  const auto& ten = view.data_cards[0];
  auto port = Port(ten, 0);
  auto function = Function(ten, 1, 0);
  EXPECT_EQ(port.Number("PORTSPED"), 100u);
  EXPECT_EQ(port.Number("XFLOWCTL"), 3u);
  EXPECT_GT(port.Number("RXFRAMES"), 0u);
  EXPECT_EQ(function.Number("FEATFLAG"), 3u);
  EXPECT_EQ(function.Number("NBRNQVMQ"), 64u);
  EXPECT_EQ(function.Number("FUNCNBR"), 63u);
  EXPECT_EQ(function.Number("LSOMAXOL"), 0x40000u);
  EXPECT_EQ(function.Text("FUNCVERS"), "3.14.206.0");
  const auto* admn = function.Find("MACADMN");
  ASSERT_NE(admn, nullptr);
  EXPECT_EQ(admn->bytes, (std::vector<uint8_t>{0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xAA}));
  // 10 Gb/s by 8 lanes at 5 GT/s: a small load is 0 %.
  EXPECT_EQ(ten.power.Number("BUSRXUT"), 0u);

  // The next cycle 60 seconds later counts the traffic in between.
  uint64_t first = port.Number("RXFRAMES");
  RunToDataCycle(agent, 60000);
  EXPECT_GT(Port(View().data_cards[0], 0).Number("RXFRAMES"), first);
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(ServiceRunTest, ServiceStatesThroughPauseContinueAndStop) {
  Start(kServiceOptionCards, true);
  Sleep(1000);
  ASSERT_GE(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].state, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(Reports()[0].check_point, 1u);
  EXPECT_EQ(Reports()[0].wait_hint, 1000u);
  EXPECT_EQ(Reports()[0].accepted, 0u);
  EXPECT_EQ(Reports()[1].state, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Reports()[1].accepted, 0x47u);
  EXPECT_EQ(Reports()[1].check_point, 0u);

  service_->Pause();
  EXPECT_EQ(Reports().back().state, static_cast<DWORD>(SERVICE_PAUSED));
  EXPECT_EQ(Reports().back().accepted, 0x47u);
  Sleep(30000);
  EXPECT_TRUE(View().sensor_cards[0].sensors[0].untouched) << "no readings while paused";
  service_->Continue();
  EXPECT_EQ(Reports().back().state, static_cast<DWORD>(SERVICE_RUNNING));
  Sleep(1000);
  EXPECT_TRUE(View().sensor_cards[0].sensors[0].answering());

  service_->Pause();
  EXPECT_EQ(Finish(), 0u);  // a stop while paused
  ASSERT_GE(Reports().size(), 2u);
  const Report& pending = Reports()[Reports().size() - 2];
  EXPECT_EQ(pending.state, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(pending.wait_hint, 1000u);
  EXPECT_EQ(Reports().back().state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Reports().back().exit_code, 0u);
}

TEST_F(ServiceRunTest, NeitherAreaEndsTheRunWith1066) {
  Start(OptionCardAreas({{"anchors", "none"}}), true);
  EXPECT_EQ(Join(), 1066u);
  EXPECT_EQ(Events(), std::vector<std::string>{"Unable to find any OCSD or OCBB devices"});
  EXPECT_EQ(Reports().back().state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Reports().back().exit_code, 1066u);
}

TEST_F(ServiceRunTest, OnlyTheDataAreaRunsTheDataThread) {
  Start(OptionCardAreas({{"anchors", "data"}}), true);
  sim::OptionCardAgent agent(machine_->machine());
  RunToDataCycle(agent, 61000);
  EXPECT_EQ(Events(), std::vector<std::string>{"Unable to find OCSD devices"});
  EXPECT_TRUE(View().data_cards[1].power.present);
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(ServiceRunTest, ABusyCardIsSkippedAndTheOthersWritten) {
  Start();
  sim::OptionCardAgent agent(machine_->machine());
  agent.HoldBusy(0);
  RunToDataCycle(agent, 61000);
  auto view = View();
  EXPECT_FALSE(view.data_cards[0].power.present);
  EXPECT_TRUE(view.data_cards[1].power.present);
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(ServiceRunTest, AMiniportThatIsNotASensorCardIsNeverBound) {
  Start();
  nicthermtest::MiniportAt(3, 0, 0)->SetPrivateStatus(miniport_wire::kOidOrvikThermalSensorData,
                                                      0xC00000BB);
  Sleep(31000);
  auto view = View();
  EXPECT_TRUE(view.sensor_cards[0].sensors[0].untouched);
  EXPECT_TRUE(view.sensor_cards[1].sensors[0].answering());
  EXPECT_EQ(Finish(), 0u);
}

TEST_F(ServiceRunTest, AGoneMiniportPublishesItsPortWithTypeZero) {
  Start();
  sim::OptionCardAgent agent(machine_->machine());
  RunToDataCycle(agent, 61000);
  uint64_t frames = Port(View().data_cards[1], 1).Number("RXFRAMES");
  nicthermtest::MiniportAt(4, 0, 1)->SetGone(true);
  RunToDataCycle(agent, 60000);
  auto view = View();
  const auto& gig = view.data_cards[1];
  EXPECT_EQ(Port(gig, 0).Number("PORTTYPE"), 1u);
  EXPECT_EQ(Port(gig, 1).Number("PORTTYPE"), 0u);
  EXPECT_EQ(Port(gig, 1).Number("RXFRAMES"), frames);  // the old counters stay
  EXPECT_EQ(Function(gig, 2, 1).Number("FUNCTYPE"), 0u);
  EXPECT_EQ(Finish(), 0u);
}

void SetDebugValue(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, kDebugValue, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(ServiceRunTest, DebugModeInventsCardsForThePresentMiniports) {
  testing::internal::CaptureStdout();
  Start(kServiceOptionCards, false, [] {
    DWORD one = 1;
    SetDebugValue(REG_DWORD, &one, sizeof(one));
  });
  Sleep(61000);
  // One card per present miniport of a supported card, in process memory only.
  const OptionCardLibrary& cards = service_->OptionCards();
  ASSERT_TRUE(cards.ContextValid());
  EXPECT_TRUE(cards.Context()->InMemory);
  EXPECT_EQ(cards.Context()->SensorNodeCount, 3u);
  EXPECT_EQ(service_->SensorAdapterCount(), 3u);
  EXPECT_EQ(service_->DataAdapterCount(), 3u);
  const SensorNode* first = cards.FindSensorNode(0x1000);
  ASSERT_NE(first, nullptr);
  optioncard::OcsdSensorEntry entry;
  std::memcpy(&entry, first->MemoryBlock, sizeof(entry));
  EXPECT_EQ(entry.status.Get(), optioncard::kSensorStatusAnswering);
  EXPECT_EQ(Finish(), 0u);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n*** Adapter ***\nPCI Bus: 4, PCI Device: 0, PCI Function: 1\n"
                     "Vendor ID: 0, Subvendor ID: 0, Device ID: 0\n"),
            std::string::npos)
      << out;
  // The firmware's areas stay as the firmware made them.
  auto view = View();
  for (const auto& c : view.sensor_cards) EXPECT_TRUE(c.sensors[0].untouched);
  for (const auto& c : view.data_cards) EXPECT_FALSE(c.power.present);
}

TEST_F(ServiceRunTest, DebugStoredAsTextOrAsTwoIsOff) {
  const WCHAR text[] = u"1";
  const DWORD two = 2;
  const std::function<void()> setters[] = {
      [&] { SetDebugValue(REG_SZ, text, sizeof(text)); },
      [&] { SetDebugValue(REG_DWORD, &two, sizeof(two)); },
      [&] { SetDebugValue(REG_BINARY, "\x01\x00\x00\x00\x00", 5); },
  };
  for (const auto& set : setters) {
    Start(kServiceOptionCards, false, set);
    EXPECT_FALSE(TMSvc::ReadDebugSwitch());
    Sleep(11000);
    EXPECT_TRUE(View().sensor_cards[0].sensors[0].answering());  // the firmware's areas are used
    EXPECT_EQ(Finish(), 0u);
  }
}

TEST_F(ServiceRunTest, EventsOrThreadsThatCannotBeMadeEndTheRunWith1066) {
  // The run gate (the second event) cannot be created.
  Start(kServiceOptionCards, true,
        [] { sim::FailCall("CreateEventW", ERROR_NOT_ENOUGH_MEMORY, 2); });
  EXPECT_EQ(Join(), 1066u);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports().back().state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Reports().back().exit_code, 1066u);
  EXPECT_FALSE(service_->Events().Exist());

  // The data thread cannot be created (the test's own thread is the first, the sensor thread
  // the second): the sensor thread is stopped again.
  Start(kServiceOptionCards, true,
        [] { sim::FailCall("CreateThread", ERROR_NOT_ENOUGH_MEMORY, 3); });
  EXPECT_EQ(Join(), 1066u);
  EXPECT_EQ(Reports().back().exit_code, 1066u);
  EXPECT_FALSE(service_->OptionCards().ContextValid());
}

}  // namespace

namespace {

TEST(DataThreadTest, AFirstCardWithoutItsNodeWaitsTheStandardInterval) {
  nicthermtest::TestMachine machine(RunServer().Set(kServiceOptionCards));
  OptionCardLibrary cards;
  ASSERT_TRUE(cards.InitializeCommon()) << cards.GetCommonErrorText();
  ServiceEvents events;
  ASSERT_TRUE(events.Create());
  {
    DataAdapterSet data(cards, events);
    // No card of the area has the first key: no interval to read.
    const CardKey keys[] = {{0x1FF, 0, 0}, {0x101, 4, 0}};
    data.Build(keys, 2);
    EXPECT_EQ(data.CycleInterval(), 60000u);

    sim::Miniport* port0 = nicthermtest::MiniportAt(4, 0, 0);
    port0->ClearRequests();
    sim::OptionCardAgent agent(machine.machine());
    HANDLE thread = CreateThread(nullptr, 0, DataThread, &data, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int second = 0; second < 130; ++second) {
      agent.StartCycle();  // the firmware frees the cards every second
      Sleep(1000);
    }
    events.SignalStop();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // Cycles at 60 and about 120 seconds, not one after the other.
    size_t cycles = 0;
    for (const auto& r : port0->Requests())
      cycles += r.query_code == miniport_wire::kOidGenStatistics;
    EXPECT_EQ(cycles, 2u);
  }
  events.Close();
  cards.ReleaseCommon();
}

TEST(RunGate, SensorAndDataPassesWaitForItBeforeEveryCard) {
  nicthermtest::TestMachine machine(RunServer().Set(kServiceOptionCards));
  OptionCardLibrary cards;
  ASSERT_TRUE(cards.InitializeCommon()) << cards.GetCommonErrorText();
  ServiceEvents events;
  ASSERT_TRUE(events.Create());
  {
    SensorAdapterSet sensors(cards, events);
    const CardKey sensorKeys[] = {{0x1000, 3, 0}, {0x1001, 4, 0}};
    sensors.Build(sensorKeys, 2);
    DataAdapterSet data(cards, events);
    const CardKey dataKeys[] = {{0x100, 3, 0}, {0x101, 4, 0}};
    data.Build(dataKeys, 2);
    sim::OptionCardAgent agent(machine.machine());
    agent.StartCycle();
    sim::Miniport* tenGig = nicthermtest::MiniportAt(3, 0, 0);
    sim::Miniport* gigabit = nicthermtest::MiniportAt(4, 0, 0);
    tenGig->ClearRequests();
    gigabit->ClearRequests();

    // Passes started while paused ask nothing of any card until the service continues: first
    // a sensor pass, then a data pass.
    auto paused = [&](LPTHREAD_START_ROUTINE pass, void* set) {
      tenGig->ClearRequests();
      gigabit->ClearRequests();
      events.Pause();
      HANDLE thread = CreateThread(nullptr, 0, pass, set, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      Sleep(5000);
      EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      EXPECT_TRUE(tenGig->Requests().empty());
      EXPECT_TRUE(gigabit->Requests().empty());
      events.Continue();
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      EXPECT_FALSE(gigabit->Requests().empty());
    };
    paused(
        [](LPVOID p) -> DWORD {
          static_cast<SensorAdapterSet*>(p)->RunCycle();
          return 0;
        },
        &sensors);
    sim::OptionCardView view = sim::OptionCardAgent(machine.machine()).Read();
    EXPECT_TRUE(view.sensor_cards[0].sensors[0].answering());
    EXPECT_FALSE(view.data_cards[1].power.present);
    paused(
        [](LPVOID p) -> DWORD {
          static_cast<DataAdapterSet*>(p)->RunCycle();
          return 0;
        },
        &data);
    view = sim::OptionCardAgent(machine.machine()).Read();
    EXPECT_TRUE(view.data_cards[1].power.present);
  }
  events.Close();
  cards.ReleaseCommon();
}

}  // namespace
