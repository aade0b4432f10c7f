// The probe on the library's kernel driver stand-in: what a test sees of the requests and the
// answers it can give in the driver's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sim/testing/hwq_driver_machine.h"
#include "sim/testing/hwq_driver_probe.h"
#include "winerror.h"

using namespace simtest::hwqdrv;

namespace {

// Sends requests to the driver with a probe attached and checks both what the probe records and
// what it answers itself. The helpers each build one typed request, send it through m_.driver()
// and return a field of the reply, or the status. The first test covers the request log, the
// second the state followed across paired calls such as map and unmap, and the third the switches
// that replace the driver's answers. Those switches stay set on the shared probe, so the third
// test resets most of them before going on.
class DriverProbe : public ::testing::Test {
 protected:
  DriverProbe()
      : m_("probe-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        client_(m_.driver()),
        probe_(simtest::hwqdrv::AttachProbe(m_.machine())) {}

  uint32_t PortWrite32(uint16_t port, uint32_t value) {
    Request<HWQ_OS_WRITE_PAYLOAD> r(OS, HWQ_OS_WRITE_PORT32);
    r.p().Address = port;
    r.p().Value = value;
    return r.Send(m_.driver());
  }
  uint64_t CreateContext() {
    Request<HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD> r(DRV, HWQ_DRIVER_CREATE_CONTEXT);
    EXPECT_EQ(r.Send(m_.driver()), 0u);
    return r.p().Context;
  }
  void Bind(uint64_t context, const sim::PciLocation& at) {
    Request<HWQ_DRIVER_CONTEXT_PAYLOAD> r(DRV, HWQ_DRIVER_BIND_CONTEXT);
    r.p().Context = context;
    r.p().PciAddress = LocationOf(at).PciAddress;
    EXPECT_EQ(r.Send(m_.driver()), 0u);
  }
  std::string ContextName(uint64_t context) {
    Request<HWQ_DRIVER_CONTEXT_PAYLOAD> r(DRV, HWQ_DRIVER_CONTEXT_NAME);
    r.p().Context = context;
    EXPECT_EQ(r.Send(m_.driver()), 0u);
    // The name may fill the whole field without a terminator, so the search for its end stops at
    // the field size.
    return std::string(
        reinterpret_cast<const char*>(r.p().DeviceName),
        strnlen(reinterpret_cast<const char*>(r.p().DeviceName), sizeof r.p().DeviceName));
  }
  uint8_t MarkInUse(const sim::PciLocation& at, bool in_use) {
    Request<HWQ_DRIVER_IN_USE_PAYLOAD> r(DRV, HWQ_DRIVER_MARK_IN_USE);
    r.p().Location = LocationOf(at);
    r.p().InUse = in_use ? 1 : 0;
    EXPECT_EQ(r.Send(m_.driver()), 0u);
    // The answer byte tells whether the request was carried out, not whether the function is now
    // marked: 1 comes back for marking and for unmarking.
    return r.p().Answer;
  }
  uint32_t OpenCount() {
    Request<HWQ_DRIVER_OPEN_COUNT_PAYLOAD> r(DRV, HWQ_DRIVER_OPEN_COUNT);
    EXPECT_EQ(r.Send(m_.driver()), 0u);
    return r.p().Count;
  }
  HWQ_INTERRUPT_PAYLOAD Interrupt(uint64_t operation, uint64_t context) {
    Request<HWQ_INTERRUPT_PAYLOAD> r(INTR, operation);
    // Preset to a nonzero value, so that a Status of 0 in the reply shows that an answer was
    // written.
    r.p().Status = 1;
    r.p().Context = context;
    r.Send(m_.driver());
    return r.p();
  }

  TestMachine m_;
  Client client_;
  // A shared reference, which keeps the probe readable after it is detached from the machine.
  std::shared_ptr<Probe> probe_;
};

TEST_F(DriverProbe, RecordsTheRequestsInOrderWithTheirDelaysAndPortWrites) {
  client_.Delay(2500);
  ASSERT_EQ(PortWrite32(0xCF8, 0x80001800), 0u);  // dword 0 of 00:03.0: a header read
  ASSERT_EQ(PortWrite32(0xCF8, 0x80001804), 0u);
  uint32_t value = 0;
  client_.ReadConfig(kNic, 0, &value);
  client_.WriteConfig(kNic, 1, 0x0006);

  auto requests = probe_->Requests();
  // One delay, two port writes, one configuration read and one configuration write, in the order
  // sent.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].code, OS);
  EXPECT_EQ(requests[0].operation, 36u);
  EXPECT_EQ(requests[0].payload_size, 4u);
  EXPECT_EQ(requests[0].input_length, 4u) << "the delay's input length is that of its payload";
  EXPECT_EQ(requests[1].operation, 9u);
  EXPECT_EQ(requests[3].code, PCI);
  EXPECT_EQ(requests[3].operation, 4u);
  EXPECT_EQ(requests[3].payload_size, 280u);
  // The configuration read's input is 16 bytes longer than its 280-byte payload, whereas the
  // delay's input length equals its payload.
  EXPECT_EQ(requests[3].input_length, 296u);
  EXPECT_EQ(probe_->Count(OS, 9), 2u);
  EXPECT_EQ(probe_->Count(PCI, 5), 1u);
  EXPECT_EQ(probe_->DelaysUs(), std::vector<uint32_t>{2500});
  // Milliseconds are rounded down: 2500 microseconds count as 2.
  EXPECT_EQ(probe_->DelaysMs(), std::vector<uint32_t>{2});
  auto ports = probe_->PortWrites();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port, 0xCF8u);
  EXPECT_EQ(ports[1].value, 0x80001804u);
  // Of the two port writes only 0x80001800, which selects dword 0, counts; 0x80001804 selects
  // dword 1.
  EXPECT_EQ(probe_->PortConfigReads(), 1);
  // Counts the read and the write that went through the client, not the port accesses.
  EXPECT_EQ(probe_->ConfigRequests(), 2);
  auto writes = probe_->ConfigWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].pci_address, LocationOf(kNic).PciAddress);
  EXPECT_EQ(writes[0].dword_index, 1u);
  EXPECT_EQ(writes[0].value, 0x0006u);

  probe_->ClearRequests();
  EXPECT_TRUE(probe_->Requests().empty());
  EXPECT_TRUE(probe_->DelaysUs().empty());
  EXPECT_TRUE(probe_->PortWrites().empty());
}

