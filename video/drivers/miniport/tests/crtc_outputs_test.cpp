// The chip layer's output work on a started adapter: the load sense with and without a monitor,
// the output and sync-source selectors, the line compare, the choice of each output's timing
// source, the cursor mode, the registry gamma, the interrupt acceptance and the zoomed mode set.
#include <cstring>
#include <vector>

#include "crtc.h"
#include "crtc_test_modes.h"
#include "sim/hw/models/video_chip.h"
#include "v310_machine.h"

namespace {

class ChipOutputs : public V310Machine {
 protected:
  void SetUp() override {
    Open();
    if (HasFatalFailure()) return;
    hal_ = extension_->Hal;
    chip_ = Chip();
    ASSERT_NE(chip_, nullptr);
  }
  uint8_t Indexed(uint32_t port, uint8_t index) {
    chip_->WriteRegister(port, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(port + 1, 1));
  }
  void SetIndexed(uint32_t port, uint8_t index, uint8_t value) {
    chip_->WriteRegister(port, 1, index);
    chip_->WriteRegister(port + 1, 1, value);
  }
  // DAC indexed registers sit at index 0x3C00 and data 0x3C0A.
  uint8_t Dac(uint8_t index) {
    chip_->WriteRegister(0x3C00, 1, index);
    return static_cast<uint8_t>(chip_->ReadRegister(0x3C0A, 1));
  }
  void SetDac(uint8_t index, uint8_t value) {
    chip_->WriteRegister(0x3C00, 1, index);
    chip_->WriteRegister(0x3C0A, 1, value);
  }
  std::vector<uint8_t> PaletteEntry(uint8_t index) {
    chip_->WriteRegister(0x3C03, 1, index);
    std::vector<uint8_t> rgb(3);
    for (auto& c : rgb) c = static_cast<uint8_t>(chip_->ReadRegister(0x3C01, 1));
    return rgb;
  }
  // The 640 x 480 timing at any size: the tests here change the size alone.
  static VIDEO_PRIV_MODE_RECORD Mode(ULONG width, ULONG height, ULONG depth) {
    VIDEO_PRIV_MODE_RECORD m = crtctest::Standard60(640, 480, depth);
    m.Width = m.DesktopWidth = width;
    m.Height = m.DesktopHeight = height;
    return m;
  }
  PHAL hal_ = nullptr;
  sim::VideoChip* chip_ = nullptr;
};

// The load sense polls the retrace and the line counter: its machine keeps real time.
class ChipLoadSense : public ChipOutputs {
 protected:
  void SetUp() override {
    virtual_clock_ = false;
    ChipOutputs::SetUp();
  }
};

TEST_F(ChipLoadSense, FindsTheMonitorAndItsAbsence) {
  for (bool plugged : {true, false, true}) {
    chip_->SetMonitor(plugged);
    hal_->Status = 0;
    ULONG present = 7;
    ASSERT_EQ(ChipCallSlot(hal_, 28, reinterpret_cast<uintptr_t>(&present)), 0u) << plugged;
    EXPECT_EQ(present, plugged ? 1u : 0u);
    EXPECT_EQ(hal_->Monitor[0].Flags & 1, plugged ? 1u : 0u);
    EXPECT_EQ(Dac(0x3A), 0u) << "sensing off again";
    EXPECT_EQ(Dac(6), 0u) << "cursor off";
    EXPECT_EQ(PaletteEntry(0), (std::vector<uint8_t>{0x5C, 0x5C, 0x5C}));
    EXPECT_EQ(PaletteEntry(255), (std::vector<uint8_t>{0x5C, 0x5C, 0x5C}));
    // The default 640 x 480 mode runs while the load is measured.
    const sim::VideoTiming t = chip_->Timing();
    EXPECT_EQ(t.width, 640u);
    EXPECT_EQ(t.height, 480u);
  }
}

TEST_F(ChipOutputs, OutputModeSelectorsKeepBitsOfMask0x19) {
  struct Case {
    ULONG selector;
    uint8_t before, after;
    ULONG status;
  } cases[] = {
      {0, 0xFF, 0x1F, 0},          {0, 0x00, 0x06, 0}, {1, 0xFF, 0x5B, 0},
      {2, 0xFF, 0x1B, 0},          {2, 0x01, 0x03, 0},  // the kept bits plus 2
      {3, 0xFF, 0x19, 0xB0912130},                      // the masked value is written all the same
  };
  for (const Case& c : cases) {
    SetDac(0x1E, c.before);
    hal_->Status = 0;
    EXPECT_EQ(ChipCallSlot(hal_, 30, c.selector), c.status) << c.selector;
    EXPECT_EQ(Dac(0x1E), c.after) << c.selector << " from " << int{c.before};
  }
}

TEST_F(ChipOutputs, SyncSourceSelectors) {
  struct Case {
    ULONG selector;
    uint8_t dac1a_before, dac1a_after, ext1_before, ext1_after;
  } cases[] = {
      {2, 0xFF, 0xFE, 0x00, 0x88}, {1, 0xFF, 0xFD, 0xFF, 0x77}, {0, 0x02, 0x01, 0x88, 0x00}};
  for (const Case& c : cases) {
    SetDac(0x1A, c.dac1a_before);
    SetIndexed(0x1FDE, 1, c.ext1_before);
    hal_->Status = 0;
    EXPECT_EQ(ChipCallSlot(hal_, 31, c.selector), 0u);
    EXPECT_EQ(Dac(0x1A), c.dac1a_after) << c.selector;
    EXPECT_EQ(Indexed(0x1FDE, 1), c.ext1_after) << c.selector;
    EXPECT_EQ(Indexed(0x1FD4, 0x11) & 0x80, 0x80) << "CRTC 0-7 locked again";
  }
}

TEST_F(ChipOutputs, LineCompareSpreadsElevenBits) {
  SetIndexed(0x1FD4, 7, 0x00);
  SetIndexed(0x1FD4, 9, 0xFF);
  SetIndexed(0x1FDE, 2, 0x00);
  ASSERT_EQ(SetLineCompare(hal_, 0x5A5), 0u);  // bits 8 and 10 set, bit 9 clear
  EXPECT_EQ(Indexed(0x1FD4, 0x18), 0xA5);
  EXPECT_EQ(Indexed(0x1FD4, 7), 0x10);
  EXPECT_EQ(Indexed(0x1FD4, 9), 0xBF);
  EXPECT_EQ(Indexed(0x1FDE, 2), 0x80);
  ASSERT_EQ(SetLineCompare(hal_, 0x200), 0u);
  EXPECT_EQ(Indexed(0x1FD4, 0x18), 0x00);
  EXPECT_EQ(Indexed(0x1FD4, 7), 0x00);
  EXPECT_EQ(Indexed(0x1FD4, 9), 0xFF);
  EXPECT_EQ(Indexed(0x1FDE, 2), 0x00);
}

TEST_F(ChipOutputs, HeadSyncPulseLeavesLineSixDrivenHighAndTheIndexKept) {
  SetDac(0x2A, 0x03);
  SetDac(0x2B, 0x03);
  chip_->WriteRegister(0x3C00, 1, 0x19);
  ASSERT_EQ(PulseDacLine6(hal_), 0u);
  EXPECT_EQ(chip_->ReadRegister(0x3C00, 1), 0x19u) << "the DAC index is restored";
  EXPECT_EQ(Dac(0x2A), 0x43);
  EXPECT_EQ(Dac(0x2B) & 0x40, 0x40);
}

TEST_F(ChipOutputs, TimingSourceOfEachOutput) {
  // The default monitor answers with an EDID on head 0; head 1 has none.
  ASSERT_TRUE(hal_->Monitor[0].Flags & 0x2);
  hal_->Monitor[1].Flags = 0;
  struct Case {
    ULONG kinds, output, status, source;
  } cases[] = {
      {0, 0, 0x5001A304, 2},        // the default 0x97: no profile, table kinds win
      {0x91, 0, 0, 0x80},           // GTF before the 60 Hz table
      {0x11, 0, 0, 1},              //
      {0x10, 0, 0, 0x10},           // EDID alone
      {0x10, 1, 0x5001A0A0, 0},     // no EDID on output 1: nothing remains
      {0x14, 1, 0x5001A304, 0},     // neither a profile nor an EDID
      {0x30, 1, 0x5001A0A0, 0x20},  // an unknown kind stays as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectOutputs(extension_, c.kinds, c.output), c.status) << std::hex << c.kinds;
    EXPECT_EQ(c.output == 0 ? hal_->TimingSource0 : hal_->TimingSource1, c.source)
        << std::hex << c.kinds << " on " << c.output;
  }
}

TEST_F(ChipOutputs, MonitorProfileBecomesTheOnlySourceAndMarksItsRefresh) {
  // The stored profile record: 156 bytes of headers, then the first mode record.
  auto stored = [](uint32_t refresh) {
    std::vector<uint8_t> record(284, 0);
    const uint32_t width = 1024, height = 768;
    std::memcpy(&record[156], &width, 4);
    std::memcpy(&record[160], &height, 4);
    std::memcpy(&record[156 + 28], &refresh, 4);
    return record;
  };
  extension_->Settings.Value[32] = 0;  // "Vxa.VxaInfoFileUpdate": the stored record serves
  for (uint32_t refresh : {75u, 61u, 62u}) {
    Registry().SetValue(kKey, "User.VxaInfoRegistry0", sim::kRegBinary, stored(refresh));
    hal_->OutputOptions0 = refresh == 75 ? 0 : 0x4;
    EXPECT_EQ(DetectOutputs(extension_, 0, 0), 0u) << refresh;
    EXPECT_EQ(hal_->TimingSource0, 4u) << refresh;
    EXPECT_EQ(hal_->OutputOptions0, refresh > 61 ? 0u : 0x4u) << refresh;
  }
  // Output 1 keeps its option bit in the output-mode word; its other bits stay.
  Registry().SetValue(kKey, "User.VxaInfoRegistry1", sim::kRegBinary, stored(60));
  hal_->OutputMode = 0x2;
  EXPECT_EQ(DetectOutputs(extension_, 0x4, 1), 0u);
  EXPECT_EQ(hal_->TimingSource1, 4u);
  EXPECT_EQ(hal_->OutputMode, 0x6u);
}

TEST_F(ChipOutputs, CursorModeByOutputKind) {
  struct Case {
    ULONG kind;
    BOOLEAN on;
    uint8_t before, after;
  } cases[] = {{0x8001, TRUE, 0x10, 0x13},  {0x8001, FALSE, 0x13, 0x00},
               {0x3026, TRUE, 0x10, 0x13},  {0x3030, FALSE, 0x13, 0x10},
               {0x3033, FALSE, 0xFF, 0xFC}, {0x3027, TRUE, 0x10, 0x10}};
  for (const Case& c : cases) {
    hal_->OutputKind = c.kind;
    SetDac(6, c.before);
    EXPECT_EQ(SetCursorMode(hal_, c.on), 0u);
    EXPECT_EQ(Dac(6), c.after) << std::hex << c.kind << " " << int{c.on};
  }
  hal_->OutputKind = 0x8001;
}

TEST_F(ChipOutputs, RegistryGammaLoadsTheLookupTableAboveEightBits) {
  // Ramp value j of colour c: (0x40 * c + j / 4) in the high byte.
  for (uint32_t c = 0; c < 3; ++c) {
    std::vector<uint8_t> table(512);
    for (uint32_t j = 0; j < 256; ++j) {
      const uint16_t v = static_cast<uint16_t>((0x40 * c + j / 4) << 8 | 0x7F);
      std::memcpy(&table[2 * j], &v, 2);
    }
    static const char* const kNames[3] = {"ColorControl.GammaTableRed",
                                          "ColorControl.GammaTableGreen",
                                          "ColorControl.GammaTableBlue"};
    Registry().SetValue(kKey, kNames[c], sim::kRegBinary, table);
  }
  VIDEO_PRIV_MODE_RECORD m = Mode(640, 480, 8);
  ASSERT_EQ(ChipSetMode(hal_, &m), 0u);
  WritePaletteEntry(hal_, 200, 1, 2, 3);
  EXPECT_EQ(ApplyRegistryGamma(extension_), 0u);
  EXPECT_EQ(PaletteEntry(200), (std::vector<uint8_t>{1, 2, 3})) << "8 bits: the palette is kept";
  m = Mode(640, 480, 32);
  ASSERT_EQ(ChipSetMode(hal_, &m), 0u);
  EXPECT_EQ(ApplyRegistryGamma(extension_), 0u);
  EXPECT_EQ(PaletteEntry(200), (std::vector<uint8_t>{50, 0x40 + 50, 0x80 + 50}));
  EXPECT_EQ(PaletteEntry(3), (std::vector<uint8_t>{0, 0x40, 0x80}));
  // A table cut short is no ramp: nothing is loaded.
  Registry().SetValue(kKey, "ColorControl.GammaTableBlue", sim::kRegBinary,
                      std::vector<uint8_t>(510, 0));
  WritePaletteEntry(hal_, 200, 1, 2, 3);
  EXPECT_EQ(ApplyRegistryGamma(extension_), 0u);
  EXPECT_EQ(PaletteEntry(200), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ChipOutputs, InterruptAcceptedOnlyOnTheChipsOwnLine) {
  UCHAR line = 0;
  ChipRawReadConfig8(hal_, 0x3C, &line);
  ASSERT_NE(line, 0xFF);
  struct Case {
    ULONG level, vector;
    BOOLEAN accepted;
  } cases[] = {{line, line, TRUE}, {0, line, TRUE}, {line, line + 1u, FALSE}, {0, 0, FALSE}};
  const ULONG level = extension_->InterruptLevel, vector = extension_->InterruptVector;
  for (const Case& c : cases) {
    VIDEO_PORT_CONFIG_INFO config{};
    config.BusInterruptLevel = c.level;
    config.BusInterruptVector = c.vector;
    SetIndexed(0x1FD4, 0x18, 0x55);
    EXPECT_EQ(AcceptInterrupt(extension_, &config), c.accepted) << c.level << "/" << c.vector;
    EXPECT_EQ(config.InterruptShareable, c.accepted);
    EXPECT_EQ(Indexed(0x1FD4, 0x18), c.accepted ? 0x00 : 0x55) << "line compare";
    EXPECT_EQ(config.BusInterruptVector, c.accepted ? c.vector : 0u);
    EXPECT_EQ(extension_->InterruptVector, c.accepted ? c.vector : 0u);
  }
  extension_->InterruptLevel = level, extension_->InterruptVector = vector;
}

TEST_F(ChipOutputs, ZoomedModeSetRefusesWhatTheOutputsCannotShow) {
  VIDEO_PRIV_MODE_RECORD start = Mode(640, 480, 8);
  ASSERT_EQ(ChipSetMode(hal_, &start), 0u);
  struct Case {
    ULONG flags, output_mode, desktop_width, desktop_height;
    ULONG status;
  } cases[] = {
      {0x3200000, 0, 1280, 960, 0x900400F0},  // TV mode
      {0x1280000, 0, 1280, 960, 0x900400F0},  // slaved head
      {0x1200000, 2, 1280, 400, 0x900400F0},  // scaled clone: desktop lower than the screen
      {0x1200000, 2, 600, 480, 0x900400F0},   // narrower and not taller
      {0x1200000, 2, 600, 960, 0xB09030F0},   // narrower but taller: the layout check refuses
      {0x1200000, 0, 1280, 960, 0},
  };
  for (const Case& c : cases) {
    VIDEO_PRIV_MODE_RECORD m = Mode(640, 480, 16);
    m.ModeFlags = c.flags;
    m.DesktopWidth = c.desktop_width;
    m.DesktopHeight = c.desktop_height;
    hal_->OutputMode = c.output_mode;
    EXPECT_EQ(SetModeWithZoom(hal_, &m, 2), c.status) << std::hex << c.flags;
    EXPECT_EQ(m.Variant, 2u);
    if (c.status != 0) {
      EXPECT_EQ(chip_->Timing().bits_per_pixel, 8u) << "the chip is not touched";
    } else {
      EXPECT_EQ(chip_->Timing().zoom_x, 2u);
      EXPECT_EQ(chip_->Timing().bits_per_pixel, 16u);
      start = Mode(640, 480, 8);
      ASSERT_EQ(ChipSetMode(hal_, &start), 0u);
    }
  }
  hal_->OutputMode = 0;
  // In multi-desktop mode an 8-bit mode leaves the display priority at 0.
  VIDEO_PRIV_MODE_RECORD m = Mode(640, 480, 8);
  EXPECT_EQ(SetModeWithZoom(hal_, &m, 1), 0u);
  EXPECT_EQ(Indexed(0x1FDE, 6), 5) << "25175 kHz: priority level 5";
  extension_->Settings.Value[127] = 1;  // "User.EnableMultiDesktop"
  EXPECT_EQ(SetModeWithZoom(hal_, &m, 1), 0u);
  EXPECT_EQ(Indexed(0x1FDE, 6), 0);
  m = Mode(640, 480, 16);
  EXPECT_EQ(SetModeWithZoom(hal_, &m, 1), 0u);
  EXPECT_EQ(Indexed(0x1FDE, 6), 5) << "only an 8-bit mode";
  extension_->Settings.Value[127] = 0;
}

}  // namespace
