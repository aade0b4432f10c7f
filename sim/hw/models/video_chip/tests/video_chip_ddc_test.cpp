// The monitor's EDID read over the video chip's display data channel, bit-banged through DAC
// registers 0x2A (line output enables) and 0x2B (line data; reads give the wired levels) as the
// miniport does it: clock on line 0, data on line 1. The EDID blocks themselves against their
// layout: header, checksum, revision, input kind, the detailed timing's fields.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/models/video_chip_edid.h"

namespace {

class VideoChipDdc {
 public:
  explicit VideoChipDdc(const std::string& edid, bool monitor = true) {
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    s.monitor = monitor;
    s.edid = edid;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
  }
  sim::VideoChip& chip() { return *chip_; }
  // Line levels: low drives (enable set, data clear), high releases (enable clear).
  void Line(unsigned bit, bool high) {
    uint8_t enable = Dac(0x2A), data = Dac(0x2B);
    data = static_cast<uint8_t>(data & ~(1u << bit));
    SetDac(0x2B, data);
    enable = high ? static_cast<uint8_t>(enable & ~(1u << bit))
                  : static_cast<uint8_t>(enable | (1u << bit));
    SetDac(0x2A, enable);
  }
  bool Read(unsigned bit) {
    Line(bit, true);
    return (Dac(0x2B) >> bit) & 1;
  }
  void Scl(bool v) { Line(0, v); }
  void Sda(bool v) { Line(1, v); }
  // START (data falls while the clock is high); false when the data line is held low.
  bool Start() {
    Scl(false), Sda(true), Scl(true);
    const bool free = Read(1);
    Sda(false), Scl(false);
    return free;
  }
  void Stop() { Scl(false), Sda(false), Scl(true), Sda(true); }
  // A byte out, most significant bit first; true when acknowledged.
  bool Write(uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
      Sda((byte >> i) & 1);
      Scl(true);
      Scl(false);
    }
    Sda(true);
    Scl(true);
    const bool ack = !Read(1);
    Scl(false);
    return ack;
  }
  uint8_t ReadByte(bool ack) {
    uint8_t v = 0;
    Sda(true);
    for (int i = 0; i < 8; ++i) {
      Scl(true);
      v = static_cast<uint8_t>(v << 1 | Read(1));
      Scl(false);
    }
    Sda(!ack);
    Scl(true);
    Scl(false);
    Sda(true);
    return v;
  }
  // The whole block from register 0, or empty when the monitor does not answer.
  std::vector<uint8_t> ReadEdid() {
    std::vector<uint8_t> out;
    if (!Start() || !Write(0xA0) || !Write(0x00)) {
      Stop();
      return out;
    }
    Start();
    if (!Write(0xA1)) {
      Stop();
      return out;
    }
    for (int i = 0; i < 128; ++i) out.push_back(ReadByte(i < 127));
    Stop();
    return out;
  }

 private:
  uint8_t Dac(uint8_t index) {
    chip_->Registers().Write(0x3C00, 1, index);
    return static_cast<uint8_t>(chip_->Registers().Read(0x3C0A, 1));
  }
  void SetDac(uint8_t index, uint8_t v) {
    chip_->Registers().Write(0x3C00, 1, index);
    chip_->Registers().Write(0x3C0A, 1, v);
  }
  std::vector<uint8_t> block_;
  std::unique_ptr<sim::VideoChip> chip_;
};

unsigned EdidSum(const std::vector<uint8_t>& e) {
  return std::accumulate(e.begin(), e.end(), 0u) % 256;
}

TEST(VideoChipDdcTest, BitBangedReadGivesTheBuiltBlock) {
  VideoChipDdc ddc("1.3");
  const std::vector<uint8_t> e = ddc.ReadEdid();
  ASSERT_EQ(e.size(), 128u);
  const auto built = sim::BuildEdid(sim::VideoChipEdidOptions("1.3"));
  EXPECT_EQ(e, std::vector<uint8_t>(built.begin(), built.end()));
  EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 8),
            (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(EdidSum(e), 0u);
  EXPECT_EQ(e[18], 1);
  EXPECT_EQ(e[19], 3);
  EXPECT_EQ(e[20] & 0x80, 0) << "analog input";
  // The first detailed timing (byte 54): 1024 x 768 at 60 Hz by the coordinated video timing
  // (63.50 MHz; 1024 1072 1176 1328, 768 771 775 798): blanking 304 and 30.
  EXPECT_EQ(e[54] | e[55] << 8, 6350);
  EXPECT_EQ(e[56] + 256 * (e[58] >> 4), 1024);
  EXPECT_EQ(e[57] + 256 * (e[58] & 0x0F), 304);
  EXPECT_EQ(e[59] + 256 * (e[61] >> 4), 768);
  EXPECT_EQ(e[60] + 256 * (e[61] & 0x0F), 30);
  EXPECT_EQ(e[62] + 256 * (e[65] >> 6), 48) << "horizontal front porch";
  EXPECT_EQ(e[63] + 256 * ((e[65] >> 4) & 3), 104) << "horizontal sync";
  EXPECT_EQ((e[64] >> 4) + 16 * ((e[65] >> 2) & 3), 3) << "vertical front porch";
  EXPECT_EQ((e[64] & 0x0F) + 16 * (e[65] & 3), 4) << "vertical sync";
  EXPECT_EQ(e[71] & 0x80, 0) << "not interlaced";
  // The second descriptor: range limits.
  EXPECT_EQ(e[72 + 3], 0xFD);
}

TEST(VideoChipDdcTest, KindsOfMonitorAndBusFaults) {
  struct Case {
    const char* kind;
    bool answers;
  } cases[] = {{"1.2", true},          {"digital", true}, {"interlaced", true},
               {"bad-checksum", true}, {"silent", false}, {"sda-low", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VideoChipDdc ddc(c.kind);
    const std::vector<uint8_t> e = ddc.ReadEdid();
    ASSERT_EQ(e.size(), c.answers ? 128u : 0u);
    if (!c.answers) continue;
    const std::string kind = c.kind;
    EXPECT_EQ(e[19], kind == "1.2" ? 2 : 3);
    EXPECT_EQ(e[20] & 0x80, kind == "digital" ? 0x80 : 0);
    EXPECT_EQ(EdidSum(e), kind == "bad-checksum" ? 1u : 0u);
    if (kind == "interlaced") {
      EXPECT_EQ(e[72 + 17] & 0x80, 0x80) << "the second detailed timing is interlaced";
      EXPECT_EQ(e[72 + 5] + 256 * (e[72 + 7] >> 4), 540) << "lines of one field";
    }
  }
  // No monitor: the channel is silent until one is plugged in.
  VideoChipDdc none("1.3", false);
  EXPECT_TRUE(none.ReadEdid().empty());
  none.chip().SetMonitor(true);
  EXPECT_EQ(none.ReadEdid().size(), 128u);
}

}  // namespace
