// The channel library over both of the driver's interfaces: objects, the exchange and its faults,
// and the IPMI packet exchange with its failure events.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/channel_library.h"
#include "channel/ipmi_exchange.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/monitor_host_block.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/standins/chif_legacy_faults.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"
#include <windows.h>

namespace {

using monitortest::Backend;
using Bytes = std::vector<uint8_t>;

Bytes Packet(uint16_t sequence, uint8_t netfn, uint8_t command, const Bytes& data = {}) {
  const uint16_t length = static_cast<uint16_t>(10 + data.size());
  Bytes p = {static_cast<uint8_t>(length),
             static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(sequence),
             static_cast<uint8_t>(sequence >> 8),
             0,
             0,
             1,
             0,
             static_cast<uint8_t>(netfn << 2),
             command};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct Reply {
  bool ok = false;
  uint8_t completion = 0xEE;
  uint16_t length = 0xEEEE;
  Bytes data;
};

Reply Command(uint8_t netfn, uint8_t command, const Bytes& data, uint16_t capacity) {
  Reply r;
  r.data.assign(capacity, 0);
  EngineIpmiRequest q = {netfn,         command,  data.data(), static_cast<WORD>(data.size()),
                         r.data.data(), capacity, &r.length,   &r.completion};
  r.ok = SendIpmiRequest(&g_HealthEngine, &q);
  return r;
}

// The events of the source "wnxekon3" so far.
std::vector<uint32_t> EngineLogIds() {
  std::vector<uint32_t> ids;
  for (const auto& e : sim::Machine::Current().Get<sim::EventLog>().Read())
    if (e.source == "wnxekon3") ids.push_back(e.event_id);
  return ids;
}

class ChannelExchange : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-channel", GetParam());
    monitortest::StartHost();
  }
  void TearDown() override {
    monitortest::StopHost();
    machine_.reset();
  }
  sim::MgmtController& Controller() { return machine_->Controller(); }
  ChannelObject* Ipmi() { return g_MonitorHost.ipmiChannel; }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
};

TEST_P(ChannelExchange, ARequestPacketTravelsAndItsReplyComesBack) {
  Bytes request = Packet(7, 0x06, 0x01), reply(512);
  ASSERT_EQ(ChanTransact(Ipmi(), request.data(), reply.data(), 512), 0u);
  EXPECT_EQ(U16(&reply[0]), 26u);  // 11 + the 15 bytes of Get Device ID
  EXPECT_EQ(U16(&reply[2]), 7u);
  EXPECT_EQ(reply[9], 0x01);
  EXPECT_EQ(reply[10], 0x00);
  EXPECT_EQ(ChanIsDown(Ipmi()), 0u);
  const auto log = Controller().Exchanges();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().netfn, 0x06);
  EXPECT_EQ(log.back().command, 0x01);
}

TEST_P(ChannelExchange, BadObjectsAndBuffersAreRefused) {
  Bytes request = Packet(1, 0x06, 0x01), reply(512);
  EXPECT_EQ(ChanTransact(nullptr, request.data(), reply.data(), 512), 87u);
  EXPECT_EQ(ChanTransact(Ipmi(), nullptr, reply.data(), 512), 87u);
  EXPECT_EQ(ChanTransact(Ipmi(), request.data(), nullptr, 512), 87u);
  EXPECT_EQ(ChanTransact(Ipmi(), request.data(), reply.data(), 7), 87u);
  uint32_t foreign[16] = {0x12345678};
  auto* other = reinterpret_cast<ChannelObject*>(foreign);
  EXPECT_EQ(ChanTransact(other, request.data(), reply.data(), 512), 87u);
  EXPECT_EQ(ChanIsDown(other), 87u);
  EXPECT_EQ(ChanReconnect(other), 87u);
  EXPECT_EQ(ChanClose(other), 87u);
  EXPECT_EQ(ChanCreate(nullptr, kChannelKindIpmi), 87u);
  // A closed object carries the freed magic while its memory is not reused.
  ChannelObject* closed = nullptr;
  ASSERT_EQ(ChanCreate(&closed, kChannelKindIpmi), 0u);
  ASSERT_EQ(ChanClose(closed), 0u);
}

