// The head's mode table beyond the listed sizes: the VGA entries that lead it (listed, never
// reported), the pass bits of a size listed in both orientations, the platform's pruning value,
// and the monitors and modes refreshed after a detection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mode_machine.h"
#include "mode_lists.h"
#include "mode_table.h"

namespace {

class ModeTableEntries : public ModeMachine {
 protected:
  // A 24-byte user timing {refresh, line kHz, clock kHz, h porch, sync, back, v porch, sync,
  // back, flags}.
  static std::vector<uint8_t> Timing(uint16_t refresh, uint16_t line, uint32_t clock,
                                     std::vector<uint16_t> porches) {
    std::vector<uint8_t> v(24, 0);
    auto put16 = [&](size_t at, uint16_t x) { v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8); };
    put16(0, refresh);
    put16(2, line);
    for (int i = 0; i < 4; ++i) v[4 + i] = uint8_t(clock >> (8 * i));
    for (size_t i = 0; i < 6; ++i) put16(8 + 2 * i, porches[i]);
    return v;
  }
  static std::vector<uint8_t> Sizes(std::vector<std::pair<uint16_t, uint16_t>> sizes) {
    std::vector<uint8_t> v;
    for (auto [w, h] : sizes)
      v.insert(v.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)});
    return v;
  }
  ULONG ModeCount() {
    VIDEO_NUM_MODES num = {};
    EXPECT_EQ(Send(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof num), 0u);
    return num.NumModes;
  }
};

TEST_F(ModeTableEntries, VgaEntriesLeadTheTableUnreported) {
  OpenModes();
  ASSERT_FALSE(HasFatalFailure());
  const ULONG reported = ModeCount();
  const ModeTableEntry* t = extension_->ModeState.Table;
  ASSERT_NE(t, nullptr);
  struct Vga {
    ULONG flags, width, height;
    std::vector<UCHAR> rates;
  } vga[3] = {{0xC0000000, 720, 400, {60}},
              {0xC0000000, 640, 350, {60}},
              {0x80000000, 640, 480, {60, 72, 75, 85}}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t[i].EntryFlags, vga[i].flags) << i;
    EXPECT_EQ(t[i].EntryConfiguration, 0x10000u) << i;
    EXPECT_EQ(t[i].EntryDepth, 4) << i;
    EXPECT_EQ(t[i].EntryWidth, vga[i].width) << i;
    EXPECT_EQ(t[i].EntryHeight, vga[i].height) << i;
    EXPECT_EQ(t[i].HeadSize[0][0], vga[i].width) << i;
    EXPECT_EQ(t[i].HeadSize[0][1], vga[i].height) << i;
    EXPECT_EQ(std::vector<UCHAR>(t[i].Refresh[0] + 1, t[i].Refresh[0] + 1 + t[i].Refresh[0][0]),
              vga[i].rates)
        << i;
    EXPECT_EQ(EntryToModeInformation(extension_, &t[i], nullptr, nullptr, 0x80000000u), 0u)
        << "no pass bit: not reported";
  }
  EXPECT_EQ(t[3].EntryDepth, 8) << "the listed modes follow";
  // Without "VgaCompatible" the table starts with the listed modes; the count stays.
  extension_->Settings.Value[28] = 0;
  EXPECT_EQ(ModeCount(), reported);
  EXPECT_EQ(extension_->ModeState.Table[0].EntryDepth, 8);
}

TEST_F(ModeTableEntries, SwappedSizesKeepThePassOfTheirOrientation) {
  OpenModes("1.3", {{"Vxa.SingleResolutions", Sizes({{1024, 768}, {768, 1024}})},
                    {"Graphic.1024.768", Timing(60, 48, 65000, {24, 136, 160, 3, 6, 29})},
                    {"Graphic.768.1024", Timing(60, 64, 60208, {16, 64, 96, 3, 6, 30})}});
  ASSERT_FALSE(HasFatalFailure());
  extension_->Settings.Value[28] = 0;
  DisplayConfiguration& c = extension_->ModeState.Display;
  // Portrait and landscape modes, the user timings alone.
  c.Options = 0x19;
  std::memset(c.SourceIds, 0, sizeof c.SourceIds);
  std::memset(c.StepFlags, 0, sizeof c.StepFlags);
  c.SourceIds[0] = 5;
  const ULONG count = BuildModeTable(extension_);
  const ModeTableEntry* t = extension_->ModeState.Table;
  ULONG landscape = 0, portrait = 0;
  for (const ModeTableEntry* e = t; e->EntryWidth != 0xFFFF; ++e) {
    if (e->EntryDepth != 8) continue;
    if (e->EntryWidth == 1024 && e->EntryHeight == 768) landscape = e->EntryConfiguration;
    if (e->EntryWidth == 768 && e->EntryHeight == 1024) portrait = e->EntryConfiguration;
  }
  EXPECT_EQ(landscape & 0x300, 0x200u);
  EXPECT_EQ(portrait & 0x300, 0x100u);
  EXPECT_EQ(c.Options, 0x19u) << "restored after the passes";
  // One mode per entry and depth: the portrait entry reports its rotated form.
  VIDEO_MODE_INFORMATION info = {};
  for (const ModeTableEntry* e = t; e->EntryWidth != 0xFFFF; ++e) {
    if (e->EntryDepth != 8 || e->EntryWidth != 768) continue;
    ASSERT_EQ(EntryToModeInformation(extension_, e, &info, nullptr, 0), 1u);
    EXPECT_EQ(info.VisScreenWidth, 1024u);
    EXPECT_EQ(info.VisScreenHeight, 768u);
    EXPECT_NE(info.DriverSpecificAttributeFlags & 0x8000, 0u);
  }
  EXPECT_GT(count, 0u);
}

