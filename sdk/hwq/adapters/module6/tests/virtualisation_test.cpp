// PF virtualisation and the VF operation set: resource layouts, rate limits, moderator links,
// default MAC and VLAN, VF reset, logical ports, and VF requests answered by the PF's handlers.
#include <gtest/gtest.h>

#include <vector>

#include "switch_rig.h"

namespace switchtest {
namespace {


// A mailbox in place of a VF's or the switch manager's: it keeps every message queued.
std::vector<std::vector<uint32_t>> g_queued;
// Serves the PF's mailbox and the VF record's alike, so g_queued also shows the order of messages
// across the two.
int32_t KeepQueued(pelst_hw*, pelst_mbx_info*, const pelst_tlv_msg* msg) {
  g_queued.emplace_back(msg, msg + pelst_tlv_msg_words(msg));
  return 0;
}

class VirtualisationTest : public SwitchRig {
 protected:
  // Zeroed for each test, since the test framework builds a new fixture every time; index 0 and no
  // flags unless a test sets them.
  pelst_vf_record record{};

  void SetUp() override {
    SwitchRig::SetUp();
    // Has to come before any use of iov_ops, since the rig hands out cleared records.
    ASSERT_EQ(pelst_init_shared_code(pf()), 0);
    pf()->vf_limit = 64;
    // The low half is the base port, the high half the mask a port must share with it. 0x7000 + 5
    // is accepted, while 0x7000 + 0x100 differs under 0xFF00 and is refused.
    pf()->lport_map = 0xFF007000;
    pf()->mbx.ops.enqueue_tx = KeepQueued;
    record.mbx.ops.enqueue_tx = KeepQueued;
    g_queued.clear();
    // Drops the accesses made while setting up, so a test's log starts with its own calls.
    Clear();
  }
};

TEST_F(VirtualisationTest, LayoutOfEightVfsOverEightPools) {
  // The VFs take the top of the 256 queues: 8 pools of 16 queues are 128, so VF 0 starts at 256 -
  // 128 = 128 and VF n at 128 + 16 * n.
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 8, 8), 0);
  // 16 queues per VF from queue 128; 256 map entries per VF; 32 vectors per VF from 256.
  EXPECT_EQ(Get(0x2800 + 0), 128u);
  EXPECT_EQ(Get(0x2800 + 15), 143u);
  // Entries past the VF's 16 queues name its first queue again, so no entry of its 256 leads to
  // another function's queue.
  EXPECT_EQ(Get(0x2800 + 16), 128u);
  EXPECT_EQ(Get(0x3000 + 256), 144u);
  // The last VF's last queue: 128 + 7 * 16 + 15 = 255.
  EXPECT_EQ(Get(0x2800 + 7 * 256 + 15), 255u);
  // Queue 144 is VF 1's first. The VF number appears twice, in the low bits and from bit 10 up.
  EXPECT_EQ(Get(0x8007 + 64 * 144), 1u | 0x40 | 1u << 10);
  EXPECT_EQ(Get(0x4006 + 64 * 144), 1u << 2 | 0x100);
  EXPECT_EQ(Get(0x4007 + 64 * 144), 0x201u);
  // First vectors are linked downwards from VF to VF: 288 names 256, VF 0's first.
  EXPECT_EQ(Get(0x12800 + 2 * 288), 288u - 32) << "first vector of VF 1's block";
  // Within a block the second vector names the one below it, the block's own first.
  EXPECT_EQ(Get(0x12800 + 2 * 289), 288u);
  // Vector 0 leads into the chain at the last VF's first vector, 256 + 7 * 32 = 480.
  EXPECT_EQ(Get(0x12800), 256u + 7 * 32);
  EXPECT_EQ(Get(0x18846), 0xFFFFFFFFu);
  EXPECT_EQ(Get(0x2000 + 7), 0x1FFFFFu);
}

