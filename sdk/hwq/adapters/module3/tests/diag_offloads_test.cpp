// Offloads and receive filters of the 10 GbE diagnostic engine: the offload switch's order and
// result, the context and data descriptor bits per offload, checksum insertion and segmentation
// as the NIC model carries them out in MAC loopback, VLAN filtering, pools, receive addresses,
// promiscuous modes and the packet counters.
#include <gtest/gtest.h>

#include <cstring>

#include "tenge_diag_rig.h"

namespace tengecard {
namespace {

// The adapter settings record's fields (byte offsets) the descriptor builders read.
struct PathSettings {
  // The zero defaults let a test name only the fields its case needs. Store places the 16-bit
  // fields at byte offsets 0 to 10, mss at 20 and payload at 24.
  uint16_t packet_flags = 0, mac_header = 0, ip_header = 0, ipv4 = 0, l4_header = 0, l4_type = 0;
  uint32_t mss = 0;
  uint16_t payload = 0;
};
// Clears the whole record first, so nothing from an earlier case reaches the descriptor builder.
// The fields are copied bytewise because the record is a plain byte array; bytes 12 to 19 stay
// zero.
void Store(HWQ_ADAPTER_HANDLE handle, const PathSettings& s) {
  uint8_t* b = handle->DataPathSettings.Bytes;
  memset(b, 0, sizeof handle->DataPathSettings.Bytes);
  // The order of this array fixes the offsets: entry n lands at byte 2n, so l4_type, the sixth, is
  // at byte 10.
  const uint16_t words[6] = {s.packet_flags, s.mac_header, s.ip_header,
                             s.ipv4,         s.l4_header,  s.l4_type};
  memcpy(b, words, sizeof words);
  memcpy(b + 20, &s.mss, 4);
  memcpy(b + 24, &s.payload, 2);
}

// Internet checksum of bytes [from, to) with a starting sum, folded, as a receiver checks it.
uint16_t Checksum(const std::vector<uint8_t>& p, size_t from, size_t to, uint32_t sum = 0) {
  // Adds big-endian 16-bit words; an odd last byte counts as the high half of a word padded with
  // zero.
  for (size_t i = from; i < to; i += 2)
    sum += uint32_t{p[i]} << 8 | (i + 1 < to ? p[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // Over a range that already contains its correct checksum the folded sum is 0xFFFF, so the
  // result is 0. That is why callers compare with 0.
  return static_cast<uint16_t>(~sum);
}
// Assumes an untagged frame with a 20-byte IPv4 header, so TCP starts at 14 + 20 = 34. The pseudo
// header is protocol 6, the TCP length and the two addresses in bytes 26 to 33. The length comes
// from the frame size, so padding behind the payload would make the check fail.
bool TcpChecksumGood(const std::vector<uint8_t>& f) {
  const size_t l4 = 34;
  uint32_t pseudo = 6 + static_cast<uint32_t>(f.size() - l4);
  for (size_t i = 26; i < 34; i += 2) pseudo += uint32_t{f[i]} << 8 | f[i + 1];
  return Checksum(f, l4, f.size(), pseudo) == 0;
}

// An Ethernet + IPv4 + TCP frame of `payload` bytes with zero checksums.
std::vector<uint8_t> TcpFrame(uint32_t payload) {
  // 54 is 14 bytes of Ethernet, 20 of IPv4 and 20 of TCP header; the pattern bytes from there on
  // remain as payload.
  std::vector<uint8_t> f = TgFrame(54 + payload, 11);
  f[12] = 0x08, f[13] = 0x00;
  // IPv4 counts its own header but not Ethernet's: a payload of 4000 gives 4040, stored high byte
  // first.
  const uint16_t total = static_cast<uint16_t>(20 + 20 + payload);
  const uint8_t ip[20] = {0x45, 0,  static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total),
                          0x12, 0x34, 0x40, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  memcpy(f.data() + 14, ip, 20);
  // The loopback test depends on two values here: the sequence number 0x00001000 in bytes 4 to 7,
  // and flags 0x18, which are push and acknowledge. 0x50 says the header is five 32-bit words
  // long.
  const uint8_t tcp[20] = {0x04, 0xD2, 0x00, 0x50, 0, 0, 0x10, 0, 0, 0, 0, 0,
                           0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0};
  memcpy(f.data() + 34, tcp, 20);
  return f;
}

class DiagOffloads : public DiagCardTest {};

TEST_F(DiagOffloads, SegmentationDescriptorsCarryTheHeaderLengthsAndSegmentSize) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  // Offload descriptors exist only for type 1; the end of this test shows the refusal for type 0.
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
  handle->EnabledOffloads = 0x2000;
  Store(handle, {.packet_flags = 0x10, .mac_header = 14, .ip_header = 20, .ipv4 = 1,
                 .l4_header = 20, .l4_type = 1, .mss = 1460, .payload = 4000});
  HWQ_DESCRIPTOR data = {}, context = {};
  bool post = false;
  ASSERT_EQ(_HwqTarvoSetupOffloadDescriptors(handle, 0, &data, &context, &post), HWQ_SUCCESS);
  EXPECT_TRUE(post);
  // The MAC header length sits above bit 9 and the IP header length below it: 14 << 9 is 0x1C00,
  // plus 20 is 0x1C14.
  EXPECT_EQ(context.LowPart.LowDword, 0x1C14u);
  // Compared with the UDP case below, 0x20200400, the extra bit 0x800 is the TCP type; 0x400 marks
  // IPv4.
  EXPECT_EQ(context.HighPart.LowDword, 0x20200C00u);
  // The segment size 1460 is 0x5B4 in the upper half, and the layer-4 header length 20 is 0x14 in
  // bits 8 to 15.
  EXPECT_EQ(context.HighPart.HighDword, 0x05B41400u);
  // 0x80000000 asks for segmentation; the checksum-only case below has just 0x02000000.
  EXPECT_EQ(data.HighPart.LowDword, 0x82000000u);
  // 0x300 requests both checksums. The length above bit 14 is the payload alone, without the 54
  // header bytes.
  EXPECT_EQ(data.HighPart.HighDword, 0x300u | 4000u << 14);

  // Checksums of a UDP packet: layer-4 and IP bits, UDP gives no layer-4 type bit.
  handle->EnabledOffloads = 0x1 | 0x8;
  Store(handle, {.packet_flags = 0x21, .mac_header = 14, .ip_header = 20, .ipv4 = 1});
  // Starts from empty descriptors, so the bits checked next belong to this call.
  data = {}, context = {};
  ASSERT_EQ(_HwqTarvoSetupOffloadDescriptors(handle, 0, &data, &context, &post), HWQ_SUCCESS);
  // Store left the payload at 0, so only the two checksum bits remain in this word.
  EXPECT_EQ(data.HighPart.HighDword, 0x300u);
  EXPECT_EQ(data.HighPart.LowDword, 0x02000000u);
  EXPECT_EQ(context.HighPart.LowDword, 0x20200400u);

  // Time stamping keeps the context descriptor back and marks the data descriptor.
  handle->EnabledOffloads = 0x10000;
  data = {}, context = {};
  EXPECT_EQ(_HwqTarvoSetupOffloadDescriptors(handle, 0, &data, &context, &post), HWQ_SUCCESS);
  // Success with a false flag tells the caller to post the data descriptor alone.
  EXPECT_FALSE(post);
  EXPECT_EQ(data.HighPart.LowDword, 0x80000u);

  // A legacy queue has no offload descriptors.
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(_HwqTarvoSetupOffloadDescriptors(handle, 0, &data, &context, &post), 0xC86A0003u);
  // The queue is still legacy, yet the result is 1 and not the legacy error, so the missing
  // pointer is noticed before the queue type is looked at.
  EXPECT_EQ(_HwqTarvoSetupOffloadDescriptors(handle, 0, nullptr, &context, &post), 1u);
  handle->EnabledOffloads = 0;
}

TEST_F(DiagOffloads, TheSwitchRefusesIpsecWithLinkSecAndKeepsItsOrder) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  handle->EnabledOffloads = 0;
  // The two requests exclude each other, and asking for both is refused with an error of its own.
  EXPECT_EQ(_HwqTarvoSetupOffloads(handle, 0x8000 | 0x4000), 0xC86A8001u);
  // Nothing to do is "not supported"; a checksum bit sets the MAC's checksum enable.
  EXPECT_EQ(_HwqTarvoSetupOffloads(handle, 0), 0xC86A2026u);
  // Clears the enable bit first, so finding it set afterwards shows that the call did it.
  SetReg(handle, kHlreg0, Reg(handle, kHlreg0) & ~1u);
  EXPECT_EQ(_HwqTarvoSetupOffloads(handle, 0x1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, kHlreg0) & 1, 1u);
  EXPECT_EQ(_HwqTarvoSetupOffloads(handle, 0x2000 | 0x100000), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, kHlreg0) & 0x401, 0x401u);
}

TEST_F(DiagOffloads, SegmentationAndChecksumsComeBackThroughMacLoopback) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
  // Segmentation together with both checksum bits, because every segment needs its own IPv4 and
  // TCP sums.
  handle->EnabledOffloads = 0x2000 | 0x1 | 0x4;
  Store(handle, {.packet_flags = 0x11, .mac_header = 14, .ip_header = 20, .ipv4 = 1,
                 .l4_header = 20, .l4_type = 1, .mss = 1460, .payload = 4000});
  const std::vector<uint8_t> packet = TcpFrame(4000);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, packet.data(),
                                             static_cast<uint32_t>(packet.size()), 100, nullptr),
            HWQ_SUCCESS);
  // The payload of 4000 splits at the segment size of 1460: 1460 + 1460 + 1080.
  const uint32_t sizes[3] = {1460, 1460, 1080};
  // TcpFrame's starting number. It advances by the payload sent so far: 0x1000, 0x15B4, 0x1B68.
  uint32_t sequence = 0x00001000;
  // Position in the unsegmented packet of the payload the next segment must carry, starting behind
  // the headers.
  size_t offset = 54;
  for (uint32_t k = 0; k < 3; ++k) {
    const std::vector<uint8_t> f = ReceiveOne(handle);
    ASSERT_EQ(f.size(), 54u + sizes[k]) << k;
    EXPECT_EQ(Checksum(f, 14, 34), 0) << "IPv4 header checksum of segment " << k;
    // The total length is rewritten per segment: 1500, 1500 and 1120.
    EXPECT_EQ(uint32_t{f[16]} << 8 | f[17], 40u + sizes[k]) << "IPv4 total length";
    EXPECT_TRUE(TcpChecksumGood(f)) << k;
    EXPECT_EQ(uint32_t{f[38]} << 24 | uint32_t{f[39]} << 16 | uint32_t{f[40]} << 8 | f[41],
              sequence)
        << k;
    // Byte 47 is the TCP flags byte, 34 + 13. The template has push set, so it must be taken out
    // of the first two segments.
    EXPECT_EQ(f[47] & 0x08, k == 2 ? 0x08 : 0) << "push only on the last segment";
    EXPECT_TRUE(std::equal(f.begin() + 54, f.end(), packet.begin() + static_cast<long>(offset)));
    sequence += sizes[k];
    offset += sizes[k];
  }
  // An empty result means that no fourth frame arrived.
  EXPECT_EQ(ReceiveOne(handle), std::vector<uint8_t>{});

  // Checksums alone: one frame, both sums correct.
  handle->EnabledOffloads = 0x1 | 0x4;
  // The stored record still describes the segmentation case, but without bit 0x2000 the 354-byte
  // frame comes back in one piece.
  const std::vector<uint8_t> small = TcpFrame(300);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, small.data(),
                                             static_cast<uint32_t>(small.size()), 100, nullptr),
            HWQ_SUCCESS);
  const std::vector<uint8_t> f = ReceiveOne(handle);
  ASSERT_EQ(f.size(), small.size());
  EXPECT_EQ(Checksum(f, 14, 34), 0);
  EXPECT_TRUE(TcpChecksumGood(f));
  handle->EnabledOffloads = 0;
}

