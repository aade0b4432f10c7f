// Offloads, receive addresses and the receive filter of the server parts against the device
// model: promiscuous modes and receive addresses decide what the loopback delivers, VLAN
// filtering programs the filter table, offload context descriptors go out ahead of their data.
#include "../belmu_filters.h"
#include "gigabit_module_diag_rig.h"

namespace gbmodule {
namespace {

// A unicast address, since the low bit of its first byte is clear. The receive address test loads
// these same bytes into entry 3, so a frame to it is refused before that and taken after.
constexpr uint8_t kStranger[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kMulticast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// Tests here judge the filter by its outcome: a frame goes out on queue 0, and whether it comes
// back tells what the filter did with it.
class ModuleFilters : public DiagTest {
 protected:
  // Sends a frame through the loopback and says whether the receive side took it.
  bool Delivered(HWQ_ADAPTER_HANDLE handle, const std::vector<uint8_t>& frame,
                 uint32_t* status = nullptr, std::vector<uint8_t>* received = nullptr,
                 uint32_t* options = nullptr) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns bool. A failed send is therefore reported and the receive
    // still runs.
    EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                               static_cast<uint32_t>(frame.size()), 10, options),
              HWQ_SUCCESS);
    // An empty result counts as filtered. Received bytes are not compared here, so a test that
    // cares about content must pass the received pointer.
    std::vector<uint8_t> got = ReceiveOne(handle, status);
    if (received != nullptr) *received = got;
    return !got.empty();
  }
};

TEST_F(ModuleFilters, PromiscuousModesDecideWhatTheReceiveSideTakes) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetPromiscuousMode(handle, 0), HWQ_SUCCESS);
  // The mask 0x8018 covers the three mode bits that the cases below switch: 0x8, 0x10 and 0x8000.
  // Mode 0 must leave all of them clear.
  EXPECT_EQ(Register(handle, kRctl) & 0x8018, 0u);
  EXPECT_TRUE(Delivered(handle, Frame(64, 1))) << "our own address passes";
  EXPECT_FALSE(Delivered(handle, Frame(64, 2, kStranger)));
  EXPECT_FALSE(Delivered(handle, Frame(64, 3, kBroadcast)));
  EXPECT_FALSE(Delivered(handle, Frame(64, 4, kMulticast)));
  // The exact count ties the three missing frames to the filter rather than to a loss elsewhere,
  // and shows that the frame to our own address was not counted.
  EXPECT_EQ(Model(kG129).FilteredPackets(), 3u);

  struct Case {
    uint32_t mode;
    uint32_t rctl;
    const uint8_t* destination;
  } cases[] = {{1, 0x8, kStranger}, {2, 0x10, kMulticast}, {4, 0x8000, kBroadcast}};
  for (const Case& c : cases) {
    // Modes replace each other and do not add up. The comparison takes in all three bits, so going
    // from mode 1 to mode 2 must clear 0x8 as well as set 0x10.
    ASSERT_EQ(HwqSetPromiscuousMode(handle, c.mode), HWQ_SUCCESS);
    EXPECT_EQ(Register(handle, kRctl) & 0x8018, c.rctl) << c.mode;
    EXPECT_TRUE(Delivered(handle, Frame(64, 5, c.destination))) << c.mode;
  }
}

