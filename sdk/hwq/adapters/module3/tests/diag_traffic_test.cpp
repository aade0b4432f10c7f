// Traffic through the 10 GbE diagnostic engine against the NIC model's DMA engine: MAC-loopback
// round trips on legacy and advanced queues in both access modes on the T102 and the T104, the
// receive flags, transmit confirmation, the bulk preload and its release under each counting
// method, the tail rewind, the custom blast and the bad input that must neither hang nor touch
// the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "tenge_diag_rig.h"

namespace tengecard {
namespace {


// Most tests send with a library call and then compare the ring in memory, the head and tail
// registers and what comes back. The second argument of Running selects loopback, and a later one
// the counting method. Queue structures are copies, so they are fetched after the step that
// changes them.
class DiagTraffic : public DiagCardTest {};

// (device, direct access mode, advanced descriptors)
class DiagRoundTrip : public DiagCardTest,
                      public ::testing::WithParamInterface<std::tuple<uint16_t, bool, bool>> {};

TEST_P(DiagRoundTrip, MacLoopbackReturnsByteIdenticalPackets) {
  const auto [device, direct, advanced] = GetParam();
  HWQ_ADAPTER_HANDLE handle = Running(device, true, 0, direct);
  ASSERT_NE(handle, nullptr);
  // Both directions are switched together, so a run uses one descriptor format throughout.
  if (advanced) {
    ASSERT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
    ASSERT_EQ(HwqSetRxDescriptorType(handle, 1), HWQ_SUCCESS);
  }
  // The lengths cover a minimal, a full-sized and a jumbo frame. Each also seeds its own contents,
  // so data left over from the previous round would not match.
  for (uint32_t length : {60u, 1514u, 9000u}) {
    const std::vector<uint8_t> frame = TgFrame(length, static_cast<uint8_t>(length));
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), length, 100, nullptr),
              HWQ_SUCCESS)
        << length;
    uint32_t pending = 0;
    ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
    EXPECT_EQ(pending, 1u) << length;
    std::vector<uint8_t> received(16384);
    uint32_t size = static_cast<uint32_t>(received.size());
    // Starting with all bits set proves that the call writes the flags, as the expected value is
    // exactly 1.
    uint32_t flags = 0xFFFFFFFF;
    HWQ_DESCRIPTOR d = {};
    ASSERT_EQ(HwqReceiveDataAndDescriptorOnQueue(handle, 0, received.data(), &size, &flags, &d),
              HWQ_SUCCESS)
        << length;
    received.resize(size);
    EXPECT_EQ(received, frame) << length;
    EXPECT_EQ(flags, 1u) << "end of packet, no errors";
    if (advanced) {
      // The advanced format has the length in the high dword and the status in the low one; the
      // legacy format has them the other way round.
      EXPECT_EQ(d.HighPart.HighDword & 0xFFFF, length);
      EXPECT_EQ(d.HighPart.LowDword & 3, 3u) << "done and end of packet";
    } else {
      EXPECT_EQ(d.HighPart.LowDword & 0xFFFF, length);
      EXPECT_EQ(d.HighPart.HighDword & 3, 3u);
    }
  }
  EXPECT_TRUE(Function().Dma().WirePackets().empty()) << "loopback keeps the packets inside";
  // Three packets move the next index to 3, while the tail stays one behind, on the last
  // descriptor handed back.
  EXPECT_EQ(RxQueue(handle, 0).NextDescriptorToCheck, 3u);
  EXPECT_EQ(Reg(handle, kRdt0), 2u) << "the last descriptor given back";
  // With nothing pending the result is an empty frame.
  EXPECT_EQ(ReceiveOne(handle), std::vector<uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DiagRoundTrip,
    ::testing::Combine(::testing::Values(kT102, kT104), ::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
      // The three parameters are joined into a name such as T102DirectAdvanced, using only letters
      // and digits because test names allow no punctuation.
      return std::string(std::get<0>(info.param) == kT102 ? "T102" : "T104") +
             (std::get<1>(info.param) ? "Direct" : "Driver") +
             (std::get<2>(info.param) ? "Advanced" : "Legacy");
    });