TEST_P(ChannelExchange, TheIpmiSequenceRunsFromOneToSixtyFourAndAgain) {
  Controller().ClearExchanges();
  std::vector<uint16_t> seen;
  for (int i = 0; i < 66; ++i) {
    ASSERT_TRUE(Command(0x06, 0x01, {}, 15).ok) << i;
    seen.push_back(U16(g_MonitorHost.ipmiRequest + 2));
  }
  for (int i = 0; i < 66; ++i) EXPECT_EQ(seen[i], i % 64 + 1) << i;
}

TEST_P(ChannelExchange, StaleRepliesAreSkippedAndFiveBreakTheChannel) {
  sim::IpmiCommandSwitch stale;
  stale.framing.stale_replies = 4;
  Controller().SetSwitch(0x06, 0x01, stale);
  Reply r = Command(0x06, 0x01, {}, 15);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.length, 15u);

  stale.framing.stale_replies = 5;
  Controller().SetSwitch(0x06, 0x01, stale);
  EXPECT_FALSE(Command(0x06, 0x01, {}, 15).ok);
  EXPECT_EQ(ChanIsDown(Ipmi()), 1u);
  Controller().ClearSwitches();
  Bytes request = Packet(1, 0x06, 0x01), reply(512);
  EXPECT_EQ(ChanTransact(Ipmi(), request.data(), reply.data(), 512), 109u) << "broken";
  EXPECT_EQ(ChanReconnect(Ipmi()), 0u);
  EXPECT_EQ(ChanIsDown(Ipmi()), 0u);
  EXPECT_TRUE(Command(0x06, 0x01, {}, 15).ok);
}

// Replies that say more than they bring: 13 without the short-reply marker; with it the data is
// what arrived. A length field with no room for the completion code is no reply.
TEST_P(ChannelExchange, ShortRepliesAndBadLengthFields) {
  sim::IpmiCommandSwitch s;
  s.framing.missing_bytes = 5;
  Controller().SetSwitch(0x06, 0x01, s);
  Bytes request = Packet(3, 0x06, 0x01), reply(512);
  EXPECT_EQ(ChanTransact(Ipmi(), request.data(), reply.data(), 512), 13u);

  s.framing.short_marker = true;
  Controller().SetSwitch(0x06, 0x01, s);
  Reply r = Command(0x06, 0x01, {}, 15);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.completion, 0x00);
  // 26 said, 21 arrived: 10 data bytes; the legacy rings count in units of 8 bytes (24).
  EXPECT_EQ(r.length, GetParam() == Backend::kDriver ? 10u : 13u);

  for (uint16_t field : {0, 8, 10}) {
    SCOPED_TRACE(field);
    s = {};
    s.framing.length_field = field;
    Controller().SetSwitch(0x06, 0x01, s);
    r = Command(0x06, 0x01, {}, 15);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.completion, 0xEE) << "nothing handed out";
  }
  s = {};
  s.framing.length_field = 11;
  s.framing.missing_bytes = 15;
  s.framing.short_marker = true;
  Controller().SetSwitch(0x06, 0x01, s);
  r = Command(0x06, 0x01, {}, 15);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.length, 0u) << "a length field of 11 carries no data";
}

TEST_P(ChannelExchange, AReplyOverTheBuffersIsRefusedOrCut) {
  // A reply length field beyond the 512-byte reply buffer.
  sim::IpmiCommandSwitch s;
  s.framing.length_field = 600;
  s.framing.short_marker = true;
  Controller().SetSwitch(0x06, 0x01, s);
  Bytes request = Packet(9, 0x06, 0x01), reply(512);
  EXPECT_EQ(ChanTransact(Ipmi(), request.data(), reply.data(), 512), 122u);
  Controller().ClearSwitches();
  // A reply longer than the engine's buffer: the first bytes and completion code 0xC6.
  Reply r = Command(0x06, 0x01, {}, 4);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.completion, 0xC6);
  EXPECT_EQ(r.length, 4u);
}