TEST_F(VirtualisationTest, LayoutOfNineVfsOverSixteenPools) {
  // Queues per VF follow the 16 pools, not the 9 VFs: 8 each, so the VFs hold 72 and begin at 256
  // - 72 = 184.
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 9, 16), 0);
  EXPECT_EQ(Get(0x2800 + 0), 184u);
  EXPECT_EQ(Get(0x2800 + 8), 184u) << "the rest of the 32-entry stride names the first queue";
  EXPECT_EQ(Get(0x2800 + 32), 192u);
  // Entry 288 = 9 * 32 is the first past the last VF. It is written exactly once, with 0, as is
  // the rest of the table up to entry 2047.
  EXPECT_EQ(WritesTo(0x2800 + 288), std::vector<uint32_t>{0});
  EXPECT_EQ(Get(0x3000 + 2047), 0u);
  // Queue 130 would belong to VF 0 in a layout of eight pools; here the VFs start at 184 and it
  // stays with the PF.
  EXPECT_EQ(Get(0x8007 + 64 * 130), 0x1000003Fu) << "PF-owned queue below the VF blocks";
  EXPECT_EQ(Get(0x4006 + 64 * 130), 0xFCu);
}

TEST_F(VirtualisationTest, LayoutOf64VfsAndRefusedCounts) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 64, 64), 0);
  EXPECT_EQ(Get(0x2800 + 0), 128u);
  // With 64 pools a VF has 2 queues, so the last VF's second one is 128 + 63 * 2 + 1 = 255.
  EXPECT_EQ(Get(0x2800 + 63 * 32 + 1), 255u);
  EXPECT_EQ(pf()->iov_ops.assign_resources(pf(), 9, 8), -2) << "fewer pools than VFs";
  EXPECT_EQ(pf()->iov_ops.assign_resources(pf(), 4, 65), -2);
  // One below the count asked for next, so that the limit alone refuses it.
  pf()->vf_limit = 7;
  EXPECT_EQ(pf()->iov_ops.assign_resources(pf(), 8, 8), -2);
}

TEST_F(VirtualisationTest, RateLimits) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 2, 2), 0);
  pf()->bus.speed = 2500;
  ASSERT_EQ(pf()->iov_ops.configure_tc(pf(), 1, 1000), 0);
  // 1000 * 128 / 125 = 1024 in the low bits, with 0x40000 as the interval.
  EXPECT_EQ(Get(0x2080 + 1), 0x40000u | 1024);
  ASSERT_EQ(pf()->iov_ops.configure_tc(pf(), 1, 10000), 0);
  // The same factor turns 10000 into 10240. It is stored halved, 5120, together with a halved
  // interval of 0x20000, which keeps the rate the same.
  EXPECT_EQ(Get(0x2080 + 1), 0x20000u | 5120);
  EXPECT_EQ(Get(0x2040 + 1), 0x10000u);
  ASSERT_EQ(pf()->iov_ops.configure_tc(pf(), 0, 0), 0);
  // Rate 0 yields the largest 16-bit amount, not an amount of zero.
  EXPECT_EQ(Get(0x2080), 0x20000u | 0xFFFF);
  pf()->emulation_mode = 1;
  ASSERT_EQ(pf()->iov_ops.configure_tc(pf(), 1, 1000), 0);
  // In emulation the amount is five times the usual 1024, over the same interval.
  EXPECT_EQ(Get(0x2080 + 1), 0x40000u | 5120);
  // Two VFs were assigned, so index 2 is the first out of range.
  EXPECT_EQ(pf()->iov_ops.configure_tc(pf(), 2, 1000), -2);
  EXPECT_EQ(pf()->iov_ops.configure_tc(pf(), 1, 100001), -2);
  EXPECT_EQ(pf()->iov_ops.configure_tc(pf(), 1, -5), -2);
}

