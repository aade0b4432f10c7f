// Traffic on a PCI-X card in MAC loopback: the rings after the start, single, confirmed and
// burst transmits, receives with their descriptor copies, the resource counts, the statistics
// blocks, FIFO reads at the region ends and register access through the I/O window.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "../vandu_module.h"
#include "pcix_card_rig.h"

namespace {

using namespace pcixcard;

constexpr uint32_t kTdh = 0x0618, kTdt = 0x0620;

// The bytes count up from the seed and wrap at 256, so frames with different seeds differ. The
// first six are then overwritten with the card's own address as the destination. The copy has a
// fixed size, so length must be at least 6.
std::vector<uint8_t> Frame(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i);
  std::memcpy(frame.data(), "\x02\x00\x4F\xB0\x00\x01", 6);
  return frame;
}

class PcixTraffic : public PcixTest {
 protected:
  // The order matters: the start programs the rings, ResetLink then turns MAC loopback on, and the
  // receive unit is enabled ahead of the transmit unit so that a frame sent finds the receiver
  // running.
  HWQ_ADAPTER_HANDLE Looped() {
    UseCard();
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    HWQ_LINK_SETTINGS settings = handle->LinkSettings;
    settings.LoopbackMode = 1;
    HWQ_LINK_STATE state = {};
    EXPECT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
    return handle;
  }
  // The length goes in as the room in the buffer and comes back as the bytes copied, to which the
  // buffer is cut. A failure gives an empty vector, so callers look at the status to learn why.
  std::vector<uint8_t> Receive(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS* status,
                               uint32_t room = 2048) {
    std::vector<uint8_t> buffer(room);
    uint32_t length = room, end = 0;
    *status = HwqReceiveData(handle, buffer.data(), &length, &end);
    buffer.resize(*status == HWQ_SUCCESS ? length : 0);
    return buffer;
  }
  uint32_t Reg(uint32_t offset) { return static_cast<uint32_t>(Card().Registers().Peek(offset)); }
};

TEST_F(PcixTraffic, AllocationRoundsUpToEightAndKeepsAnExistingRing) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  // 60 is not a multiple of 8 and becomes 64.
  ASSERT_EQ(HwqAllocateTransmitResources(handle, 60, nullptr), HWQ_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(HwqGetTxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(VanduContext(handle)->TxQueue.BufferCount, 64u);
  // A count of 0 selects the default, 64 descriptors. The request for 16 after it succeeds without
  // changing the ring.
  ASSERT_EQ(HwqAllocateReceiveResources(handle, 0, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqAllocateReceiveResources(handle, 16, nullptr), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetRxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 64u) << "a second allocation keeps the first ring";
  // The family's own queue record, copied whole.
  HWQ_VANDU_QUEUE record = {};
  // The slot is typed for the general queue record but fills in the family's own, so the pointer
  // must lead to a full HWQ_VANDU_QUEUE.
  ASSERT_EQ(handle->Operations.GetCurrentTxQueueResources(
                handle, reinterpret_cast<HWQ_TRANSMIT_QUEUE*>(&record)),
            HWQ_SUCCESS);
  EXPECT_EQ(record.DescriptorCount, 64u);
  EXPECT_EQ(record.RingPhysical, VanduContext(handle)->TxQueue.RingPhysical);
  ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetTxDescriptorCount(handle, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 0u);
}

TEST_F(PcixTraffic, ABufferThatCannotBeHadFreesItsWholeDirection) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  // Lets ten DMA allocations through, so the failure comes partway and there are earlier ones to
  // give back.
  hwqtest::FailDmaAllocationsAfter(10);
  EXPECT_EQ(HwqAllocateReceiveResources(handle, 0, nullptr), HWQ_RESOURCE_ALLOCATION_FAILED);
  // Turns the failure off again so that it does not reach later allocations.
  hwqtest::FailDmaAllocationsAfter(-1);
  EXPECT_EQ(VanduContext(handle)->RxQueue.Ring, nullptr);
  EXPECT_EQ(VanduContext(handle)->RxQueue.BufferCount, 0u);
}

TEST_F(PcixTraffic, FramesComeBackThroughMacLoopback) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  const std::vector<uint8_t> frame = Frame(60, 1);
  ASSERT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_SUCCESS);
  uint32_t pending = 0;
  // The count is 1 before the receive, so the looped frame has already arrived, and asking for the
  // count does not consume it.
  ASSERT_EQ(HwqGetReceiveResourceCount(handle, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 1u);
  HWQ_STATUS status = 0;
  EXPECT_EQ(Receive(handle, &status), frame);
  EXPECT_EQ(status, HWQ_SUCCESS);
  Receive(handle, &status);
  EXPECT_EQ(status, HWQ_RESOURCE_NOT_AVAILABLE) << "nothing more";
  // Confirmed transmits see the done bit.
  for (uint8_t i = 0; i < 100; ++i) {
    const std::vector<uint8_t> f = Frame(64 + i, i);
    ASSERT_EQ(
        HwqTransmitDataAndConfirm(handle, f.data(), static_cast<uint32_t>(f.size()), 10, nullptr),
        HWQ_SUCCESS)
        << int(i);
    EXPECT_EQ(Receive(handle, &status), f) << int(i);
  }
  // Looped frames must stay inside the MAC and not reach the wire.
  EXPECT_TRUE(Card().WirePackets().empty());
  EXPECT_EQ(Card().MissedPackets(), 0u);
}