TEST_F(DiagOffloads, VlanFilteringPoolsAndAddresses) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetupVlanFiltering(handle, 1), HWQ_SUCCESS);
  // 0x40000000 switches the filter on, and the low half holds the VLAN EtherType 0x8100. The mask
  // leaves out the bits this test makes no claim about.
  EXPECT_EQ(Reg(handle, 0x5088) & 0x6000FFFF, 0x40008100u);
  EXPECT_EQ(Reg(handle, 0x1028) & (1u << 30), 1u << 30);
  // The neighbours 4064 and 4065 differ, so the call admits a selection of ids and not the whole
  // range.
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 33));
  EXPECT_TRUE(HwqIsVlanEnabled(handle, 100));
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 4064));
  EXPECT_TRUE(HwqIsVlanEnabled(handle, 4065));
  ASSERT_EQ(HwqSetupVlanFiltering(handle, 0), HWQ_SUCCESS);
  // Id 100 was admitted a moment ago; switching filtering off has to take it out again.
  EXPECT_FALSE(HwqIsVlanEnabled(handle, 100));
  EXPECT_EQ(Reg(handle, 0x5088) & 0x60000000, 0u);

  uint32_t pools = 0, per_pool = 0;
  uint8_t flag = 0;
  ASSERT_EQ(HwqGetPoolConfiguration(handle, &pools, &per_pool, &flag), HWQ_SUCCESS);
  // 64 pools of 2 queues account for the T102's 128 queues.
  EXPECT_EQ(pools, 64u);
  EXPECT_EQ(per_pool, 2u);
  EXPECT_EQ(flag, 1u);
  ASSERT_EQ(HwqGetReceiveAddressCount(handle), 128u);
  ASSERT_EQ(HwqSetupVirtualization(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5818) & 8, 8u);
  EXPECT_EQ(Reg(handle, 0x51E0), 0xFFFFFFFFu);
  // Each address entry has a 64-bit pool mask, low word at 0xA600 + 8i and high word at 0xA604 +
  // 8i. Entry i goes to pool i modulo 64, so 40 and 104 both set bit 40, which is bit 8 of the
  // high word.
  for (uint32_t i : {40u, 104u}) {
    EXPECT_EQ(Reg(handle, 0xA604 + 8 * i), 1u << 8) << i;
    EXPECT_EQ(Reg(handle, 0xA600 + 8 * i), 0u) << i;
  }
  EXPECT_EQ(Reg(handle, 0xA600 + 8 * 3), 1u << 3);
  ASSERT_EQ(HwqSetupVirtualization(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5818) & 8, 0u);

  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(HwqSetReceiveAddress(handle, address, 20), HWQ_SUCCESS);
  uint8_t back[6] = {};
  uint64_t pool = 9;
  uint8_t valid = 0;
  ASSERT_EQ(HwqGetReceiveAddress(handle, 20, back, &pool, &valid), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(back, address, 6), 0);
  EXPECT_EQ(valid, 1u);
  // The first four address bytes are stored lowest first: 02 11 22 33 reads as 0x33221102.
  EXPECT_EQ(Reg(handle, 0xA200 + 8 * 20), 0x33221102u);
  // The table holds 128 entries, so 127 is the last valid index.
  EXPECT_EQ(HwqGetReceiveAddress(handle, 128, back, &pool, &valid), HWQ_INVALID_PARAMETER);

  struct Mode {
    // The mode bits don't map in order: 1 sets 0x200 and 2 sets 0x100. Mode 7 combines all three,
    // and mode 0 clears them.
    uint32_t mode, bits;
  };
  for (const Mode& m :
       {Mode{1, 0x200}, Mode{2, 0x100}, Mode{4, 0x400}, Mode{7, 0x700}, Mode{0, 0}}) {
    ASSERT_EQ(HwqSetPromiscuousMode(handle, m.mode), HWQ_SUCCESS);
    EXPECT_EQ(Reg(handle, 0x5080) & 0x700, m.bits) << m.mode;
  }
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 1), HWQ_SUCCESS);
  // This flag shares the register with the promiscuous bits, which is why the loop above masks
  // with 0x700.
  EXPECT_EQ(Reg(handle, 0x5080) & 2, 2u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x5080) & 2, 0u);
}

