// The display driver's escapes as a user tool sends them (ExtEscape through the graphics
// engine's stand-in) over the real miniport: the support query, the private escapes' answers and
// buffers, short buffers and unknown codes, the register window, the adapter record, the
// hardware-layer state without kernel addresses, the mode escapes and the monitor notification.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "display_test_fixture.h"
#include "v310rkd.h"

namespace {

using displaytest::DisplayDriverTest;

class DisplayEscape : public DisplayDriverTest {
 protected:
  bool UsesModesDouble() const override { return true; }
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    ControlModes(&control_);
  }
  void Enable() {
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
  }
  ULONG Escape(ULONG code, std::vector<uint8_t> in, std::vector<uint8_t>* out) {
    return host_->ExtEscape(code, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
                            out != nullptr ? static_cast<ULONG>(out->size()) : 0,
                            out != nullptr && !out->empty() ? out->data() : nullptr);
  }
  static std::vector<uint8_t> Dwords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> v(4 * words.size());
    std::memcpy(v.data(), words.begin(), v.size());
    return v;
  }
  static uint32_t At(const std::vector<uint8_t>& v, size_t offset) {
    uint32_t w;
    std::memcpy(&w, v.data() + offset, 4);
    return w;
  }
  const uint8_t* Hal() const { return reinterpret_cast<const uint8_t*>(extension_->Hal); }
  uint32_t HalAt(size_t offset) const {
    uint32_t w;
    std::memcpy(&w, Hal() + offset, 4);
    return w;
  }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev); }
  ModesDoubleControl control_{};
};

TEST_F(DisplayEscape, SupportQueryAnswersByTheTableAndTheRegistry) {
  Enable();
  const struct {
    uint32_t code, answer;
  } cases[] = {
      {0x504C4D00, 1}, {0x504C4D01, 1}, {0x0C05, 1},     {0xF005, 1},     {0x504C4E20, 1},
      {0x504C4D62, 1}, {0x504C4DE9, 1}, {0x504C4DF9, 1}, {0x504C4D70, 0}, {0x504C4E50, 0},
      {0x504C4E61, 1}, {0x504C4E62, 1}, {0x504C4E63, 1}, {0x504C4DFF, 0}, {0x12345678, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Escape(8, Dwords({c.code}), nullptr), c.answer);
  }
  EXPECT_EQ(Escape(8, {0x00, 0x4D}, nullptr), 0u) << "a query without a whole code";
}

