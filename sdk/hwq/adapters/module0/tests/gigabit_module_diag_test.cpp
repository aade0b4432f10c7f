// The diagnostic transmit and receive engine on a G129 against the device model's DMA engine:
// allocation, transmit and confirm, receive, MAC loopback round trips in both access modes, the
// packet blast with each counting method, and the bad input that must neither hang nor write
// outside its buffer.
#include "gigabit_module_diag_rig.h"

namespace gbmodule {
namespace {

// These tests drive the transmit and receive engine through its public calls and compare three
// views of the result: the driver's queue copies, the descriptors in simulated memory, and the
// head and tail registers. A frame is copied into a pool buffer, posted in a descriptor and
// announced by a tail write; the model then sends it to the wire or, in loopback, into the receive
// ring. Reading a packet hands its descriptor back through the receive tail. Most tests rely on a
// freshly started adapter whose rings begin at descriptor 0, so their index checks are absolute.
class ModuleDiag : public DiagTest {};

TEST_F(ModuleDiag, AllocationGivesThePoolAndTheRingsTheirDefaultOrRequestedSizes) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  // A count of 0 asks for the defaults. The adapter is open but not started, so only the
  // allocation itself is exercised.
  ASSERT_EQ(HwqAllocateTransmitResources(handle, 0, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 64u);
  EXPECT_EQ(handle->TransmitBufferPool.BufferSize, 16384u);
  EXPECT_EQ(TxQueue(handle, 0).DescriptorCount, 32u);
  for (uint32_t q = 1; q < 8; ++q) EXPECT_EQ(TxQueue(handle, q).DescriptorCount, 8u) << q;
  EXPECT_EQ(TxQueue(handle, 0).DescriptorRingPhysical % 4096, 0u) << "rings are page aligned";
  EXPECT_NE(TxQueue(handle, 0).HeadWriteBack, nullptr) << "the server parts get a write-back word";
  EXPECT_EQ(TxQueue(handle, 0).HeadWriteBackPhysical % 16, 0u);
  // The first set is freed before another size is requested; the zero count and ring address show
  // that nothing of it remains.
  ASSERT_EQ(HwqFreeTransmitResources(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 0u);
  EXPECT_EQ(TxQueue(handle, 0).DescriptorRingPhysical, 0u);

  // The pool takes the requested 20 exactly, while each ring gets 24 descriptors, the next
  // multiple of 8, and queue 0 loses its larger default.
  ASSERT_EQ(HwqAllocateTransmitResources(handle, 20, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(handle->TransmitBufferPool.Count, 20u);
  for (uint32_t q = 0; q < 8; ++q) EXPECT_EQ(TxQueue(handle, q).DescriptorCount, 24u) << q;

  ASSERT_EQ(HwqAllocateReceiveResources(handle, 0, nullptr), HWQ_SUCCESS);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  EXPECT_EQ(rq.DescriptorCount, 64u);
  EXPECT_EQ(rq.BufferCount, 64u);
  EXPECT_EQ(RxQueue(handle, 1).DescriptorRingPhysical, 0u) << "only queue 0 at allocation";
  // The first and last buffers stand for all 64. The local copy starts as 0xEE, so a read that
  // delivered nothing could not pass for zeros.
  for (uint32_t i : {0u, 63u}) {
    EXPECT_EQ(rq.BufferPhysicalAddresses[i] % 256, 0u);
    std::vector<uint8_t> buffer(16384, 0xEE);
    ASSERT_TRUE(
        hwqtest::Memory().Read(rq.BufferPhysicalAddresses[i], buffer.data(), buffer.size()));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 16384) << "zero-filled";
  }
}

TEST_F(ModuleDiag, AFailedQueueAllocationFreesTheQueueWhole) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, 0x20000000);
  ASSERT_NE(handle, nullptr);
  // Three allocations succeed and the fourth fails, so the error arrives with the queue half built
  // and there is something to undo.
  hwqtest::FailDmaAllocationsAfter(3);  // the ring and two of the 64 buffers
  EXPECT_EQ(HwqAllocateReceiveResources(handle, 0, nullptr), 0xC86A2013u);
  // The limit is lifted again with -1 before anything else may need DMA memory.
  hwqtest::FailDmaAllocationsAfter(-1);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  EXPECT_EQ(rq.DescriptorRingPhysical, 0u);
  EXPECT_EQ(rq.BufferAddresses, nullptr);
  EXPECT_EQ(rq.DescriptorCount, 0u);
}

TEST_F(ModuleDiag, TransmitAndConfirmPutsTheBytesOnTheWire) {
  HWQ_ADAPTER_HANDLE handle = Running(false);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = Frame(60, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 10, nullptr),
            HWQ_SUCCESS);
  const auto wire = Model(kG129).WirePackets();
  ASSERT_EQ(wire.size(), 1u);
  EXPECT_EQ(wire[0], frame);
  // The legacy descriptor as posted: buffer, length 60 with end of packet, FCS and status, and the
  // done bit the hardware wrote back.
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  const std::vector<uint8_t> ring = Ring(tq.DescriptorRingPhysical, 1);
  uint32_t command = 0, status = 0;
  memcpy(&command, ring.data() + 8, 4);
  memcpy(&status, ring.data() + 12, 4);
  // The low 16 bits hold the length, 0x3C = 60, and the top byte 0x0B is 1 + 2 + 8: end of packet,
  // FCS and status report. Without the status request the done bit would not be written back for
  // the confirmation to find.
  EXPECT_EQ(command, 0x0B00003Cu);
  EXPECT_EQ(status & 1, 1u);
  EXPECT_EQ(tq.NextAvailableDescriptor, 1u);
  EXPECT_EQ(Register(handle, kTdt0), 1u);
  // Head equal to tail means that the hardware has consumed everything posted; with one descriptor
  // sent, both stand at 1.
  EXPECT_EQ(Register(handle, kTdh0), 1u);
  EXPECT_EQ(tq.BufferMap[0], HWQ_NO_TRANSMIT_BUFFER) << "the confirmation released the buffer";
  // Nothing came back without loopback.
  uint32_t length = 2048;
  std::vector<uint8_t> buffer(length);
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &length, nullptr), kNotAvailable);
}