TEST_F(DiagTraffic, TransmitWithoutLoopbackGoesToTheWireAndIsConfirmed) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = TgFrame(60, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 10, nullptr),
            HWQ_SUCCESS);
  const auto wire = Function().Dma().WirePackets();
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0], frame);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  const std::vector<uint8_t> ring = Ring(tq.DescriptorRingPhysical, 1);
  // The low half is the length, 0x3C for 60 bytes, and the top byte holds the command bits.
  EXPECT_EQ(TgDword(ring, 8), 0x0B00003Cu) << "end of packet, FCS, report status, 60 bytes";
  EXPECT_EQ(TgDword(ring, 12) & 1, 1u) << "done written back";
  EXPECT_EQ(Reg(handle, kTdt0), 1u);
  // Head and tail are equal, so the hardware has taken all that was posted.
  EXPECT_EQ(Reg(handle, kTdh0), 1u);
  EXPECT_EQ(tq.BufferMap[0], HWQ_NO_TRANSMIT_BUFFER) << "the confirmation released the buffer";
  EXPECT_EQ(ReceiveOne(handle), std::vector<uint8_t>{});
}

TEST_F(DiagTraffic, VlanInsertionComesBackAsTheTagInTheFlags) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = TgFrame(100, 3);
  // The tag goes into the upper 16 bits of the options, above the low flag bits.
  uint32_t options = 1 | 4 | (0x0123u << 16);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 10, &options),
            HWQ_SUCCESS);
  // The model puts the tag into the frame; the legacy write-back gives it back without a VLAN
  // strip, so the frame arrives four bytes longer.
  const std::vector<uint8_t> received = ReceiveOne(handle);
  ASSERT_EQ(received.size(), 104u);
  // The four added bytes start at offset 12: the 0x8100 type first, then the tag 0x0123, whose low
  // byte is at 15.
  EXPECT_EQ(received[12], 0x81);
  EXPECT_EQ(received[15], 0x23);
}

TEST_F(DiagTraffic, ReceiveFlagsDecodeTheWrittenBackStatus) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  // d0 to d3 are the four dwords of a written-back descriptor and flags is what the library must
  // make of them. No packet is sent; the test plays the part of the hardware.
  struct Case {
    uint32_t type;
    uint32_t d0, d1, d2, d3;
    uint32_t flags;
  };
  const Case cases[] = {
      // Legacy: done, end of packet, VLAN present, tag 0x0ABC.
      {0, 0, 0, 60, 0x0ABC000B, 0x0ABC0001},
      // Legacy: error bits 0, 3 and 7.
      {0, 0, 0, 60, 0x00008903, 0x1 | 0x2 | 0x200 | 0x40},
      // Advanced: IPsec packet type, security processed, security error 3.
      {1, 0x1000, 0, 0x18020003, 60, 0x1 | 0x200 | 0x400 | 0x80000},
      // Advanced: MAC security without IPsec, error 1; hash type 2 and value 0x12345678.
      {1, 0x0002, 0x12345678, 0x08020003, 60, 0x1 | 0x200 | 0x2000 | 2u << 23},
      // Advanced: packet type bits 4-6 with bit 15.
      {1, 0x8050, 0, 0x3, 60, 0x1 | 5u << 20},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(HwqSetRxDescriptorType(handle, c.type), HWQ_SUCCESS);
    // The queue is fetched again for each case because the earlier receives have moved the next
    // descriptor to check.
    const HWQ_RECEIVE_QUEUE now = RxQueue(handle, 0);
    const uint32_t d[4] = {c.d0, c.d1, c.d2, c.d3};
    // A descriptor is 16 bytes, so the index times 16 finds the one the library looks at next. Its
    // done bit makes the following receive succeed at once.
    ASSERT_TRUE(hwqtest::Memory().Write(now.DescriptorRingPhysical + 16 * now.NextDescriptorToCheck,
                                        d, sizeof d));
    uint32_t flags = 0;
    std::vector<uint8_t> received(2048);
    uint32_t size = 2048;
    ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, &flags), HWQ_SUCCESS);
    // In the first case 0x0ABC000B splits into the tag 0x0ABC and the status 0xB: done, end of
    // packet and VLAN present. The result keeps the tag on top and sets bit 0.
    EXPECT_EQ(flags, c.flags) << std::hex << c.d2 << " " << c.d3;
    EXPECT_EQ(size, 60u);
  }
  // The value comes from the fourth case. The last case reports no hash type and must leave the
  // stored hash alone.
  EXPECT_EQ(handle->LastReceiveHash, 0x12345678u);
  (void)rq;
}