TEST_F(ModuleFilters, AReceiveAddressOpensTheFilterForItsPackets) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetPromiscuousMode(handle, 0), HWQ_SUCCESS);
  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(HwqSetReceiveAddress(handle, address, 3), HWQ_SUCCESS);
  // Entry 3 lies at 0x5400 + 3 * 8. The low register holds the first four address bytes, first
  // byte lowest, so 02 11 22 33 becomes 0x33221102. The high register holds 44 55 as 0x5544, with
  // bit 31 marking the entry valid.
  EXPECT_EQ(Register(handle, 0x5418), 0x33221102u);
  EXPECT_EQ(Register(handle, 0x541C), 0x80005544u);
  uint8_t read[6] = {};
  // Starts at 99 so that the pool 0 expected below can only come from the call.
  uint64_t pool = 99;
  uint8_t valid = 0;
  ASSERT_EQ(HwqGetReceiveAddress(handle, 3, read, &pool, &valid), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(read, address, 6), 0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(pool, 0u);
  EXPECT_TRUE(Delivered(handle, Frame(64, 6, kStranger)));

  // A pool field of 0x24 reads back as pool 5 on the parts above id 61.
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x541C, 0x80005544 | 0x24 << 18), HWQ_SUCCESS);
  // The pool field starts at bit 18 and has one bit for each pool. 0x24 sets bits 2 and 5, and the
  // higher one is reported. The valid pointer may be null.
  ASSERT_EQ(HwqGetReceiveAddress(handle, 3, read, &pool, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(pool, 5u);
  // Entries from 16 lie 0x60 higher.
  ASSERT_EQ(HwqSetReceiveAddress(handle, address, 16), HWQ_SUCCESS);
  // 0x5400 + 16 * 8 would be 0x5480; the extra 0x60 makes it 0x54E0.
  EXPECT_EQ(Register(handle, 0x54E0), 0x33221102u);
  const uint32_t count = Hw(handle)->mac.rar_entry_count;
  // Indexes run from 0 to count - 1, so the count itself is the first one refused.
  EXPECT_EQ(HwqGetReceiveAddress(handle, count, read, nullptr, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleFilters, VlanFilteringProgramsTheTableAndFiltersTaggedPackets) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetupVlanFiltering(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x0) & (1u << 30), 1u << 30);
  EXPECT_EQ(Register(handle, kRctl) & 0xC0000, 0x40000u) << "bit 18 on, bit 19 off";
  // Each table register covers 32 VLANs: id / 32 picks the register and id % 32 the bit. Register
  // 0 lets VLANs 0 to 31 through, and register 1 at 0x5604 blocks 32 to 63, among them VLAN 40
  // (bit 8).
  EXPECT_EQ(Register(handle, 0x5600), 0xFFFFFFFFu);
  EXPECT_EQ(Register(handle, 0x5604), 0u);
  // The last register, number 127, covers VLANs 4064 to 4095. The pattern 0xAAAAAAAA sets the odd
  // bits, so 4065 (bit 1) passes and 4064 (bit 0) does not.
  EXPECT_EQ(Register(handle, 0x57FC), 0xAAAAAAAAu);
  EXPECT_TRUE(HwqIsVlanEnabled(handle, 5));
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 40));
  EXPECT_TRUE(HwqIsVlanEnabled(handle, 4065));
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 4064));

  // A tag inserted on transmit, let through by the table, stripped and reported on receive.
  const std::vector<uint8_t> frame = Frame(64, 7);
  // The VLAN id travels from bit 16 up, both in these options and in the receive status checked
  // below.
  uint32_t options = 1 | 4 | 5u << 16;
  uint32_t status = 0;
  std::vector<uint8_t> received;
  ASSERT_TRUE(Delivered(handle, frame, &status, &received, &options));
  EXPECT_EQ(received, frame);
  EXPECT_EQ(status, 1u | 5u << 16) << "end of packet and VLAN 5";
  options = 1 | 4 | 40u << 16;
  EXPECT_FALSE(Delivered(handle, frame, nullptr, nullptr, &options)) << "VLAN 40 is filtered";

  ASSERT_EQ(HwqSetupVlanFiltering(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x0) & (1u << 30), 0u);
  EXPECT_EQ(Register(handle, kRctl) & (1u << 18), 0u);
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 5)) << "the table is cleared";
}

TEST_F(ModuleFilters, OffloadSwitchingByNewAndDroppedBits) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  handle->Capabilities = 0xFFFFFFFF;
  // With nothing enabled, each requested bit counts as new. The set-up works on the difference
  // between this field and the request, so the starting value decides which steps run.
  handle->EnabledOffloads = 0;
  ASSERT_EQ(HwqSetupOffloads(handle, 0x2000 | 0x10 | 0x40), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x400) & 0x8, 0x8u) << "segmentation in transmit control";
  EXPECT_EQ(Register(handle, 0x5000) & 0x300, 0x300u);
  EXPECT_EQ(handle->EnabledOffloads, 0x2050u);
  // The same bits again change nothing.
  Model(kG129).Registers().EnableLog(true);
  EXPECT_EQ(_HwqBelmuSetupOffloads(handle, 0x2050), HWQ_SUCCESS);
  int writes = 0;
  // Only writes are counted; the set-up may still read registers when nothing changes.
  for (const sim::RegisterAccess& a : Model(kG129).Registers().Log()) writes += a.write;
  EXPECT_EQ(writes, 0);
  // Dropping them clears the receive checksum bits and leaves transmit control alone.
  ASSERT_EQ(HwqSetupOffloads(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x5000) & 0x300, 0u);
  EXPECT_EQ(Register(handle, 0x400) & 0x8, 0x8u);

  // IPsec with LinkSec is refused at the IPsec step, unless a later step runs.
  handle->EnabledOffloads = 0;
  BelmuOffloadSetups.LinkSec = [](HWQ_ADAPTER_HANDLE, uint8_t, uint8_t) -> HWQ_STATUS { return 0; };
  EXPECT_EQ(_HwqBelmuSetupOffloads(handle, 0x4000 | 0x8000), 0xC86A2026u);
  BelmuOffloadSetups.TimeSync = [](HWQ_ADAPTER_HANDLE, uint8_t, uint8_t) -> HWQ_STATUS {
    return 0;
  };
  EXPECT_EQ(_HwqBelmuSetupOffloads(handle, 0x4000 | 0x8000 | 0x10000), HWQ_SUCCESS);
  BelmuOffloadSetups = {};
  EXPECT_EQ(_HwqBelmuSetupOffloads(handle, 0x1000000), HWQ_NOT_IMPLEMENTED)
      << "no RSS set-up installed";
}