TEST_F(PcixTraffic, ReceiveHandsBackTheDescriptorAsReceived) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  const std::vector<uint8_t> frame = Frame(60, 7);
  ASSERT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_SUCCESS);
  std::vector<uint8_t> buffer(100);
  uint32_t length = 100, end = 0;
  HWQ_DESCRIPTOR descriptor = {};
  ASSERT_EQ(HwqReceiveDataAndDescriptor(handle, buffer.data(), &length, &end, &descriptor),
            HWQ_SUCCESS);
  EXPECT_EQ(length, 60u);
  EXPECT_EQ(end, 1u);
  // The low 16 bits hold the received length; the two lowest bits of the high dword are the status
  // bits set on a finished descriptor.
  EXPECT_EQ(descriptor.HighPart.LowDword & 0xFFFF, 60u);
  EXPECT_EQ(descriptor.HighPart.HighDword & 0x3, 0x3u);
  HWQ_VANDU_DESCRIPTOR ring = {};
  HwqCopyFromDmaMemory(&ring, VanduContext(handle)->RxQueue.Ring, sizeof(ring));
  EXPECT_EQ(ring.Status, 0u) << "the ring entry is given back zeroed";
  // The tail stood at 63 after the start and moves to 0, the index of the entry just handed back.
  EXPECT_EQ(Reg(0x0130), 0u) << "its index is the new tail";
  // A shorter buffer takes what fits and keeps its length.
  ASSERT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_SUCCESS);
  // Only 20 of the 60 bytes fit. The call still succeeds, and the returned length is the number
  // copied.
  length = 20;
  ASSERT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), HWQ_SUCCESS);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 20),
            std::vector<uint8_t>(frame.begin(), frame.begin() + 20));
}

// A descriptor whose length the device wrote beyond the buffer: the copy stops at the buffer.
TEST_F(PcixTraffic, AReceiveCopiesAtMostTheDescriptorsBuffer) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  HWQ_VANDU_QUEUE& rx = VanduContext(handle)->RxQueue;
  // A finished descriptor written by hand: the first buffer, a length of 0x8000 and status 0x3.
  // The caller offers 0x10000 bytes, so the 0x4000 copied can only be the limit of the
  // descriptor's own buffer.
  HWQ_VANDU_DESCRIPTOR d = {rx.BufferPhysical[0], 0x8000, 0x3};
  HwqCopyToDmaMemory(rx.Ring, &d, sizeof(d));
  std::vector<uint8_t> buffer(0x10000);
  uint32_t length = 0x10000, end = 0;
  ASSERT_EQ(HwqReceiveData(handle, buffer.data(), &length, &end), HWQ_SUCCESS);
  EXPECT_EQ(length, 0x4000u);
}

// The data of a caller-built descriptor goes into its 16K buffer: no more than that.
TEST_F(PcixTraffic, ATransmitLongerThanItsBufferIsRefused) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  // One byte more than the 0x4000-byte transmit buffer; the second call sends exactly 0x4000 and
  // passes.
  std::vector<uint8_t> big(0x4001, 0xAB);
  HWQ_DESCRIPTOR descriptor = {};
  descriptor.HighPart.LowDword = 0x09100000;
  // Read before the refused call, which must not move the tail and so hand the device a
  // descriptor.
  const uint32_t tail = Reg(kTdt);
  EXPECT_EQ(HwqTransmitDataAndDescriptor(handle, big.data(), 0x4001, nullptr, &descriptor),
            HWQ_INVALID_PARAMETER);
  EXPECT_EQ(Reg(kTdt), tail);
  EXPECT_EQ(HwqTransmitDataAndDescriptor(handle, big.data(), 0x4000, nullptr, &descriptor),
            HWQ_SUCCESS);
  HWQ_STATUS status = 0;
  // Needs the larger room, since the default of 2048 would cut the frame.
  EXPECT_EQ(Receive(handle, &status, 0x4000).size(), 0x4000u);
}

