// The video chip's BIOS as the miniport finds it: the expansion-ROM decoder (configuration 0x30
// with option bit 30 of 0x40) showing the image in the frame-buffer window, the version from the
// PCI data structure's code revision (or byte 5 without one), the two build characters after the
// "(" that follows "BIOS", and the board-parameter block found by the scan for ".A" blocks with a
// zero sum or through the word at 0x7FFC. The reading steps are written out here as the driver
// takes them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/models/video_chip_rom.h"

namespace {

// What the driver reads from an image: version, build characters and the parameter block.
struct BiosReading {
  uint32_t version = 0;
  std::string build;
  std::vector<uint8_t> pins;  // empty: none found
};

BiosReading ReadLikeTheDriver(const std::function<uint8_t(uint32_t)>& byte) {
  BiosReading r;
  auto word = [&](uint32_t at) { return uint32_t{byte(at)} | uint32_t{byte(at + 1)} << 8; };
  auto dword = [&](uint32_t at) { return word(at) | word(at + 2) << 16; };
  if (byte(0) != 0x55 || byte(1) != 0xAA) return r;
  const uint32_t pcir = word(0x18);
  if (dword(pcir) == 0x52494350) {  // "PCIR"
    const uint32_t revision = word(pcir + 18);
    r.version = (revision & 0xFF) << 12 | revision >> 8;
  } else {
    r.version = uint32_t{byte(5)} << 12;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    if (dword(i) != 0x534F4942) continue;  // "BIOS"
    for (uint32_t j = i; j < 256; ++j) {
      if (byte(j) != '(') continue;
      if (j + 5 < 256 && byte(j + 5) != ')') {
        r.build += static_cast<char>(byte(j + 5));
        if (byte(j + 6) != ')') r.build += static_cast<char>(byte(j + 6));
      }
      break;
    }
    break;
  }
  for (uint32_t at = 0; at <= 0xFFFB && r.pins.empty(); ++at) {
    const uint32_t d = dword(at);
    const uint32_t length = (d >> 16) & 0xFF;
    if ((d & 0xFFFF) != 0x412E || length > 128) continue;
    std::vector<uint8_t> block;
    uint8_t sum = 0;
    for (uint32_t k = 0; k < length; ++k)
      block.push_back(byte(at + k)), sum = static_cast<uint8_t>(sum + block.back());
    if (sum == 0) r.pins = block;
  }
  if (r.pins.empty()) {
    const uint32_t at = word(0x7FFC);
    if (at && byte(at) == 0x40)
      for (uint32_t k = 0; k < 64; ++k) r.pins.push_back(byte(at + k));
  }
  return r;
}

std::string PinsSerial(const std::vector<uint8_t>& pins) {
  return pins.size() >= 28 ? std::string(pins.begin() + 12, pins.begin() + 28) : "";
}

TEST(VideoBios, ImagesAsTheDriverReadsThem) {
  struct Case {
    const char* kind;
    uint32_t version;
    bool found;
    const char* serial;
  } cases[] = {
      {"standard", 0x2005, true, "ORV0533SIM000001"},
      {"second-pins", 0x2005, true, "ORV0533SIM000001"},  // the bad-sum block first is skipped
      {"bad-pins", 0x2005, false, ""},
      {"pointer-pins", 0x2005, true, "ORV0533SIM000001"},
      {"no-pcir", 0x2000, true, "ORV0533SIM000001"},
  };
  for (const Case& c : cases) {
    sim::VideoBiosOptions o;
    ASSERT_TRUE(sim::VideoBiosKindOptions(c.kind, 8u << 20, &o));
    const std::vector<uint8_t> image = sim::BuildVideoBios(o);
    ASSERT_EQ(image.size(), 0x8000u);
    const BiosReading r =
        ReadLikeTheDriver([&](uint32_t at) { return at < image.size() ? image[at] : uint8_t{0}; });
    EXPECT_EQ(r.version, c.version) << c.kind;
    EXPECT_EQ(r.build, "B3") << c.kind;
    EXPECT_EQ(!r.pins.empty(), c.found) << c.kind;
    if (!c.found) continue;
    EXPECT_EQ(PinsSerial(r.pins), c.serial) << c.kind;
    EXPECT_EQ(r.pins.size(), 64u);
    EXPECT_EQ(r.pins[55] & 0xC0, 0x80) << "8 MB in bits 7-6 of byte 55";
  }
  sim::VideoBiosOptions none;
  EXPECT_FALSE(sim::VideoBiosKindOptions("none", 8u << 20, &none));
}

TEST(VideoBios, ParameterBlockSums) {
  sim::VideoPinsBlock b;
  std::vector<uint8_t> p = sim::BuildVideoPins(b);
  uint8_t sum = 0;
  for (uint8_t v : p) sum = static_cast<uint8_t>(sum + v);
  EXPECT_EQ(p[0], 0x2E);
  EXPECT_EQ(p[1], 0x41);
  EXPECT_EQ(p[2], 64);
  EXPECT_EQ(sum, 0);
  b.bad_sum = true;
  p = sim::BuildVideoPins(b);
  sum = 0;
  for (uint8_t v : p) sum = static_cast<uint8_t>(sum + v);
  EXPECT_EQ(sum, 1);
  // Build characters: none when the version is followed by ")".
  sim::VideoBiosOptions o;
  o.build = "";
  const auto image = sim::BuildVideoBios(o);
  EXPECT_EQ(ReadLikeTheDriver([&](uint32_t at) {
              return at < image.size() ? image[at] : uint8_t{0};
            }).build,
            "");
}

class VideoChipRom : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
    chip_->SetFrameBufferAddress(0xC1000000);
    for (uint32_t at = 0; at < 0x10000; at += 4) chip_->FrameBuffer().Write(at, 4, 0x11111111);
  }
  uint8_t Fb(uint32_t at) { return static_cast<uint8_t>(chip_->FrameBuffer().Read(at, 1)); }
  std::vector<uint8_t> block_;
  std::unique_ptr<sim::VideoChip> chip_;
};