TEST_F(DriverProbe, FollowsMappingsDmaBlocksContextsMarksAndHandles) {
  ASSERT_EQ(m_.StartDriver(), 0u);
  // The handle is opened under id 4242 and must be closed under the same id for the count to
  // return to 0.
  ASSERT_EQ(m_.driver().Open({4242}), 0u);
  EXPECT_EQ(probe_->OpenHandles(), 1u);

  const uint64_t phys = 0x100000;  // RAM
  uint32_t length = 0x1000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(phys, &length, &va, true), 0u);
  // Live mappings are keyed by virtual address and hold the mapped length.
  EXPECT_EQ(probe_->Mappings(), (std::map<uint64_t, uint32_t>{{va, 0x1000}}));
  EXPECT_EQ(probe_->LastProcessId(), static_cast<uint64_t>(::getpid()));
  uint64_t dma_phys = 0;
  uint64_t block = client_.AllocateDma(0x2000, 0x1000, &dma_phys, false);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(probe_->DmaBlocks(), 1u);

  uint64_t context = CreateContext();
  Bind(context, kNic);
  EXPECT_EQ(probe_->LiveContexts(), 1u);
  EXPECT_EQ(probe_->LastBoundAddress(), LocationOf(kNic).PciAddress);
  EXPECT_EQ(MarkInUse(kNic, true), 1);
  EXPECT_TRUE(probe_->MarkedInUse(LocationOf(kNic).PciAddress));
  EXPECT_EQ(MarkInUse(kNic, false), 1);
  EXPECT_FALSE(probe_->MarkedInUse(LocationOf(kNic).PciAddress));

  // Takes the address and length that Map gave back; from here on each resource is released and
  // its count checked again.
  EXPECT_EQ(client_.Unmap(va, phys, length, true), 0u);
  EXPECT_TRUE(probe_->Mappings().empty());
  EXPECT_EQ(client_.FreeDma(block, false), 0u);
  EXPECT_EQ(probe_->DmaBlocks(), 0u);
  Request<HWQ_DRIVER_CONTEXT_ONLY_PAYLOAD> free_context(DRV, HWQ_DRIVER_FREE_CONTEXT);
  free_context.p().Context = context;
  EXPECT_EQ(free_context.Send(m_.driver()), 0u);
  EXPECT_EQ(probe_->LiveContexts(), 0u);
  m_.driver().Close({4242});
  EXPECT_EQ(probe_->OpenHandles(), 0u);

  simtest::hwqdrv::DetachProbe(m_.machine());
  client_.Delay(1);
  // No delay was sent earlier in this test, so the empty list proves that this one went
  // unrecorded.
  EXPECT_TRUE(probe_->DelaysUs().empty()) << "a detached probe sees nothing";
}