TEST_F(DiagOffloads, PacketCountersAddWhatTheMacCounted) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  (void)HwqUpdateAdapterStatistics(handle, 1, 1);  // earlier traffic out of the way
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  // Slot 81 counts sent and slot 80 received packets. They accumulate, so the test compares
  // differences and not absolute values.
  const uint64_t sent = context->Statistics[81], received = context->Statistics[80];
  const std::vector<uint8_t> frame = TgFrame(100, 2);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 100, nullptr),
              HWQ_SUCCESS);
  // The second argument asks for the transmit counters and the third for the receive counters.
  ASSERT_EQ(HwqUpdateAdapterStatistics(handle, 1, 0), HWQ_SUCCESS);
  EXPECT_EQ(context->Statistics[81] - sent, 3u);
  EXPECT_EQ(context->Statistics[80], received) << "receive not asked for";
  ASSERT_EQ(HwqUpdateAdapterStatistics(handle, 0, 1), HWQ_SUCCESS);
  // The three looped-back frames are still counted by this later update; leaving receive out
  // before did not lose them.
  EXPECT_EQ(context->Statistics[80] - received, 3u);
  EXPECT_EQ(HwqGetHwStatFailures(handle), 0u);
}

TEST_F(DiagOffloads, EachChecksumOrSegmentationBitSetsItsMacControlBits) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint32_t offload, bits;  // 0x4240 bits the request sets
  };
  // Only segmentation needs 0x400 in addition to the checksum enable 0x1.
  const Case cases[] = {{0x2000, 0x401}, {0x1, 0x1}, {0x4, 0x1}, {0x8, 0x1}, {0x200000, 0x1}};
  for (const Case& c : cases) {
    handle->EnabledOffloads = 0;
    // Both bits are cleared before each request, because the engine's start already sets 0x400 and
    // an earlier case would leave 0x1 behind.
    SetReg(handle, kHlreg0, Reg(handle, kHlreg0) & ~0x401u);
    EXPECT_EQ(_HwqTarvoSetupOffloads(handle, c.offload), HWQ_SUCCESS) << std::hex << c.offload;
    EXPECT_EQ(Reg(handle, kHlreg0) & 0x401, c.bits) << std::hex << c.offload;
  }
  handle->EnabledOffloads = 0;
}

