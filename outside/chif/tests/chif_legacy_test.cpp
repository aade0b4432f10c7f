// The channel driver's legacy interface in this process's kernel, on virtual time: the open block,
// the two rings in shared memory, the receive event and the doorbell, the driver's faults on
// request, and a long run of exchanges through the rings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chif_channel.h"
#include "chif_kernel_controls.h"
#include "chif_test_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/chif_legacy_faults.h"
#include "chif/testing/chif_legacy_client.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

using LegacyBytes = std::vector<uint8_t>;

LegacyBytes LegacyRequest(uint16_t sequence, uint8_t netfn, uint8_t command,
                          const LegacyBytes& data = {}) {
  LegacyBytes p = {static_cast<uint8_t>(10 + data.size()),
                   0,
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

uint16_t LegacyU16(const LegacyBytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The driver changes the rings at any time: every look is an interlocked one.
uint32_t LegacyWord(const chif::RingDescriptor& ring, int64_t offset) {
  return InterlockedCompareExchange(reinterpret_cast<volatile uint32_t*>(ring.slots + offset), 0u,
                                    0u);
}
uint64_t LegacyQuad(const chif::RingDescriptor& ring, int64_t offset) {
  return InterlockedCompareExchange64(reinterpret_cast<volatile uint64_t*>(ring.slots + offset),
                                      0ull, 0ull);
}
uint64_t LegacySlot(const chif::RingDescriptor& ring, uint64_t k) {
  return LegacyQuad(ring, static_cast<int64_t>(8 * (k & LegacyWord(ring, -376))));
}

class ChifLegacy : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d = chiftest::ChifServerDescription();
    folder_.Open("chif-legacy", d);
    ASSERT_EQ(chiftest::InstallChifHere(), 0u);
    ASSERT_EQ(chiftest::StartChif(), 0u);
  }
  void TearDown() override { chiftest::StopChif(); }
  static sim::MgmtController& Controller() {
    return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  }
  static sim::LegacyChannelFaults& Faults() {
    return sim::Machine::Current().Get<sim::LegacyChannelFaults>();
  }
  static uint64_t NowMs() { return sim::Clock::Current().NowMilliseconds(); }
  // One request through the rings and its reply.
  static uint32_t Exchange(simtest::ChifLegacyClient& client, const LegacyBytes& request,
                           LegacyBytes* reply, DWORD timeout_ms = 10000) {
    uint32_t status = client.Send(request);
    if (status) return status;
    return client.Receive(reply, 1024, timeout_ms);
  }
  simtest::MachineFolder folder_;
};

// The open block's outputs and both rings as the caller finds them: control words before the
// slots, the send buffers ready to take at their full size, the receive buffers posted for
// replies, a name that opens the channel device and a receive event of that number.
TEST_F(ChifLegacy, AnOpenedChannelLaysOutItsRings) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(2, 1024, 3, 4096), 0u);
  const chif::LegacyOpenBlock& b = client.Block();
  EXPECT_EQ(b.result, 0u);
  EXPECT_NE(std::memchr(b.channel_name, 0, sizeof b.channel_name), nullptr) << "terminated";
  for (const auto* ring : {&b.send_ring, &b.receive_ring}) {
    ASSERT_NE(ring->slots, 0u);
    ASSERT_NE(ring->buffers, 0u);
    const uint32_t mask = LegacyWord(*ring, -376);
    EXPECT_EQ(mask & (mask + 1), 0u) << "the slot count is a power of two";
    EXPECT_GE(mask + 1, 4u);
    EXPECT_EQ(LegacyWord(*ring, -368), 0x800000u) << "the caller posts 'posted'";
    EXPECT_EQ(LegacyWord(*ring, -360), 0u);
    EXPECT_EQ(LegacyQuad(*ring, -256), 0u);
  }
  EXPECT_EQ(b.send_ring.buffer_shift & 0xF, 10u);
  EXPECT_EQ(b.receive_ring.buffer_shift & 0xF, 12u);
  EXPECT_EQ(LegacyQuad(b.send_ring, -128), 2u);
  EXPECT_EQ(LegacyQuad(b.receive_ring, -128), 3u);
  for (uint64_t k = 0; k < 2; ++k) {
    const uint64_t e = LegacySlot(b.send_ring, k);
    EXPECT_EQ(e & 0xC00000, 0xC00000u) << "send buffer " << k << " ready to take";
    EXPECT_EQ(e & 0x3FF, 128u) << "1024 bytes";
    EXPECT_EQ(e >> 10 & 0xFFF, k);
  }
  for (uint64_t k = 0; k < 3; ++k) {
    const uint64_t e = LegacySlot(b.receive_ring, k);
    EXPECT_EQ(e & 0xC00000, 0x800000u) << "receive buffer " << k << " posted, not ready";
    EXPECT_EQ(e & 0x3FF, 512u) << "4096 bytes";
  }
  ASSERT_NE(b.send_posted_word, 0u);
  char event_name[64];
  std::snprintf(event_name, sizeof event_name, "Global\\ZpkCiReceive%u", b.receive_event);
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, event_name);
  EXPECT_NE(event, nullptr) << event_name;
  if (event) CloseHandle(event);
}