TEST_P(ChannelExchange, TenFailuresWriteTheLostEventOnceAndASuccessTheRestoredOne) {
  sim::IpmiCommandSwitch silent;
  silent.no_reply = true;
  Controller().SetSwitch(0x06, 0x01, silent);
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(Command(0x06, 0x01, {}, 15).ok) << i;
  std::vector<uint32_t> ids = EngineLogIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x4102004Eu), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x4102004Fu), 0);
  Controller().ClearSwitches();
  EXPECT_TRUE(Command(0x06, 0x01, {}, 15).ok);
  EXPECT_TRUE(Command(0x06, 0x01, {}, 15).ok);
  ids = EngineLogIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x4102004Fu), 1);
}

TEST_P(ChannelExchange, AReplyWithAnotherCommandIsNoAnswer) {
  sim::IpmiCommandSwitch s;
  s.framing.command = 0x02;
  Controller().SetSwitch(0x06, 0x01, s);
  EXPECT_FALSE(Command(0x06, 0x01, {}, 15).ok);
  EXPECT_EQ(g_MonitorHost.ipmiFailures, 0u) << "not counted as a failed exchange";
}

// The header and its numbering; a reply whose status is not 0 is a failure (the controller side
// refuses a request without its memory-data signature).
TEST_P(ChannelExchange, TheMemoryDataExchangeNumbersItsPacketsAndReadsTheReplyStatus) {
  Bytes request(64, 0), reply(4096, 0xEE);
  g_MonitorHost.memoryDataSequence = 0xFFFF;
  EXPECT_FALSE(ExchangeMemoryData(request.data(), reply.data(), 64, 4096));
  EXPECT_EQ(U16(&request[0]), 64u);
  EXPECT_EQ(U16(&request[2]), 0xFFFFu);
  EXPECT_EQ(U16(&request[4]), 0x110u);
  EXPECT_EQ(U16(&request[6]), 0u);
  EXPECT_EQ(U16(&reply[2]), 0xFFFFu) << "the reply came";
  EXPECT_NE(reply[8] | reply[9] << 8 | reply[10] << 16 | reply[11] << 24, 0);
  EXPECT_FALSE(ExchangeMemoryData(request.data(), reply.data(), 64, 4096));
  EXPECT_EQ(U16(&request[2]), 0u) << "the memory-data sequence may be 0";
  EXPECT_FALSE(ExchangeMemoryData(request.data(), reply.data(), 4, 4096)) << "no room for a header";
}

INSTANTIATE_TEST_SUITE_P(Backends, ChannelExchange,
                         ::testing::Values(Backend::kDriver, Backend::kLegacy),
                         [](const auto& info) { return monitortest::BackendName(info.param); });

}  // namespace

// The legacy driver's faults: each gives its channel status as the caller's Win32 code; a ring
// that cannot be trusted (down, or naming a buffer past its area) breaks the channel.
class LegacyChannelFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ =
        std::make_unique<monitortest::MonitorMachine>("monitor-legacy-faults", Backend::kLegacy);
    monitortest::StartHost();
  }
  void TearDown() override {
    monitortest::StopHost();
    machine_.reset();
  }
  static void Set(const sim::LegacyChannelSwitches& s) {
    sim::Machine::Current().Get<sim::LegacyChannelFaults>().Set(s);
  }
  // A new channel object: the driver reads the switches when it opens a channel.
  static void Fresh() {
    ChanClose(g_MonitorHost.ipmiChannel);
    ASSERT_EQ(ChanCreate(&g_MonitorHost.ipmiChannel, kChannelKindIpmi), 0u);
  }
  DWORD Transact() {
    Bytes request = Packet(1, 0x06, 0x01), reply(512);
    return ChanTransact(g_MonitorHost.ipmiChannel, request.data(), reply.data(), 512);
  }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
};