TEST_F(ModuleDiag, AConfirmationThatNeverSeesTheDoneBitTimesOut) {
  HWQ_ADAPTER_HANDLE handle = Running(false);
  ASSERT_NE(handle, nullptr);
  // The unit is switched off only after Running has turned it on. The frame is still posted, but
  // nobody fetches it, so the wait must end by its own limit.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);  // the hardware stops fetching
  const std::vector<uint8_t> frame = Frame(64, 2);
  EXPECT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 5, nullptr), 0xC86A2024u);
  EXPECT_TRUE(Model(kG129).WirePackets().empty());
}

// The parameter is the access mode: true for direct register access, false for access through the
// driver.
class ModuleDiagModes : public ModuleDiag, public ::testing::WithParamInterface<bool> {};

TEST_P(ModuleDiagModes, MacLoopbackReturnsByteIdenticalPackets) {
  // This overrides the mode chosen in SetUp and has to come before the open, so that the whole
  // life of the handle uses one mode; TearDown restores it.
  hwqtest::SetDirectAccessMode(GetParam());
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  for (uint32_t length : {60u, 1514u, 9000u}) {
    // The seed is the length cut to 8 bits, giving 60, 234 and 40, so a packet left over from an
    // earlier pass would not match.
    const std::vector<uint8_t> frame = Frame(length, static_cast<uint8_t>(length));
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), length, 100, nullptr),
              HWQ_SUCCESS)
        << length;
    uint32_t pending = 0;
    // At most ten polls, each followed by a microsecond's delay; the loop stops at the first
    // nonzero count, and a packet that never arrives fails the check below instead of hanging.
    for (int poll = 0; poll < 10 && pending == 0; ++poll) {
      ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
      HwqDelayMicroseconds(1);
    }
    EXPECT_EQ(pending, 1u) << length;
    std::vector<uint8_t> received(16384, 0);
    uint32_t size = static_cast<uint32_t>(received.size());
    uint32_t status = 0;
    ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, &status), HWQ_SUCCESS)
        << length;
    ASSERT_EQ(size, length);
    received.resize(size);
    EXPECT_EQ(received, frame) << length;
    EXPECT_EQ(status, 1u) << "end of packet, no errors";
  }
  EXPECT_TRUE(Model(kG129).WirePackets().empty()) << "loopback keeps the packets inside";
  // Three packets of one descriptor each move the next index from 0 to 3. Even the 9000-byte frame
  // fits one 16384-byte receive buffer.
  EXPECT_EQ(RxQueue(handle, 0).NextDescriptorToCheck, 3u);
  uint32_t size = 64;
  uint8_t buffer[64];
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer, &size, nullptr), kNotAvailable);
}

