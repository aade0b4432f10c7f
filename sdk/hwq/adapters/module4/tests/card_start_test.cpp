// Starting queue-pair cards (init flags 0x80000000): the control queue pair, the completion
// queues, the event queue and the NIC queue pair created in order through control work-queue
// entries, the doorbells, receive filters and buffers; start twice, reset, release; and the
// card's failures: ready bits that never come, and missing, foreign or failed completions.
#include <gtest/gtest.h>

#include "../krosk_module.h"
#include "qpair_card_rig.h"

namespace {

using namespace qpcard;

// The file's tests run as a suite of their own.
class QpStart : public QpCardTest {};

// Opcodes of the control commands.
constexpr uint32_t kCreateNicQp = 0, kDestroyNicQp = 2, kCreateCq = 3, kDestroyCq = 5,
                   kCreateEq = 22, kDestroyEq = 24;

std::vector<uint32_t> DirectWritesTo(const std::vector<sim::RegisterAccess>& log,
                                     uint32_t offset) {
  std::vector<uint32_t> out;
  for (const auto& a : log)
    if (a.write && a.offset == offset) out.push_back(static_cast<uint32_t>(a.value));
  return out;
}

TEST_F(QpStart, StartCreatesTheQueuesOnBothPorts) {
  UseCard();
  for (uint32_t port : {0u, 1u}) {
    const uint32_t base = port == 0 ? 16 : 18;
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad, port == 0 ? kPort0 : kPort1);
    ClearLogs();
    ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS) << port;
    EXPECT_EQ(handle->HardwareInitialized, 1);
    EXPECT_EQ(Card().Commands(port),
              (std::vector<uint32_t>{kCreateCq, kCreateEq, kCreateCq, kCreateNicQp}));
    const uint32_t ready = Card().IndirectPeek(0x40 + 8 * port);
    EXPECT_EQ(ready & 0xB00u, 0xB00u);
    const sim::QpairPortQueues queues = Card().Queues(port);
    EXPECT_EQ(queues.qps.count(base), 1u);
    EXPECT_EQ(queues.cqs.count(port), 1u);
    EXPECT_EQ(queues.cqs.count(base), 1u);
    EXPECT_EQ(queues.cqs.at(base).size, 66u);
    EXPECT_EQ(queues.cqs.at(port).size, 32u);
    EXPECT_TRUE(queues.event_queue);
    EXPECT_EQ(queues.qps.at(base).receive_credits, 30u);
    // Completion-queue doorbells: the control queue's 32 after its creation, one per awaited
    // completion, and the NIC queue's 66 at the end.
    const std::vector<uint32_t> cq_doorbells = DirectWritesTo(Log(port), 0x44);
    ASSERT_FALSE(cq_doorbells.empty());
    EXPECT_EQ(cq_doorbells.front(), port | 32u << 16 | 0x20000000u);
    EXPECT_EQ(cq_doorbells.back(), base | 66u << 16 | 0x20000000u);
    // Control entries go up the control QP (its id is the port, send side, one at a time);
    // the receive entries are announced on the NIC QP.
    const std::vector<uint32_t> doorbells = DirectWritesTo(Log(port), 0x40);
    ASSERT_EQ(doorbells.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(doorbells[i], port | 0x800000u | 1u << 24);
    EXPECT_EQ(doorbells[4], base | 30u << 24);
    // Receive filters: the port's MAC address (last byte plus the port).
    const uint8_t last = static_cast<uint8_t>(0x10 + port);
    EXPECT_EQ(Card().IndirectPeek(0x6200), 0x4FB00000u | last);
    EXPECT_EQ(Card().IndirectPeek(0x6204), 0x0200u | 0x100000u);
    EXPECT_NE(Card().IndirectPeek(0x6010) & (1u << port), 0u);
  }
}

TEST_F(QpStart, StartingTwiceCreatesTheQueuesOnce) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  ClearLogs();
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Card().Commands(0).size(), 4u);
}

TEST_F(QpStart, ResetDestroysAndRecreatesTheQueuesKeepingTheControlStructures) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  void* const event_queue = context->EventQueue;
  void* const queues = context->Queues;
  ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->HardwareInitialized, 1);
  EXPECT_EQ(Card().Commands(0),
            (std::vector<uint32_t>{kCreateCq, kCreateEq, kCreateCq, kCreateNicQp, kDestroyNicQp,
                                   kDestroyCq, kDestroyCq, kDestroyEq, kCreateCq, kCreateEq,
                                   kCreateCq, kCreateNicQp}));
  EXPECT_EQ(context->EventQueue, event_queue);
  EXPECT_EQ(context->Queues, queues);
  // A reset of a started adapter skips the global set-up.
  EXPECT_EQ(Card().IndirectPeek(0x5004), 0u);
}

