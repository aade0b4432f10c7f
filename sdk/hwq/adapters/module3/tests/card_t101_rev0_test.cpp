// A T101 at PCI revision 0 through the diagnostic engine, against the NIC model's DMA engine
// that holds that revision's descriptors complemented: receive rings posted complemented,
// MAC-loopback round trips on legacy and advanced queues, the bulk preload's complemented
// templates and their release, the refusals the engine keeps (the receive copy's cap, a tail
// outside the ring), and the virtualization switch without pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t101_card_rig.h"
#include "tenge_diag_rig.h"

namespace tengecard {
namespace {

// Joins two neighbouring dwords, the lower one first: 0x1 at `at` and 0x2 at `at + 4` give
// 0x0000000200000001. The high dword is widened before the shift, because shifting a 32-bit value
// by 32 is undefined. The caller must have eight bytes from `at` on.
uint64_t Qword(const std::vector<uint8_t>& bytes, size_t at) {
  return TgDword(bytes, at) | uint64_t{TgDword(bytes, at + 4)} << 32;
}

// Brings a card to the state these tests share, so that they differ only in descriptor type,
// access mode and revision.
class T101Rev0Test : public DiagCardTest {
 protected:
  // The backplane port at `revision` (0 unless said), started, both units on, in MAC loopback.
  HWQ_ADAPTER_HANDLE Rev0(bool advanced, bool direct = false, uint8_t revision = 0) {
    // Tests call this in loops, so each call starts from a reset platform. The machine and the
    // access mode are set after the reset and before the open, which therefore already meets both.
    hwqtest::ResetPlatform();
    hwqtest::UseMachine(T101Description(kT101BackplanePort, revision));
    hwqtest::SetDirectAccessMode(direct);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kDiagUse);
    // ASSERT macros cannot be used in a function that returns a value, so a failed open is handed
    // back as null and each test asserts on it.
    if (handle == nullptr) return nullptr;
    // The descriptor form depends on the revision, so a handle with another one would make the
    // later ring checks meaningless.
    EXPECT_EQ(handle->RevisionId, revision);
    if (advanced) {
      // Both directions change type together and before the start, so the rings the tests inspect
      // are already in the chosen layout.
      EXPECT_EQ(HwqSetTxDescriptorType(handle, 1), HWQ_SUCCESS);
      EXPECT_EQ(HwqSetRxDescriptorType(handle, 1), HWQ_SUCCESS);
    }
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
    EXPECT_EQ(HwqSetReceiveUnit(handle, 1), HWQ_SUCCESS);
    MacLoopback(handle);
    return handle;
  }
};

// Looks at the rings straight after the bring-up, before any traffic could rewrite a descriptor.
TEST_F(T101Rev0Test, ReceiveRingsArePostedComplemented) {
  for (bool advanced : {false, true}) {
    SCOPED_TRACE(advanced);
    HWQ_ADAPTER_HANDLE handle = Rev0(advanced);
    ASSERT_NE(handle, nullptr);
    const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
    ASSERT_NE(rq.DescriptorRingPhysical, 0u);
    const std::vector<uint8_t> ring = Ring(rq.DescriptorRingPhysical, rq.DescriptorCount);
    for (uint32_t i = 0; i < rq.DescriptorCount; ++i) {
      const uint64_t address = rq.BufferPhysicalAddresses[i];
      // A descriptor is 16 bytes, hence the stride. A buffer at 0x12345000 must appear in the ring
      // as 0xFFFFFFFFEDCBAFFF.
      EXPECT_EQ(Qword(ring, 16 * i), ~address) << i;
      // In true form the second half is zero on a legacy ring, which complements to all ones,
      // while an advanced ring holds the buffer address there again.
      EXPECT_EQ(Qword(ring, 16 * i + 8), advanced ? ~address : ~uint64_t{0}) << i;
    }
    Release(handle);
  }
}

// The counterpart at revision 1: the same steps must leave the address as it is and the second
// half zero, so the complementing is tied to revision 0.
TEST_F(T101Rev0Test, LaterRevisionsKeepTheEnginesTrueForm) {
  HWQ_ADAPTER_HANDLE handle = Rev0(false, false, 1);
  ASSERT_NE(handle, nullptr);
  const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
  const std::vector<uint8_t> ring = Ring(rq.DescriptorRingPhysical, 1);
  EXPECT_EQ(Qword(ring, 0), rq.BufferPhysicalAddresses[0]);
  EXPECT_EQ(Qword(ring, 8), 0u);
  const std::vector<uint8_t> frame = TgFrame(60, 1);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 60, 100, nullptr),
            HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(handle), frame);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // The buffer addresses have a zero top byte, so that byte alone tells the forms apart: 0x00 in
  // true form, 0xFF complemented.
  EXPECT_EQ(Qword(Ring(tq.DescriptorRingPhysical, 1), 0) >> 56, 0u) << "true form";
}