INSTANTIATE_TEST_SUITE_P(AccessModes, ModuleDiagModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct" : "Driver"; });

TEST_F(ModuleDiag, AdvancedDescriptorsCarryTheLengthBothWays) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  // The descriptor type takes effect when the rings are set up, hence the stop and start. The
  // units and loopback that Running switched on belong to the earlier start and are set again
  // afterwards.
  ASSERT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetRxDescriptorType(handle, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);  // the rings are set up again in advanced form
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
  ASSERT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
  Loopback(handle);
  EXPECT_EQ(Register(handle, 0x280C) >> 25 & 7, 1u) << "split control: advanced one-buffer";
  const std::vector<uint8_t> frame = Frame(100, 9);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 100, 10, nullptr),
            HWQ_SUCCESS);
  const std::vector<uint8_t> ring = Ring(TxQueue(handle, 0).DescriptorRingPhysical, 1);
  uint32_t command = 0, upper = 0;
  memcpy(&command, ring.data() + 8, 4);
  memcpy(&upper, ring.data() + 12, 4);
  // The low bits 0x64 are the length 100, and the flags 0x0B match the legacy form; the remaining
  // 0x20300000 marks an advanced data descriptor.
  EXPECT_EQ(command, 0x2B300064u) << "advanced data, end of packet, FCS, status, length 100";
  // The payload length sits above bit 14, so the word holds 100 << 14 = 0x190000 plus the status
  // bits, which the shift drops.
  EXPECT_EQ(upper >> 14, 100u) << "payload length for ids 60 and up";
  std::vector<uint8_t> received(2048);
  uint32_t size = 2048;
  HWQ_DESCRIPTOR d = {};
  ASSERT_EQ(HwqReceiveDataAndDescriptorOnQueue(handle, 0, received.data(), &size, nullptr, &d),
            HWQ_SUCCESS);
  received.resize(size);
  EXPECT_EQ(received, frame);
  EXPECT_EQ(d.HighPart.HighDword & 0xFFFF, 100u);
  EXPECT_EQ(d.HighPart.LowDword & 3, 3u) << "done and end of packet";
}

class ModuleDiagBlast : public ModuleDiag, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ModuleDiagBlast, LoadAndReleaseWithTheCountingMethod) {
  const uint32_t method = GetParam();
  // The method is handed to Running because it must be set before the start; for method 4 the
  // start is what turns the head write-back on.
  HWQ_ADAPTER_HANDLE handle = Running(true, method);
  ASSERT_NE(handle, nullptr);
  if (method == 4) {
    EXPECT_EQ(Register(handle, 0x3838) & 1, 1u) << "head write-back on";
  }
  std::vector<uint8_t> data;
  // Eight 64-byte frames are laid end to end, 512 bytes in all. Each has its own seed, so a
  // swapped or repeated packet shows up below.
  for (uint8_t k = 0; k < 8; ++k) {
    const std::vector<uint8_t> frame = Frame(64, k);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  uint32_t count = 8;
  ASSERT_EQ(
      HwqTransmitPackets(handle, 0, data.data(), static_cast<uint32_t>(data.size()), 64, &count),
      HWQ_SUCCESS);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 8u);
  EXPECT_EQ(Register(handle, kTdt0), 8u) << "one tail write for the whole blast";
  // Every packet came back in order.
  for (uint8_t k = 0; k < 8; ++k) {
    std::vector<uint8_t> received(128);
    uint32_t size = 128;
    ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, nullptr), HWQ_SUCCESS);
    received.resize(size);
    EXPECT_EQ(received, Frame(64, k)) << int{k};
  }
  // The count gives every used buffer back: 31 of the 32 descriptors are free again.
  uint32_t free = 0;
  // One descriptor stays unused so that a full ring differs from an empty one: 32 - 1 = 31. This
  // call also releases the finished buffers, so it must come before the use counts are added up.
  ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  EXPECT_EQ(free, 31u);
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < handle->TransmitBufferPool.Count; ++i)
    in_use += handle->TransmitBufferPool.Entries[i].UseCount;
  EXPECT_EQ(in_use, 0u);
}

