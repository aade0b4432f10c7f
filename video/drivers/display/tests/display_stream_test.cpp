// The command stream in its DMA form over the real miniport: a ring of buffers whose soft traps
// the miniport's interrupt handler serves, sync tags, reservations capped at a buffer's usable
// space; and the programmed-I/O form the default hardware state selects.
#include "display_test_fixture.h"
#include "stream.h"

namespace {

using displaytest::DisplayDriverTest;

class DisplayStream : public DisplayDriverTest {
 protected:
  DvPdev* Enable() {
    auto* host = Load();
    if (host == nullptr || !host->EnableDevice(Mode(640, 480, 32, 60)) || !host->EnableSurface())
      return nullptr;
    return reinterpret_cast<DvPdev*>(host->Surface()->dhpdev);
  }
};

TEST_F(DisplayStream, DefaultHardwareStateRunsProgrammedIo) {
  DvPdev* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  CommandStream* stream = Shared()->CommandStream;
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->form, 1u);
  EXPECT_EQ(stream->options & 0x8, 0x8u);
  EXPECT_EQ(pdev->form_flags, 2u) << "programmed I/O on board 15";
  // A sync packet stores its tag itself once the engine is idle.
  ASSERT_TRUE(DvEmitSyncAndWait(pdev));
  EXPECT_EQ(Shared()->SyncWord, Shared()->SyncCounter);
  // A secondary call of an image load: its dwords go to the pad port and nothing else runs.
  const uint32_t load[5] = {0x15151500, 0x000C7809, 0, 0, 0};
  DvStreamEmit(pdev, load, 5);
  uint32_t* data = DvStreamSecondaryCall(pdev, 4);
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 4; ++i) data[i] = 0x11111111u * (i + 1);
  DvStreamKick(pdev);
  EXPECT_EQ(Shared()->PioOperation, 9u);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

// The same stream with the engine on its own thread, which raises the soft traps later.
class LazyDisplayStream : public DisplayStream {
 protected:
  const char* EngineSchedule() const override { return "lazy 7"; }
};

void RunTwiceRoundTheRing(DvPdev* pdev, CommandStream* stream);

TEST_F(DisplayStream, RingOfBuffersGoesOnThroughTheInterruptHandler) {
  AllowDma();
  DvPdev* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  CommandStream* stream = Shared()->CommandStream;
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->form, 2u);
  EXPECT_EQ(stream->ring_mode, 1u);
  EXPECT_EQ(pdev->form_flags, 8u) << "DMA on board 15";
  EXPECT_EQ(stream->dma_mode_bits, 1u) << "form 2 on board 15";
  EXPECT_EQ(Shared()->SectionConstants[5], 1744u);
  EXPECT_EQ(Shared()->Sections[1] - Shared()->Sections[0], 112u);
  RunTwiceRoundTheRing(pdev, stream);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

void RunTwiceRoundTheRing(DvPdev* pdev, CommandStream* stream) {
  ASSERT_TRUE(DvEmitSyncAndWait(pdev));
  // Twice round the ring with whole pad packets, then a tag that only the last buffer carries.
  CommandBuffer* first = First(stream);
  ULONG buffers = 0, dwords = 0;
  for (CommandBuffer* b = first; buffers == 0 || b != first; b = b->next) {
    ++buffers;
    dwords += b->usable_dwords;
  }
  EXPECT_EQ(buffers, 8u);
  const uint32_t generation = stream->generation;
  const uint32_t pad[5] = {0x15151515, 0x15151515, 0x15151515, 0x15151515, 0x15151515};
  for (ULONG i = 0; i < 2 * dwords / 5 + 10; ++i) DvStreamEmit(pdev, pad, 5);
  ASSERT_TRUE(DvEmitSyncAndWait(pdev)) << "the tag after two rounds arrives";
  EXPECT_GE(stream->generation, generation + 2);
  // The handler counts the last trap off after its restart: the synchronised stream has none.
  ASSERT_TRUE(DvStreamSynchronize(pdev));
  EXPECT_EQ(stream->kicks_outstanding, 0u);
  EXPECT_EQ(stream->busy, 0u);
}

TEST_F(LazyDisplayStream, RingOfBuffersGoesOnUnderTheLazyEngine) {
  AllowDma();
  DvPdev* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  ASSERT_EQ(Shared()->CommandStream->ring_mode, 1u);
  RunTwiceRoundTheRing(pdev, Shared()->CommandStream);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

// The lazy engine raising each interrupt at once, on whichever thread ran the soft trap (the
// driver's own status reads included), as hardware may: the handler then meets the driver at
// every point of a buffer switch and of a kick.
class PromptLazyDisplayStream : public DisplayStream {
 protected:
  const char* EngineSchedule() const override { return "lazy 7 prompt"; }
};

TEST_F(PromptLazyDisplayStream, RingGoesOnWhenTheTrapInterruptsAtOnce) {
  AllowDma();
  DvPdev* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  CommandStream* stream = Shared()->CommandStream;
  ASSERT_EQ(stream->ring_mode, 1u);
  ASSERT_EQ(stream->options & 0x4, 0x4u) << "the shared lock is taken around kicks";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RunTwiceRoundTheRing(pdev, stream);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplayStream, NoReservationExceedsABuffersUsableSpace) {
  AllowDma();
  DvPdev* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  CommandBuffer* buffer = Current(Shared()->CommandStream);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->usable_dwords, buffer->size_dwords - 192);
  ULONG bus = 0;
  EXPECT_EQ(DvStreamReserveInline(pdev, buffer->usable_dwords + 1, 0, &bus), nullptr);
  EXPECT_EQ(DvStreamReserveInline(pdev, buffer->size_dwords, 0, &bus), nullptr);
  uint32_t* block = DvStreamReserveInline(pdev, 1000, 0, &bus);
  ASSERT_NE(block, nullptr);
  CommandStream* stream = Shared()->CommandStream;
  EXPECT_EQ(block, stream->command_limit + 192) << "192 dwords between commands and data";
  EXPECT_EQ(bus & 3u, 0u);
  ASSERT_TRUE(DvEmitSyncAndWait(pdev));
}

}  // namespace