TEST_F(LegacyChannelFaults, FaultsAtTheOpen) {
  struct Case {
    const char* name;
    sim::LegacyChannelSwitches faults;
    DWORD result;
  };
  sim::LegacyChannelSwitches unterminated, opened, noEvent;
  unterminated.unterminated_name = true;
  opened.open_result = 12;
  noEvent.no_receive_event = true;
  const Case cases[] = {
      {"unterminated name", unterminated, 31},  // no connection (4)
      {"open answers 12", opened, 18},
      {"no receive event", noEvent, 31},  // a receive that must wait (33)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.faults);
    Fresh();
    sim::IpmiCommandSwitch late;
    late.delay_ms = 50;  // the reply is not there at once: the receive has to wait
    machine_->Controller().SetSwitch(0x06, 0x01, late);
    EXPECT_EQ(Transact(), c.result);
    machine_->Controller().ClearSwitches();
    Set({});
    Fresh();
  }
  EXPECT_EQ(Transact(), 0u) << "a good open again";
}

TEST_F(LegacyChannelFaults, UntrustedRingsBreakTheChannel) {
  ASSERT_EQ(Transact(), 0u);
  struct Case {
    const char* name;
    sim::LegacyChannelSwitches faults;
    DWORD result;
  };
  sim::LegacyChannelSwitches down, beyond, full;
  down.receive_ring_down = true;
  beyond.buffer_index_beyond_area = true;
  full.send_ring_full = true;
  const Case cases[] = {
      {"receive ring down", down, 109},
      {"buffer beyond the area", beyond, 109},
      {"send ring full", full, 170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.faults);
    if (!c.faults.receive_ring_down) Fresh();  // the down flag is read on every pass
    const uint64_t t0 = machine_->NowMs();
    DWORD result = Transact();
    // The driver marks a live channel's ring down on its next pass over the channel; when the
    // doorbell makes that pass, the pass also answers the exchange (which then goes through).
    if (c.faults.receive_ring_down && result == 0) result = Transact();
    EXPECT_EQ(result, c.result);
    if (c.faults.send_ring_full) {
      EXPECT_GE(machine_->NowMs() - t0, 500u) << "ten retries 50 ms apart";
    }
    EXPECT_EQ(ChanIsDown(g_MonitorHost.ipmiChannel), 1u);
    EXPECT_EQ(Transact(), 109u) << "broken until reconnected";
    Set({});
    EXPECT_EQ(ChanReconnect(g_MonitorHost.ipmiChannel), 0u);
    if (!c.faults.receive_ring_down) Fresh();
    EXPECT_EQ(Transact(), 0u);
  }
}

namespace {

// Without the channel driver every exchange answers ERROR_FILE_NOT_FOUND, and each one looks for
// the back-end again: once the driver is loaded the next exchange goes through.
TEST(ChannelWithoutBackend, TheBackendIsLookedForAgainAtEveryExchange) {
  monitortest::MonitorMachine machine("monitor-no-backend", Backend::kDriver, false);
  monitortest::StartHost();
  Bytes request = Packet(1, 0x06, 0x01), reply(512);
  EXPECT_EQ(ChanTransact(g_MonitorHost.ipmiChannel, request.data(), reply.data(), 512), 2u);
  EXPECT_EQ(ChanIsDown(g_MonitorHost.ipmiChannel), 1u);
  EXPECT_EQ(ChanTransact(g_MonitorHost.ipmiChannel, request.data(), reply.data(), 512), 2u);
  EXPECT_EQ(Command(0x06, 0x01, {}, 15).ok, false);
  machine.LoadDriver();
  EXPECT_EQ(ChanTransact(g_MonitorHost.ipmiChannel, request.data(), reply.data(), 512), 0u);
  EXPECT_EQ(ChanIsDown(g_MonitorHost.ipmiChannel), 0u);
  monitortest::StopHost();
}

// Outside the library's life every operation says so.
TEST(ChannelWithoutBackend, NothingWorksBeforeTheLibraryStarts) {
  ChannelObject* channel = nullptr;
  EXPECT_EQ(ChanCreate(&channel, kChannelKindIpmi), 21u);
  uint8_t request[16] = {16}, reply[16];
  uint32_t fake[16] = {0x6E616843};
  auto* object = reinterpret_cast<ChannelObject*>(fake);
  EXPECT_EQ(ChanTransact(object, request, reply, sizeof reply), 21u);
  EXPECT_EQ(ChanIsDown(object), 21u);
  EXPECT_EQ(ChanReconnect(object), 21u);
}

}  // namespace