TEST_F(DiagOffloads, VirtualizationWithReceiveHashingSetsTheQueuesPerPool) {
  struct Case {
    uint8_t enabled;
    uint32_t count;
    uint32_t mrqc;   // 0x5818 bits 0-3 after the set-up
    uint32_t pools;  // each pool's hashing word (0 where none is written)
  };
  // The hashing word is the count shifted left by 29: 4 gives 0x80000000 and 3 gives 0x60000000.
  // Only 2 and 4 select a combined mode; 3 leaves the mode bits at 0 although its word is still
  // written. With hashing off, or a count of 0, plain pool mode 0x8 remains.
  const Case cases[] = {
      {1, 4, 0xA, 0x80000000}, {1, 2, 0xB, 0x40000000}, {1, 3, 0x0, 0x60000000},
      {0, 4, 0x8, 0},          {1, 0, 0x8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.enabled} << " " << c.count);
    HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
    ASSERT_NE(handle, nullptr);
    handle->RssSettings.Enabled = c.enabled;
    handle->RssSettings.Mode = c.count;
    // Clears the mode register, so its low four bits come from the set-up call alone.
    SetReg(handle, 0x5818, 0);
    ASSERT_EQ(HwqSetupVirtualization(handle, 1), HWQ_SUCCESS);
    EXPECT_EQ(Reg(handle, 0x5818) & 0xF, c.mrqc);
    // Pools 0-15 at 0x5480 + 4i, from pool 16 on at 0xEA00 + 4i; 64 pools.
    for (uint32_t pool : {0u, 15u}) EXPECT_EQ(Reg(handle, 0x5480 + 4 * pool), c.pools) << pool;
    // The second block is indexed by the full pool number, so pool 16 is at 0xEA40.
    for (uint32_t pool : {16u, 63u}) EXPECT_EQ(Reg(handle, 0xEA00 + 4 * pool), c.pools) << pool;
    // 0xEA3C would be pool 15 in the second block, and it must stay unwritten.
    EXPECT_EQ(Reg(handle, 0xEA00 + 4 * 15), 0u) << "no pool below 16 in the second block";
  }
}