TEST_F(DiagTraffic, AShortReceiveBufferGetsThePacketsStart) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = TgFrame(1514, 9);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 1514, 100, nullptr),
            HWQ_SUCCESS);
  std::vector<uint8_t> received(100);
  // The size goes in as the room available and comes out as the bytes copied; cutting the
  // 1514-byte packet short is not an error.
  uint32_t size = 100;
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(size, 100u);
  EXPECT_TRUE(std::equal(received.begin(), received.end(), frame.begin()));
}

TEST_F(DiagTraffic, AConfirmationThatNeverComesTimesOut) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false);
  ASSERT_NE(handle, nullptr);
  // With the transmit unit off, the done bit is never written back, so the wait can end only by
  // its time limit.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  const std::vector<uint8_t> frame = TgFrame(64, 2);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 5, nullptr),
            kTransmitTimeout);
  EXPECT_TRUE(Function().Dma().WirePackets().empty());
}

TEST_F(DiagTraffic, ExactlyThreeFreeDescriptorsTakeOnlyAnEndOfPacket) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false, 2);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);  // the descriptors stay posted
  const std::vector<uint8_t> frame = TgFrame(60, 4);
  // The ring has 32 descriptors, of which 31 can be used, so 28 posted frames leave exactly 3.
  for (int i = 0; i < 28; ++i)
    ASSERT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, nullptr), HWQ_SUCCESS) << i;
  uint32_t free = 0;
  ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  ASSERT_EQ(free, 3u);
  // Options of 0 lack the end-of-packet bit and options of 1 set it. That is the only difference
  // between the refused call and the accepted one.
  uint32_t middle = 0;
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, &middle), kNotAvailable);
  uint32_t end = 1;
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, &end), HWQ_SUCCESS);
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, &end), kNotAvailable)
      << "no free descriptor left";
}

TEST_F(DiagTraffic, HeadAndTailCountsAndABadHeadWriteBack) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, false, 2);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  // Queue 0's ring has 32 descriptors: head 10 and tail 5 leave 4; head 5 and tail 10 leave 26.
  sim::RegisterFile& regs = Function().Registers();
  struct Case {
    uint32_t head, tail, free;
  };
  // One descriptor is kept unused. With the head ahead, 10 - 5 - 1 = 4 are free; with the tail
  // ahead the count wraps, 32 - 10 + 5 - 1 = 26.
  for (const Case& c : {Case{10, 5, 4}, Case{5, 10, 26}}) {
    regs.Poke(kTdh0, c.head);
    regs.Poke(kTdt0, c.tail);
    // 99 is no possible result for this ring, so it shows whether the call wrote its output, also
    // where it fails and must report 0.
    uint32_t free = 99;
    ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
    EXPECT_EQ(free, c.free) << c.head << " " << c.tail;
  }
  regs.Poke(kTdh0, 40);  // past the ring
  uint32_t free = 99;
  EXPECT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), kHeadWriteBackFailed);
  EXPECT_EQ(free, 0u);
  // Both registers are put back in range, so the next failure can come only from the written-back
  // value.
  regs.Poke(kTdh0, 0);
  regs.Poke(kTdt0, 0);

  // Method 4 takes the head from memory instead of the register, which is why the bad value 70 is
  // written to the write-back address.
  ASSERT_EQ(HwqSetResourceCountMethod(handle, 4, 1), HWQ_SUCCESS);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  const uint32_t bad = 70;
  ASSERT_TRUE(hwqtest::Memory().Write(tq.HeadWriteBackPhysical, &bad, 4));
  free = 99;
  EXPECT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), kHeadWriteBackFailed);
  EXPECT_EQ(free, 0u);
}