TEST_F(PcixTraffic, TransmitResourcesCountFromHeadAndTail) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  struct Case {
    uint32_t head, tail, free;
  };
  // Free entries are head minus tail, plus 64 if that is negative: 10 - 4 is 6, and 4 - 10 + 64 is
  // 58. Equal indexes mean an empty ring, so all 64 are free.
  for (const Case c : {Case{10, 4, 6}, Case{4, 10, 58}, Case{0, 0, 64}}) {
    Card().Registers().Poke(kTdh, c.head);
    Card().Registers().Poke(kTdt, c.tail);
    uint32_t free = 0;
    ASSERT_EQ(HwqGetTransmitResourceCount(handle, &free), HWQ_SUCCESS);
    EXPECT_EQ(free, c.free) << c.head << " " << c.tail;
  }
  // Two free descriptors are too few.
  Card().Registers().Poke(kTdh, 6);
  Card().Registers().Poke(kTdt, 4);
  // The adapter keeps its own copy of the tail, so it is set to match the register; 6 - 4 then
  // leaves two descriptors.
  VanduContext(handle)->TxQueue.Tail = 4;
  const std::vector<uint8_t> frame = Frame(60, 3);
  EXPECT_EQ(HwqTransmitData(handle, frame.data(), 60, nullptr), HWQ_RESOURCE_NOT_AVAILABLE);
}

TEST_F(PcixTraffic, BurstsPreloadAndThenOnlyMoveTheTail) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  std::vector<uint8_t> packets(4 * 64);
  std::iota(packets.begin(), packets.end(), 0);
  uint32_t count = 4;
  ASSERT_EQ(HwqLoadPackets(handle, 0, packets.data(), 256, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(Reg(kTdt), 0u) << "preloading leaves the tail";
  count = 4;
  // No packet data and a size of 0: the four packets loaded before are sent by moving the tail
  // over them.
  ASSERT_EQ(handle->Operations.TransmitPackets(handle, 0, nullptr, 0, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kTdt), 4u);
  for (int i = 0; i < 4; ++i) {
    HWQ_STATUS status = 0;
    EXPECT_EQ(Receive(handle, &status),
              std::vector<uint8_t>(packets.begin() + 64 * i, packets.begin() + 64 * (i + 1)))
        << i;
  }
  // A whole ring's worth sends one descriptor fewer.
  Card().Registers().Poke(kTdh, 0);
  Card().Registers().Poke(kTdt, 0);
  count = 64;
  ASSERT_EQ(handle->Operations.TransmitPackets(handle, 0, nullptr, 0, 64, &count), HWQ_SUCCESS);
  // Advancing the tail by 64 would bring it back to the head, which reads as an empty ring, so one
  // descriptor is held back. The count is passed both ways and returns what was really sent.
  EXPECT_EQ(count, 63u);
}

TEST_F(PcixTraffic, StatisticsAccumulateTheReadToClearCounters) {
  HWQ_ADAPTER_HANDLE handle = Looped();
  // Drops what the start and the link reset may have counted, so the values below come from the
  // poked registers alone.
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  Card().Registers().Poke(0x2000, 5);
  Card().Registers().Poke(0x2004, 1);
  Card().Registers().Poke(0x2068, 3);
  Card().Registers().Poke(0x21D8, 9);
  // The byte size selects the layout: 42 values of 8 bytes make 336, and 60 make 480.
  std::vector<uint64_t> stats(42), regs(60);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, stats.data(), 336), HWQ_SUCCESS);
  // The short layout joins the two halves of a counter, 0x2000 as the low dword and 0x2004 as the
  // high one. The long layout keeps them apart, as its first two values show.
  EXPECT_EQ(stats[0], 5u + (1ull << 32));
  EXPECT_EQ(stats[41], 9u);
  // Reading has cleared the register, so this 1 is new. The refused call takes it in all the same,
  // and 9 + 1 gives the 10 seen afterwards.
  Card().Registers().Poke(0x21D8, 1);
  std::vector<uint8_t> small(100);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, small.data(), 100), HWQ_NOT_ENOUGH_SPACE);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, regs.data(), 480), HWQ_SUCCESS);
  EXPECT_EQ(regs[59], 10u) << "the reading of the refused call was added";
  EXPECT_EQ(regs[0], 5u);
  EXPECT_EQ(regs[1], 1u);
  Card().Registers().Poke(0x2068, 4);
  // The 3 collected from 0x2068 earlier plus the 4 now in the register.
  EXPECT_EQ(handle->Operations.GetHwStatFailures(handle), 7u);
  EXPECT_EQ(HwqGetAdapterStatistics(handle, nullptr, 336), HWQ_INVALID_PARAMETER);
  ASSERT_EQ(HwqClearAdapterStatistics(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqGetAdapterStatistics(handle, stats.data(), 336), HWQ_SUCCESS);
  EXPECT_EQ(stats[0], 0u);
}

