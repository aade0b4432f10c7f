// The shared code's core: MAC types and initialisation, the wrappers, bus information, queue
// disabling, the host-state check and the statistics counter rules.
#include <gtest/gtest.h>

#include "switch_rig.h"

namespace switchtest {
namespace {

using CoreCodeTest = SwitchRig;

TEST_F(CoreCodeTest, MacTypeFollowsVendorAndDevice) {
  struct Case {
    uint16_t vendor, device;
    int32_t result;
    uint32_t type;
  };
  // The last row pairs a device ID that succeeds in the first row with another vendor, so a lookup
  // by device alone would fail here. Refused rows must also leave the type at 0.
  const Case cases[] = {{0x8086, 0x15A4, 0, 1},
                        {0x8086, 0x15A5, 0, 2},
                        {0x8086, 0x15A6, -1, 0},
                        {0x10DE, 0x15A4, -1, 0}};
  for (const Case& c : cases) {
    auto hw = NewRecord(c.device, c.vendor);
    EXPECT_EQ(pelst_set_mac_type(hw.get()), c.result) << std::hex << c.vendor << ":" << c.device;
    EXPECT_EQ(hw->mac_type, c.type);
  }
}

TEST_F(CoreCodeTest, UnknownDeviceLeavesTablesEmpty) {
  auto hw = NewRecord(0x15A6);
  // A failed init leaves the operation tables empty. The wrappers that return a status then answer
  // 0x7FFFFFFF rather than calling through a null pointer, while the slot check answers true.
  EXPECT_EQ(pelst_init_shared_code(hw.get()), -1);
  EXPECT_EQ(hw->mac_ops.reset_hw, nullptr);
  EXPECT_EQ(pelst_reset_hw(hw.get()), 0x7FFFFFFF);
  EXPECT_EQ(pelst_get_fault(hw.get(), 8, nullptr), 0x7FFFFFFF);
  EXPECT_TRUE(pelst_is_slot_appropriate(hw.get()));
  pelst_stats_block stats = {};
  pelst_update_hw_stats(hw.get(), &stats);  // no slot: nothing happens
}

TEST_F(CoreCodeTest, InitFillsPfAndVfSetsAndReadsEmulationFlag) {
  Set(0x1886A, 1);
  ASSERT_EQ(pelst_init_shared_code(pf()), 0);
  EXPECT_EQ(pf()->emulation_mode, 1);
  EXPECT_EQ(pf()->lport_map, 0xFFFFu);
  EXPECT_NE(pf()->iov_ops.assign_resources, nullptr);
  EXPECT_EQ(pf()->mbx.ctrl_reg, 0x18842u);
  EXPECT_EQ(pf()->mbx.window_len, 512);
  Set(0x1886A, 0);
  ASSERT_EQ(pelst_init_shared_code(vf()), 0);
  EXPECT_EQ(vf()->emulation_mode, 0);
  // The VF set leaves these entries null on purpose, so a successful init does not mean that each
  // operation exists. The wrapper gives the same 0x7FFFFFFF here as for an unknown device.
  EXPECT_EQ(vf()->mac_ops.set_dma_mask, nullptr);
  EXPECT_EQ(vf()->mac_ops.get_fault, nullptr);
  EXPECT_EQ(vf()->iov_ops.assign_resources, nullptr);
  EXPECT_EQ(vf()->mbx.ctrl_reg, 0x10u);
  EXPECT_EQ(vf()->mbx.mem_base, 0x28u);
  EXPECT_EQ(pelst_get_fault(vf(), 8, nullptr), 0x7FFFFFFF);
}

// The link words hold speed in bits 0-3 and width from bit 4: 0x0083 gives speed code 3 and width
// 8. Payload is reported as the field plus one: capability field 2 (512 bytes) becomes 3, and
// control field 1, from 0x0020 >> 5, becomes 2.
TEST_F(CoreCodeTest, BusInformationDecodesThePcieWords) {
  Config16(0x7C, 0x0083);  // 8 lanes, 8 GT/s capable
  Config16(0x74, 0x0002);  // 512-byte payload capable
  Config16(0x82, 0x0032);  // width field 3: not a lane count; 5 GT/s
  Config16(0x78, 0x0020);  // 256-byte payload
  ASSERT_EQ(pelst_get_bus_info_generic(pf()), 0);
  EXPECT_EQ(pf()->bus_caps.speed, 8000u);
  EXPECT_EQ(pf()->bus_caps.width, 8u);
  EXPECT_EQ(pf()->bus_caps.payload, 3u);
  EXPECT_EQ(pf()->bus.speed, 5000u);
  EXPECT_EQ(pf()->bus.width, 0u);
  EXPECT_EQ(pf()->bus.payload, 2u);
}

TEST_F(CoreCodeTest, MsixCountIsTableSizePlusOneCappedAt256) {
  // The table size field is the low 11 bits and holds the count minus one, so 0x7FF means 2048
  // vectors before the cap.
  Config16(0xB2, 0x07FF);
  EXPECT_EQ(pelst_get_pcie_msix_count_generic(pf()), 256);
  Config16(0xB2, 0x0003);
  EXPECT_EQ(pelst_get_pcie_msix_count_generic(pf()), 4);
}

TEST_F(CoreCodeTest, QueueThatNeverStopsSpendsTheSharedBudget) {
  for (uint32_t q = 0; q < 256; ++q) {
    Set(0x8006 + 64 * q, 0x4000);
    Set(0x4006 + 64 * q, 0x1);
  }
  // The hook answers the read whatever was written, so clearing the enable bit never shows for
  // this queue. Queue 7, checked below, proves that a stuck queue does not keep later ones from
  // being disabled.
  on_read[0x8006 + 64 * 5] = [](uint32_t) { return 0x4000u; };  // queue 5 keeps transmitting
  pf()->tx_ready = 1;
  Clear();
  EXPECT_EQ(pelst_disable_queues_generic(pf(), 256), -4);
  EXPECT_EQ(pf()->tx_ready, 0);
  EXPECT_EQ(Get(0x8006 + 64 * 7) & 0x4000, 0u);
  EXPECT_EQ(Get(0x4006 + 64 * 7) & 1, 0u);
  // One delay after the flush, then one per try but the last.
  EXPECT_EQ(DelaysUs().size(), 1u + 999u);
}

TEST_F(CoreCodeTest, QueuesReadingAllOnesCountAsStopped) {
  // All ones, as reads from a removed PCIe device return, has the 0x4000 enable bit set. A plain
  // bit test would take these queues for running and end in -4.
  for (uint32_t q = 0; q < 4; ++q) on_read[0x8006 + 64 * q] = [](uint32_t) { return 0xFFFFFFFFu; };
  EXPECT_EQ(pelst_disable_queues_generic(pf(), 4), 0);
}

TEST_F(CoreCodeTest, HostStateWithTransmitEnableLostAsksForReset) {
  ASSERT_EQ(pelst_init_shared_code(vf()), 0);
  vf()->tx_ready = 1;
  Set(0x8006, 0);  // transmit enable clear
  // Starting from true proves that the call itself writes false on its error path.
  bool ready = true;
  EXPECT_EQ(pelst_get_host_state_generic(vf(), &ready), -5);
  EXPECT_FALSE(ready);
  EXPECT_EQ(vf()->host_state_pending, 1);
}

TEST_F(CoreCodeTest, HostStateReadyOnlyWithOpenMailboxAndLogicalPorts) {
  ASSERT_EQ(pelst_init_shared_code(vf()), 0);
  Set(0x8006, 0x4000);
  vf()->host_state_pending = 1;
  // With time left, a closed mailbox is only "not ready yet" and returns 0. The same closed state
  // with timeout 0, at the end of this test, returns -5.
  vf()->mbx.timeout = 2000;
  bool ready = true;
  EXPECT_EQ(pelst_get_host_state_generic(vf(), &ready), 0);
  EXPECT_FALSE(ready) << "mailbox closed";
  vf()->mbx.state = PELST_STATE_OPEN;
  EXPECT_EQ(pelst_get_host_state_generic(vf(), &ready), 0);
  EXPECT_FALSE(ready) << "no logical ports";
  vf()->lport_map = 0xFFFF0000;
  EXPECT_EQ(pelst_get_host_state_generic(vf(), &ready), 0);
  EXPECT_TRUE(ready);
  vf()->mbx.state = PELST_STATE_CLOSED;
  vf()->host_state_pending = 1;
  vf()->mbx.timeout = 0;
  EXPECT_EQ(pelst_get_host_state_generic(vf(), &ready), -5) << "a timed-out mailbox";
}

TEST_F(CoreCodeTest, Counter48BitWrapOfTheLowWord) {
  pelst_counter counter = {};
  counter.base_low = 0xFFFFFF00;
  counter.base_high = 7;
  Set(0x400C, 0x00000010);
  Set(0x400D, 8);
  // The distance is 0x100 up to the wrap plus 0x10 after it, 0x110 in all. The read leaves the
  // base alone; the update below adds that distance to it, and the carry out of the low word turns
  // 7 into 8.
  EXPECT_EQ(pelst_read_hw_stats_48b(pf(), 0x400C, &counter), 0x100000000ull - 0xFFFFFF00ull + 0x10);
  pelst_update_hw_base_48b(&counter, 0x110);
  EXPECT_EQ(counter.base_low, 0x10u);
  EXPECT_EQ(counter.base_high, 8u);
}

TEST_F(CoreCodeTest, Counter48BitRereadsUntilHighWordIsStable) {
  pelst_counter counter = {};
  int high_reads = 0;
  // The low word wraps after the first high-word read.
  on_read[0x400D] = [&](uint32_t) { return ++high_reads < 2 ? 1u : 2u; };
  Set(0x400C, 5);
  // The high word reads 1, then 2 after the low word, so the pair is read again until a third read
  // confirms 2. Pairing the first 1 with the low word would be short by 2^32.
  EXPECT_EQ(pelst_read_hw_stats_48b(pf(), 0x400C, &counter), (2ull << 32) + 5);
  EXPECT_EQ(high_reads, 3);
}

TEST_F(CoreCodeTest, Counter32BitWrapsAndDropsOwnerWhenDeviceGone) {
  pelst_counter counter = {};
  counter.base_low = 0xFFFFFFF0;
  counter.base_high = 0x80000003;
  Set(0x3800, 0x10);
  // Unsigned subtraction handles the wrap: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32.
  EXPECT_EQ(pelst_read_hw_stats_32b(pf(), 0x3800, &counter), 0x20u);
  EXPECT_EQ(counter.base_high, 0x80000003u);
  pf()->reg_base = nullptr;
  pelst_read_hw_stats_32b(pf(), 0x3800, &counter);
  // A zero here removes the owner mark, so a later queue update takes a fresh baseline instead of
  // adding a difference from a lost device.
  EXPECT_EQ(counter.base_high, 0u);
}

TEST_F(CoreCodeTest, QueueOwnerChangeRebasesWithoutAdding) {
  pelst_queue_counters queue = {};
  Set(0x8007, 3);
  Set(0x8009, 10);
  Set(0x800A, 1000);
  // The zeroed record carries no owner, so the 10 packets and 1000 bytes already in the registers
  // become the base. Bit 31 marks a stored owner as valid, which keeps owner 0 distinct from no
  // owner.
  pelst_update_hw_stats_tx_q(pf(), &queue, 0);  // first update: baseline only
  EXPECT_EQ(queue.tx_packets.count, 0u);
  EXPECT_EQ(queue.tx_packets.base_high, 0x80000003u);
  Set(0x8009, 15);
  Set(0x800A, 1500);
  pelst_update_hw_stats_tx_q(pf(), &queue, 0);
  EXPECT_EQ(queue.tx_packets.count, 5u);
  EXPECT_EQ(queue.tx_bytes.count, 500u);
  // The stored owner is 3, so this update only moves the bases to 20 and 2000. The next one adds
  // 21 - 20 and 2100 - 2000, giving 6 and 600; traffic counted across the change would belong to
  // someone else.
  Set(0x8007, 4);  // another owner
  Set(0x8009, 20);
  Set(0x800A, 2000);
  pelst_update_hw_stats_tx_q(pf(), &queue, 0);
  EXPECT_EQ(queue.tx_packets.count, 5u);
  Set(0x8009, 21);
  Set(0x800A, 2100);
  pelst_update_hw_stats_tx_q(pf(), &queue, 0);
  EXPECT_EQ(queue.tx_packets.count, 6u);
  EXPECT_EQ(queue.tx_bytes.count, 600u);
}

TEST_F(CoreCodeTest, ReceiveUpdateCountsDropsPacketsAndBytesUnderItsOwner) {
  pelst_queue_counters queue = {};
  const uint32_t q = 2;
  // The receive owner sits from bit 2 of the register whose bit 0 is the receive enable. It is
  // stored unshifted, so the base keeps 0x80000014 for owner 5.
  Set(0x4006 + 64 * q, 5 << 2);
  pelst_update_hw_stats_rx_q(pf(), &queue, q);
  Set(0x400B + 64 * q, 2);
  Set(0x400A + 64 * q, 3);
  Set(0x400C + 64 * q, 300);
  pelst_update_hw_stats_rx_q(pf(), &queue, q);
  EXPECT_EQ(queue.rx_drops.count, 2u);
  EXPECT_EQ(queue.rx_packets.count, 3u);
  EXPECT_EQ(queue.rx_bytes.count, 300u);
  EXPECT_EQ(queue.rx_packets.base_high, 0x80000000u | 5 << 2);
}

TEST_F(CoreCodeTest, StatsBlockLayout) {
  // From offset 128 on there are 10240 bytes, the space of 128 queue records of 80 bytes. Growing
  // a record or the part before the queues moves what follows.
  EXPECT_EQ(sizeof(pelst_stats_block), 10368u);
  EXPECT_EQ(sizeof(pelst_queue_counters), 80u);
  EXPECT_EQ(offsetof(pelst_stats_block, queues), 128u);
}

}  // namespace
}  // namespace switchtest