// The methods are single bits, which is why 3 is not among them; together they make the mask 7
// reported for the transmit side.
INSTANTIATE_TEST_SUITE_P(CountingMethods, ModuleDiagBlast, ::testing::Values(1u, 2u, 4u));

TEST_F(ModuleDiag, ReleaseOfAFullRingPostsOneDescriptorFewer) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data = Frame(64, 3);
  // The ring has 32 descriptors and one must stay free, so the request is cut to 31. The data
  // holds a single packet, so all 31 descriptors point at the same pool buffer, and the
  // 64-descriptor receive ring has room for every copy.
  uint32_t count = 0xFFFFFFFF;  // every descriptor of the ring
  ASSERT_EQ(HwqTransmitPackets(handle, 0, data.data(), 64, 64, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(Register(handle, kTdt0), 31u);
  uint32_t pending = 0;
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 31u) << "one buffer, sent 31 times";
}

TEST_F(ModuleDiag, ExactlyThreeFreeResourcesTakeOnlyAnEndOfPacket) {
  HWQ_ADAPTER_HANDLE handle = Running(false, 2);
  ASSERT_NE(handle, nullptr);
  // With the unit off the head stays at 0, so nothing is given back while the ring fills: 31
  // usable descriptors less 28 sends leave exactly 3.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);  // descriptors stay with the hardware
  const std::vector<uint8_t> frame = Frame(60, 4);
  for (int i = 0; i < 28; ++i)
    ASSERT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, nullptr), HWQ_SUCCESS) << i;
  uint32_t free = 0;
  ASSERT_EQ(HwqGetTransmitResourceCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  ASSERT_EQ(free, 3u);
  // The last argument points to the end-of-packet flag. At three free descriptors a 0 is refused,
  // and the refusal must not use one up, since the send with a 1 follows and has to succeed.
  uint32_t middle = 0;  // not the end of a packet
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, &middle), kNotAvailable);
  uint32_t end = 1;
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 0, frame.data(), 60, &end), HWQ_SUCCESS);
}

TEST_F(ModuleDiag, BadInputGetsItsCodeAndTouchesNothing) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = Frame(64, 5);
  // A queue at or past the count.
  EXPECT_EQ(HwqTransmitDataOnQueue(handle, 8, frame.data(), 64, nullptr), HWQ_INVALID_PARAMETER);
  uint32_t size = 64;
  uint8_t small[64];
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 8, small, &size, nullptr), HWQ_INVALID_PARAMETER);
  HWQ_TRANSMIT_QUEUE copy = {};
  EXPECT_EQ(HwqGetTxQueueResources(handle, 8, &copy), HWQ_INVALID_PARAMETER);

  // A 20 KB transmit is larger than a pool buffer: refused before anything is copied or posted.
  const std::vector<uint8_t> big(20 * 1024, 0x5A);
  EXPECT_EQ(
      HwqTransmitDataOnQueue(handle, 0, big.data(), static_cast<uint32_t>(big.size()), nullptr),
      kNotAvailable);
  EXPECT_EQ(TxQueue(handle, 0).NextAvailableDescriptor, 0u);
  EXPECT_EQ(Register(handle, kTdt0), 0u);
  uint32_t loaded = 1;
  std::vector<uint8_t> blast(20 * 1024, 0x5A);
  // The packet size equals the data size, so this is one packet of 20480 bytes against pool
  // buffers of 16384. The unmoved tail shows that nothing was handed to the hardware.
  EXPECT_NE(HwqTransmitPackets(handle, 0, blast.data(), static_cast<uint32_t>(blast.size()),
                               static_cast<uint32_t>(blast.size()), &loaded),
            HWQ_SUCCESS);
  EXPECT_EQ(Register(handle, kTdt0), 0u);

  // A tail register reading the descriptor count: the release refuses and leaves the ring alone.
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // The whole ring is saved before the tail is spoiled, so that a single changed descriptor byte
  // would be noticed.
  const std::vector<uint8_t> before = Ring(tq.DescriptorRingPhysical, tq.DescriptorCount);
  // With 32 descriptors the valid tail values are 0 to 31; a release that trusted 32 as an index
  // would write just past the ring.
  ASSERT_EQ(HwqWriteMacRegister32(handle, kTdt0, tq.DescriptorCount), HWQ_SUCCESS);
  uint32_t count = 4;
  EXPECT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 64, &count), kHardwareFailure);
  EXPECT_EQ(Ring(tq.DescriptorRingPhysical, tq.DescriptorCount), before);
  EXPECT_EQ(Register(handle, kTdh0), 0u) << "the hardware did not run past its ring";
}