// Escapes whose answers the Part fixes, with the values they give.
TEST_F(DisplayEscape, FixedAnswers) {
  Enable();
  std::vector<uint8_t> out(12, 0xAA);
  EXPECT_EQ(Escape(0x504C4D7C, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0x01030001u);
  EXPECT_EQ(At(out, 4), 0x060C0ECEu);
  EXPECT_EQ(At(out, 8), 1030u);
  out.assign(4, 0xAA);
  EXPECT_EQ(Escape(0x504C4D7C, {}, &out), 1u) << "the package version alone";
  EXPECT_EQ(At(out, 0), 0x01030001u);
  out.assign(8, 0);
  EXPECT_EQ(Escape(0x504C4D7F, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 1u);
  EXPECT_EQ(At(out, 4), 1u);
  out.assign(4, 0);
  EXPECT_EQ(Escape(0x504C4DF1, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0x55AA0000u);
  EXPECT_EQ(Escape(0x504C4DF1, {}, nullptr), 2u) << "no output";
  EXPECT_EQ(Escape(0x504C4D03, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 640u) << "bitmap pitch in pixels";
  EXPECT_EQ(Escape(0x504C4D11, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 1u);
  for (uint32_t code : {0x504C4D6Cu, 0x504C4D71u, 0x504C4DF2u})
    EXPECT_EQ(Escape(code, {}, nullptr), 1u);
  EXPECT_EQ(Escape(0x504C4D70, {}, nullptr), 0u) << "handled, answers 0";
  EXPECT_EQ(Escape(0x504C4D7A, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), Pdev()->hw.device_count);
  // The user flag.
  EXPECT_EQ(Escape(0x504C4D74, Dwords({7}), nullptr), 1u);
  EXPECT_EQ(Escape(0x504C4D75, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 1u);
  EXPECT_EQ(Escape(0x504C4D74, Dwords({0}), nullptr), 1u);
  EXPECT_EQ(Escape(0x504C4D75, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0u);
  // Extents: {0, 0, largest width - 1, last addressable pixel}, {0, 0, pitch, rows}.
  out.assign(16, 0xAA);
  EXPECT_EQ(Escape(0x504C4D78, {}, &out), 1u);
  EXPECT_EQ(At(out, 8), HalAt(0x814) - 1);
  const uint32_t rows = (8u << 20) / (640 * 4);
  EXPECT_EQ(At(out, 12), 640 * rows - 1);
  EXPECT_EQ(Escape(0x504C4D79, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0u);
  EXPECT_EQ(At(out, 8), 640u);
  EXPECT_EQ(At(out, 12), rows);
}

// Before the surface is enabled the device answers what it knows; the register window is not
// there to be read.
TEST_F(DisplayEscape, EscapesBeforeTheSurfaceIsEnabled) {
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
  std::vector<uint8_t> out(12, 0);
  EXPECT_EQ(Escape(0x504C4D7C, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0x01030001u);
  EXPECT_EQ(Escape(8, Dwords({0x504C4E61}), nullptr), 1u) << "registered with the device";
  std::vector<uint8_t> window(16, 0x5A);
  EXPECT_EQ(Escape(0x504C4D12, Dwords({0, 0, 0x100, 4, 1, 0}), &window), 0u);
  EXPECT_EQ(Escape(0x504C4DE9, Dwords({2}), nullptr), 0u) << "no zoom without a surface";
}

// Every private escape with a buffer one byte short of its minimum answers 0 (the EDID escapes
// 0xFFFFFFFF, 0x504C4DF1 2), and unknown codes 0.
TEST_F(DisplayEscape, ShortBuffersAndUnknownCodes) {
  Enable();
  const struct {
    uint32_t code, in, out, answer;
  } cases[] = {
      {0x504C4D00, 0, 3, 0},
      {0x504C4D01, 15, 16, 0},
      {0x504C4D03, 0, 3, 0},
      {0x504C4D10, 0, 5, 0},
      {0x504C4D12, 23, 64, 0},
      {0x504C4D13, 27, 0, 0},
      {0x504C4D14, 3, 4, 0},
      {0x504C4D14, 4, 3, 0},
      {0x504C4D15, 7, 0, 0},
      {0x504C4D1F, 3, 0, 0},
      {0x504C4D6A, 4, 3, 0},
      {0x504C4D6E, 0, 1535, 0},
      {0x504C4D6F, 1535, 0, 0},
      {0x504C4D72, 51, 8, 0},
      {0x504C4D73, 52, 11, 0},
      {0x504C4D74, 3, 0, 0},
      {0x504C4D77, 0, 39, 0},
      {0x504C4D78, 0, 15, 0},
      {0x504C4D7B, 11, 0, 0},
      {0x504C4DD9, 35, 0, 0},
      {0x504C4DDA, 52, 31, 0},
      {0x504C4DE8, 11, 0, 0},
      {0x504C4DE9, 3, 0, 0},
      {0x504C4DED, 4, 39, 0},
      {0x504C4DEE, 51, 4, 0},
      {0x504C4DEF, 0, 7, 0},
      {0x504C4DF0, 0, 55, 0},
      {0x504C4DF1, 0, 3, 2},
      {0x504C4DF3, 0, 0x7FFF, 0},
      {0x504C4DF9, 8, 3, 0},
      {0x504C4E20, 0, 2511, 0},
      {0x504C4D62, 0, 100, 0xFFFFFFFF},
      {0xF005, 0, 127, 0xFFFFFFFF},
      {0x504C4E61, 7, 4, 0xFFFFFFFF},
      {0x504C4E63, 8, 7, 0xFFFFFFFF},
      {0x504C4DFF, 64, 64, 0},
      {0x0C05, 64, 64, 0},
      {0x12345678, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " in " << c.in << " out " << c.out);
    std::vector<uint8_t> in(c.in, 0), out(c.out, 0x5A);
    const std::vector<uint8_t> before = out;
    EXPECT_EQ(Escape(c.code, in, &out), c.answer);
    if (c.code != 0x504C4DF0 && c.code != 0x504C4D62 && c.code != 0xF005)
      EXPECT_EQ(out, before) << "a refused escape writes nothing";
  }
}

// The monitor's EDID: its size without a buffer, the block into one of at least that size.
TEST_F(DisplayEscape, EdidSizeAndBlock) {
  Enable();
  for (uint32_t code : {0x504C4D62u, 0xF005u}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Escape(code, {}, nullptr), 128u);
    std::vector<uint8_t> out(256, 0);
    ASSERT_EQ(Escape(code, Dwords({0}), &out), 128u);
    const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(out.data(), header, 8), 0);
    const uint32_t head = (extension_->Hal->Monitor[1].Flags & 8) ? 1 : 0;
    EXPECT_EQ(std::memcmp(out.data(), Hal() + 588 + 324 * head + 12, 128), 0);
  }
  std::vector<uint8_t> flag(4, 0xAA);
  EXPECT_EQ(Escape(0x504C4D00, {}, &flag), 1u);
  EXPECT_EQ(At(flag, 0), (HalAt(0x24C) >> 1) & 1) << "bit 1 of output record 0";
  EXPECT_EQ(Escape(0x504C4D00, Dwords({0xFFFFFFFF}), &flag), 1u) << "asked of the miniport";
}

// The value table: entries 0 and 1 the state's words at 0x28 and 0xA8, entries 2 and 3 bit 1 of
// the two output records; an index above 3 is refused. 0x504C4DED reports the same entry.
TEST_F(DisplayEscape, ValueTableAndDisplayRecord) {
  Enable();
  const uint32_t expected[4] = {HalAt(0x28), HalAt(0xA8), (HalAt(0x24C) >> 1) & 1,
                                (HalAt(0x24C + 0x144) >> 1) & 1};
  std::vector<uint8_t> out(4);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (uint32_t code : {0x504C4D14u, 0x504C4DE4u}) {
      EXPECT_EQ(Escape(code, Dwords({i}), &out), 1u);
      EXPECT_EQ(At(out, 0), expected[i]);
    }
  }
  out.assign(4, 0x5A);
  EXPECT_EQ(Escape(0x504C4D14, Dwords({4}), &out), 0u);
  EXPECT_EQ(Escape(0x504C4D14, Dwords({0xFFFFFFFF}), &out), 0u);
  EXPECT_EQ(At(out, 0), 0x5A5A5A5Au);
  std::vector<uint8_t> record(40);
  ASSERT_EQ(Escape(0x504C4DED, Dwords({1}), &record), 1u);
  const uint32_t want[10] = {640, 480, 640, 480, 32, 0, 1, 0, 96, expected[1]};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(At(record, 4 * i), want[i]) << i;
  EXPECT_EQ(Escape(0x504C4DED, Dwords({9}), &record), 0u);
  std::vector<uint8_t> pan(8, 0xAA);
  EXPECT_EQ(Escape(0x504C4DEF, {}, &pan), 1u);
  EXPECT_EQ(At(pan, 0), 0u);
  EXPECT_EQ(At(pan, 4), 0u);
}

// The adapter record: as much as the output holds, from the device's copies or from a fresh copy
// of the state.
TEST_F(DisplayEscape, AdapterRecordFillsWhatTheOutputHolds) {
  Enable();
  std::vector<uint8_t> out(144, 0xAA);
  ASSERT_EQ(Escape(0x504C4DF0, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), HalAt(0x800));
  EXPECT_EQ(At(out, 4), HalAt(0x1D8) + HalAt(0x1DC));
  EXPECT_EQ(At(out, 8), HalAt(0x804));
  EXPECT_EQ(At(out, 12), HalAt(0x130) / 1000);
  EXPECT_EQ(At(out, 16), HalAt(0x528));
  EXPECT_EQ(std::memcmp(out.data() + 24, Hal() + 0x885, 12), 0);
  EXPECT_EQ(At(out, 36), 1u);
  EXPECT_EQ(At(out, 40), 0u);
  EXPECT_EQ(At(out, 48), HalAt(0x16C));
  EXPECT_EQ(At(out, 52), 0x01030001u);
  EXPECT_EQ(At(out, 56), HalAt(0x52C));
  EXPECT_EQ(std::memcmp(out.data() + 60, Hal() + 0x891, 20), 0);
  EXPECT_EQ(At(out, 80), HalAt(0x130));
  EXPECT_EQ(At(out, 104), 0x060C0ECEu);
  EXPECT_EQ(At(out, 108), 1030u);
  EXPECT_EQ(std::memcmp(out.data() + 116, Hal() + 0x5D8, 16), 0);
  EXPECT_EQ(At(out, 132), Hal()[0x536]);
  EXPECT_EQ(At(out, 136), HalAt(0x24C) & 0x1F);
  EXPECT_EQ(At(out, 140), HalAt(0x24C + 0x144) & 0x1F);

  // 101 bytes: the u16 at 100 does not fit, nor anything after it.
  out.assign(110, 0xAA);
  ASSERT_EQ(Escape(0x504C4DF0, {}, &out), 1u);
  EXPECT_EQ(At(out, 96), HalAt(0x880));
  out.resize(101);
  out.assign(101, 0xAA);
  ASSERT_EQ(Escape(0x504C4DF0, {}, &out), 1u);
  EXPECT_EQ(out[100], 0xAA);
  out.assign(56, 0xAA);
  ASSERT_EQ(Escape(0x504C4DF0, {}, &out), 1u);
  EXPECT_EQ(At(out, 52), 0x01030001u);

  // A negative first dword: a fresh copy of the state, for the head asked for.
  out.assign(144, 0xAA);
  ASSERT_EQ(Escape(0x504C4DF0, Dwords({0xFFFFFFFF, 1}), &out), 1u);
  EXPECT_EQ(At(out, 36), 1u);
  EXPECT_EQ(At(out, 40), 0xFFFFFFFFu);
  EXPECT_EQ(At(out, 44), 0xFFFFFFFFu);
  EXPECT_EQ(At(out, 0), HalAt(0x800));
}

// User tools get the hardware-layer state without the kernel addresses in it.
TEST_F(DisplayEscape, HalStateCopyHasNoKernelAddresses) {
  Enable();
  ASSERT_NE(extension_->Hal->Slots[0], nullptr);
  ASSERT_NE(extension_->Hal->Owner, nullptr);
  std::vector<uint8_t> out(2512, 0xAA);
  ASSERT_EQ(Escape(0x504C4E20, {}, &out), 1u);
  for (size_t i = 1728; i < 1728 + 39 * 8; ++i) ASSERT_EQ(out[i], 0) << i;
  for (size_t i = 2304; i < 2320; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(std::memcmp(out.data(), Hal(), 1728), 0) << "the rest as the miniport has it";
  EXPECT_EQ(std::memcmp(out.data() + 2320, Hal() + 2320, 2512 - 2320), 0);
}

// The register-window escapes: bytes and dwords from 0x3E00 on; other units, ranges past the
// window and counts whose size overflows 32 bits are refused.
TEST_F(DisplayEscape, RegisterWindowReadsAndWrites) {
  Enable();
  std::vector<uint8_t> in = Dwords({0, 0, 0x100, 2, 4, 0, 0x11223344, 0x55667788});
  ASSERT_EQ(Escape(0x504C4D13, in, nullptr), 1u);
  EXPECT_EQ(chip_->ReadRegister(0x3F00, 4), 0x11223344u);
  EXPECT_EQ(chip_->ReadRegister(0x3F04, 4), 0x55667788u);
  std::vector<uint8_t> out(8, 0);
  ASSERT_EQ(Escape(0x504C4D12, Dwords({0, 0, 0x100, 8, 1, 0}), &out), 1u);
  EXPECT_EQ(At(out, 0), 0x11223344u);
  EXPECT_EQ(At(out, 4), 0x55667788u);
  const struct {
    uint32_t offset, count, unit;
  } refused[] = {{0x100, 2, 2},      {0x100, 2, 0},      {0x1FC, 2, 4},     {0x200, 1, 1},
                 {0xFFFFFF00, 1, 4}, {0, 0x40000001, 4}, {0, 0xFFFFFFFF, 1}};
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.offset << " " << r.count << " " << r.unit);
    std::vector<uint8_t> big(64, 0);
    EXPECT_EQ(Escape(0x504C4D12, Dwords({0, 0, r.offset, r.count, r.unit, 0}), &big), 0u);
    EXPECT_EQ(Escape(0x504C4D13, Dwords({0, 0, r.offset, r.count, r.unit, 0, 0, 0}), nullptr), 0u);
  }
  EXPECT_EQ(Escape(0x504C4D13, Dwords({0, 0, 0x100, 3, 4, 0, 1, 2}), nullptr), 0u)
      << "fewer values than the count";
  EXPECT_EQ(chip_->ReadRegister(0x3F08, 4), 0u);
}

// The retrace wait answers 0 at once on a blanked display, and a huge count on a display that
// never retraces does not hold the device.
TEST_F(DisplayEscape, RetraceWaitNeverHoldsTheDevice) {
  Enable();
  chip_->WriteRegister(0x1FDE, 1, 1);
  const uint64_t old = chip_->ReadRegister(0x1FDF, 1);
  chip_->WriteRegister(0x1FDF, 1, old | 0x20);
  EXPECT_EQ(Escape(0x504C4D15, Dwords({0, 0xFFFFFFFF}), nullptr), 0u);
  chip_->WriteRegister(0x1FDE, 1, 1);
  chip_->WriteRegister(0x1FDF, 1, old);
  // A display without a timing has no retrace: the wait gives up instead of holding the device.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Escape(0x504C4D15, Dwords({0, 0xFFFFFFFF}), nullptr), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The vertical-line interrupt: the line into CRTC 0x18, 7, 9 and extension 2, enabled and
// disabled; only where DMA capability byte 0x875 is set.
TEST_F(DisplayEscape, VerticalLineInterrupt) {
  Enable();
  auto crtc = [&](bool extension, int index) {
    chip_->WriteRegister(extension ? 0x1FDE : 0x1FD4, 1, static_cast<uint64_t>(index));
    return static_cast<int>(chip_->ReadRegister(extension ? 0x1FDF : 0x1FD5, 1));
  };
  if (Pdev()->hw.multi_buffer == 0) {
    EXPECT_EQ(Escape(0x504C4D7B, Dwords({0, 1, 100}), nullptr), 0u);
    Pdev()->hw.multi_buffer = 1;
  }
  ASSERT_EQ(Escape(0x504C4D7B, Dwords({0, 1, 0x5A3}), nullptr), 1u);
  const int line = 0x5A3 < 479 ? 0x5A3 : 479;  // at most the last display line
  EXPECT_EQ(crtc(false, 0x18), line & 0xFF);
  EXPECT_EQ((crtc(false, 7) >> 4) & 1, (line >> 8) & 1);
  EXPECT_EQ((crtc(false, 9) >> 6) & 1, (line >> 9) & 1);
  EXPECT_EQ((crtc(true, 2) >> 7) & 1, (line >> 10) & 1);
  ASSERT_EQ(Escape(0x504C4D7B, Dwords({0, 4, 0}), nullptr), 1u);
  EXPECT_NE(chip_->ReadRegister(0x1E1C, 1) & 0x40, 0u) << "the line event enabled";
  ASSERT_EQ(Escape(0x504C4D7B, Dwords({0, 8, 0}), nullptr), 1u);
  EXPECT_EQ(chip_->ReadRegister(0x1E1C, 1) & 0x40, 0u);
  EXPECT_EQ(crtc(false, 0x18), 0);
}

// The stored 24-bit value lives with the driver image.
TEST_F(DisplayEscape, StoredValueKeepsItsLowThreeBytes) {
  Enable();
  std::vector<uint8_t> out(4, 0xAA);
  ASSERT_EQ(Escape(0x504C4E50, Dwords({0x12345678}), &out), 1u);
  ASSERT_EQ(Escape(0x504C4E50, {}, &out), 1u);
  EXPECT_EQ(At(out, 0), 0x345678u);
}

// Gamma: the identity ramp at 32 bits reads back with each value in the high byte; a written
// ramp reads back as written.
TEST_F(DisplayEscape, GammaRampReadsAndWritesBack) {
  Enable();
  std::vector<uint8_t> out(1536);
  ASSERT_EQ(Escape(0x504C4D6E, {}, &out), 1u);
  std::vector<uint16_t> words(768);
  std::memcpy(words.data(), out.data(), 1536);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(words[i], i << 8) << i;
  std::vector<uint16_t> ramp(768);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ramp[256 * c + i] = static_cast<uint16_t>((255 - i) << 8 | 0x7F);
  std::vector<uint8_t> in(1536);
  std::memcpy(in.data(), ramp.data(), 1536);
  ASSERT_EQ(Escape(0x504C4D6F, in, nullptr), 1u);
  ASSERT_EQ(Escape(0x504C4D6E, {}, &out), 1u);
  std::memcpy(words.data(), out.data(), 1536);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(words[i], (255 - i % 256) << 8) << i;
}

// Mode count and list from the display records this driver offers, through the miniport's mode
// queries (answered here by the stand-in: every record valid).
TEST_F(DisplayEscape, ModeCountAndList) {
  control_.serve_mode_queries = 1;
  Enable();
  std::vector<uint8_t> count(4);
  const ULONG modes = static_cast<ULONG>(host_->Modes().size());
  ASSERT_GT(modes, 3u);
  EXPECT_EQ(Escape(0x504C4D76, {}, &count), modes);
  EXPECT_EQ(At(count, 0), modes);
  EXPECT_EQ(Escape(0x504C4D76, Dwords({0, 0xFFFFFFFF}), &count), 0u) << "selector 0";
  EXPECT_EQ(Escape(0x504C4D76, Dwords({0, 0x100, 0}), &count), 0u) << "no head bit of 0x97";
  EXPECT_EQ(Escape(0x504C4D76, Dwords({0, 0x1, 0}), &count), modes);

  std::vector<uint8_t> list(3 * 40 + 39, 0xAA);
  ASSERT_EQ(Escape(0x504C4D77, {}, &list), 3u) << "as many as the output holds";
  const DEVMODEW first = host_->Modes()[0];
  EXPECT_EQ(At(list, 0), first.dmPelsWidth);
  EXPECT_EQ(At(list, 4), first.dmPelsHeight);
  EXPECT_EQ(At(list, 8), first.dmPelsWidth);
  EXPECT_EQ(At(list, 12), first.dmPelsHeight);
  EXPECT_EQ(At(list, 16), first.dmBitsPerPel);
  EXPECT_EQ(At(list, 28), 0xFFFFFFFFu);
  EXPECT_EQ(At(list, 36), first.dmDisplayFrequency);
  EXPECT_EQ(list[120], 0xAA) << "no fourth entry";
  // A large output takes every mode, and the request stays the size of the list.
  std::vector<uint8_t> large(4000, 0);
  EXPECT_EQ(Escape(0x504C4D77, {}, &large), modes);
}

TEST_F(DisplayEscape, ModeValidation) {
  control_.serve_mode_queries = 1;
  Enable();
  std::vector<uint8_t> in(52, 0), out(4, 0xAA);
  auto put = [&](int dword, uint32_t v) { std::memcpy(in.data() + 4 * dword, &v, 4); };
  put(2, 0x1);
  put(3, 640), put(4, 480), put(5, 640), put(6, 480), put(7, 32);
  EXPECT_EQ(Escape(0x504C4DEE, in, &out), 1u);
  EXPECT_EQ(At(out, 0), 1u) << "a mode the miniport knows";
  put(2, 0x100);
  EXPECT_EQ(Escape(0x504C4DEE, in, &out), 0u);
  EXPECT_EQ(At(out, 0), 0u);
  // A device that demands equal pairs refuses a desktop other than the display.
  put(2, 0xFFFFFFFF);
  put(5, 800);
  Pdev()->hw.cursor_bus = 1;
  EXPECT_EQ(Escape(0x504C4DEE, in, &out), 0u);
  Pdev()->hw.cursor_bus = 0;
  EXPECT_EQ(Escape(0x504C4DEE, in, &out), 1u);
}

// 0x504C4DDA asks the miniport for the timing its mode list sets a desktop with at a refresh
// (record of input dwords 3 to 7, variant dword 9, refresh dword 12): {clock, width, three
// horizontal values, height, three vertical values, four flags}; a refresh the monitor is not
// offered at answers 0. 0x504C4D1F passes the pan request, which a desktop without a span refuses.
TEST_F(DisplayEscape, ModeTimingAndPanReachTheMiniport) {
  Enable();
  std::vector<uint8_t> in(52, 0), out(32, 0xAA);
  auto put = [&](int dword, uint32_t v) { std::memcpy(in.data() + 4 * dword, &v, 4); };
  put(3, 1024), put(4, 768), put(5, 1024), put(6, 768), put(7, 16), put(9, 1), put(12, 60);
  ASSERT_EQ(Escape(0x504C4DDA, in, &out), 1u);
  const uint16_t expected[14] = {
      65000 & 0xFFFF, 65000 >> 16, 1024, 24, 136, 160, 768, 3, 6, 29, 0, 0, 0, 0};
  for (int i = 0; i < 14; ++i) {
    uint16_t word;
    std::memcpy(&word, out.data() + 2 * i, 2);
    EXPECT_EQ(word, expected[i]) << "word " << i;
  }
  put(12, 75);
  EXPECT_EQ(Escape(0x504C4DDA, in, &out), 0u) << "no 75 Hz on this monitor";
  EXPECT_EQ(Escape(0x504C4D1F, Dwords({1}), nullptr), 0u) << "no span";
}

// Unplugging the monitor signals the event a tool registered through 0x504C4E61; 0x504C4E63
// reports the miniport's status; 0x504C4E62 removes the registration.
TEST_F(DisplayEscape, MonitorNotificationThroughTheRegisteredEscapes) {
  Enable();
  extension_->Hal->StateBits |= 0x4000000;
  extension_->SkipMonitorRefresh = TRUE;
  std::vector<uint8_t> out(4, 0xAA);
  ASSERT_EQ(Escape(0x504C4E61, Dwords({0x4321, 0}), &out), 1u);
  EXPECT_EQ(At(out, 0), 0u) << "the miniport's status";
  // This kernel has no user-mode handles: the event the reference would give stands in directly.
  static KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  extension_->Runtime.NotifyEvent = &event;
  chip_->SetMonitor(false);
  for (int i = 0; i < 2000 && KeReadStateEvent(&event) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(KeReadStateEvent(&event), 0);
  std::vector<uint8_t> status(8, 0xAA);
  ASSERT_EQ(Escape(0x504C4E63, Dwords({0, 0}), &status), 1u);
  EXPECT_EQ(At(status, 0), 0u);
  EXPECT_EQ(status[4], (extension_->Hal->Monitor[0].Flags >> 1) & 1);
  extension_->Runtime.NotifyEvent = nullptr;
  ASSERT_EQ(Escape(0x504C4E62, Dwords({0, 0}), &out), 1u);
  EXPECT_EQ(At(out, 0), 0u);
  chip_->SetMonitor(true);
}

// A part of the driver adds an escape as the device's service objects let it: it gets the
// registry's object (answer 0), adds its code, releases it (answer 0); a user tool's ExtEscape
// then reaches the handler with the sub-request record, and the support query names it.
TEST_F(DisplayEscape, ServiceObjectsLetADriverPartAddAnEscape) {
  Enable();
  DvServiceObjects& services = Pdev()->escapes.services;
  void* notification = nullptr;
  ASSERT_EQ(services.notification.get(&services.notification, &notification), 0u);
  const auto* requests = static_cast<const DvNotificationService*>(notification);
  ASSERT_EQ(requests->count, 3u);
  EXPECT_EQ(requests->requests[0].code, 0x504C4E61u);
  EXPECT_EQ(requests->requests[1].code, 0x504C4E62u);
  EXPECT_EQ(requests->requests[2].code, 0x504C4E63u);
  EXPECT_EQ(services.notification.release(&services.notification), 0u);

  static DvEscapeCall seen;
  static ULONG answer;
  const DvEscapeHandler handler = [](DvPdev*, const DvEscapeCall* record) -> ULONG {
    seen = *record;
    return answer;
  };
  void* object = nullptr;
  ASSERT_EQ(services.registry.get(&services.registry, &object), 0u);
  auto* registry = static_cast<DvEscapeRegistryService*>(object);
  ASSERT_EQ(registry->pdev, Pdev());
  EXPECT_EQ(registry->add(registry->pdev, 0x504C4F01, handler), 0u);
  EXPECT_EQ(services.registry.release(&services.registry), 0u);

  EXPECT_EQ(Escape(8, Dwords({0x504C4F01}), nullptr), 1u) << "the support query";
  std::vector<uint8_t> out(12);
  const std::vector<uint8_t> in = Dwords({7, 8});
  // Handler results 0, 2 and 1 answer 1, 0xFFFFFFFF and 0.
  const struct { ULONG handler, result; } cases[] = {{0, 1}, {2, 0xFFFFFFFF}, {1, 0}};
  for (const auto& c : cases) {
    answer = c.handler;
    seen = DvEscapeCall{};
    EXPECT_EQ(Escape(0x504C4F01, in, &out), c.result) << c.handler;
    EXPECT_EQ(seen.code, 0x504C4F01u);
    EXPECT_EQ(seen.in_size, 8u);
    EXPECT_EQ(seen.out_size, 12u);
    EXPECT_NE(seen.in, nullptr);
    EXPECT_NE(seen.out, nullptr);
  }

  // The sub-request object runs what the registry holds: nothing for a code it lacks.
  void* sub = nullptr;
  ASSERT_EQ(services.sub_request.get(&services.sub_request, &sub), 0u);
  const DvEscapeCall unknown{0x504C4F02, 0, nullptr, 0, nullptr};
  EXPECT_EQ(static_cast<const DvSubRequestService*>(sub)->run(Pdev(), &unknown), 1u);
  EXPECT_EQ(services.sub_request.release(&services.sub_request), 0u);

  ASSERT_EQ(services.registry.get(&services.registry, &object), 0u);
  registry->remove(registry->pdev, 0x504C4F01);
  services.registry.release(&services.registry);
  EXPECT_EQ(Escape(8, Dwords({0x504C4F01}), nullptr), 0u);
  EXPECT_EQ(Escape(0x504C4F01, in, &out), 0u) << "removed";
}

// The registry: 32 entries, a 33rd refused with 2; removal clears the entry (and the query then
// answers 0 for it).
TEST(DisplayEscapeRegistry, ThirtyTwoEntriesAndRemoval) {
  auto pdev = std::make_unique<DvPdev>();
  std::memset(pdev.get(), 0, sizeof(DvPdev));
  DvRegisterDeviceEscapes(pdev.get());
  EXPECT_NE(DvFindEscape(pdev.get(), 0x504C4E61), nullptr);
  EXPECT_NE(DvFindEscape(pdev.get(), 0x504C4E63), nullptr);
  const DvEscapeHandler handler = [](DvPdev*, const DvEscapeCall*) -> ULONG { return 0; };
  for (ULONG i = 3; i < 32; ++i) EXPECT_EQ(DvRegisterEscape(pdev.get(), 0x1000 + i, handler), 0u);
  EXPECT_EQ(DvRegisterEscape(pdev.get(), 0x2000, handler), 2u) << "a 33rd";
  EXPECT_EQ(DvFindEscape(pdev.get(), 0x2000), nullptr);
  DvUnregisterEscape(pdev.get(), 0x1005);
  EXPECT_EQ(DvFindEscape(pdev.get(), 0x1005), nullptr);
  EXPECT_EQ(pdev->escapes.registry.count, 32u) << "removal keeps the count";
  DvUnregisterDeviceEscapes(pdev.get());
  EXPECT_EQ(DvFindEscape(pdev.get(), 0x504C4E61), nullptr);
}

}  // namespace