// The parameter is the counting method; the whole preload and release must behave alike under each
// one.
class DiagPreload : public DiagCardTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DiagPreload, TenPacketsOverTwentyFourDescriptorsComeBackInOrder) {
  const uint32_t method = GetParam();
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true, method);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data;
  // Each packet gets its own seed, so a wrong order or a mixed-up buffer shows in the received
  // data.
  for (uint8_t k = 0; k < 10; ++k) {
    const std::vector<uint8_t> frame = TgFrame(64, k);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  // The count is both request and result. It exceeds the ten packets supplied, so the packets are
  // used again from the start.
  uint32_t count = 24;
  ASSERT_EQ(HwqLoadPackets(handle, 0, data.data(), static_cast<uint32_t>(data.size()), 64, &count),
            HWQ_SUCCESS);
  EXPECT_EQ(count, 24u);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // Descriptors 0-23 carry packets 0-9, 0-9, 0-3: the last 14 add a use to a filled buffer.
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(tq.BufferMap[i], tq.BufferMap[i % 10]) << i;
  // This is a reference, so the use counts can be read again after the release, while tq keeps the
  // buffer map as it was before.
  const HWQ_TX_BUFFER_POOL& pool = handle->TransmitBufferPool;
  // Buffer 0 serves descriptors 0, 10 and 20, buffer 9 only 9 and 19.
  EXPECT_EQ(pool.Entries[tq.BufferMap[0]].UseCount, 3u);
  EXPECT_EQ(pool.Entries[tq.BufferMap[9]].UseCount, 2u);
  const std::vector<uint8_t> ring = Ring(tq.DescriptorRingPhysical, 24);
  EXPECT_EQ(TgDword(ring, 8), 0x0B000040u);
  EXPECT_EQ(TgDword(ring, 12), 1u) << "prepared: the done bit keeps it from the hardware";
  EXPECT_TRUE(Function().Dma().WirePackets().empty());

  // Without data the call only releases what was loaded before.
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(Reg(handle, kTdt0), 24u) << "one tail write for the whole preload";
  for (uint32_t i = 0; i < 24; ++i)
    EXPECT_EQ(ReceiveOne(handle), TgFrame(64, static_cast<uint8_t>(i % 10))) << i;
  uint32_t free = 0;
  // This count must come before the sum below, because it is also the step that returns finished
  // buffers to the pool.
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  EXPECT_EQ(free, 31u);
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < pool.Count; ++i) in_use += pool.Entries[i].UseCount;
  EXPECT_EQ(in_use, 0u) << "the count gave every buffer back";
}

INSTANTIATE_TEST_SUITE_P(CountingMethods, DiagPreload, ::testing::Values(0u, 2u, 4u));

TEST_F(DiagTraffic, AFullRingReleaseSendsOneFewerAndTheTailRewinds) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true, 4);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data = TgFrame(64, 3);
  // The all-ones count asks for as many as fit. One of the 32 descriptors stays unused, since a
  // tail equal to the head would mean an empty ring.
  uint32_t count = 0xFFFFFFFF;
  ASSERT_EQ(HwqTransmitPackets(handle, 0, data.data(), 64, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(Reg(handle, kTdt0), 31u);
  uint32_t pending = 0;
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 31u);
  uint32_t outstanding = 99;
  ASSERT_EQ(HwqRewindTxTailOnQueue(handle, 0, &outstanding), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, kTdt0), 30u) << "one behind the written-back head 31";
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 30u);
  // Counted round the ring, the distance from head 31 to tail 30 is (30 - 31 + 32) % 32 = 31.
  EXPECT_EQ(outstanding, 31u);
}

TEST_F(DiagTraffic, ATailOutsideTheRingReleasesNothing) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data = TgFrame(64, 5);
  uint32_t count = 4;
  ASSERT_EQ(HwqLoadPackets(handle, 0, data.data(), 64, 64, &count), HWQ_SUCCESS);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // The snapshot covers the entire ring, so a single changed descriptor would be noticed after the
  // refused release.
  const std::vector<uint8_t> before = Ring(tq.DescriptorRingPhysical, 32);
  // The ring has 32 descriptors, so 999 cannot be a valid tail. Both release and load must reject
  // it before they use it as an index.
  Function().Registers().Poke(kTdt0, 999);
  count = 4;
  EXPECT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_HARDWARE_FAILURE);
  EXPECT_EQ(Ring(tq.DescriptorRingPhysical, 32), before);
  EXPECT_EQ(Reg(handle, kTdt0), 999u);
  // The count is set again because the call before may have changed it.
  count = 4;
  EXPECT_EQ(HwqLoadPackets(handle, 0, data.data(), 64, 64, &count), HWQ_HARDWARE_FAILURE);
}