TEST_F(DiagOffloads, AReceiveAddressPastTheTableIsRefusedAndWritesNothing) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqGetReceiveAddressCount(handle), 128u);
  uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Entry 128 would fall on the pool registers that follow the table.
  SetReg(handle, 0xA600, 0x5);
  // Together with the line above, this plants recognisable values where entry 128 would land:
  // 0xA200 + 8 * 128 = 0xA600.
  SetReg(handle, 0xA604, 0x6);
  for (uint32_t index : {128u, 200u}) {
    EXPECT_EQ(HwqSetReceiveAddress(handle, address, index), 1u) << index;
  }
  // A missing address is refused even though index 3 is valid.
  EXPECT_EQ(HwqSetReceiveAddress(handle, nullptr, 3), 1u);
  EXPECT_EQ(Reg(handle, 0xA600), 0x5u);
  EXPECT_EQ(Reg(handle, 0xA604), 0x6u);
  ASSERT_EQ(HwqSetReceiveAddress(handle, address, 127), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0xA200 + 8 * 127), 0x33221102u);
  // The high word holds the last two bytes, 44 55, as 0x5544, with bit 31 marking the entry valid.
  EXPECT_EQ(Reg(handle, 0xA204 + 8 * 127), 0x80005544u);
}

}  // namespace
}  // namespace tengecard