// A request taken from the send ring and answered into the receive ring; the buffers come back:
// the send buffer ready again, the receive buffer posted back with its full size.
TEST_F(ChifLegacy, GetDeviceIdTravelsThroughTheRings) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(), 0u);
  for (uint16_t sequence = 1; sequence <= 6; ++sequence) {
    LegacyBytes reply;
    ASSERT_EQ(Exchange(client, LegacyRequest(sequence, 0x06, 0x01), &reply), 0u) << sequence;
    ASSERT_GE(reply.size(), 26u);
    EXPECT_EQ(LegacyU16(reply, 0), 26);
    EXPECT_EQ(LegacyU16(reply, 2), sequence);
    EXPECT_EQ(reply[8], 0x07 << 2);
    EXPECT_EQ(reply[9], 0x01);
    EXPECT_EQ(reply[10], 0x00);
  }
  const chif::LegacyOpenBlock& b = client.Block();
  EXPECT_EQ(simtest::ChifLegacyClient::Consumer(b.send_ring), 6u);
  EXPECT_EQ(simtest::ChifLegacyClient::Consumer(b.receive_ring), 6u);
  ASSERT_EQ(Controller().Exchanges().size(), 6u);
  EXPECT_EQ(Controller().Exchanges().back().netfn, 0x06);
  // Nothing more to take: a receive that may not wait finds no data, rings no doorbell.
  LegacyBytes none;
  const uint32_t doorbells = client.Doorbells();
  EXPECT_EQ(client.Receive(&none, 1024, 0), 21u);
  EXPECT_EQ(client.Doorbells(), doorbells);
}

// A reply longer than the caller's buffer is cut to it; its receive buffer still goes back with
// its full size, and the next exchange works.
TEST_F(ChifLegacy, ALongReplyIsCutAndItsBufferReturns) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(), 0u);
  ASSERT_EQ(client.Send(LegacyRequest(1, 0x06, 0x01)), 0u);
  LegacyBytes reply;
  ASSERT_EQ(client.Receive(&reply, 12, 10000), 0u);
  EXPECT_EQ(reply.size(), 12u);
  EXPECT_EQ(LegacyU16(reply, 0), 26);
  const chif::LegacyOpenBlock& b = client.Block();
  const uint64_t returned =
      LegacySlot(b.receive_ring, simtest::ChifLegacyClient::Producer(b.receive_ring) - 1);
  EXPECT_EQ(returned & 0x3FF, 128u) << "posted back with 1024 bytes";
  EXPECT_EQ(Exchange(client, LegacyRequest(2, 0x06, 0x01), &reply), 0u);
  EXPECT_EQ(LegacyU16(reply, 2), 2);
}