TEST_F(VirtualisationTest, DefaultMacAndVlanOfAVf) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 8, 8), 0);
  record.index = 1;
  record.forced_vid = 100;
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
  std::memcpy(record.mac, mac, 6);
  pf()->moderator_scale = 2;
  // Forgets the layout's writes, so that the map entry checked below shows only what this call
  // wrote.
  Clear();
  ASSERT_EQ(pf()->iov_ops.assign_default_mac_vlan(pf(), &record), 0);
  ASSERT_EQ(g_queued.size(), 1u);
  // The last word joins the MAC's bytes 02 and 03 with VLAN 100 (0x64) under bit 15, which the VF
  // reads as an override of its own choice.
  EXPECT_EQ(g_queued[0], (std::vector<uint32_t>{TlvHeader(2, 1, 12), TlvHeader(3, 0, 6), 0x01211B00,
                                                 0x80640302}));
  // The address is left for the VF in its first queue's base registers: the last three bytes here
  // above a zero byte, the first three in the next register below 0xFF.
  EXPECT_EQ(Get(0x8000 + 64 * 144), 0x01020300u);
  EXPECT_EQ(Get(0x8001 + 64 * 144), 0xFF001B21u);
  // The moderator scale travels in the same way, from bit 9 up; the VF's init_hw reads it back
  // from there.
  EXPECT_EQ(Get(0x8002 + 64 * 144), 2u << 9);
  // Queue 159 is the VF's last, 144 + 15: the forced VLAN goes to its whole block, not only to the
  // first queue.
  EXPECT_EQ(Get(0x8007 + 64 * 159), 1u | 0x40 | 1u << 10 | 100u << 16);
  // The VF's first map entry is turned to queue 0 while its own queue is being changed, and only
  // then back to 144.
  EXPECT_EQ(WritesTo(0x2800 + 256), (std::vector<uint32_t>{0, 144}));
  // A transmit queue that keeps running.
  on_read[0x8006 + 64 * 144] = [](uint32_t) { return 0x4000u; };
  Clear();
  EXPECT_EQ(pf()->iov_ops.assign_default_mac_vlan(pf(), &record), -6);
  // Ten waits for the queue to stop, then the call gives up with -6, before the base register is
  // touched.
  EXPECT_EQ(DelaysUs().size(), 10u);
  EXPECT_TRUE(WritesTo(0x8000 + 64 * 144).empty());
}

TEST_F(VirtualisationTest, ResetOfAVfRestoresItsBlock) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 8, 8), 0);
  record.index = 2;
  record.vsi = 3;
  record.switch_vid = 7;
  // Mailbox memory is 16 words per VF, so VF 2's starts at 32.
  Set(0x18000 + 32 + 5, 0x1234);
  // The VLAN table has 128 words per VSI and is found by the record's vsi, not by its index.
  Set(0x14000 + 128 * 3 + 9, 0xFF);
  ASSERT_EQ(pf()->iov_ops.reset_resources(pf(), &record), 0);
  EXPECT_EQ(Get(0x18000 + 32 + 5), 0u);
  EXPECT_EQ(Get(0x14000 + 128 * 3 + 9), 0u);
  // The layout wrote all ones to this register earlier, hence the look at the last write alone.
  EXPECT_EQ(WritesTo(0x18846).back(), 1u << 2) << "the VF's reset bit";
  // Queue 160 = 128 + 2 * 16. The VLAN restored here is switch_vid, as the record has no forced
  // one.
  EXPECT_EQ(Get(0x8007 + 64 * 160), 7u << 16 | 2u << 10 | 0x40 | 2);
  EXPECT_EQ(Get(0x4006 + 64 * 160), 2u << 2 | 0x100);
  EXPECT_EQ(Get(0x2800 + 512), 160u);
  EXPECT_EQ(Get(0x2800 + 512 + 20), 160u);
  EXPECT_EQ(Get(0x2000 + 2), 0x1FFFFFu);
}

TEST_F(VirtualisationTest, ResetRefusesAVsiBeyondTheTables) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 8, 8), 0);
  record.index = 0;
  record.vsi = 65;
  Set(0x18000 + 16 * 8, 0xABCD);  // another function's mailbox memory
  Clear();
  EXPECT_EQ(pf()->iov_ops.reset_resources(pf(), &record), -2);
  // The checks come before the first write, so a refused record changes nothing.
  EXPECT_EQ(WriteCount(), 0u);
  // Index 8 is the first past the eight VFs; the vsi is put back in range so that only the index
  // can fail.
  record.index = 8;
  record.vsi = 1;
  EXPECT_EQ(pf()->iov_ops.reset_resources(pf(), &record), -2);
}

