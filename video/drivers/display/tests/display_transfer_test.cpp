// Transfer lists: the pending test against the engine's fetch address (also after the main
// stream wrapped), an empty stretch played, the form chosen at creation, the ring opened and
// closed over the real miniport's blocks, and failing allocations; the refresh's strips and
// unaligned origins through the auxiliary list of a rotated desktop.
#include <cstring>
#include <memory>
#include <vector>

#include "display_test_fixture.h"
#include "transfer.h"

namespace {

using displaytest::DisplayDriverTest;

// A device record with a plain register window and a main stream whose write pointer has a
// chosen bus address: enough for the pending test and an empty play.
struct FakeDevice {
  FakeDevice() : pdev(new DvPdev()), registers(0x4000, 0) {
    pdev->registers = registers.data();
    pdev->shared = &shared;
    shared.CommandStream = &stream;
    stream.form = kFormDma;
    stream.write_pointer = words;
    list.stream = &stream;
    list.form = kFormDma;
    DvFillTransferOperations(&list);
  }
  // The main stream writes at bus address c in buffer generation g; the engine fetches at e.
  void At(uint32_t c, uint32_t g, uint32_t e) {
    stream.address_delta = c - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words));
    stream.generation = g;
    std::memcpy(registers.data() + 0x1E58, &e, 4);
  }
  bool Pending(uint32_t p, uint32_t q) {
    DvTransferNode node{};
    node.call_position = p;
    node.call_generation = q;
    return list.ops.is_pending(pdev.get(), &list, &node);
  }
  std::unique_ptr<DvPdev> pdev;
  std::vector<UCHAR> registers;
  VIDEO_PRIV_SHARED_BLOCK shared{};
  CommandStream stream{};
  DvTransferList list{};
  uint32_t words[16] = {};
};

TEST(DisplayTransferPending, CallsTheEngineHasNotFetched) {
  FakeDevice d;
  const uint32_t g = 5;
  const struct {
    uint32_t c, e, p, q;
    bool pending;
    const char* why;
  } cases[] = {
      // The engine works in the stream's current pass (c >= e).
      {0x2000, 0x1800, 0x1000, g, false, "fetched long ago"},
      {0x2000, 0x1800, 0x17F4, g, true, "the engine has not fetched the whole call"},
      {0x2000, 0x1800, 0x17F3, g, false, "the whole call fetched"},
      {0x2000, 0x1800, 0x1FF0, g, true, "played in this pass, not reached"},
      {0x2000, 0x1800, 0x1FF0, g - 1, false, "a call of an earlier pass"},
      {0x2000, 0x1800, 0x2000, g, false, "at or beyond the write position: stale"},
      // The stream wrapped: the engine still works in the previous pass (c < e).
      {0x1000, 0x3000, 0x0800, g, true, "played in the current pass"},
      {0x1000, 0x3000, 0x0800, g - 1, false, "an old call below the write position"},
      {0x1000, 0x3000, 0x2000, g - 1, false, "previous pass, already fetched"},
      {0x1000, 0x3000, 0x3000, g - 1, true, "previous pass, the engine not there yet"},
      {0x1000, 0x3000, 0x3000, g, false, "not of the previous pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    d.At(c.c, g, c.e);
    EXPECT_EQ(d.Pending(c.p, c.q), c.pending);
  }
  EXPECT_TRUE(d.list.ops.is_pending(d.pdev.get(), &d.list, nullptr)) << "no node";
}

TEST(DisplayTransferPending, EmptyStretchWritesNothing) {
  FakeDevice d;
  DvTransferNode node{};
  uint32_t buffer[8] = {};
  node.buffer = buffer;
  d.stream.free_dwords = 100;
  EXPECT_TRUE(d.list.ops.play(d.pdev.get(), &d.list, &node, buffer + 3, buffer + 3, kDvChainWord));
  EXPECT_EQ(d.stream.write_pointer, d.words);
  EXPECT_EQ(d.stream.free_dwords, 100);
  EXPECT_EQ(d.words[0], 0u);
}

class DisplayTransfer : public DisplayDriverTest {
 protected:
  bool UsesModesDouble() const override { return true; }
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    ControlModes(&control_);
    AllowDma();
  }
  DvPdev* Enable(ULONG width, ULONG height) {
    if (Load() == nullptr || !host_->EnableDevice(Mode(width, height, 32, 60)) ||
        !host_->EnableSurface())
      return nullptr;
    return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev);
  }
  void Portrait() {
    control_.width[0] = 480;
    control_.height[0] = 640;
    control_.bitmap_width[0] = 640;
    control_.attributes[0] = 1u << 15;
    extension_->Settings.Value[123] = 3;
  }
  uint32_t Pixel(const DvPdev* p, uint32_t offset, int x, int y) {
    uint32_t v;
    std::memcpy(&v, chip_->Memory() + offset + (y * p->bitmap_pitch + x) * 4, 4);
    return v;
  }
  ModesDoubleControl control_{};
};