TEST_F(ModuleDiag, AShortReceiveBufferGetsItsLengthAndTheDescriptorGoesBack) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = Frame(200, 6);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 200, 10, nullptr),
            HWQ_SUCCESS);
  std::vector<uint8_t> buffer(32, 0xCC);
  // The caller states 16 bytes although 32 exist. The 0xCC filling in the other half reveals a
  // copy that ignores the stated size. The call still succeeds and drops the rest of the 200-byte
  // packet.
  uint32_t size = 16;
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &size, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 16, frame.begin()));
  EXPECT_EQ(std::count(buffer.begin() + 16, buffer.end(), 0xCC), 16) << "nothing past the length";
  // The next index moves on to 1 while the tail goes from 63 to 0, so the descriptor just read is
  // available to the hardware again.
  EXPECT_EQ(RxQueue(handle, 0).NextDescriptorToCheck, 1u);
  EXPECT_EQ(Register(handle, 0x2818), 0u) << "descriptor 0 handed back through the tail";
}

TEST_F(ModuleDiag, AReceiveLengthBeyondItsBufferIsCutToTheBuffer) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  // The hardware claims 0xFFFF bytes in descriptor 0: done, end of packet.
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  // The descriptor is built by hand: bytes 0 to 7 keep the address of buffer 0, bytes 8 and 9 hold
  // the length, and byte 12 has the done and end-of-packet bits.
  uint8_t descriptor[16] = {};
  memcpy(descriptor, &rq.BufferPhysicalAddresses[0], 8);
  descriptor[8] = 0xFF;
  descriptor[9] = 0xFF;
  descriptor[12] = 0x03;
  ASSERT_TRUE(hwqtest::Memory().Write(rq.DescriptorRingPhysical, descriptor, 16));
  // The caller's buffer, 65600 bytes, is larger than the claimed 65535. The caller's size
  // therefore cannot be what limits the copy; only the 16384 bytes of the receive buffer can.
  std::vector<uint8_t> buffer(0x10000 + 64, 0xCC);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, buffer.data(), &size, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(size, 16384u) << "no more than the receive buffer holds";
  EXPECT_EQ(std::count(buffer.begin() + 16384, buffer.end(), 0xCC),
            static_cast<long>(buffer.size() - 16384));
}

TEST_F(ModuleDiag, ARingOutsideMemoryStopsTheHardwareWithoutAWrite) {
  HWQ_ADAPTER_HANDLE handle = Running(false);
  ASSERT_NE(handle, nullptr);
  // The ring pointed at the devices' register window: the engine reaches RAM only.
  const unsigned faults = Model(kG129).DmaFaults();
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x3800, 0xC0000000), HWQ_SUCCESS);
  ASSERT_EQ(HwqWriteMacRegister32(handle, 0x3804, 0), HWQ_SUCCESS);
  // The tail write comes last because it starts the fetch; both halves of the ring's address must
  // already be in place.
  ASSERT_EQ(HwqWriteMacRegister32(handle, kTdt0, 1), HWQ_SUCCESS);
  EXPECT_GT(Model(kG129).DmaFaults(), faults);
  EXPECT_EQ(Register(handle, kTdh0), 0u);
  EXPECT_TRUE(Model(kG129).WirePackets().empty());
}