TEST_F(VirtualisationTest, LogicalPortAndModeChain) {
  ASSERT_EQ(pf()->iov_ops.assign_resources(pf(), 2, 2), 0);
  ASSERT_EQ(pf()->iov_ops.set_lport(pf(), &record, 5, 0x1), 0);
  EXPECT_EQ(record.lport, 0x7005);
  // Bit 3 (0x8) is added to the flags passed in. The low four bits say which modes are allowed,
  // the next four which one is enabled.
  EXPECT_EQ(record.flags, 0x9);
  EXPECT_EQ(pf()->iov_ops.set_lport(pf(), &record, 0x100, 0), -2);
  // Enable: the port is enabled at the switch manager and the VF told it is ready.
  const uint32_t enable[] = {TlvHeader(3, 1, 0)};
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), enable, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  // A port enabled without a mode request starts in mode 3, shown as 0x80.
  EXPECT_EQ(record.flags, 0x80 | 0x9);
  // The VF's answer is queued first, then the request to the switch manager.
  ASSERT_EQ(g_queued.size(), 2u);
  EXPECT_EQ(g_queued[0], (std::vector<uint32_t>{TlvHeader(3, 1, 4), TlvHeader(2, 0, 0)}));
  EXPECT_EQ(g_queued[1], (std::vector<uint32_t>{TlvHeader(0x200, 1, 8), TlvHeader(12, 0, 4),
                                                1u << 16 | 0x7005}));
  // Mode 2 is not allowed; mode 0 is: the chain gives mode 0.
  g_queued.clear();
  const uint32_t mode2[] = {TlvHeader(3, 1, 8), TlvHeader(1, 0, 1), 2};
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), mode2, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  // Flags 0x9 allow modes 0 and 3. The request for 2 falls back to 0, so 0x10 replaces 0x80.
  EXPECT_EQ(record.flags, 0x10 | 0x9);
  ASSERT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(g_queued[0][2], 0u << 16 | 0x7005);
  // Only bit 3: mode 3. No bits: mode 4, the port disabled.
  record.flags = 0x8 | 0x10;
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), mode2, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  EXPECT_EQ(record.flags, 0x80 | 0x8);
  record.flags = 0x8 | 0x10;
  g_queued.clear();
  const uint32_t disable[] = {TlvHeader(3, 1, 4), TlvHeader(0, 0, 0)};
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), disable, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  // Disabling clears the enabled mode and keeps the allowed bits, so the port can be enabled again
  // later.
  EXPECT_EQ(record.flags, 0x8);
  ASSERT_EQ(g_queued.size(), 1u);
  EXPECT_EQ(g_queued[0][0], TlvHeader(0x201, 1, 8));
  // A record with no flags has no usable port, and its requests are refused.
  record.flags = 0;
  EXPECT_EQ(pelst_tlv_msg_parse(pf(), disable, &record.mbx, pelst_pf_vf_msg_handlers), -2);
}

TEST_F(VirtualisationTest, ForcedVlanGovernsVfRequests) {
  record.flags = 0x10 | 0x9;
  record.forced_vid = 100;
  record.vsi = 2;
  record.lport = 0x7005;
  const uint32_t zero[] = {TlvHeader(2, 1, 8), TlvHeader(0, 0, 4), 0};
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), zero, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  // A request for VLAN 0 stands for the VF's default, here the forced VLAN 100: word 3, bit 4 of
  // VSI 2's table.
  EXPECT_EQ(Get(0x14000 + 128 * 2 + 100 / 32), 1u << (100 % 32));
  const uint32_t other[] = {TlvHeader(2, 1, 8), TlvHeader(0, 0, 4), 200};
  EXPECT_EQ(pelst_tlv_msg_parse(pf(), other, &record.mbx, pelst_pf_vf_msg_handlers), -2);
  // A unicast address other than the one assigned is refused.
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 1, 2, 3};
  std::memcpy(record.mac, mac, 6);
  // Differs from the assigned address in the fifth byte, 04 in place of 02.
  const uint32_t unicast[] = {TlvHeader(2, 1, 12), TlvHeader(2, 0, 6), 0x01211B00, 0x00000304};
  EXPECT_EQ(pelst_tlv_msg_parse(pf(), unicast, &record.mbx, pelst_pf_vf_msg_handlers), -2);
  const uint32_t own[] = {TlvHeader(2, 1, 12), TlvHeader(2, 0, 6), 0x01211B00, 0x00000302};
  g_queued.clear();
  ASSERT_EQ(pelst_tlv_msg_parse(pf(), own, &record.mbx, pelst_pf_vf_msg_handlers), 0);
  ASSERT_EQ(g_queued.size(), 1u);
  // The VF sent VLAN 0. In the forwarded word 100 (0x64) fills the high half, and the low half
  // holds the MAC's first two bytes.
  EXPECT_EQ(g_queued[0][3], 0x00640000u | 0x001B) << "forwarded with the forced VLAN";
}