TEST_F(DriverProbe, AnswersInTheDriversPlace) {
  ASSERT_EQ(m_.StartDriver(), 0u);
  probe_->confirm_in_use = false;
  EXPECT_EQ(MarkInUse(kNic, true), 0) << "the preset answer byte: not done";
  EXPECT_FALSE(m_.driver().InUse(kNic)) << "the driver never saw the mark";
  probe_->confirm_in_use = true;

  // Counts allocations still allowed: the first succeeds, the second returns 0. Setting -1 lifts
  // the limit, so the later refusal can only come from fail_dma_allocations.
  probe_->dma_allocations_left = 1;
  uint64_t phys = 0;
  uint64_t first = client_.AllocateDma(0x1000, 0, &phys, false);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(client_.AllocateDma(0x1000, 0, &phys, false), 0u) << "no allocation left";
  probe_->dma_allocations_left = -1;
  probe_->fail_dma_allocations = true;
  EXPECT_EQ(client_.AllocateDma(0x1000, 0, &phys, true), 0u);
  // The one block is the first allocation, which is still held.
  EXPECT_EQ(probe_->DmaBlocks(), 1u) << "refused allocations hold nothing";
  probe_->fail_dma_allocations = false;

  probe_->open_count_override = 7;
  EXPECT_EQ(OpenCount(), 7u);
  probe_->open_count_override = -1;
  // No handle was opened in this test, so the driver itself reports 0.
  EXPECT_EQ(OpenCount(), 0u) << "the driver's own count again";

  uint64_t context = CreateContext();
  Bind(context, kNic);
  // Taken before the override is set, to show that the status below comes from the probe.
  EXPECT_EQ(Interrupt(HWQ_INTERRUPT_INITIALIZE, context).Status, 0u) << "the driver's own answer";
  probe_->interrupt_status = 0xC86A2019;
  probe_->interrupt_occurred = true;
  EXPECT_EQ(Interrupt(HWQ_INTERRUPT_INITIALIZE, context).Status, 0xC86A2019u);
  EXPECT_EQ(Interrupt(HWQ_INTERRUPT_OCCURRED, context).Answer, 1);

  // Exactly as long as the name field, which leaves no room for a terminator.
  const std::string long_name(HWQ_DEVICE_NAME_BYTES, 'N');
  probe_->context_names[LocationOf(kNic).PciAddress] = "\\??\\TEST0003";
  EXPECT_EQ(ContextName(context), "\\??\\TEST0003");
  probe_->context_names[LocationOf(kNic).PciAddress] = long_name;
  EXPECT_EQ(ContextName(context), long_name) << "the whole field, without a terminator";

  // While this is set, configuration reads and writes both get this status; reset() hands them
  // back to the driver.
  probe_->pci_status = HWQ_INVALID_PCI_SLOT;
  uint32_t value = 0x55;
  EXPECT_EQ(client_.WriteConfig(kNic, 1, 0), HWQ_INVALID_PCI_SLOT);
  EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), HWQ_INVALID_PCI_SLOT);
  EXPECT_TRUE(probe_->ConfigWrites().empty())
      << "a write answered by the probe reaches no function";
  probe_->pci_status.reset();
  EXPECT_EQ(client_.ReadConfig(kNic, 0, &value), 0u);
  EXPECT_EQ(value, 0x10FB8086u);

  // Stays valid as the reference for the second delay, because the first one leaves the clock
  // where it was.
  uint64_t before = m_.clock().NowMicroseconds();
  probe_->advance_clock = false;
  client_.Delay(5000);
  EXPECT_EQ(m_.clock().NowMicroseconds(), before) << "a delay that does not move the clock";
  probe_->advance_clock = true;
  client_.Delay(5000);
  // At least 5000, since the clock may move further than the delay asked for.
  EXPECT_GE(m_.clock().NowMicroseconds(), before + 5000);
  EXPECT_EQ(probe_->DelaysUs(), (std::vector<uint32_t>{5000, 5000})) << "both are recorded";
}

}  // namespace
