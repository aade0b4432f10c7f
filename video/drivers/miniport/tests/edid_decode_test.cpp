// The monitor record built from each simulated monitor's EDID block, against edid-decode's
// readings of the same blocks (kept beside the chip model's tests), and the decoding's edges:
// revisions 1.2 and 1.3, interlaced fields, range limits, descriptors that are no timing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "edid.h"
#include "mode_timing.h"
#include "sim/hw/models/video_chip.h"

namespace {

std::string Reading(const std::string& kind) {
  std::string here = __FILE__;
  const std::string root = here.substr(0, here.rfind("/video/drivers/miniport/tests/"));
  std::ifstream in(root + "/sim/hw/models/video_chip/tests/edid/" + kind + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ULONG Match(const std::string& text, const std::string& pattern, int group = 1) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return 0xFFFFFFFFu;
  return static_cast<ULONG>(std::stoul(m[group].str()));
}

class EdidDecode : public ::testing::Test {
 protected:
  EdidDecode() : extension_(new VIDEO_PRIV_DEVICE_EXTENSION) {
    std::memset(extension_.get(), 0, sizeof *extension_);
    extension_->Hal = &extension_->HalStorage;
    extension_->Hal->Features = 1;
  }
  // A block as a valid read leaves it in head 0's record, then the derived fields.
  MonitorRecord* Load(const std::array<uint8_t, 128>& block) {
    MonitorRecord* m = HeadMonitor(extension_->Hal, 0);
    std::memset(m, 0, sizeof *m);
    std::memcpy(m->Edid, block.data(), 128);
    if (EdidSumIsZero(m->Edid)) {
      m->Flags = MONITOR_PRESENT | MONITOR_EDID_VALID;
      m->EdidVersion = EdidVersionOf(m->Edid);
    }
    EdidDeriveMonitor(extension_.get(), 0);
    return m;
  }
  std::unique_ptr<VIDEO_PRIV_DEVICE_EXTENSION> extension_;
};

TEST_F(EdidDecode, RecordAgreesWithEdidDecode) {
  for (const std::string kind : {"1.3", "1.2", "digital", "interlaced"}) {
    SCOPED_TRACE(kind);
    const std::string text = Reading(kind);
    ASSERT_FALSE(text.empty());
    const MonitorRecord* m = Load(sim::BuildEdid(sim::VideoChipEdidOptions(kind)));
    ASSERT_EQ(m->Flags & 3, 3u);
    EXPECT_EQ(m->EdidVersion, 0x10 + Match(text, R"(Version & Revision: 1\.(\d))"));
    // Identity: manufacturer letters (five bits each) and the product code, low byte first.
    std::smatch maker;
    ASSERT_TRUE(std::regex_search(text, maker, std::regex(R"(Manufacturer: ([A-Z]{3}))")));
    const ULONG id = m->MonitorIdentification;
    std::string letters;
    for (int shift : {26, 21, 16}) letters.push_back(static_cast<char>('@' + ((id >> shift) & 31)));
    EXPECT_EQ(letters, maker[1].str());
    EXPECT_EQ((id & 0xFF) << 8 | (id >> 8 & 0xFF), Match(text, R"(Model: (\d+))"));
    // Physical size in millimetres.
    EXPECT_EQ(m->ImageWidthMm, 10 * Match(text, R"(image size: (\d+) cm x (\d+) cm)", 1));
    EXPECT_EQ(m->ImageHeightMm, 10 * Match(text, R"(image size: (\d+) cm x (\d+) cm)", 2));
    // The preferred size is the first detailed timing's.
    EXPECT_NE(text.find("First detailed timing is the preferred timing"), std::string::npos);
    EXPECT_EQ(m->PreferredWidth, Match(text, R"(DTD 1: +(\d+)x(\d+))", 1));
    EXPECT_EQ(m->PreferredHeight, Match(text, R"(DTD 1: +(\d+)x(\d+))", 2));
    // Sizes: every timing edid-decode lists (an interlaced one with its frame's lines).
    ULONG small_w = ~0u, small_h = ~0u, large_w = 0, large_h = 0, aspect = 0;
    const std::regex size(R"((?:DMT 0x..|DTD \d):\s+(\d+)x(\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), size);
         it != std::sregex_iterator(); ++it) {
      const ULONG w = std::stoul((*it)[1].str()), h = std::stoul((*it)[2].str());
      if (w > 639 && h > 479 && w <= small_w && h <= small_h) small_w = w, small_h = h;
      if (w >= large_w && h >= large_h) large_w = w, large_h = h;
      const ULONG ratio = h * 100 / w;  // classes 1 (4:3, 5:4) and 2 (16:9)
      aspect |= ratio >= 72 ? 1 : ratio >= 60 ? 4 : 2;
    }
    EXPECT_EQ(m->SmallestWidth, small_w);
    EXPECT_EQ(m->SmallestHeight, small_h);
    EXPECT_EQ(m->LargestWidth, large_w);
    EXPECT_EQ(m->LargestHeight, large_h);
    EXPECT_EQ(m->AspectMask, aspect);
    // Range limits less 1.5 % of each maximum.
    const std::string ranges = R"(ranges \(GTF\): (\d+)-(\d+) Hz V, (\d+)-(\d+) kHz H, max dotclock (\d+) MHz)";
    EXPECT_EQ(m->MinVertical, Match(text, ranges, 1));
    EXPECT_EQ(m->MaxVertical, Match(text, ranges, 2) - Match(text, ranges, 2) * 15 / 1000);
    EXPECT_EQ(m->MinHorizontal, Match(text, ranges, 3));
    EXPECT_EQ(m->MaxHorizontal, Match(text, ranges, 4) - Match(text, ranges, 4) * 15 / 1000);
    const ULONG clock = Match(text, ranges, 5) * 1000;
    EXPECT_EQ(m->MaxPixelClock, clock - clock * 15 / 1000);
    // The first detailed timing decoded as edid-decode reads it.
    VIDEO_PRIV_MODE_RECORD r = {};
    ASSERT_TRUE(EdidDecodeDetailed(m->Edid + 54, &r));
    EXPECT_EQ(r.HFrontPorch, Match(text, R"(Hfront +(\d+) Hsync +(\d+) Hback +(\d+))", 1));
    EXPECT_EQ(r.HSyncWidth, Match(text, R"(Hfront +(\d+) Hsync +(\d+) Hback +(\d+))", 2));
    EXPECT_EQ(r.HBackPorch, Match(text, R"(Hfront +(\d+) Hsync +(\d+) Hback +(\d+))", 3));
    EXPECT_EQ(r.VFrontPorch, Match(text, R"(Vfront +(\d+) Vsync +(\d+) Vback +(\d+))", 1));
    EXPECT_EQ(r.VSyncWidth, Match(text, R"(Vfront +(\d+) Vsync +(\d+) Vback +(\d+))", 2));
    EXPECT_EQ(r.VBackPorch, Match(text, R"(Vfront +(\d+) Vsync +(\d+) Vback +(\d+))", 3));
    EXPECT_EQ(r.TimingFlags & 0xC, 8u);  // "Hpol N", "Vpol P"
  }
}

TEST_F(EdidDecode, RangeLimitsLoseOnePointFivePercent) {
  sim::EdidOptions o;
  o.v_max_hz = 75, o.h_max_khz = 80, o.max_clock_10mhz = 15;
  const MonitorRecord* m = Load(sim::BuildEdid(o));
  EXPECT_EQ(m->MaxVertical, 74u);
  EXPECT_EQ(m->MaxHorizontal, 79u);
  EXPECT_EQ(m->MaxPixelClock, 147750u);
}

TEST_F(EdidDecode, StandardTimingAspectZeroDependsOnRevision) {
  sim::EdidOptions o;
  o.detailed.clear(), o.range_limits = false, o.established[0] = o.established[1] = 0;
  o.standard = {{1280, 60}};
  auto block = sim::BuildEdid(o);
  block[39] &= 0x3F;  // aspect code 0
  block[127] = 0;
  block[127] = static_cast<uint8_t>(0x100 - [&] {
    unsigned s = 0;
    for (int i = 0; i < 127; ++i) s += block[i];
    return s & 0xFF;
  }());
  EXPECT_EQ(Load(block)->LargestHeight, 800u);  // 16:10 from revision 3 on
  block[19] = 2;
  block[127] = static_cast<uint8_t>(block[127] + 1);
  const MonitorRecord* m = Load(block);
  EXPECT_EQ(m->LargestWidth, 1280u);
  EXPECT_EQ(m->LargestHeight, 1280u);
  EXPECT_EQ(m->AspectMask, 1u);
}

TEST_F(EdidDecode, InterlacedFieldMatchesItsFrame) {
  Load(sim::BuildEdid(sim::VideoChipEdidOptions("interlaced")));
  VIDEO_PRIV_MODE_RECORD r = {};
  r.Width = 1920, r.Height = 1080;
  ASSERT_EQ(EdidTiming(extension_->Hal, &r, 0), 0u);
  EXPECT_EQ(r.PixelClock, 82000u);
  EXPECT_EQ(r.TimingFlags & 1, 1u);
  EXPECT_EQ(r.Refresh, 30u);        // frames: 82 MHz over 2432 x 1124
  EXPECT_EQ(r.LineFrequency, 34u);  // edid-decode: 33.717 kHz
  EXPECT_EQ(TimingVTotal(&r), 1124u);
  r.Height = 540;
  EXPECT_EQ(EdidTiming(extension_->Hal, &r, 0), 0xA0102070u);
}

TEST_F(EdidDecode, TimingsCountAcrossGroupsInOrder) {
  Load(sim::BuildEdid(sim::VideoChipEdidOptions("1.3")));
  PHAL state = extension_->Hal;
  // 1024 x 768: the established 60 Hz bit, then detailed timing 1.
  VIDEO_PRIV_MODE_RECORD r = {};
  r.Width = 1024, r.Height = 768;
  ASSERT_EQ(EdidTiming(state, &r, 0), 0u);
  EXPECT_EQ(r.PixelClock, 65000u);
  ASSERT_EQ(EdidTiming(state, &r, 1), 0u);
  EXPECT_EQ(r.PixelClock, 63500u);
  EXPECT_EQ(EdidTiming(state, &r, 2), 0xA0102040u);
  // 1152 x 864 at 75 Hz is a standard timing the table holds.
  state->Status = 0;
  r = {};
  r.Width = 1152, r.Height = 864, r.Variant = 1;
  ASSERT_EQ(EdidTiming(state, &r, 0), 0u);
  EXPECT_EQ(r.PixelClock, 108000u);
  // Without a valid EDID nothing is found.
  state->Status = 0;
  HeadMonitor(state, 0)->Flags = 0;
  EXPECT_EQ(EdidTiming(state, &r, 0), 0xA01020A0u);
}

TEST_F(EdidDecode, DescriptorsThatAreNoTimingAreSkipped) {
  auto block = sim::BuildEdid(sim::VideoChipEdidOptions("1.3"));
  uint8_t* d = &block[54 + 18];  // replaces the range limits with a broken timing
  const uint8_t zero_total[18] = {0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t short_blank[18] = {0x10, 0x27, 0x00, 0x10, 0x40, 0x00, 0x02, 0x40,
                                   0x30, 0x20, 0x31, 0x00};  // 1024x1024, blank 16 < 48 + 32
  for (const uint8_t* broken : {zero_total, short_blank}) {
    std::memcpy(d, broken, 18);
    block[127] = 0;
    unsigned s = 0;
    for (int i = 0; i < 127; ++i) s += block[i];
    block[127] = static_cast<uint8_t>(0x100 - (s & 0xFF));
    VIDEO_PRIV_MODE_RECORD r = {};
    EXPECT_FALSE(EdidDecodeDetailed(d, &r));
    const MonitorRecord* m = Load(block);
    EXPECT_EQ(m->LargestWidth, 1280u);  // the broken descriptor adds no size
    r = {};
    r.Width = d[2] + 256u * (d[4] >> 4), r.Height = d[5] + 256u * (d[7] >> 4);
    extension_->Hal->Status = 0;
    EXPECT_EQ(EdidTiming(extension_->Hal, &r, 0), 0xA0102070u);
  }
}

TEST_F(EdidDecode, NoEdidGivesTheDefaults) {
  auto block = sim::BuildEdid(sim::VideoChipEdidOptions("bad-checksum"));
  MonitorRecord* m = Load(block);
  EXPECT_EQ(m->Flags & MONITOR_EDID_VALID, 0u);
  EXPECT_EQ(m->LargestWidth, 0u);
  EXPECT_EQ(m->AspectMask, 1u);
  // A monitor that answers without an EDID counts as 640 x 400 to 640 x 480.
  m->Flags = MONITOR_PRESENT;
  EdidDeriveMonitor(extension_.get(), 0);
  EXPECT_EQ(m->SmallestWidth, 640u);
  EXPECT_EQ(m->SmallestHeight, 400u);
  EXPECT_EQ(m->LargestHeight, 480u);
  EXPECT_EQ(m->PreferredWidth, 0u);
}

}  // namespace

namespace {

TEST_F(EdidDecode, BlocksWithoutHeaderOrOutsideVersionOne) {
  auto block = sim::BuildEdid(sim::VideoChipEdidOptions("1.3"));
  EXPECT_EQ(EdidVersionOf(block.data()), 0x13u);
  block[0] = 0x20;  // no header: the first byte is the version, here outside 1.x
  EXPECT_FALSE(EdidHasHeader(block.data()));
  EXPECT_EQ(EdidVersionOf(block.data()), 0x20u);
  MonitorRecord* m = HeadMonitor(extension_->Hal, 0);
  std::memset(m, 0, sizeof *m);
  std::memcpy(m->Edid, block.data(), 128);
  m->Flags = MONITOR_PRESENT | MONITOR_FEATURE0;
  m->EdidVersion = 0x20;
  EdidDeriveMonitor(extension_.get(), 0);
  EXPECT_EQ(m->MonitorIdentification, 0u);
  EXPECT_EQ(m->PreferredWidth, 0u);
  EXPECT_EQ(m->Flags, MONITOR_PRESENT) << "feature bits cleared";
  EXPECT_EQ(m->LargestWidth, 640u);
}

}  // namespace