TEST_F(ModeTableEntries, SquareStackedDesktopIsReportedRotatedOnly) {
  // A head of 1024 x 512 showing a 1024 x 1024 desktop (this chip drives one head), timed by a
  // user timing.
  OpenModes("1.3", {{"Vxa.SingleResolutions", Sizes({{1024, 512}})},
                    {"Graphic.1024.512", Timing(60, 32, 40000, {32, 96, 96, 3, 6, 20})}});
  ASSERT_FALSE(HasFatalFailure());
  DisplayConfiguration& c = extension_->ModeState.Display;
  std::memset(c.SourceIds, 0, sizeof c.SourceIds);
  std::memset(c.StepFlags, 0, sizeof c.StepFlags);
  c.SourceIds[0] = 5;
  ModeTableEntry e = {};
  e.EntryConfiguration = 0x2000000 | 0x100 | 0x200 | 1;
  e.EntryDepth = 8;
  e.EntryWidth = e.DesktopWidth = e.EntryHeight = e.DesktopHeight = 1024;
  e.HeadSize[0][0] = 1024, e.HeadSize[0][1] = 512;
  e.Refresh[0][0] = 1, e.Refresh[0][1] = 60;
  VIDEO_MODE_INFORMATION info[2] = {};
  ULONG remaining = 2;
  ASSERT_EQ(EntryToModeInformation(extension_, &e, info, &remaining, 0x80000000u), 1u)
      << "both pass bits, one form";
  EXPECT_EQ(info[0].VisScreenWidth, 1024u) << "twice the head's height";
  EXPECT_EQ(info[0].VisScreenHeight, 1024u) << "the head's width";
  EXPECT_EQ(info[0].DriverSpecificAttributeFlags & 0x808000, 0x808000u);
  EXPECT_EQ(info[0].Frequency, 60u);
  // Without the configuration bit 25 the same entry gives both forms.
  e.EntryConfiguration &= ~0x2000000u;
  EXPECT_EQ(EntryToModeInformation(extension_, &e, nullptr, nullptr, 0x80000000u), 2u);
}

TEST_F(ModeTableEntries, OwnPruningSavesThePlatformsChoice) {
  OpenModes("1.3", {{"PruningMode", Dword(1)}});
  ASSERT_FALSE(HasFatalFailure());
  // The configuration built at the first mode query takes the driver's own pruning.
  EXPECT_EQ(GetDword("PruningMode"), 0);
  EXPECT_EQ(GetDword("PruningMode.Backup"), 1);
  // Without it the platform's choice comes back.
  extension_->Settings.Value[158] = 0;
  BuildDisplayConfiguration(extension_);
  EXPECT_EQ(extension_->ModeState.Display.ConfigFlags & 0x10, 0u);
  EXPECT_EQ(GetDword("PruningMode"), 1);
  EXPECT_EQ(GetDword("PruningMode.Backup"), -1);
}

TEST_F(ModeTableEntries, MonitorValueForbidsAModeOnlyWithProfilesOn) {
  OpenModes();
  ASSERT_FALSE(HasFatalFailure());
  RefreshMonitorAndModes(extension_);  // the monitor's id names its values
  // Kind 0 for 1280 x 1024 at 32 bits per pixel on head 0.
  VIDEO_PRIV_MODE_RECORD mode = Record(1280, 1024, 32);
  MONITOR_MODE_VALUE forbidden = {};
  ASSERT_TRUE(MonitorModeWrite(extension_, &mode, &forbidden));
  auto listed = [&](ULONG bits) {
    std::vector<VIDEO_MODE_INFORMATION> modes(ModeCount());
    Send(IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(),
         static_cast<ULONG>(modes.size() * sizeof modes[0]));
    ULONG n = 0;
    for (const auto& m : modes)
      n += m.VisScreenWidth == 1280 && m.VisScreenHeight == 1024 && m.BitsPerPlane == bits;
    return n;
  };
  EXPECT_GT(listed(32), 0u) << "\"MonitorProfile.Enable\" is off";
  extension_->Settings.Value[100] = 1;
  BuildDisplayConfiguration(extension_);
  EXPECT_EQ(listed(32), 0u);
  EXPECT_GT(listed(16), 0u) << "other depths stay";
}

TEST_F(ModeTableEntries, RefreshAfterDetection) {
  OpenModes();
  ASSERT_FALSE(HasFatalFailure());
  DisplayConfiguration& c = extension_->ModeState.Display;
  c.Limits[0].MaxWidth = 1;
  RefreshMonitorAndModes(extension_);
  EXPECT_EQ(std::u16string(hal_->MonitorId[0]), u"M00");
  EXPECT_EQ(std::u16string(hal_->MonitorId[1]), u"Def");
  EXPECT_TRUE(GetDword("M00").has_value()) << "the monitor's id value";
  EXPECT_EQ(c.Limits[0].MaxWidth, 1280) << "the configuration rebuilt";
  EXPECT_EQ(hal_->FixedOutput[0], 0u) << "no second output";
}

}  // namespace