TEST_F(VirtualisationTest, TimestampReport) {
  ASSERT_EQ(pf()->iov_ops.report_timestamp(pf(), &record, 0x1122334455667788ull), 0);
  ASSERT_EQ(g_queued.size(), 1u);
  // The 12 bytes are a 4-byte attribute header and the 64-bit time, low word first.
  EXPECT_EQ(g_queued[0], (std::vector<uint32_t>{TlvHeader(4, 1, 12), TlvHeader(0, 0, 8), 0x55667788,
                                                 0x11223344}));
}

class VfOperationsTest : public SwitchRig {
 protected:
  void SetUp() override {
    SwitchRig::SetUp();
    ASSERT_EQ(pelst_init_shared_code(vf()), 0);
    vf()->mbx.ops.enqueue_tx = KeepQueued;
    g_queued.clear();
    Clear();
  }
};

TEST_F(VfOperationsTest, QueueProbeScaleAndVlan) {
  // Gives every queue a value of its own, so that the first repeat marks where the VF's queues
  // end.
  for (uint32_t q = 0; q < 16; ++q) Set(0x800C + 64 * q, 0x50000 | q << 3);
  Set(0x800C + 64 * 4, 0x50000);  // equals queue 0's: the VF owns queues 0-3
  Set(0x8007, 100u << 16);
  // 0x400 is 2 << 9, the scale as the PF leaves it.
  Set(0x8002, 0x400);
  ASSERT_EQ(pelst_init_hw(vf()), 0);
  EXPECT_EQ(vf()->queue_limit, 4);
  EXPECT_EQ(vf()->default_vid, 100);
  EXPECT_EQ(vf()->moderator_scale, 2);
  // Queue 1 now repeats queue 0, which leaves one queue.
  Set(0x800C + 64, 0x50000);
  Set(0x8002, 0);
  ASSERT_EQ(pelst_init_hw(vf()), 0);
  EXPECT_EQ(vf()->queue_limit, 1);
  // A scale field of 0 is read as 1.
  EXPECT_EQ(vf()->moderator_scale, 1);
}

TEST_F(VfOperationsTest, ResetAndMac) {
  Set(0x8000, 0x01020300);
  Set(0x8001, 0xFF001B21);
  ASSERT_EQ(pelst_read_mac_addr(vf()), 0);
  const uint8_t expected[6] = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
  EXPECT_EQ(0, std::memcmp(vf()->perm_addr, expected, 6));
  // The lowest byte of this register has to be zero; anything else means that no valid address was
  // left there.
  Set(0x8000, 0x01020301);
  EXPECT_EQ(pelst_read_mac_addr(vf()), -8);
  vf()->queue_limit = 2;
  ASSERT_EQ(pelst_reset_hw(vf()), 0);
  // The reset bit is written and then cleared.
  EXPECT_EQ(WritesTo(0), (std::vector<uint32_t>{8, 0}));
  EXPECT_EQ(Get(0x4001 + 64), 0xFF001B21u) << "the MAC goes back into the base registers";
  // The bit now reads as set however often it is cleared, so the reset reports -7.
  on_read[0] = [](uint32_t) { return 8u; };
  EXPECT_EQ(pelst_reset_hw(vf()), -7);
}

