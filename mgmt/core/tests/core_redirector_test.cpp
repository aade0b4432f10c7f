// The redirector with the test as the monitor service: packets built from client requests,
// answers cut to the client's buffer and to 4064 bytes, late answers refused, the service's
// absence, and the change latch.
#include "core_fixture.h"

#include "health_core.h"

namespace coretest {
namespace {

class CoreRedirector : public CoreDriverTest {
 protected:
  void SetUp() override {
    Boot("core-redirector");
    service_ = Open();
    ASSERT_NE(service_, INVALID_HANDLE_VALUE);
  }
  std::unique_ptr<Pending> PickUp() { return Start(service_, 0x222EE4, {}, 4096); }
  Answer Complete(const Bytes& packet) { return Start(service_, 0x222EE8, packet, 0)->Wait(); }
  HANDLE service_ = INVALID_HANDLE_VALUE;
};

TEST_F(CoreRedirector, APendingPickUpReceivesTheClientsPacket) {
  auto pickup = PickUp();
  Bytes input(5000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7);
  auto client = Start(Device(), 0x721E0, input, 10);
  Answer packet = pickup->Wait();
  ASSERT_EQ(packet.status, kSuccess);
  // 32 + the input cut to 4064.
  EXPECT_EQ(packet.bytes, 4096u);
  uint32_t id = U32(packet.output, 0);
  EXPECT_GT(id, 0u);
  EXPECT_EQ(U32(packet.output, 4), 0u);
  EXPECT_EQ(U32(packet.output, 8), 0x721E0u);
  EXPECT_EQ(U32(packet.output, 12), 4064u);
  EXPECT_EQ(U32(packet.output, 16), 10u);
  EXPECT_EQ(U32(packet.output, 20), 0xC0000001u);
  EXPECT_EQ(U32(packet.output, 24), 0u);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 4064, packet.output.begin() + 32));
  EXPECT_FALSE(client->Done());

  // An answer of 100 bytes for a 10-byte buffer: 10 bytes.
  Bytes answer = packet.output;
  Put32(answer, 20, 0);
  Put32(answer, 24, 100);
  for (int i = 0; i < 100; ++i) answer[32 + i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(Complete(answer).status, kSuccess);
  Answer got = client->Wait();
  EXPECT_EQ(got.status, kSuccess);
  EXPECT_EQ(got.bytes, 10u);
  EXPECT_EQ(got.output, Bytes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}));

  // The same id again: the client is gone.
  EXPECT_EQ(Complete(answer).status, kInvalidParameter);
}

TEST_F(CoreRedirector, AParkedClientGoesToTheNextPickUpAndKeepsTheServicesStatus) {
  auto client = Start(Device(), 0x7211C, {}, 8);
  auto pickup = PickUp();
  Answer packet = pickup->Wait();
  ASSERT_EQ(packet.status, kSuccess);
  EXPECT_EQ(packet.bytes, 32u);
  EXPECT_EQ(U32(packet.output, 8), 0x7211Cu);
  // Sent back untouched: the preset status and no data.
  EXPECT_EQ(Complete(packet.output).status, kSuccess);
  Answer got = client->Wait();
  EXPECT_EQ(got.status, kUnsuccessful);
  EXPECT_EQ(got.bytes, 0u);
}

TEST_F(CoreRedirector, SlowAnswersArePurgedAndLateOnesRefused) {
  auto pickup = PickUp();
  uint64_t start = NowMs();
  auto client = Start(Device(), 0x720C8, {}, 79);
  Answer packet = pickup->Wait();
  ASSERT_EQ(packet.status, kSuccess);
  Answer got = client->Wait();
  uint64_t waited = NowMs() - start;
  EXPECT_EQ(got.status, kPipeBroken);
  EXPECT_GE(waited, 30000u);
  EXPECT_LE(waited, 45100u);
  SleepMs(5000);
  EXPECT_EQ(Complete(packet.output).status, kInvalidParameter);
}

TEST_F(CoreRedirector, WithoutTheServiceForAMinuteClientsFailAtOnce) {
  // A last contact, then more than 60 seconds without one.
  auto pickup = PickUp();
  auto first = Start(Device(), 0x721E0, {1}, 8);
  ASSERT_EQ(pickup->Wait().status, kSuccess);
  EXPECT_EQ(first->Wait().status, kPipeBroken);  // purged
  SleepMs(61000);
  uint64_t start = NowMs();
  Answer a = Call(0x721E0, {1}, 8);
  EXPECT_EQ(a.status, kPipeBroken);
  EXPECT_LT(NowMs() - start, 1000u);
}

TEST_F(CoreRedirector, OneWaiterAtATimeAndTheDataChangeIsLatched) {
  auto waiter = Start(Device(), 0x720DA, {}, 32);
  EXPECT_EQ(Call(0x720DA, {}, 32).status, kInvalidDeviceRequest);
  EXPECT_FALSE(waiter->Done());
  EXPECT_EQ(Start(service_, 0x222EFC, {}, 0)->Wait().status, kSuccess);
  Answer woke = waiter->Wait();
  EXPECT_EQ(woke.status, kSuccess);
  EXPECT_EQ(woke.bytes, 20u);
  EXPECT_EQ(Bytes(woke.output.begin(), woke.output.begin() + 20), Bytes(20, 0));
  EXPECT_EQ(woke.output[20], 0xEE);

  // Signalled with nobody waiting: the next wait completes at once.
  EXPECT_EQ(Start(service_, 0x222EFC, {}, 0)->Wait().status, kSuccess);
  Answer at_once = Call(0x720DA, {}, 8);
  EXPECT_EQ(at_once.status, kSuccess);
  EXPECT_EQ(at_once.bytes, 8u);

  // A client's own signal with nobody waiting is lost.
  EXPECT_EQ(Call(0x720DC, {}, 0).status, kSuccess);
  auto later = Start(Device(), 0x720DA, {}, 8);
  SleepMs(1000);
  EXPECT_FALSE(later->Done());
  EXPECT_EQ(Call(0x720DC, {}, 0).status, kSuccess);
  EXPECT_EQ(later->Wait().status, kSuccess);
}

}  // namespace
}  // namespace coretest