TEST_F(PcixTraffic, FifoReadsReachBothRegionEnds) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  // The size is in bytes, whereas regions and read indexes count dwords: 0x12000 * 4 is 0x48000. A
  // region's end is one past its last dword, so 0x10000 both ends region 0 and starts region 1.
  EXPECT_EQ(HwqGetFifoSize(handle), 0x48000u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(HwqGetFifoRegion(handle, 1, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(start, 0x10000u);
  EXPECT_EQ(end, 0x12000u);
  ASSERT_EQ(HwqGetFifoRegion(handle, 0, &start, &end), HWQ_SUCCESS);
  EXPECT_EQ(end, 0x10000u);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadFifo32(handle, 0xFFFF, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, sim::PcixFifoDword(false, 0xFFFF)) << "last receive FIFO dword";
  ASSERT_EQ(HwqReadFifo32(handle, 0x10000, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, sim::PcixFifoDword(true, 0)) << "first transmit FIFO dword";
  ASSERT_EQ(HwqReadFifo32(handle, 0x11FFF, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, sim::PcixFifoDword(true, 0x1FFF)) << "last transmit FIFO dword";
  EXPECT_EQ(HwqReadFifo32(handle, 0x12000, &value), HWQ_INVALID_PARAMETER) << "offset 0x48000";
}

TEST_F(PcixTraffic, RegistersAreReachedThroughTheIoWindowAndOffsetsChecked) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 0x20000, 1), HWQ_INVALID_MAC_REGISTER);
  // Mode 1 swaps the register slots for the I/O versions, so later calls, the EEPROM read among
  // them, go through the window until mode 0 puts the memory versions back.
  ASSERT_EQ(HwqSetRegisterAccessMode(handle, 1, 0), HWQ_SUCCESS);
  EXPECT_EQ(handle->Operations.ReadMacRegister32, &_HwqVanduReadMacRegisterIo32);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x0640, 0xABCD), HWQ_SUCCESS);
  // Peeks at the simulated register directly, so the check does not rely on the I/O read path.
  EXPECT_EQ(Reg(0x0640), 0xABCDu);
  ASSERT_EQ(HwqReadMacRegister32(handle, 0x0010, &value), HWQ_SUCCESS);
  EXPECT_EQ(value & 0x2000, 0x2000u);
  // The offset limit also holds in I/O mode.
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x20000, &value), HWQ_INVALID_MAC_REGISTER);
  uint16_t word = 0;
  ASSERT_EQ(HwqReadEeprom16(handle, 13, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x1A48) << "the EEPROM lines through the I/O window";
  ASSERT_EQ(HwqSetRegisterAccessMode(handle, 0, 0), HWQ_SUCCESS);
  EXPECT_EQ(handle->Operations.ReadMacRegister32, &_HwqVanduReadMacRegister32);
}

TEST_F(PcixTraffic, IoAccessWithoutAnIoBarFails) {
  UseCard({.io = false});
  // Asking for I/O ports on a card without an I/O BAR does not fail the open. The port base stays
  // 0 and the failure shows at the first register access, with no fallback to memory access.
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | HWQ_VANDU_INIT_IO_PORTS);
  EXPECT_EQ(handle->IoPortBase, 0u);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(handle, 0x10, &value), HWQ_IO_FAILURE);
  EXPECT_EQ(HwqWriteMacRegister32(handle, 0x10, 0), HWQ_IO_FAILURE);
}

}  // namespace