TEST_F(ModuleFilters, ASegmentationContextGoesOutAheadOfItsData) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
  // Set directly, without the set-up call, so the transmit path sees these offloads while the
  // registers stay as they were.
  handle->EnabledOffloads = 0x2000 | 0x4 | 0x1;
  BELMU_PACKET_SETTINGS s = {};
  s.PacketFlags = 0x13;
  s.MacHeaderLength = 14;
  s.IpHeaderLength = 20;
  s.IpVersion = 1;
  s.L4HeaderLength = 20;
  s.L4Type = 1;
  s.MaximumSegmentSize = 1460;
  s.PayloadLength = 100;
  memcpy(handle->PacketOffloadSettings.Bytes, &s, sizeof s);
  // 154 bytes are the 14 + 20 + 20 header bytes from the settings plus the 100 bytes of payload.
  const std::vector<uint8_t> frame = Frame(154, 8);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 154, 10, nullptr),
            HWQ_SUCCESS);
  // Two descriptors of 16 bytes each: the context must sit in slot 0 and the data in slot 1, since
  // the context has to be read before the data it describes.
  const std::vector<uint8_t> ring = Ring(TxQueue(handle, 0).DescriptorRingPhysical, 2);
  uint32_t context[4], data[4];
  memcpy(context, ring.data(), 16);
  memcpy(data, ring.data() + 16, 16);
  // The IP header length takes the low 9 bits and the MAC header length starts at bit 9: 14 * 512
  // + 20 = 0x1C14.
  EXPECT_EQ(context[0], 14u << 9 | 20) << "MAC and IP header lengths";
  EXPECT_EQ(context[2], 0x20200C00u) << "context kind, IPv4, TCP";
  EXPECT_EQ(context[3], 1460u << 16 | 20u << 8) << "segment size and L4 header length";
  // The low bits hold the whole frame, 0x9A = 154, while the next word counts only the 100 payload
  // bytes behind the headers.
  EXPECT_EQ(data[2], 0xAB30009Au) << "segmentation, checksum insertion, length 154";
  // Bit 0 is masked out, so the comparison holds whether or not it is set by now.
  EXPECT_EQ(data[3] & ~1u, 100u << 14 | 0x300) << "payload length and both checksum options";
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 2u);
  EXPECT_EQ(ReceiveOne(handle), frame) << "the context carries no bytes";

  // A legacy queue takes no context.
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 0), HWQ_SUCCESS);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 154, 10, nullptr),
            HWQ_SUCCESS);
  // One slot further than the 2 before: the data descriptor alone, although the packet settings
  // are still in place.
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 3u);
}

TEST_F(ModuleFilters, PoolsVirtualizationAndMultipleQueues) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  uint32_t pools = 0, per_pool = 0;
  // The odd starting value 9 shows that the call really writes the mask.
  uint8_t mask = 9;
  ASSERT_EQ(HwqGetPoolConfiguration(handle, &pools, &per_pool, &mask), HWQ_SUCCESS);
  EXPECT_EQ(pools, 8u);
  EXPECT_EQ(per_pool, 1u);
  EXPECT_EQ(mask, 1);
  ASSERT_EQ(HwqSetupVirtualization(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x5818) & 7, 3u);
  // 0x540C is the high register of entry 1. The mask keeps the valid bit 31 and the eight pool
  // bits 18 to 25, where bit 19 stands for pool 1.
  EXPECT_EQ(Register(handle, 0x540C) & 0x83FC0000u, 0x80000000u | 1u << 19) << "entry 1, pool 1";
  uint8_t address[6];
  uint64_t pool = 0;
  ASSERT_EQ(HwqGetReceiveAddress(handle, 9, address, &pool, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(pool, 1u) << "entry 9 is in pool 9 mod 8";
  ASSERT_EQ(HwqSetupVirtualization(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, 0x5818) & 7, 0u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, kRctl) & 0x4, 0x4u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, kRctl) & 0x4, 0u);

  HWQ_ADAPTER_HANDLE g127 = Open(kG127, 0x20000000);
  ASSERT_NE(g127, nullptr);
  ASSERT_EQ(HwqGetPoolConfiguration(g127, &pools, &per_pool, &mask), HWQ_SUCCESS);
  EXPECT_EQ(pools, 8u);
  EXPECT_EQ(per_pool, 2u);
  EXPECT_EQ(mask, 0);
  uint32_t count = 0;
  ASSERT_EQ(HwqSetupMultipleQueues(g127, 1, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Register(g127, 0x3404), 0x140014u);
  EXPECT_EQ(Register(g127, 0x2404), 0x200020u);
  EXPECT_EQ(Register(g127, 0x18) & (1u << 29), 1u << 29);
  EXPECT_EQ(Register(g127, 0x5818) & 1, 1u);
  EXPECT_EQ(HwqGetCurrentTxQueue(g127), 8u);
  EXPECT_EQ(HwqGetCurrentRxQueue(g127), 8u);
  EXPECT_EQ(HwqGetTxDescriptorType(g127), 1u);
  // Cleared first, so the 2 expected below must be written by the call that switches the queues
  // off.
  count = 0;
  ASSERT_EQ(HwqSetupMultipleQueues(g127, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2u) << "the count is 2 in every case";
  EXPECT_EQ(HwqGetCurrentRxQueue(g127), 0u);
}

}  // namespace
}  // namespace gbmodule
