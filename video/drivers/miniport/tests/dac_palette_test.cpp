// The colour requests and the DAC's palette on a simulated adapter: entry ranges and buffer
// lengths, the lookup table's scaled ramps at 15 and 16 bits per pixel, the default palettes and
// the monitor power states.
#include <cstring>
#include <vector>

#include "crtc.h"
#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"

namespace {

class DacPalette : public V310Machine {
 protected:
  void SetUp() override {
    Open();
    if (HasFatalFailure()) return;
    chip_ = Chip();
    ASSERT_NE(chip_, nullptr);
  }
  VP_STATUS Send(ULONG code, std::vector<uint8_t> in) {
    return V310Machine::Send(code, in.data(), static_cast<ULONG>(in.size()), nullptr, 0);
  }
  // The palette entry as the DAC holds it (red, green, blue).
  std::vector<uint8_t> Entry(uint8_t index) {
    chip_->WriteRegister(0x3C03, 1, index);
    std::vector<uint8_t> rgb(3);
    for (auto& c : rgb) c = static_cast<uint8_t>(chip_->ReadRegister(0x3C01, 1));
    return rgb;
  }
  static std::vector<uint8_t> Clut(uint16_t count, uint16_t first, size_t entries) {
    std::vector<uint8_t> in{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                            static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)};
    for (size_t i = 0; i < entries; ++i)
      in.insert(in.end(), {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2),
                           static_cast<uint8_t>(i + 3), 0});
    return in;
  }
  // A lookup table whose ramp entry j of colour c is (c << 14) | (j << 4) | c.
  static std::vector<uint8_t> Lut(uint32_t length = 1536, uint32_t format = 1,
                                  size_t bytes = 1547) {
    std::vector<uint8_t> in(bytes, 0);
    std::memcpy(in.data(), &length, 4);
    std::memcpy(in.data() + 4, &format, 4);
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t j = 0; j < 256; ++j) {
        const uint16_t v = static_cast<uint16_t>(c << 14 | j << 4 | c);
        if (8 + 2 * (c * 256 + j) + 1 < bytes) std::memcpy(&in[8 + 2 * (c * 256 + j)], &v, 2);
      }
    return in;
  }
  sim::VideoChip* chip_ = nullptr;
};

TEST_F(DacPalette, ColourRegistersCheckTheirRangeAndLength) {
  struct Case {
    uint16_t count, first;
    size_t entries;
    VP_STATUS result;
  } cases[] = {
      {2, 255, 2, 87},  // past the last entry
      {0, 0, 0, 87},    // no entry
      {1, 256, 1, 87},  //
      {2, 10, 1, 122},  // shorter than its entries
      {1, 255, 1, 0},   //
      {3, 100, 3, 0},   //
  };
  for (const Case& c : cases)
    EXPECT_EQ(Send(IOCTL_VIDEO_SET_COLOR_REGISTERS, Clut(c.count, c.first, c.entries)), c.result)
        << c.count << " from " << c.first;
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_COLOR_REGISTERS, {1, 0, 0}), 122u);
  EXPECT_EQ(Entry(100), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Entry(102), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(Entry(255), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(DacPalette, LookupTableLengthsAndFormats) {
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut(1536, 1, 1546)), 122u);
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut(1535, 1)), 87u);
  EXPECT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut(1536, 2)), 87u);
  // At 8 bits per pixel all 256 entries take the ramps' high bytes.
  extension_->Hal->HeadMode[0].Depth = 8;
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut()), 0u);
  EXPECT_EQ(Entry(0), (std::vector<uint8_t>{0x00, 0x40, 0x80}));
  EXPECT_EQ(Entry(200), (std::vector<uint8_t>{200 >> 4, 0x40 | 200 >> 4, 0x80 | 200 >> 4}));
}

TEST_F(DacPalette, LookupTableAtFifteenAndSixteenBitsUsesScaledRampIndices) {
  PHAL hal = extension_->Hal;
  ASSERT_EQ(hal->OutputKind, 0x8001u);
  // Ramp index j reads back as j >> 4 in the high byte: the scaled index divided by 16.
  const uint32_t t32[] = {0, 8, 16, 25, 33};
  hal->HeadMode[0].Depth = 15;
  Send(IOCTL_VIDEO_SET_COLOR_REGISTERS, Clut(1, 32, 1));  // entry 32 stays as set here
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut()), 0u);
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(Entry(i)[0], t32[i] >> 4) << int(i);
  EXPECT_EQ(Entry(31), (std::vector<uint8_t>{255 >> 4, 0x40 | 255 >> 4, 0x80 | 255 >> 4}));
  EXPECT_EQ(Entry(32), (std::vector<uint8_t>{1, 2, 3})) << "32 entries at 15 bits";
  hal->HeadMode[0].Depth = 16;
  ASSERT_EQ(Send(IOCTL_VIDEO_SET_COLOR_LUT_DATA, Lut()), 0u);
  // Entry 11: green from T64[11] = 45, red and blue from T32[11] = 90.
  EXPECT_EQ(Entry(11), (std::vector<uint8_t>{90 >> 4, 0x40 | 45 >> 4, 0x80 | 90 >> 4}));
  // Entry 40: red and blue wrap to T32[8] = 66, green T64[40] = 162.
  EXPECT_EQ(Entry(40), (std::vector<uint8_t>{66 >> 4, 0x40 | 162 >> 4, 0x80 | 66 >> 4}));
  hal->HeadMode[0].Depth = 8;
}

TEST_F(DacPalette, DefaultPalettes) {
  PHAL hal = extension_->Hal;
  hal->Status = 0;
  ASSERT_EQ(LoadDefaultPalette(hal, 8), 0u);
  // 3-3-2 bits: index 0xFF is white, 0x24 (001 001 00) is (36, 36, 0), 0x03 is (0, 0, 255).
  EXPECT_EQ(Entry(0xFF), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Entry(0x24), (std::vector<uint8_t>{36, 36, 0}));
  EXPECT_EQ(Entry(0x03), (std::vector<uint8_t>{0, 0, 255}));
  ASSERT_EQ(LoadDefaultPalette(hal, 16), 0u);
  EXPECT_EQ(Entry(5), (std::vector<uint8_t>{40, 20, 40}));
  ASSERT_EQ(LoadDefaultPalette(hal, 15), 0u);
  EXPECT_EQ(Entry(5), (std::vector<uint8_t>{40, 40, 40}));
  ASSERT_EQ(LoadDefaultPalette(hal, 32), 0u);
  EXPECT_EQ(Entry(77), (std::vector<uint8_t>{77, 77, 77}));
  const ULONG kind = hal->OutputKind;
  hal->OutputKind = 0x1234;
  EXPECT_EQ(LoadDefaultPalette(hal, 32), 0x9003F130u);
  hal->OutputKind = kind;
  hal->Status = 0;
}

TEST_F(DacPalette, MonitorPowerStates) {
  PHAL hal = extension_->Hal;
  hal->Status = 0;
  for (ULONG power : {1u, 2u, 4u, 0u}) {
    ASSERT_EQ(SetMonitorPowerState(hal, power), 0u);
    ULONG read = 99;
    GetMonitorPowerState(hal, &read);
    EXPECT_EQ(read, power);
    EXPECT_EQ(chip_->Timing().screen_on, power == 0) << power;
  }
  EXPECT_EQ(SetMonitorPowerState(hal, 3), 0x90000000u);
  hal->Status = 0;
}

}  // namespace