TEST_F(T101Rev0Test, MacLoopbackRoundTripsThroughComplementedDescriptors) {
  for (bool advanced : {false, true}) {
    for (bool direct : {false, true}) {
      SCOPED_TRACE(testing::Message() << "advanced " << advanced << " direct " << direct);
      HWQ_ADAPTER_HANDLE handle = Rev0(advanced, direct);
      ASSERT_NE(handle, nullptr);
      // Cleared in each pass, so the message looked for below must come from this pass and not an
      // earlier one.
      hwqtest::ClearDebugLines();
      // The shortest and longest untagged Ethernet frames without their checksum. They use
      // descriptors 0 and 1 in turn, which the ring checks below rely on.
      for (uint32_t length : {60u, 1514u}) {
        const std::vector<uint8_t> frame = TgFrame(length, static_cast<uint8_t>(length));
        ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), length, 100, nullptr),
                  HWQ_SUCCESS)
            << length;
        uint32_t pending = 0;
        ASSERT_EQ(HwqGetReceiveResourceCountOnQueue(handle, 0, &pending), HWQ_SUCCESS);
        EXPECT_EQ(pending, 1u);
        std::vector<uint8_t> received(16384);
        // Carries the buffer's capacity in and the frame's length out; the vector is then cut to
        // that length so the comparison covers the length too.
        uint32_t size = static_cast<uint32_t>(received.size());
        // Starts as all ones, so the 1 expected later can only have been written by the call.
        uint32_t flags = 0xFFFFFFFF;
        HWQ_DESCRIPTOR d = {};
        ASSERT_EQ(HwqReceiveDataAndDescriptorOnQueue(handle, 0, received.data(), &size, &flags, &d),
                  HWQ_SUCCESS);
        received.resize(size);
        EXPECT_EQ(received, frame);
        EXPECT_EQ(flags, 1u);
        // The descriptor handed out is the decoded (true) form.
        if (advanced) {
          // The two layouts swap these dwords: advanced has the length in the high dword and the
          // status bits in the low one, legacy the reverse.
          EXPECT_EQ(d.HighPart.HighDword & 0xFFFF, length);
          EXPECT_EQ(d.HighPart.LowDword & 3, 3u);
        } else {
          EXPECT_EQ(d.HighPart.LowDword & 0xFFFF, length);
          EXPECT_EQ(d.HighPart.HighDword & 3, 3u);
        }
      }
      EXPECT_TRUE(hwqtest::Printed(
          "Inverting RX descriptor because buffer address starting in FF detected."));
      // The transmit ring holds both descriptors complemented, the last done (bit 0 clear).
      const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
      const std::vector<uint8_t> tx = Ring(tq.DescriptorRingPhysical, 2);
      for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Qword(tx, 16 * i) >> 56, 0xFFu) << i;
        EXPECT_EQ(TgDword(tx, 16 * i + 12) & 1, 0u) << i;
        // The length sits in the low 16 bits, complemented: 60 (0x003C) is stored as 0xFFC3 and
        // 1514 (0x05EA) as 0xFA15.
        EXPECT_EQ(~TgDword(tx, 16 * i + 8) & 0xFFFF, i == 0 ? 60u : 1514u);
      }
      // Both receive descriptors were given back complemented again.
      const HWQ_RECEIVE_QUEUE rq = RxQueue(handle, 0);
      const std::vector<uint8_t> rx = Ring(rq.DescriptorRingPhysical, 2);
      for (uint32_t i = 0; i < 2; ++i) {
        const uint64_t address = rq.BufferPhysicalAddresses[i];
        EXPECT_EQ(Qword(rx, 16 * i), ~address) << i;
        EXPECT_EQ(Qword(rx, 16 * i + 8), advanced ? ~address : ~uint64_t{0}) << i;
      }
      // With descriptors 0 and 1 given back the tail reads 1, the index of the last one returned,
      // not the one after it.
      EXPECT_EQ(Reg(handle, kRdt0), 1u);
      // The frames came back inside the MAC, so none may have reached the wire.
      EXPECT_TRUE(Function().Dma().WirePackets().empty());
      Release(handle);
    }
  }
}

