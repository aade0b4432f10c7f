// The channel driver's kernel interface GUID_CHIF_DRIVER_INTERFACE, queried by a driver of this
// process's kernel and called at DISPATCH_LEVEL: 48 bytes, version 1, reset and exchange, each
// running to its end without a wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chif_channel.h"
#include "chif_kernel_controls.h"
#include "chif_test_machine.h"
#include "chif_kernel_interface.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

using KifBytes = std::vector<uint8_t>;

// NTSTATUS values, cast to signed so that they compare directly with the int32_t results of the
// calls.
constexpr int32_t kKifSuccess = 0;
constexpr int32_t kKifInvalidParameter = static_cast<int32_t>(0xC000000D);
constexpr int32_t kKifIoTimeout = static_cast<int32_t>(0xC00000B5);
constexpr int32_t kKifBufferTooSmall = static_cast<int32_t>(0xC0000023);
constexpr int32_t kKifDeviceNotReady = static_cast<int32_t>(0xC00000A3);

// Builds a bare ten-byte header with no data, its own length in byte 0. The NetFn sits above the
// two LUN bits, so 0x06 is sent as 0x18.
KifBytes KifRequest(uint8_t sequence, uint8_t netfn, uint8_t command) {
  return {10, 0, sequence, 0, 0, 0, 1, 0, static_cast<uint8_t>(netfn << 2), command};
}

class ChifKernelInterface : public ::testing::Test {
 protected:
  // The machine folder has to be open before the driver is installed and started. If an assertion
  // fails here, the test body is skipped but TearDown still runs.
  void SetUp() override {
    simtest::MachineDescription d = chiftest::ChifServerDescription();
    folder_.Open("chif-kernel-interface", d);
    ASSERT_EQ(chiftest::InstallChifHere(), 0u);
    ASSERT_EQ(chiftest::StartChif(), 0u);
  }
  void TearDown() override { chiftest::StopChif(); }
  static sim::MgmtController& Controller() {
    return *sim::FindMgmtControllerModels(sim::Machine::Current())->First();
  }
  simtest::MachineFolder folder_;
};

// Checks the granted record first, then uses it for a reset and one exchange. The answer must echo
// sequence 9 and carry the response NetFn 0x07, one above the request's, with completion code 0 at
// byte 10.
TEST_F(ChifKernelInterface, TheQueryHandsOutResetAndExchange) {
  chif::KernelInterface iface{};
  ASSERT_EQ(chiftest::QueryChifKernelInterface(48, 1, &iface), kKifSuccess);
  EXPECT_EQ(iface.size, 48);
  EXPECT_EQ(iface.version, 1);
  ASSERT_NE(iface.reference, nullptr);
  ASSERT_NE(iface.dereference, nullptr);
  ASSERT_NE(iface.reset, nullptr);
  ASSERT_NE(iface.exchange, nullptr);
  EXPECT_EQ(chiftest::ResetAtDispatch(iface), kKifSuccess);

  KifBytes answer;
  ASSERT_EQ(chiftest::ExchangeAtDispatch(iface, KifRequest(9, 0x06, 0x01), &answer, 1024),
            kKifSuccess);
  ASSERT_EQ(answer.size(), 26u);
  EXPECT_EQ(answer[2], 9);
  EXPECT_EQ(answer[8], 0x07 << 2);
  EXPECT_EQ(answer[9], 0x01);
  EXPECT_EQ(answer[10], 0x00);
  // Each successful query here is paired with one dereference, without a call to reference; the
  // refused queries below have nothing to release.
  iface.dereference(iface.context);

  // A smaller record or an older version is refused.
  chif::KernelInterface small{};
  // Each call changes one argument from the accepted pair of 48 and 1, so each refusal has a
  // single cause.
  EXPECT_EQ(chiftest::QueryChifKernelInterface(40, 1, &small), kKifInvalidParameter);
  EXPECT_EQ(chiftest::QueryChifKernelInterface(48, 0, &small), kKifInvalidParameter);
}

// What the controller does reaches the raised-IRQL caller at once: its own answer after stale
// ones, a time-out for silence or lateness, a refusal for a short buffer or a short request.
TEST_F(ChifKernelInterface, ExchangesRunToTheirEndAtRaisedIrql) {
  chif::KernelInterface iface{};
  ASSERT_EQ(chiftest::QueryChifKernelInterface(48, 1, &iface), kKifSuccess);
  struct Case {
    const char* what;
    sim::IpmiCommandSwitch with;
    uint32_t capacity;
    int32_t status;
  };
  sim::IpmiCommandSwitch stale, silent, late, plain;
  stale.framing.stale_replies = 2;
  silent.no_reply = true;
  // A delay of 200 ms is already a time-out, because the exchange does not wait at raised IRQL.
  late.delay_ms = 200;
  const Case cases[] = {
      {"stale answers first", stale, 1024, kKifSuccess},
      {"silent", silent, 1024, kKifIoTimeout},
      {"late", late, 1024, kKifIoTimeout},
      {"answer longer than the buffer", plain, 20, kKifBufferTooSmall},
  };
  for (const Case& c : cases) {
    // Set anew for each case; the default switch in the last one puts the normal answer back after
    // the late one.
    Controller().SetSwitch(0x06, 0x01, c.with);
    KifBytes answer;
    EXPECT_EQ(chiftest::ExchangeAtDispatch(iface, KifRequest(12, 0x06, 0x01), &answer, c.capacity),
              c.status)
        << c.what;
    // Sequence 12 shows that the stale answers were passed over. The other cases promise no answer
    // bytes, so none are read.
    if (c.status == kKifSuccess) EXPECT_EQ(answer[2], 12) << c.what;
  }
  Controller().ClearSwitches();
  KifBytes short_request = KifRequest(1, 0x06, 0x01), answer;
  // The vector keeps its ten bytes; only the length field drops to 9, one below the header's size.
  short_request[0] = 9;
  EXPECT_EQ(chiftest::ExchangeAtDispatch(iface, short_request, &answer, 1024),
            kKifInvalidParameter);
  iface.dereference(iface.context);
}

// An interface kept past the device's removal answers "not ready" until the device returns.
TEST_F(ChifKernelInterface, AnInterfaceKeptPastRemovalAnswersNotReady) {
  chif::KernelInterface iface{};
  ASSERT_EQ(chiftest::QueryChifKernelInterface(48, 1, &iface), kKifSuccess);
  ASSERT_TRUE(chiftest::RemoveChifDevice(true));
  KifBytes answer;
  EXPECT_EQ(chiftest::ExchangeAtDispatch(iface, KifRequest(1, 0x06, 0x01), &answer, 1024),
            kKifDeviceNotReady);
  EXPECT_EQ(chiftest::ResetAtDispatch(iface), kKifDeviceNotReady);
  ASSERT_EQ(chiftest::StopChif(), 0u);
  ASSERT_EQ(chiftest::StartChif(), 0u);
  chif::KernelInterface again{};
  ASSERT_EQ(chiftest::QueryChifKernelInterface(48, 1, &again), kKifSuccess);
  EXPECT_EQ(chiftest::ExchangeAtDispatch(again, KifRequest(2, 0x06, 0x01), &answer, 1024),
            kKifSuccess);
  again.dereference(again.context);
}

}  // namespace