TEST_F(DiagTraffic, OversizedTransmitsAreRefused) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  // One byte more than 16 KB, the first length that must be refused.
  std::vector<uint8_t> big(16385, 0x5A);
  HWQ_DESCRIPTOR d = {};
  // These are the command bits of an ordinary transmit, so the length is the only reason for the
  // refusal.
  d.HighPart.LowDword = 0x0B000000;
  EXPECT_EQ(HwqTransmitDataAndDescriptorOnQueue(handle, 0, big.data(), 16385, nullptr, &d),
            HWQ_INVALID_PARAMETER);
  uint32_t count = 1;
  EXPECT_EQ(HwqLoadPackets(handle, 0, big.data(), 16385, 16385, &count), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 0u);
  EXPECT_TRUE(Function().Dma().WirePackets().empty());
}

TEST_F(DiagTraffic, BlastLayoutAndPackedPreload) {
  HWQ_ADAPTER_HANDLE handle = Running(kT102, true);
  ASSERT_NE(handle, nullptr);
  // A layout over four transmit queues (the rings of the others freed first).
  ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
  // The queue count is changed directly, and only after the old rings are freed, so the release
  // still runs with the count they were allocated under.
  TarvoContext(handle)->TxQueueCount = 4;
  // 1000 over four queues is 250 each, raised to 256, so the call reports 1024.
  uint32_t descriptors = 1000;
  ASSERT_EQ(HwqAllocateTxBlastResources(handle, 1500, &descriptors), HWQ_SUCCESS);
  EXPECT_EQ(descriptors, 1024u) << "256 per queue";
  EXPECT_EQ(TxQueue(handle, 3).DescriptorCount, 256u);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 104u) << "4 x ceil(256 / 10)";
  const auto* record =
      static_cast<const HWQ_TARVO_BLAST_RECORD*>(handle->TransmitBufferPool.BlastRecord);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->PacketsPerBuffer, 10u);
  // Packets of 1500 bytes are placed 1536 apart, and ten of them take 15360 bytes of a buffer.
  EXPECT_EQ(record->Stride, 1536u);
  // 256 descriptors of 16 bytes give 4096, read from the last of the four queues.
  EXPECT_EQ(Reg(handle, 0x6008 + 0x40 * 3), 256u * 16) << "the new rings are programmed";

  std::vector<uint8_t> frame = TgFrame(1500, 1);
  EXPECT_EQ(HwqLoadPacketsPerBuffer(handle, frame.data(), 1537), HWQ_INVALID_PARAMETER)
      << "longer than the stride";
  // Each load takes one descriptor, so 1024 loads use up the layout and the next one has no place.
  for (uint32_t k = 0; k < 1024; ++k)
    ASSERT_EQ(HwqLoadPacketsPerBuffer(handle, frame.data(), 1500), HWQ_SUCCESS) << k;
  EXPECT_EQ(HwqLoadPacketsPerBuffer(handle, frame.data(), 1500), kNotAvailable)
      << "past the blast total";
  const HWQ_TRANSMIT_QUEUE q0 = TxQueue(handle, 0);
  const std::vector<uint8_t> ring = Ring(q0.DescriptorRingPhysical, 11);
  const uint64_t buffer0 = handle->TransmitBufferPool.Entries[0].PhysicalAddress;
  // Descriptor 1 points to the second slot of buffer 0. Descriptor 10 is the first that no longer
  // fits there and starts buffer 1.
  EXPECT_EQ(TgDword(ring, 16), static_cast<uint32_t>(buffer0 + 1536));
  EXPECT_EQ(TgDword(ring, 16 * 10), static_cast<uint32_t>(
                                        handle->TransmitBufferPool.Entries[1].PhysicalAddress));
  // Released, queue 0's packets come back whole.
  uint32_t count = 8;
  // Only 8 of queue 0's 256 loaded packets are released, and the first is enough to show that the
  // packed frame is intact.
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(handle), frame);

  // 65544 descriptors are more than the call accepts. The refusal must not leave the port without
  // rings: the default ones come back with 32 descriptors and a pool of 64 buffers.
  descriptors = 8 * 8193;
  EXPECT_EQ(HwqAllocateTxBlastResources(handle, 64, &descriptors), 0xC86A0002u);
  EXPECT_EQ(TxQueue(handle, 0).DescriptorCount, 32u) << "the default layout is back";
  EXPECT_EQ(handle->TransmitBufferPool.Count, 64u);
}

}  // namespace
}  // namespace tengecard