TEST_F(VfOperationsTest, RequestsToThePf) {
  // 0x1000 is one past the 12-bit VLAN ids. The next call fails because a VF may name only VSI 0.
  EXPECT_EQ(pelst_update_vlan(vf(), 0x1000, 0, true), -2);
  EXPECT_EQ(pelst_update_vlan(vf(), 5, 1, true), -2);
  ASSERT_EQ(pelst_update_vlan(vf(), 0x00030005, 0, true), 0);
  EXPECT_EQ(g_queued.back(),
            (std::vector<uint32_t>{TlvHeader(2, 1, 8), TlvHeader(0, 0, 4), 0x00030005}));
  ASSERT_EQ(pelst_update_vlan(vf(), 5, 0, false), 0);
  // Removal is the same request with bit 15 set: 0x8000 | 5.
  EXPECT_EQ(g_queued.back()[2], 0x8005u);
  const uint8_t mac[6] = {0x00, 0x1B, 0x21, 1, 2, 3};
  ASSERT_EQ(pelst_update_uc_addr(vf(), 0, mac, 7, false, 0), 0);
  EXPECT_EQ(g_queued.back()[3] >> 16, 0x8007u);
  // The lowest bit of the first byte marks a multicast address. The unicast call refuses this one,
  // and the multicast call refuses the unicast one.
  const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
  EXPECT_EQ(pelst_update_uc_addr(vf(), 0, multicast, 7, true, 0), -2);
  EXPECT_EQ(pelst_update_mc_addr(vf(), 0, mac, 7, true), -2);
  ASSERT_EQ(pelst_update_mc_addr(vf(), 0, multicast, 7, true), 0);
  EXPECT_EQ(g_queued.back()[1], TlvHeader(4, 0, 6));
  EXPECT_EQ(vf()->mac_ops.update_xcast_mode(vf(), 0, 4), -2);
  ASSERT_EQ(vf()->mac_ops.update_xcast_mode(vf(), 0, 2), 0);
  EXPECT_EQ(g_queued.back(), (std::vector<uint32_t>{TlvHeader(3, 1, 8), TlvHeader(1, 0, 1), 2}));
  vf()->lport_map = 0xFFFF0000;
  ASSERT_EQ(vf()->mac_ops.update_lport_state(vf(), 0, 1, false), 0);
  // The map changes as the request is queued, without waiting for the PF's answer.
  EXPECT_EQ(vf()->lport_map, 0xFFFFu);
  EXPECT_EQ(g_queued.back(), (std::vector<uint32_t>{TlvHeader(3, 1, 4), TlvHeader(0, 0, 0)}));
  ASSERT_EQ(vf()->mac_ops.update_int_moderator(vf()), 0);
  EXPECT_EQ(g_queued.back(), (std::vector<uint32_t>{TlvHeader(1, 1, 0)}));
}

TEST_F(VfOperationsTest, MessagesFromThePf) {
  // The same words that the PF queues in its default MAC and VLAN test; bit 15 of the VLAN becomes
  // vlan_override.
  const uint32_t mac_vlan[] = {TlvHeader(2, 1, 12), TlvHeader(3, 0, 6), 0x01211B00, 0x80640302};
  ASSERT_EQ(pelst_tlv_msg_parse(vf(), mac_vlan, &vf()->mbx, pelst_vf_msg_handlers), 0);
  EXPECT_EQ(vf()->default_vid, 100);
  EXPECT_EQ(vf()->vlan_override, 1);
  EXPECT_EQ(vf()->perm_addr[5], 0x03);
  const uint32_t ready[] = {TlvHeader(3, 1, 4), TlvHeader(2, 0, 0)};
  ASSERT_EQ(pelst_tlv_msg_parse(vf(), ready, &vf()->mbx, pelst_vf_msg_handlers), 0);
  EXPECT_EQ(vf()->lport_map, 0xFFFF0000u);
  // Without the ready attribute the same message takes the port away again.
  const uint32_t not_ready[] = {TlvHeader(3, 1, 0)};
  ASSERT_EQ(pelst_tlv_msg_parse(vf(), not_ready, &vf()->mbx, pelst_vf_msg_handlers), 0);
  EXPECT_EQ(vf()->lport_map, 0xFFFFu);
  const uint32_t timestamp[] = {TlvHeader(4, 1, 12), TlvHeader(0, 0, 8), 1, 2};
  // The VF's table has no record for message 4, so it ends at the catch-all.
  EXPECT_EQ(pelst_tlv_msg_parse(vf(), timestamp, &vf()->mbx, pelst_vf_msg_handlers), 0x7FFFFFFF);
  const uint32_t missing[] = {TlvHeader(2, 1, 0)};
  // Here the id is known but the MAC attribute is absent, which is an error of the handler's own.
  EXPECT_EQ(pelst_tlv_msg_parse(vf(), missing, &vf()->mbx, pelst_vf_msg_handlers), -2);
}

}  // namespace
}  // namespace switchtest