// The form: the stream's DMA form unless option bit 1 asks for programmed I/O; a programmed-I/O
// stream gives form 1 whatever the options.
TEST_F(DisplayTransfer, FormFollowsTheStream) {
  DvPdev* pdev = Enable(640, 480);
  ASSERT_NE(pdev, nullptr);
  CommandStream pio{};
  pio.form = kFormPio;
  CommandStream dma{};
  dma.form = kFormDma;
  CommandStream command{};
  command.form = kFormDmaCommand;
  const struct {
    CommandStream* stream;
    ULONG options, form;
  } cases[] = {{&pio, 0, 1}, {&pio, 1, 1}, {&pio, 2, 1},     {&dma, 0, 2},
               {&dma, 2, 1}, {&dma, 1, 2}, {&command, 0, 3}, {&command, 3, 1}};
  for (const auto& c : cases) {
    DvTransferList* list = CreateTransferList(pdev, c.stream, 4096, 2, c.options);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->form, c.form);
    EXPECT_EQ(list->size, 192u);
    EXPECT_EQ(list->chain_word, 0x91900000u);
    EXPECT_EQ(list->call_size, 3u);
    DestroyTransferList(pdev, list);
  }
}

// A ring of the real miniport's blocks: opened with a buffer taken, every buffer taken once, the
// last close freeing them; an allocation failing while it grows trims it back.
TEST_F(DisplayTransfer, RingOpensTakesAndCloses) {
  DvPdev* pdev = Enable(640, 480);
  ASSERT_NE(pdev, nullptr);
  DvTransferList* list = CreateTransferList(pdev, DvStream(pdev), 8192, 3, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->ops.open(pdev, list, TRUE));
  EXPECT_EQ(list->node_count, 3u);
  EXPECT_EQ(list->open_count, 1u);
  ASSERT_NE(list->current, nullptr);
  EXPECT_EQ(list->write, list->start);
  EXPECT_EQ(list->end - list->start, 8192 / 4);
  DvTransferNode* node = nullptr;
  uint32_t *start = nullptr, *end = nullptr;
  ASSERT_TRUE(list->ops.take(pdev, list, &node, &start, &end, 1));
  ASSERT_TRUE(list->ops.take(pdev, list, &node, &start, &end, 1));
  EXPECT_FALSE(list->ops.take(pdev, list, &node, &start, &end, 1)) << "all three taken";
  EXPECT_EQ(node, nullptr);
  ASSERT_TRUE(list->ops.open(pdev, list, TRUE));
  EXPECT_EQ(list->open_count, 2u) << "a second holder grows nothing";
  EXPECT_EQ(list->node_count, 3u);
  list->ops.close(pdev, list);
  list->ops.close(pdev, list);
  EXPECT_EQ(list->node_count, 0u);
  EXPECT_EQ(list->head, nullptr);
  DestroyTransferList(pdev, list);

  // Each buffer request failing in turn: the open fails and nothing stays in the ring.
  for (int nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    list = CreateTransferList(pdev, DvStream(pdev), 8192, 3, 0);
    ASSERT_NE(list, nullptr);
    sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), nth);
    const BOOL opened = list->ops.open(pdev, list, TRUE);
    sim::ClearFaults();
    EXPECT_FALSE(opened);
    EXPECT_EQ(list->node_count, 0u);
    EXPECT_EQ(list->open_count, 0u);
    DestroyTransferList(pdev, list);
  }
}