TEST_F(VideoChipRom, DecodedInTheFrameBufferWindowOnlyWhileEnabled) {
  // The size probe: all ones read back as a 64 KB decoder.
  chip_->ConfigWrite(0x30, 0xFFFFFFFF);
  EXPECT_EQ(chip_->ConfigRead(0x30), 0xFFFF0001u);
  chip_->ConfigWrite(0x30, 0);
  // Enabled at the frame buffer's address, but option bit 30 clear: video memory.
  chip_->ConfigWrite(0x30, (0xC1000000 & 0xFFC00001) | 1);
  EXPECT_EQ(Fb(0), 0x11);
  chip_->ConfigWrite(0x40, chip_->ConfigRead(0x40) | 1u << 30);
  const BiosReading r = ReadLikeTheDriver([&](uint32_t at) { return Fb(at); });
  EXPECT_EQ(r.version, 0x2005u);
  EXPECT_EQ(r.build, "B3");
  EXPECT_EQ(PinsSerial(r.pins), "ORV0533SIM000001");
  // Writes reach the ROM only with option register 0x50 bit 8.
  chip_->FrameBuffer().Write(0x100, 4, 0xA5A5A5A5);
  EXPECT_EQ(Fb(0x100), 0x00);
  chip_->ConfigWrite(0x50, 1u << 8);
  chip_->FrameBuffer().Write(0x100, 4, 0xA5A5A5A5);
  EXPECT_EQ(Fb(0x100), 0xA5);
  chip_->ConfigWrite(0x50, 0);
  // Decoding off again (the saved register back): video memory, untouched by the ROM writes.
  chip_->ConfigWrite(0x30, 0);
  EXPECT_EQ(Fb(0), 0x11);
  EXPECT_EQ(Fb(0x100), 0x11);
  // A ROM address outside the window decodes nothing there.
  chip_->ConfigWrite(0x30, 0xD0000001);
  EXPECT_EQ(Fb(0), 0x11);
}

}  // namespace