// A reset of an adapter that was never started runs the global set-up (reset state 0x80) and
// then starts it.
TEST_F(QpStart, ResetOfAnUnstartedAdapterRunsTheGlobalSetUp) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad);
  ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->HardwareInitialized, 1);
  EXPECT_EQ(Card().IndirectPeek(0x5004), 0x10001u);
  EXPECT_EQ(Card().IndirectPeek(0x2838), 0x11110000u);
  EXPECT_EQ(Card().IndirectPeek(0x2010), 0x3C1u);
  EXPECT_EQ(Card().IndirectPeek(0x60C8), 0x20u);
  EXPECT_EQ(Card().IndirectPeek(0x5020), 0x1F1F1F1Fu);
}

TEST_F(QpStart, AQueueNeverReportedReadyTimesOutAndALaterStartRetries) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse);
  Card().Faults().never_ready = true;
  EXPECT_EQ(HwqStartAdapter(handle), 0xC86A0004u);
  EXPECT_EQ(handle->HardwareInitialized, 0);
  Card().Faults().never_ready = false;
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->HardwareInitialized, 1);
}

// The control QP's and control completion queue's ready bits are read 10 times, 10 ms apart.
TEST_F(QpStart, ReadyBitsArePolledTenTimes) {
  struct Case {
    const char* setting;
    HWQ_STATUS expected;
  };
  for (const Case& c : {Case{"ready 10", HWQ_SUCCESS}, Case{"ready 11", 0xC86A0004}}) {
    SCOPED_TRACE(c.setting);
    CardOptions options;
    options.complete_after = c.setting;
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse);
    EXPECT_EQ(HwqStartAdapter(handle), c.expected);
    EXPECT_EQ(handle->HardwareInitialized, c.expected == HWQ_SUCCESS ? 1 : 0);
  }
}

// Resetting the MAC clears bits of the control register 0x30 by its bit 8: 0xFFCCFFFF when it is
// set, 0xFFEEFFFF when clear, before the port's own bits (0x1D on port 0) are set.
TEST_F(QpStart, MacResetMasksTheControlRegisterByItsBit8) {
  struct Case {
    uint32_t before, masked;
  };
  for (const Case& c : {Case{0xFFFFFFFF, 0xFFCCFFFF}, Case{0xFFFFFEFF, 0xFFEEFEFF},
                        Case{0x00330100, 0x00000100}, Case{0x00110000, 0x00000000}}) {
    SCOPED_TRACE(c.before);
    UseCard();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse);
    Function(0).Registers().Poke(0x30, c.before);
    ClearLogs();
    _HwqKroskResetMac(handle);
    std::vector<uint32_t> writes;
    for (const auto& a : Log())
      if (a.write && a.offset == 0x30) writes.push_back(static_cast<uint32_t>(a.value));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], c.masked);
    EXPECT_EQ(writes[1], c.masked | 0x1D);
  }
}

TEST_F(QpStart, MissingForeignOrFailedCompletionsFailTheStart) {
  struct Case {
    const char* name;
    void (*fault)(sim::QpairQueueFaults&);
  } cases[] = {
      {"none", [](sim::QpairQueueFaults& f) { f.no_completion = true; }},
      {"foreign", [](sim::QpairQueueFaults& f) { f.foreign_context = true; }},
      {"failed", [](sim::QpairQueueFaults& f) { f.status = 7; }},
      {"no events", [](sim::QpairQueueFaults& f) { f.no_events = true; }},
  };
  for (const Case& c : cases) {
    UseCard();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse);
    c.fault(Card().Faults());
    EXPECT_EQ(HwqStartAdapter(handle), 0xC86A8001u) << c.name;
    EXPECT_EQ(handle->HardwareInitialized, 0) << c.name;
    Card().Faults() = {};
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS) << c.name;
    Release(handle);
  }
}

TEST_F(QpStart, AQpIdBelowThePortsBaseIsRefused) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse, kPort1);
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  hwqtest::ClearDebugLines();
  EXPECT_EQ(_HwqKroskCreateNicQp(handle, 17), 0xC86A8001u);
  EXPECT_TRUE(hwqtest::Printed("Bad QP id 17\n"));
  EXPECT_EQ(_HwqKroskDestroyNicQp(handle, 16), HWQ_SUCCESS);
  // One NIC QP per port: an id above it names no record either.
  EXPECT_EQ(_HwqKroskCreateNicQp(handle, 19), 0xC86A8001u);
  EXPECT_EQ(_HwqKroskGetCompletionQueueIndex(handle, 1), 0u);
  EXPECT_EQ(_HwqKroskGetCompletionQueueIndex(handle, 17), 0u);
  EXPECT_EQ(_HwqKroskGetCompletionQueueIndex(handle, 18), 1u);
}

TEST_F(QpStart, ReleaseOfAStartedAdapterTearsDownAndFreesEverything) {
  UseCard();
  for (int i = 0; i < 20; ++i) {
    HWQ_ADAPTER_HANDLE handle = OpenOk(kFullUse | kThermalRoad, i % 2 ? kPort1 : kPort0);
    ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    Release(handle);
    EXPECT_EQ(hwqtest::OutstandingAllocations(), 0) << i;
  }
  // The last release destroyed port 1's queues.
  EXPECT_TRUE(Card().Queues(1).qps.empty());
  EXPECT_FALSE(Card().Queues(1).event_queue);
}

}  // namespace