TEST_F(ModuleDiag, HeadAndTailCountOnlyThePacketsWaiting) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  // The last argument 0 selects the receive side. Running sets the method for the transmit side
  // only, so this needs a call of its own.
  ASSERT_EQ(HwqSetResourceCountMethod(handle, 2, 0), HWQ_SUCCESS);
  // Starting from 99 makes a count that was never written fail the check for 0.
  uint32_t pending = 99;
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 0u) << "head 0, tail 63: nothing has arrived";
  for (uint8_t k = 0; k < 2; ++k) {
    const std::vector<uint8_t> frame = Frame(64, k);
    ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 10, nullptr),
              HWQ_SUCCESS);
  }
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
  EXPECT_EQ(pending, 2u);
  EXPECT_EQ(ReceiveOne(handle), Frame(64, 0));
  ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
  // The counts agree with (head - tail - 1) modulo 64: 0 for head 0 and tail 63, 2 once the head
  // is at 2, and 1 after the read moves the tail to 0.
  EXPECT_EQ(pending, 1u) << "the descriptor handed back no longer counts";
}

TEST_F(ModuleDiag, WriteBackCountingSkipsContextsAndReleasesDoneDescriptors) {
  HWQ_ADAPTER_HANDLE handle = Running(false, 1);
  ASSERT_NE(handle, nullptr);
  // Every descriptor either a context (kind 0x20200000) or a done data descriptor.
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // Odd entries are contexts without a done bit, even ones are finished data descriptors. They go
  // straight into memory with the tail untouched, so the hardware does not process them.
  for (uint32_t i = 0; i < tq.DescriptorCount; ++i) {
    uint32_t d[4] = {0x1000, 0, i % 2 ? 0x20200000u : 0x0B000040u, i % 2 ? 0u : 1u};
    ASSERT_TRUE(hwqtest::Memory().Write(tq.DescriptorRingPhysical + 16 * i, d, 16));
  }
  uint32_t free = 0;
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  // All 32 descriptors count, the contexts included although they never show a done bit; less the
  // one kept free, that gives 31.
  EXPECT_EQ(free, tq.DescriptorCount - 1);
  // A data descriptor without its done bit ends the walk there.
  uint32_t busy[4] = {0x1000, 0, 0x0B000040, 0};
  // Entry 4 is even and so a data descriptor. The walk passes 0 to 3, contexts 1 and 3 among them,
  // and stops with 4. The printed message gives that 4, while the returned value is already
  // reduced to 3.
  ASSERT_TRUE(hwqtest::Memory().Write(tq.DescriptorRingPhysical + 16 * 4, busy, 16));
  ASSERT_EQ(HwqGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWQ_SUCCESS);
  EXPECT_EQ(free, 3u) << "descriptors 0 to 3 counted, minus one";
  EXPECT_TRUE(hwqtest::Printed("Desc index 4 not clean, TX resources available: 4"));
}

TEST_F(ModuleDiag, ALoadWithMorePacketsThanBuffersSendsThoseThatGotOne) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data(70 * 64, 0x11);  // the pool holds 64 buffers
  // On input the count is the number of descriptors to load, independent of the 70 packets
  // offered.
  uint32_t count = 9;
  ASSERT_EQ(HwqLoadPackets(handle, 0, data.data(), static_cast<uint32_t>(data.size()), 64, &count),
            HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Not enough buffers (64) to transmit all packets (70)"));
  EXPECT_EQ(count, 9u);
  // The pool's 64 buffers are all taken for the first 64 packets, but only 9 get a descriptor; the
  // other 55 must be released or they would be lost to later sends.
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < handle->TransmitBufferPool.Count; ++i)
    in_use += handle->TransmitBufferPool.Entries[i].UseCount;
  EXPECT_EQ(in_use, 9u) << "the buffers no descriptor took went back to the pool";
  EXPECT_EQ(Register(handle, kTdt0), 0u) << "a load does not move the tail";
}