// Late and silent controllers, through the receive event on the machine clock.
TEST_F(ChifLegacy, LateRepliesWaitForTheirTimeAndSilenceTimesOut) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(), 0u);
  sim::IpmiCommandSwitch late;
  late.delay_ms = 1500;
  Controller().SetSwitch(0x06, 0x01, late);
  const uint64_t sent = NowMs();
  ASSERT_EQ(client.Send(LegacyRequest(7, 0x06, 0x01)), 0u);
  LegacyBytes reply;
  EXPECT_EQ(client.Receive(&reply, 1024, 1000), 21u) << "not there within a second";
  ASSERT_EQ(client.Receive(&reply, 1024, 10000), 0u);
  EXPECT_GE(NowMs() - sent, 1500u);
  EXPECT_EQ(LegacyU16(reply, 2), 7);

  sim::IpmiCommandSwitch silent;
  silent.no_reply = true;
  Controller().SetSwitch(0x06, 0x01, silent);
  ASSERT_EQ(client.Send(LegacyRequest(8, 0x06, 0x01)), 0u);
  const uint64_t asked = NowMs();
  EXPECT_EQ(client.Receive(&reply, 1024, 3000), 21u);
  EXPECT_GE(NowMs() - asked, 3000u);
}

// The driver's faults on request, each as the caller meets it.
TEST_F(ChifLegacy, SwitchedFaultsReachTheCaller) {
  {
    SCOPED_TRACE("result field");
    sim::LegacyChannelSwitches s;
    s.open_result = 12;
    Faults().Set(s);
    simtest::ChifLegacyClient client;
    EXPECT_EQ(client.Open(), 12u);
  }
  {
    SCOPED_TRACE("down flags");
    simtest::ChifLegacyClient client;
    Faults().Set({});
    ASSERT_EQ(client.Open(), 0u);
    sim::LegacyChannelSwitches s;
    s.receive_ring_down = true;
    Faults().Set(s);
    Sleep(100);  // the driver's next look at its rings
    EXPECT_EQ(client.Send(LegacyRequest(1, 0x06, 0x01)), 38u);
    LegacyBytes reply;
    EXPECT_EQ(client.Receive(&reply, 1024, 1000), 38u);
    s.receive_ring_down = false;
    s.send_ring_down = true;
    Faults().Set(s);
    Sleep(100);
    EXPECT_EQ(client.Receive(&reply, 1024, 1000), 38u);
  }
  {
    SCOPED_TRACE("full ring");
    sim::LegacyChannelSwitches s;
    s.send_ring_full = true;
    Faults().Set(s);
    simtest::ChifLegacyClient client;
    ASSERT_EQ(client.Open(), 0u);
    const uint64_t before = NowMs();
    EXPECT_EQ(client.Send(LegacyRequest(1, 0x06, 0x01)), 20u);
    EXPECT_GE(NowMs() - before, 500u) << "ten retries 50 ms apart";
  }
  {
    SCOPED_TRACE("missing event");
    sim::LegacyChannelSwitches s;
    s.no_receive_event = true;
    Faults().Set(s);
    simtest::ChifLegacyClient client;
    ASSERT_EQ(client.Open(), 0u);
    LegacyBytes reply;
    EXPECT_EQ(client.Receive(&reply, 1024, 1000), 33u);
    EXPECT_EQ(client.Receive(&reply, 1024, 0), 21u);
  }
  {
    SCOPED_TRACE("unterminated name");
    sim::LegacyChannelSwitches s;
    s.unterminated_name = true;
    Faults().Set(s);
    simtest::ChifLegacyClient client;
    EXPECT_EQ(client.Open(), 4u) << "the name read within its 64 bytes names no device";
    EXPECT_EQ(std::memchr(client.Block().channel_name, 0, 64), nullptr);
  }
  {
    SCOPED_TRACE("buffer index beyond the area");
    sim::LegacyChannelSwitches s;
    s.buffer_index_beyond_area = true;
    Faults().Set(s);
    simtest::ChifLegacyClient client;
    ASSERT_EQ(client.Open(), 0u);
    ASSERT_EQ(client.Send(LegacyRequest(1, 0x06, 0x01)), 0u);
    const chif::LegacyOpenBlock& b = client.Block();
    for (int i = 0; i < 100 && !client.ReplyReady(); ++i) Sleep(10);
    ASSERT_TRUE(client.ReplyReady());
    const uint64_t e =
        LegacySlot(b.receive_ring, simtest::ChifLegacyClient::Consumer(b.receive_ring));
    EXPECT_GE(e >> 10 & 0xFFF, b.receive_count) << "a buffer past the area";
  }
  Faults().Set({});
}