// Follows the done bit through a preload, a release and a send. In complemented form a set bit
// reads 0, so the last dword goes from 0xFFFFFFFE to 0xFFFFFFFF and back to 0xFFFFFFFE.
TEST_F(T101Rev0Test, PreloadedDescriptorsAreComplementedAndTheirReleaseClearsTheDoneBit) {
  HWQ_ADAPTER_HANDLE handle = Rev0(true);
  ASSERT_NE(handle, nullptr);
  // The transmit unit off: the release below stays in the ring.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  std::vector<uint8_t> data = TgFrame(60, 9);
  uint32_t count = 1;
  ASSERT_EQ(HwqLoadPackets(handle, 0, data.data(), 60, 60, &count), HWQ_SUCCESS);
  ASSERT_EQ(count, 1u);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  std::vector<uint8_t> ring = Ring(tq.DescriptorRingPhysical, 1);
  // The low half of the true value, 0x003C, is the frame length of 60.
  EXPECT_EQ(TgDword(ring, 8), 0xD4CFFFC3u) << "NOT(0x2B30003C)";
  EXPECT_EQ(TgDword(ring, 12), 0xFFFFFFFEu) << "NOT 1";
  EXPECT_EQ(Qword(ring, 0) >> 56, 0xFFu) << "the address complemented";
  // Kept so that the hand-made descriptor further down can point at the same loaded buffer.
  const uint64_t address = ~Qword(ring, 0);

  // The count is passed by pointer, so it is set again before each call.
  count = 1;
  // No data is passed: the call releases a descriptor that is already in the ring.
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  ring = Ring(tq.DescriptorRingPhysical, 1);
  EXPECT_EQ(TgDword(ring, 12), 0xFFFFFFFFu);
  EXPECT_EQ(Reg(handle, kTdt0), 1u);

  // The unit on: the MAC sends it, marks it done, and loopback brings it back.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
  // Ring returns a copy, so it has to be read again after the hardware has changed the descriptor.
  ring = Ring(tq.DescriptorRingPhysical, 1);
  EXPECT_EQ(TgDword(ring, 12), 0xFFFFFFFEu);
  EXPECT_EQ(ReceiveOne(handle), data);

  // A descriptor still in true form is brought into complemented form by the release.
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  uint8_t true_form[16] = {};
  // The same four dwords the preload would hold before complementing: address low, address high,
  // command with length 60, done bit set.
  const uint32_t words[4] = {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32),
                             0x2B30003C, 0x1};
  memcpy(true_form, words, 16);
  // Offset 16 is descriptor 1, the one the tail now points at and so the next to be released.
  ASSERT_TRUE(hwqtest::Memory().Write(tq.DescriptorRingPhysical + 16, true_form, 16));
  count = 1;
  ASSERT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_SUCCESS);
  ring = Ring(tq.DescriptorRingPhysical, 2);
  EXPECT_EQ(Qword(ring, 16), ~address);
  EXPECT_EQ(TgDword(ring, 24), 0xD4CFFFC3u);
  EXPECT_EQ(TgDword(ring, 28), 0xFFFFFFFFu);
  ASSERT_EQ(HwqSetTransmitUnit(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(ReceiveOne(handle), data);
}

TEST_F(T101Rev0Test, TheReceiveCopyIsCappedAtTheLargestFrame) {
  HWQ_ADAPTER_HANDLE handle = Rev0(false);
  ASSERT_NE(handle, nullptr);
  const std::vector<uint8_t> frame = TgFrame(1514, 4);
  ASSERT_EQ(HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), 1514, 100, nullptr),
            HWQ_SUCCESS);
  // Lowered only after the 1514-byte frame has been sent, so the limit acts on the receive copy
  // alone.
  handle->MaximumFrameSize = 100;
  std::vector<uint8_t> received(16384, 0xEE);
  uint32_t size = static_cast<uint32_t>(received.size());
  ASSERT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, nullptr), HWQ_SUCCESS);
  // The reported size is the number of bytes copied, not the 1514 that arrived.
  EXPECT_EQ(size, 100u);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 100, received.begin()));
  EXPECT_EQ(received[100], 0xEE) << "nothing past the cap";
  // Nothing more: the receive says so and touches no buffer.
  size = static_cast<uint32_t>(received.size());
  EXPECT_EQ(HwqReceiveDataOnQueue(handle, 0, received.data(), &size, nullptr), kNotAvailable);
}