TEST_F(ModuleDiag, BuffersOfTheNextDescriptors) {
  HWQ_ADAPTER_HANDLE handle = Running(true);
  ASSERT_NE(handle, nullptr);
  // 0xFFFFFFFF stands for the current queue, which is still queue 0, as the receive check against
  // its first buffer shows.
  EXPECT_EQ(HwqGetTxBufferOnQueue(handle, 0xFFFFFFFF), nullptr) << "no buffer recorded yet";
  EXPECT_EQ(HwqGetTxBufferOnQueue(handle, 8), nullptr);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  EXPECT_EQ(HwqGetRxBufferOnQueue(handle, 0xFFFFFFFF), rq.BufferAddresses[0]);
  EXPECT_EQ(HwqReturnRxBufferOnQueue(handle, 8), HWQ_INVALID_PARAMETER);
  const std::vector<uint8_t> frame = Frame(64, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 64, 10, nullptr),
            HWQ_SUCCESS);
  // Returning the buffer unread has the same effect on the ring as a receive: the next buffer
  // becomes number 1 and the tail is written with 0.
  ASSERT_EQ(HwqReturnRxBufferOnQueue(handle, 0), HWQ_SUCCESS) << "dropped without reading";
  EXPECT_EQ(HwqGetRxBufferOnQueue(handle, 0), rq.BufferAddresses[1]);
  EXPECT_EQ(Register(handle, 0x2818), 0u);
}

TEST_F(ModuleDiag, CountingMethodsAndQueueSelection) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kDiagFull);
  ASSERT_NE(handle, nullptr);
  // The second argument picks the side, 1 for transmit and 0 for receive. The masks are 1 + 2 + 4
  // = 7 and 1 + 2 = 3, so method 4 is refused for receive, and 3 is refused for transmit because
  // it is two methods at once.
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle, 1), 7u);
  EXPECT_EQ(HwqGetSupportedResourceCountMethods(handle, 0), 3u);
  EXPECT_EQ(HwqSetResourceCountMethod(handle, 4, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetResourceCountMethod(handle, 3, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqSetResourceCountMethod(handle, 2, 0), HWQ_SUCCESS);
  EXPECT_EQ(handle->ReceiveCountMethod, 2u);
  EXPECT_TRUE(hwqtest::Printed("Setting receive resource calculation method to head/tail math"));
  EXPECT_EQ(HwqSetTxDescriptorType(handle, 2), HWQ_INVALID_PARAMETER);

  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  uint32_t descriptors = 0;
  EXPECT_EQ(HwqGetRxDescriptorCount(handle, &descriptors), HWQ_SUCCESS);
  EXPECT_EQ(descriptors, 64u);
  // Queue 3 gets its ring on demand and is enabled in its queue control.
  EXPECT_EQ(HwqSetCurrentRxQueue(handle, 3), HWQ_SUCCESS);
  // A ring made on demand has 16 descriptors, unlike the 64 that queue 0 gets at allocation.
  EXPECT_EQ(RxQueue(handle, 3).DescriptorCount, 16u);
  // Receive queue banks lie 0x100 apart, so queue 3's control is 0x2828 + 0x300 = 0x2B28; bit 25
  // is the enable bit.
  EXPECT_EQ(Register(handle, 0x2B28) & (1u << 25), 1u << 25);
  EXPECT_EQ(HwqSetCurrentTxQueue(handle, 5), HWQ_SUCCESS);
  // 0xE000 + 5 * 0x40 = 0xE140 is the start of the bank, and the queue control lies 0x28 into it.
  EXPECT_EQ(Register(handle, 0xE168) & (1u << 25), 1u << 25) << "queue 5's bank at 0xE000 + 0x40 q";
  EXPECT_TRUE(HwqIsQueueEnabled(handle, 5, 1));
  EXPECT_EQ(HwqSetCurrentTxQueue(handle, 8), HWQ_INVALID_PARAMETER);
  // The refused selection of queue 8 leaves queue 5 current.
  EXPECT_EQ(HwqGetCurrentTxQueue(handle), 5u);
  EXPECT_EQ(HwqDisableRxQueue(handle, 3), HWQ_SUCCESS);
  EXPECT_FALSE(HwqIsQueueEnabled(handle, 3, 0));
}

}  // namespace
}  // namespace gbmodule