// A caller that sends without receiving: the driver holds as many replies as its receive ring
// and as many again, then leaves requests in the send ring, so the sends after the send ring's
// buffers answer 20 (busy). Every reply taken later comes in order, none lost.
TEST_F(ChifLegacy, RepliesNobodyTakesStopTheSendRing) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(2, 1024, 2, 1024), 0u);
  std::vector<uint8_t> sent;
  uint32_t status = 0;
  for (uint8_t sequence = 1; sequence <= 10 && status == 0; ++sequence) {
    status = client.Send(LegacyRequest(sequence, 0x06, 0x01));
    if (status == 0) sent.push_back(sequence);
  }
  EXPECT_EQ(status, 20u);
  EXPECT_EQ(sent.size(), 6u) << "two send buffers and twice two receive buffers";
  for (uint8_t sequence : sent) {
    LegacyBytes reply;
    ASSERT_EQ(client.Receive(&reply, 1024, 10000), 0u) << int{sequence};
    ASSERT_GE(reply.size(), 26u);
    EXPECT_EQ(LegacyU16(reply, 2), sequence);
  }
  LegacyBytes reply;
  EXPECT_EQ(Exchange(client, LegacyRequest(40, 0x06, 0x01), &reply), 0u);
  EXPECT_EQ(LegacyU16(reply, 2), 40);
}

// Eight channels at once; the ninth open answers 12 until one closes. A channel device admits its
// one opener; a short open block is refused.
TEST_F(ChifLegacy, ChannelsAreCountedAndEndWithTheirHandle) {
  std::vector<std::unique_ptr<simtest::ChifLegacyClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<simtest::ChifLegacyClient>());
    ASSERT_EQ(clients.back()->Open(), 0u) << i;
  }
  simtest::ChifLegacyClient ninth;
  EXPECT_EQ(ninth.Open(), 12u);
  std::string name(clients[3]->Block().channel_name);
  HANDLE second = CreateFileA(("\\\\.\\Global\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE) << "one opener per channel";
  clients[3].reset();
  ASSERT_EQ(ninth.Open(), 0u);
  LegacyBytes reply;
  EXPECT_EQ(Exchange(ninth, LegacyRequest(3, 0x06, 0x01), &reply), 0u);

  HANDLE control = CreateFileW(chif::kLegacyDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  uint8_t short_block[100] = {};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(control, chif::kIoctlLegacyOpenChannel, short_block,
                               sizeof short_block, short_block, sizeof short_block, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(control);
}

// Many exchanges through the rings, each answered once with its own sequence, nothing lost or
// left over, while the server also finds requests without a doorbell.
TEST_F(ChifLegacy, AHundredThousandRingExchangesLoseNothing) {
  simtest::ChifLegacyClient client;
  ASSERT_EQ(client.Open(), 0u);
  constexpr int kExchanges = 100000;
  int wrong = 0;
  LegacyBytes request = LegacyRequest(1, 0x06, 0x01);
  LegacyBytes reply;
  for (int i = 0; i < kExchanges && wrong < 10; ++i) {
    request[2] = static_cast<uint8_t>(i % 64 + 1);
    const uint32_t status = Exchange(client, request, &reply);
    if (status != 0 || reply.size() < 26 || LegacyU16(reply, 0) != 26 || reply[2] != request[2] ||
        reply[10] != 0) {
      ADD_FAILURE() << "exchange " << i << ": status " << status << ", " << reply.size()
                    << " bytes";
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  const chif::LegacyOpenBlock& b = client.Block();
  EXPECT_EQ(simtest::ChifLegacyClient::Consumer(b.receive_ring), static_cast<uint64_t>(kExchanges));
  LegacyBytes none;
  EXPECT_EQ(client.Receive(&none, 1024, 0), 21u) << "nothing left over";
  EXPECT_LE(Faults().Doorbells(), client.Doorbells());
}

}  // namespace