// A refresh 300 rows high goes as strips of 128, 128 and 44 rows, one 35-dword packet each.
TEST_F(DisplayTransfer, RefreshStripsOf128Rows) {
  Portrait();
  DvPdev* pdev = Enable(480, 640);
  ASSERT_NE(pdev, nullptr);
  ASSERT_TRUE(Draw("fill 0 0 480 640 0x00FF00\n"));  // the engine claimed for the list
  DvTransferList* list = DvAuxiliaryList(pdev);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Shared()->EngineOwner, 112u);
  const RECTL rect{10, 20, 110, 320};
  uint32_t* before = list->start;
  RefreshRotatedViews(pdev, &rect);
  ASSERT_EQ(list->start, before + 3 * 40) << "three packets, each aligned to 32 bytes";
  const int rows[3] = {128, 128, 44};
  int top = 20;
  for (int i = 0; i < 3; ++i) {
    const uint32_t* packet = before + 40 * i;
    EXPECT_EQ(packet[0], 0x8C8901AEu);
    EXPECT_EQ(packet[30], 0x1501AE9Fu);
    // Destination {H - t2, l, H - t1, r}: as wide as the strip is high.
    const uint32_t dl = packet[21] & 0xFFFF, dr = packet[21] >> 16;
    EXPECT_EQ(dr - dl, static_cast<uint32_t>(rows[i])) << i;
    EXPECT_EQ(dl, static_cast<uint32_t>(640 - (top + rows[i]))) << i;
    EXPECT_EQ(packet[22], 100u) << "height: the rectangle's width";
    EXPECT_EQ(packet[23], 10u) << "top: the rectangle's left";
    top += rows[i];
  }
  RECTL empty{50, 50, 50, 400};
  before = list->start;
  RefreshRotatedViews(pdev, &empty);
  EXPECT_EQ(list->start, before) << "an empty rectangle emits nothing";
}

// Origins off their alignment (32 bytes for the source, 64 for the destination) go down to it
// and the rectangles move right by the dropped pixels: the copy lands where it was asked to.
TEST_F(DisplayTransfer, UnalignedOriginsAreAlignedDown) {
  Portrait();
  DvPdev* pdev = Enable(480, 640);
  ASSERT_NE(pdev, nullptr);
  ASSERT_TRUE(Draw("fill 0 0 480 640 0x000000\nfill 5 0 25 10 0x123456\nfill 7 3 9 4 0xABCDEF\n"));
  const uint32_t d = pdev->rotation.desktop_offset, s = pdev->rotation.scanout_offset;
  // The source from desktop pixel 5 (20 bytes in), the destination from scan-out pixel 7 (28
  // bytes in): 20 x 10 pixels turned into 10 x 20 at (100, 200) of the shifted destination.
  DvRefreshCopy copy{d + 20, 640, 32, {0, 0, 20, 10}, s + 28, 640, 32, {100, 200, 110, 220}};
  ASSERT_EQ(EmitRotatedRefresh(pdev, copy, 0), 35u);
  DvSynchronizeForCpu(pdev);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(Pixel(pdev, s, 7 + 100 + (9 - y), 200 + x), Pixel(pdev, d, 5 + x, y))
          << x << ", " << y;
  copy.source = {0, 0, 0, 10};
  EXPECT_EQ(EmitRotatedRefresh(pdev, copy, 0), 0u) << "an empty source emits nothing";
}

// A source pitch beyond 2048 pixels has no size code: the processor copies once the engine is
// idle.
TEST_F(DisplayTransfer, PitchBeyondTheEngineIsCopiedByTheProcessor) {
  Portrait();
  DvPdev* pdev = Enable(480, 640);
  ASSERT_NE(pdev, nullptr);
  ASSERT_TRUE(Draw("fill 0 0 480 640 0x000000\nfill 0 0 4 3 0x445566\nfill 1 1 2 2 0x778899\n"));
  const uint32_t d = pdev->rotation.desktop_offset, s = pdev->rotation.scanout_offset;
  // The same memory read as rows of 4096 pixels: rows 0 and 1 of it are rows 0 to 12 of the
  // desktop.
  DvRefreshCopy copy{d, 4096, 32, {0, 0, 4, 2}, s, 640, 32, {300, 10, 302, 14}};
  EXPECT_EQ(EmitRotatedRefresh(pdev, copy, 0), 0u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t from;
      std::memcpy(&from, chip_->Memory() + d + (y * 4096 + x) * 4, 4);
      EXPECT_EQ(Pixel(pdev, s, 300 + (1 - y), 10 + x), from) << x << ", " << y;
    }
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

// A rotated desktop whose enable meets each request failing in turn is refused or works, and
// leaves no auxiliary list behind when its device goes.
TEST_F(DisplayTransfer, EachRequestFailingInTurnDuringARotatedEnable) {
  Portrait();
  for (int nth = 1; nth <= 60; ++nth) {
    SCOPED_TRACE(nth);
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 32, 60)));
    sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), nth);
    host_->EnableSurface();
    sim::ClearFaults();
    host_->TearDown();
    host_.reset();
    EXPECT_EQ(Shared()->TransferList[0], 0u);
  }
  DvPdev* pdev = Enable(480, 640);
  ASSERT_NE(pdev, nullptr);
  EXPECT_NE(pdev->flags & 0x200, 0u);
}

}  // namespace