TEST_F(T101Rev0Test, ATailOutsideTheRingReleasesNothing) {
  HWQ_ADAPTER_HANDLE handle = Rev0(false);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwqSetTransmitUnit(handle, 0), HWQ_SUCCESS);
  std::vector<uint8_t> data = TgFrame(64, 5);
  uint32_t count = 4;
  ASSERT_EQ(HwqLoadPackets(handle, 0, data.data(), 64, 64, &count), HWQ_SUCCESS);
  const HWQ_TRANSMIT_QUEUE tq = TxQueue(handle, 0);
  // The whole ring is kept, so a write to any descriptor by a refused call would show.
  const std::vector<uint8_t> before = Ring(tq.DescriptorRingPhysical, tq.DescriptorCount);
  // 999 must stay beyond the descriptor count for this test to mean anything.
  Function().Registers().Poke(kTdt0, 999);
  count = 4;
  EXPECT_EQ(HwqTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWQ_HARDWARE_FAILURE);
  EXPECT_EQ(Ring(tq.DescriptorRingPhysical, tq.DescriptorCount), before);
  // The refusal must leave the tail as found, neither advanced nor wrapped into range.
  EXPECT_EQ(Reg(handle, kTdt0), 999u);
  count = 4;
  EXPECT_EQ(HwqLoadPackets(handle, 0, data.data(), 64, 64, &count), HWQ_HARDWARE_FAILURE);
  EXPECT_EQ(Ring(tq.DescriptorRingPhysical, tq.DescriptorCount), before);
}

TEST_F(T101Rev0Test, VirtualizationSwitchesWithoutPools) {
  HWQ_ADAPTER_HANDLE handle = Rev0(false);
  ASSERT_NE(handle, nullptr);
  SetReg(handle, 0x5080, 0x702);
  SetReg(handle, 0x581C, 0x2);
  ASSERT_EQ(HwqSetupVirtualization(handle, 1), HWQ_SUCCESS);
  // 0x702 becomes 0x402: bits 8 and 9 are cleared, while bits 1 and 10 survive. The next register
  // is replaced outright, 0x2 by 0x1.
  EXPECT_EQ(Reg(handle, 0x5080), 0x402u);
  EXPECT_EQ(Reg(handle, 0x581C), 0x1u);
  // Only bit 5 is compared, as the register's other bits are not this test's concern.
  EXPECT_EQ(Reg(handle, 0x2F00) & 0x20, 0x20u);
  ASSERT_EQ(HwqSetupVirtualization(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(handle, 0x581C), 0x0u);
  EXPECT_EQ(Reg(handle, 0x2F00) & 0x20, 0u);
}

}  // namespace
}  // namespace tengecard
