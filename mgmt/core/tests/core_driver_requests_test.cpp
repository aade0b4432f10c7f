// The legacy requests the driver answers by asking the controller: ROM variables, the IPMI
// passthrough, the repository, the management log, the open limits, and low power.
#include "core_fixture.h"

namespace coretest {
namespace {

class CoreRequests : public CoreDriverTest {
 protected:
  void SetUp() override { Boot("core-requests"); }
  static Bytes Name(const char* text) { return Bytes(text, text + strlen(text) + 1); }
  // The controller's exchanges of NetFn `netfn` since the last clear.
  static size_t ExchangesOf(uint8_t netfn) {
    size_t n = 0;
    for (const auto& e : Controller().Exchanges()) n += e.netfn == netfn;
    return n;
  }
};

TEST_F(CoreRequests, RomVariableReadsAndWrites) {
  Answer a = Call(0x720FE, Name("ZKHCPR"), 16);
  ASSERT_EQ(a.status, kSuccess);
  EXPECT_EQ(a.bytes, 16u);
  EXPECT_EQ(U32(a.output, 0), 0u);
  EXPECT_EQ(U32(a.output, 4), 8u);
  EXPECT_EQ(Bytes(a.output.begin() + 8, a.output.end()),
            Bytes({0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}));

  // Refused by the controller with a status byte: that byte, and success.
  Controller().ForceRomStatus(4, 0x8C, 1);
  a = Call(0x72210, Name("ZKHCPR"), 16);
  EXPECT_EQ(a.status, kSuccess);
  EXPECT_EQ(U32(a.output, 0), 0x8Cu);
  // A completion code: the preset 0x88 and 0xC0150026.
  sim::IpmiCommandSwitch refuse;
  refuse.completion = 0xC1;
  Controller().SetSwitch(0x36, 2, refuse);
  a = Call(0x720FE, Name("ZKHCPR"), 16);
  EXPECT_EQ(a.status, kCompletionCode);
  EXPECT_EQ(U32(a.output, 0), 0x88u);
  Controller().ClearSwitches();

  // Write through the extended form: {length, name[256], value}.
  Bytes ex(4 + 256 + 1, 0);
  ex[0] = 1;
  memcpy(ex.data() + 4, "ZKHSTS", 7);
  ex[260] = '0';
  a = Call(0x72214, ex, 8);
  ASSERT_EQ(a.status, kSuccess);
  EXPECT_EQ(a.bytes, 8u);
  EXPECT_EQ(U32(a.output, 0), 0u);
  EXPECT_EQ(Controller().RomVariables().at("ZKHSTS"), Bytes({'0'}));
}

TEST_F(CoreRequests, OpenLimitsAreRefusedWithoutTraffic) {
  Controller().ClearExchanges();
  // A name without its NUL inside the input.
  EXPECT_EQ(Call(0x720FE, Bytes({'Z', 'K'}), 16).status, kInvalidParameter);
  // A value length beyond the bytes present (input length - 260).
  Bytes ex(4 + 256 + 2, 0);
  ex[0] = 3;
  memcpy(ex.data() + 4, "ZKHSTS", 7);
  EXPECT_EQ(Call(0x72214, ex, 8).status, kInvalidParameter);
  // An entry longer than 256 bytes.
  Bytes block(288, 0);
  Put32(block, 0, 0xE800);
  block[32] = 0x01;
  block[33] = 0x01;  // 257
  EXPECT_EQ(Call(0x7220C, block, 288).status, kInvalidParameter);
  // More than 1014 IPMI data bytes.
  Bytes pass(4 + 1015, 0);
  pass[0] = 0xF7;
  pass[1] = 0x03;  // 1015
  pass[2] = 0x06;
  pass[3] = 0x01;
  EXPECT_EQ(Call(0x72270, pass, 8).status, kInvalidParameter);
  EXPECT_TRUE(Controller().Exchanges().empty());
}

TEST_F(CoreRequests, PassthroughGetDeviceId) {
  Answer a = Call(0x72270, Bytes({0, 0, 0x06, 0x01}), 8);
  ASSERT_EQ(a.status, kSuccess);
  EXPECT_EQ(a.bytes, 8u);
  EXPECT_EQ(U16(a.output, 0), 15u);  // the answer's whole data length
  EXPECT_EQ(a.output[2], 0x07);
  EXPECT_EQ(a.output[3], 0x00);
  auto id = sim::DefaultMgmtDeviceId();
  EXPECT_EQ(Bytes(a.output.begin() + 4, a.output.end()), Bytes(id.begin(), id.begin() + 4));

  // A completion code stands in byte 3 with success.
  sim::IpmiCommandSwitch refuse;
  refuse.completion = 0xC1;
  Controller().SetSwitch(0x06, 0x01, refuse);
  a = Call(0x72270, Bytes({0, 0, 0x06, 0x01}), 8);
  EXPECT_EQ(a.status, kSuccess);
  EXPECT_EQ(a.bytes, 4u);
  EXPECT_EQ(a.output[3], 0xC1);
}

TEST_F(CoreRequests, RepositoryInformationAndDeletion) {
  Answer info = Call(0x7224C, {}, 14);
  ASSERT_EQ(info.status, kSuccess);
  EXPECT_EQ(info.bytes, 14u);
  const auto records = Controller().SdrRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(U16(info.output, 1), records.size());

  uint16_t id = U16(records.front(), 0);
  Answer del = Call(0x72258, Bytes({static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}), 2);
  ASSERT_EQ(del.status, kSuccess);
  EXPECT_EQ(U16(del.output, 0), id);
  EXPECT_EQ(Controller().SdrRecords().size(), records.size() - 1);
}

TEST_F(CoreRequests, ClearedLogReachesTheServiceWithTheClassAgain) {
  HANDLE service = Open();
  auto pickup = Start(service, 0x222EE4, {}, 4096);
  Bytes block(288, 0);
  Put32(block, 0, 0xE803);
  auto client = Start(Device(), 0x7220C, block, 288);
  Answer packet = pickup->Wait();
  ASSERT_EQ(packet.status, kSuccess);
  EXPECT_EQ(U32(packet.output, 8), 0x7220Cu);
  EXPECT_EQ(U32(packet.output, 12), 288u);
  // Byte 0 kept, byte 1 the status (0), bytes 2 and 3 the class again.
  EXPECT_EQ(U32(packet.output, 32), 0xE8030003u);
  EXPECT_EQ(U32(packet.output, 32 + 28), 0u);
  // The service answers status 0 with 288 bytes: the client receives the driver's block.
  Bytes answer = packet.output;
  Put32(answer, 20, 0);
  Put32(answer, 24, 288);
  ASSERT_EQ(Start(service, 0x222EE8, answer, 0)->Wait().status, kSuccess);
  Answer got = client->Wait();
  EXPECT_EQ(got.status, kSuccess);
  EXPECT_EQ(got.bytes, 288u);
  EXPECT_EQ(U32(got.output, 0), 0xE8030003u);
  EXPECT_TRUE(Controller().LogEntries().empty());
}

TEST_F(CoreRequests, ReadLogEntryAsksWith267Bytes) {
  Controller().ClearExchanges();
  Bytes block(288, 0);
  Put32(block, 0, 0xE801);
  Put32(block, 4, 1);
  Answer a = Call(0x7220C, block, 288);
  ASSERT_EQ(a.status, kSuccess);
  ASSERT_EQ(Controller().Exchanges().size(), 1u);
  EXPECT_EQ(Controller().Exchanges()[0].request.size(), 267u);
  EXPECT_EQ(a.bytes, 288u);
  EXPECT_EQ(U32(a.output, 0) & 0xFFFF0000u, 0u);  // a read is not given the class again
}

// The channel driver's device goes and comes back: the first request after it fails, the next
// one rebuilds the channel.
TEST_F(CoreRequests, AChannelRemovalFailsOneRequestAndTheNextReconnects) {
  const Bytes get_id = {0, 0, 0x06, 0x01};
  ASSERT_EQ(Call(0x72270, get_id, 8).status, kSuccess);
  ASSERT_EQ(ReplugChannel(), 0);
  EXPECT_NE(Call(0x72270, get_id, 8).status, kSuccess);
  Answer again = Call(0x72270, get_id, 8);
  EXPECT_EQ(again.status, kSuccess);
  EXPECT_EQ(again.output[2], 0x07);
}

// In low power the router's queue (power managed) holds the requests: nothing reaches the
// controller until the device is back in D0, where they are answered.
TEST_F(CoreRequests, NothingIsSentInLowPower) {
  ASSERT_EQ(SetCorePower(3), 0);
  Controller().ClearExchanges();
  auto init_agent = Start(Device(), 0x72268, {}, 1);
  auto passthrough = Start(Device(), 0x72270, Bytes({0, 0, 0x06, 0x01}), 8);
  SleepMs(2000);
  EXPECT_FALSE(init_agent->Done());
  EXPECT_FALSE(passthrough->Done());
  EXPECT_EQ(ExchangesOf(0x0A) + ExchangesOf(0x06), 0u);
  ASSERT_EQ(SetCorePower(0), 0);
  EXPECT_EQ(passthrough->Wait().status, kSuccess);
  EXPECT_EQ(init_agent->Wait().status, kSuccess);
  EXPECT_EQ(ExchangesOf(0x06), 1u);
}

}  // namespace
}  // namespace coretest
