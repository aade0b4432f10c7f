// The settings under the adapter's registry key: defaults of an empty registry, the host bridge
// that turns 3-D off, depth pruning, the "Default." fallback of configuration values, writing a
// block back, the "PruningMode" tables, values of the wrong length, and the mode lists.
#include <algorithm>
#include <cstring>
#include <set>

#include "mode_lists.h"
#include "settings.h"
#include "v310_machine.h"

namespace {

// Defaults as listed for the 161 rows: 1 for these rows, the others below, 0 for the rest.
std::vector<int32_t> ListedDefaults() {
  // The expected values are written out here on their own rather than taken from the driver's
  // table, so a changed default must be changed here too. The index is the row number used in
  // Settings.Value.
  std::vector<int32_t> d(161, 0);
  for (int row : {0,   1,   2,   3,   7,   8,   10,  11,  12,  13,  15,  16,  17,  18,  19,
                  24,  29,  32,  35,  36,  38,  42,  53,  58,  62,  71,  72,  73,  74,  78,
                  79,  82,  83,  84,  86,  87,  89,  94,  95,  96,  97,  98,  99,  104, 107,
                  108, 110, 121, 124, 125, 126, 146, 151, 155, 156, 157, 158})
    d[row] = 1;
  d[54] = 800, d[55] = 600, d[57] = 87381, d[59] = 2, d[69] = 2, d[85] = 3, d[105] = 60;
  d[123] = 3, d[147] = d[148] = d[153] = -1;
  return d;
}

// Shares the steps that rebuild the driver-wide lists and settings. These are globals and outlive
// a single adapter, so the tests rebuild them after changing the registry.
class SettingsRegistry : public V310Machine {
 protected:
  void TearDown() override {
    // The lists are freed while the machine still exists, so that none are carried over into the
    // next test.
    FreeDriverModeLists();
    V310Machine::TearDown();
  }
  // The driver-wide block and depth list as the first adapter's set-up builds them.
  void LoadDriverBlock() {
    // The order matters: BuildModeLists makes the full depth list, and loading the block then
    // removes the depths that are switched off. Freeing first lets a second call start from the
    // full list, so a depth pruned earlier can return.
    FreeDriverModeLists();
    BuildModeLists(extension_);
    LoadDriverSettingsBlock(extension_);
  }
  std::vector<int> Depths() {
    return std::vector<int>(g_ModeLists.Depths, g_ModeLists.Depths + g_ModeLists.DepthCount);
  }
};

TEST_F(SettingsRegistry, EmptyRegistryGivesTheDefaults) {
  Open();
  const std::vector<int32_t> listed = ListedDefaults();
  LoadDriverBlock();
  for (ULONG row = 0; row < 161; ++row) {
    const int32_t expected = row == 14 ? 1 : listed[row];  // row 14 follows row 18
    EXPECT_EQ(g_V310.Settings.Value[row], expected) << "row " << row;
  }
  // The adapter's block: the TV-set rows become 0 without a TV encoder.
  for (ULONG row = 64; row <= 70; ++row) EXPECT_EQ(extension_->Settings.Value[row], 0) << row;
  EXPECT_EQ(extension_->Settings.Value[57], 87381);
  EXPECT_EQ(extension_->Settings.Value[46], 0);
  // 15 bits per pixel are off by default.
  EXPECT_EQ(Depths(), (std::vector<int>{8, 16, 24, 32}));
  EXPECT_EQ(g_ModeLists.ResolutionCount, 30u);
  // 5 x 30 x 3 = 450. The depth 15 still counts, although pruning has since left four depths.
  EXPECT_EQ(g_ModeLists.ModeCapacity, 5u * 30 * 3) << "capacity from the lists before pruning";
}

TEST_F(SettingsRegistry, HostBridgeTurnsThreeDimensionsOff) {
  Open("1.3", 0x2560);
  LoadDriverBlock();
  // All four rows default to 1, so a 0 here comes from the host bridge given to Open.
  for (ULONG row : {0u, 1u, 2u, 16u}) EXPECT_EQ(g_V310.Settings.Value[row], 0) << row;
  EXPECT_EQ(extension_->Settings.Value[16], 0) << "the adapter's copy at discovery";
}

TEST_F(SettingsRegistry, CorrectionsAfterTheRead) {
  Open();
  // Each value is set against the result expected below, so that a correction which does not run
  // shows up as a failure.
  SetDword("VgaCompatible", 1);
  SetDword("Vxa.EnableMix", 0);
  SetDword("User.EnableSecondCrtc", 1);
  SetDword("User3d.3DEnable", 0);
  SetDword("User.UseBusMastering", 0);
  SetDword("User3d.UseBusMastering", 1);
  LoadDriverBlock();
  const int32_t* v = g_V310.Settings.Value;
  // Rows 28, 12 and 33 end up opposite to what the registry asks for; the corrections overrule the
  // stored values.
  EXPECT_EQ(v[28], 0);
  EXPECT_EQ(v[12], 1);
  EXPECT_EQ(v[33], 0);
  EXPECT_EQ(v[0] + v[1] + v[2], 0) << "rows 0 to 2 follow row 16";
  EXPECT_EQ(v[14], 0) << "row 18 without the override of row 40";
  // With the override on, row 14 keeps the 1 from its own registry value instead of taking the 0
  // of row 18.
  SetDword("Vxa.BMOverride", 1);
  LoadDriverBlock();
  EXPECT_EQ(g_V310.Settings.Value[14], 1);
}

TEST_F(SettingsRegistry, DepthPruningKeepsOneDepth) {
  Open();
  for (const char* name :
       {"User.Enable8Bpp", "User.Enable16Bpp", "User.Enable24Bpp", "User.Enable32Bpp"})
    SetDword(name, 0);
  // With 15 bits off by default, all five depths are now switched off. The list must not become
  // empty, so 32 stays.
  LoadDriverBlock();
  EXPECT_EQ(Depths(), (std::vector<int>{32}));
  SetDword("User.Enable32Bpp", 1);
  SetDword("User.Enable15Bpp", 1);
  LoadDriverBlock();
  // 8, 16 and 24 are still switched off in the registry, so only the two depths enabled here
  // remain.
  EXPECT_EQ(Depths(), (std::vector<int>{15, 32}));
}

TEST_F(SettingsRegistry, ValuesOfTheWrongLengthKeepTheDefault) {
  Open();
  // Two bytes are not a setting, so row 3 keeps its default of 1 and does not become 0.
  Registry().SetValue(kKey, "User.DeviceBitmaps", sim::kRegBinary, {0, 0});
  Registry().SetValue(kKey, "User.CenterDialogs", sim::kRegBinary, {7, 0, 0, 0});
  LoadDriverBlock();
  EXPECT_EQ(g_V310.Settings.Value[3], 1);
  EXPECT_EQ(g_V310.Settings.Value[4], 7) << "any type of 4 bytes counts";
}

TEST_F(SettingsRegistry, ConfigurationValuesFallBackToDefaultPrefix) {
  Open();
  ASSERT_EQ(std::u16string(extension_->Hal->ConfigurationId), u"D00");
  SetDword("Default.Zentra.Enable", 5);
  SetDword("D00.Zentra.Clone.Enable", 6);
  SetDword("Default.Zentra.Clone.Enable", 9);
  SetDword("Zentra.Zoom.Pan", 4);  // a plain name is not a configuration value
  // The block starts at zero, which separates rows the read has filled from rows outside the
  // requested scope.
  VIDEO_PRIV_SETTINGS block = {};
  SettingsRead(extension_, SettingsReadList, SettingScopeConfiguration, &block);
  EXPECT_EQ(block.Value[46], 5);
  // The name with the adapter's own prefix wins over the "Default." one, so the result is 6 and
  // not 9.
  EXPECT_EQ(block.Value[47], 6);
  EXPECT_EQ(block.Value[50], 0);
  // Neither name exists for this row, so the listed default is loaded.
  EXPECT_EQ(block.Value[54], 800);
  // Row 3 would be 1 if the read had loaded its default.
  EXPECT_EQ(block.Value[3], 0) << "plain rows are not touched";
}

TEST_F(SettingsRegistry, WritingBackCreatesOnlyChangedValues) {
  Open();
  VIDEO_PRIV_SETTINGS block = {};
  // Filling the block first puts every configuration row at its default, so that the rows changed
  // below are the only differences.
  SettingsRead(extension_, SettingsReadList, SettingScopeConfiguration, &block);
  SetDword("Default.Zentra.Enable", 5);
  block.Value[46] = 0;    // at its default, absent under D00: not created
  block.Value[47] = 7;    // changed: created
  SetDword("D00.Zentra.Zoom.Pan", 3);
  block.Value[50] = 0;    // exists: rewritten with the default
  SettingsWrite(extension_, SettingsReadList, SettingScopeConfiguration, &block);
  EXPECT_FALSE(GetDword("D00.Zentra.Enable"));
  EXPECT_EQ(GetDword("D00.Zentra.Clone.Enable"), 7);
  EXPECT_EQ(GetDword("D00.Zentra.Zoom.Pan"), 0);
  EXPECT_EQ(GetDword("Default.Zentra.Enable"), 5) << "writes never use the fallback name";
  // Plain rows likewise: a block at the listed defaults creates only what changed.
  const std::vector<int32_t> listed = ListedDefaults();
  // Rows outside the configuration scope are still 0 in the block. Without this copy, those with
  // another default would count as changed and be created.
  std::copy(listed.begin(), listed.end(), block.Value);
  block.Value[4] = 1;
  SettingsWrite(extension_, SettingsReadList, SettingScopePlain, &block);
  EXPECT_EQ(GetDword("User.CenterDialogs"), 1);
  EXPECT_FALSE(GetDword("User.DeviceBitmaps"));
  EXPECT_FALSE(GetDword("User.Enable8Bpp"));
}

TEST_F(SettingsRegistry, SecondNameForAnotherBoard) {
  Open();
  // D00 held by a board of another kind: this adapter takes D01.
  const uint32_t other[3] = {0x10DE0001, 7, 0x01000000};
  Registry().SetValue(kKey, "D00", sim::kRegBinary,
                      std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(other),
                                           reinterpret_cast<const uint8_t*>(other) + 12));
  // The name is settled again because "D00" was given its other owner only after the adapter had
  // started.
  EXPECT_TRUE(EstablishConfigurationId(extension_));
  EXPECT_EQ(std::u16string(extension_->Hal->ConfigurationId), u"D01");
  // Both names get a value, so the 2 read below can only come from the new prefix.
  SetDword("D01.Zentra.Enable", 2);
  SetDword("D00.Zentra.Enable", 1);
  VIDEO_PRIV_SETTINGS block = {};
  SettingsRead(extension_, SettingsReadList, SettingScopeConfiguration, &block);
  EXPECT_EQ(block.Value[46], 2);
}

TEST_F(SettingsRegistry, MonitorScopeNamesTheHeadAndMonitor) {
  Open();
  const MONITOR_LIMITS limits = {1600, 1200, 30, 82, 50, 75};
  ASSERT_TRUE(MonitorLimitsWrite(extension_, 0, &limits));
  // The name is built from the configuration id, the head number and the monitor's id.
  auto v = Registry().GetValue(kKey, "D00.0.M00.Monitor.Limits");
  ASSERT_TRUE(v);
  // Six 16-bit numbers, low byte first: 1600 is 0x640, stored as 0x40, 6, and 1200 is 0x4B0,
  // stored as 0xB0, 4.
  EXPECT_EQ(v->data, (std::vector<uint8_t>{0x40, 6, 0xB0, 4, 30, 0, 82, 0, 50, 0, 75, 0}));
  MONITOR_LIMITS read = {};
  ASSERT_TRUE(MonitorLimitsRead(extension_, 0, &read));
  EXPECT_EQ(std::memcmp(&read, &limits, sizeof read), 0);
  // Head 1's id is "Def".
  EXPECT_TRUE(MonitorLimitsWrite(extension_, 1, &limits));
  EXPECT_TRUE(Registry().GetValue(kKey, "D00.1.Def.Monitor.Limits"));
}

TEST_F(SettingsRegistry, DesktopValuesRecordEachMissingOne) {
  Open();
  SetDword("Vxa.DisplayX", 1280);
  SetDword("Vxa.Bpp", 32);
  LONG x = 0, y = -5, bpp = 0;
  extension_->Hal->Status = 0;
  // Null pointers leave out values the caller does not want. The missing Y yields the error code
  // but does not end the read: Y keeps its -5 and the depth after it is still fetched.
  EXPECT_EQ(ReadDesktopValues(extension_, &x, &y, nullptr, nullptr, &bpp, nullptr), 0x9004D300u);
  EXPECT_EQ(x, 1280);
  EXPECT_EQ(y, -5);
  EXPECT_EQ(bpp, 32);
  extension_->Hal->Status = 0;
}

// "PruningMode" P and its backup B (absent = -1, 5 = any other value) before and after.
struct PruningCase {
  // -1 stands for an absent value both before and after the run, which is why the checks use
  // value_or(-1).
  int32_t p, b, p_after, b_after;
};

class SettingsPruning : public SettingsRegistry {
 protected:
  template <size_t N>
  void RunPruning(const PruningCase (&cases)[N], void (*run)(PVIDEO_PRIV_DEVICE_EXTENSION)) {
    for (const PruningCase& c : cases) {
      // Both values are deleted first, because a case with -1 writes nothing and would otherwise
      // see what the previous case left.
      Registry().DeleteValue(sim::RegKeyRef{kKey}, "PruningMode");
      Registry().DeleteValue(sim::RegKeyRef{kKey}, "PruningMode.Backup");
      if (c.p != -1) SetDword("PruningMode", c.p);
      if (c.b != -1) SetDword("PruningMode.Backup", c.b);
      run(extension_);
      EXPECT_EQ(GetDword("PruningMode").value_or(-1), c.p_after) << c.p << "/" << c.b;
      EXPECT_EQ(GetDword("PruningMode.Backup").value_or(-1), c.b_after) << c.p << "/" << c.b;
    }
  }
};

TEST_F(SettingsPruning, SaveTable) {
  Open();
  // Saving always leaves "PruningMode" at 0. If it was absent or neither 0 nor 1, the backup
  // becomes 1. Otherwise an existing backup is kept, with 5 turned into 1, and an absent one takes
  // the old mode. So {1, 0} keeps the backup 0, while {1, -1} stores 1.
  const PruningCase cases[] = {
      {-1, -1, 0, 1}, {-1, 0, 0, 1}, {-1, 1, 0, 1}, {-1, 5, 0, 1}, {0, -1, 0, 0},
      {0, 0, 0, 0},   {0, 1, 0, 1},  {0, 5, 0, 1},  {1, -1, 0, 1}, {1, 0, 0, 0},
      {1, 1, 0, 1},   {1, 5, 0, 1},  {5, -1, 0, 1}, {5, 0, 0, 1},  {5, 1, 0, 1},
  };
  RunPruning(cases, PruningSave);
}

TEST_F(SettingsPruning, RestoreTable) {
  Open();
  // Restoring always removes the backup. A 5 in either value gives mode 1. A backup of 1 raises a
  // mode of 0 to 1, but a backup of 0 does not lower a mode of 1, and an absent mode stays absent
  // when the backup is 0, 1 or missing.
  const PruningCase cases[] = {
      {-1, -1, -1, -1}, {0, -1, 0, -1}, {1, -1, 1, -1},  {-1, 0, -1, -1}, {-1, 1, -1, -1},
      {-1, 5, 1, -1},   {0, 0, 0, -1},  {0, 1, 1, -1},   {0, 5, 1, -1},   {1, 0, 1, -1},
      {1, 1, 1, -1},    {1, 5, 1, -1},  {5, -1, 1, -1},  {5, 0, 1, -1},   {5, 7, 1, -1},
  };
  RunPruning(cases, PruningRestore);
  // The backup kept as a configuration value is found too.
  Registry().DeleteValue(sim::RegKeyRef{kKey}, "PruningMode.Backup");
  SetDword("PruningMode", 0);
  SetDword("D00.PruningMode.Backup", 1);
  PruningRestore(extension_);
  EXPECT_EQ(GetDword("PruningMode"), 1);
}

TEST_F(SettingsRegistry, ResolutionAndDepthLists) {
  // Packs each size as width and height, 16 bits each with the low byte first.
  auto pairs = [](std::initializer_list<std::pair<uint16_t, uint16_t>> sizes) {
    std::vector<uint8_t> data;
    for (auto [w, h] : sizes)
      data.insert(data.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                               static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)});
    return data;
  };
  Open("1.3", 0x0E00,
       {{"Vxa.SingleResolutions", pairs({{1366, 768}, {1024, 768}, {768, 1024}, {312, 240},
                                         {640, 199}})},
        {"Vxa.PixelWidths", {4, 8, 32}}});
  FreeDriverModeLists();
  BuildModeLists(extension_);
  // Only 1024 x 768 and 768 x 1024 are accepted from the five sizes, and their order is kept.
  ASSERT_EQ(g_ModeLists.ResolutionCount, 2u);
  EXPECT_EQ(g_ModeLists.Widths[0], 1024);
  EXPECT_EQ(g_ModeLists.Widths[1], 768);
  EXPECT_EQ(g_ModeLists.Flags[0], 2);
  EXPECT_EQ(g_ModeLists.Flags[1], 3);
  EXPECT_EQ(Depths(), (std::vector<int>{8, 32}));
  // Two sizes x two depths x 3 = 12; the dropped entries take no room.
  EXPECT_EQ(g_ModeLists.ModeCapacity, 2u * 2 * 3);
  // Lists with nothing usable fall back to the built-in ones.
  Registry().SetValue(kKey, "Vxa.SingleResolutions", sim::kRegBinary, pairs({{1366, 768}}));
  Registry().SetValue(kKey, "Vxa.PixelWidths", sim::kRegBinary, {1, 2, 3});
  FreeDriverModeLists();
  BuildModeLists(extension_);
  EXPECT_EQ(g_ModeLists.ResolutionCount, 30u);
  // 15 is present because the settings block, which prunes the list, is not loaded in this test.
  EXPECT_EQ(Depths(), (std::vector<int>{8, 15, 16, 24, 32}));
}

TEST_F(SettingsRegistry, UserTimingsAndTheirAbsenceAreRemembered) {
  Open();
  FreeDriverModeLists();
  BuildModeLists(extension_);
  // 1024 x 768: one entry at 70 Hz, then one with refresh 0.
  std::vector<uint8_t> entries(48, 0);
  // Bytes 4 to 7 are the pixel clock, low byte first: 0x000124F8 = 75000. The sync width 136 is at
  // offset 10 and the vertical back porch 29 at offset 18.
  const uint8_t first[24] = {70, 0, 56, 0, 0xF8, 0x24, 1, 0, 24, 0, 136, 0, 144, 0, 3, 0, 6, 0,
                             29, 0, 0, 0, 0, 0};
  std::memcpy(entries.data(), first, 24);
  Registry().SetValue(kKey, "Graphic.1024.768", sim::kRegBinary, entries);
  VIDEO_PRIV_MODE_RECORD r = {};
  r.Width = 1024, r.Height = 768;
  ASSERT_TRUE(UserTimingRead(extension_, &r, 0));
  EXPECT_EQ(r.Refresh, 70u);
  EXPECT_EQ(r.PixelClock, 75000u);
  EXPECT_EQ(r.HSyncWidth, 136u);
  EXPECT_EQ(r.VBackPorch, 29u);
  EXPECT_FALSE(UserTimingRead(extension_, &r, 1)) << "refresh 0 counts as absent";
  // The record still held 70 from the entry before, so a failed read clears the refresh.
  EXPECT_EQ(r.Refresh, 0u);
  // Both answers stay, whatever the registry says later.
  Registry().DeleteValue(sim::RegKeyRef{kKey}, "Graphic.1024.768");
  // Clearing the record makes sure that the answers below do not rest on fields left from the
  // earlier calls.
  r = {};
  r.Width = 1024, r.Height = 768;
  EXPECT_TRUE(UserTimingRead(extension_, &r, 0));
  EXPECT_FALSE(UserTimingRead(extension_, &r, 1));
  EXPECT_TRUE(AnyUserTiming(extension_));
  r.ModeFlags = 0x2000000;  // TV modes have none
  EXPECT_FALSE(UserTimingRead(extension_, &r, 0));
}

TEST_F(SettingsRegistry, MonitorModeValues) {
  Open();
  VIDEO_PRIV_MODE_RECORD mode = {};
  // The flag 0x200000 leads to the name for head 0 and 0x400000, further down, to the one for head
  // 1.
  mode.Width = 1024, mode.Height = 768, mode.Depth = 32, mode.ModeFlags = 0x200000;
  MONITOR_MODE_VALUE v = {};
  v.Kind = MONITOR_MODE_ONLY, v.Refresh = 70, v.PixelClock = 75000, v.HSyncWidth = 136;
  v.TimingFlags = 0x2000;
  // Keeping a value that is not there writes nothing.
  MONITOR_MODE_VALUE keep = v;
  keep.Kind = MONITOR_MODE_KEEP;
  EXPECT_FALSE(MonitorModeWrite(extension_, &mode, &keep));
  EXPECT_FALSE(MonitorModeDelete(extension_, &mode));
  // Neither the refused write nor the refused delete may leave a value behind.
  EXPECT_FALSE(Registry().GetValue(kKey, "D00.0.M00.Graphic.1024.768.32"));
  ASSERT_TRUE(MonitorModeWrite(extension_, &mode, &v));
  auto stored = Registry().GetValue(kKey, "D00.0.M00.Graphic.1024.768.32");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data.size(), 28u) << "no TV mode: the first 28 bytes";
  EXPECT_EQ(stored->data[0], 1);
  EXPECT_EQ(stored->data[2], 70);
  EXPECT_EQ(stored->data[14], 136);
  // TimingFlags starts at offset 24 with its low byte first, so 0x2000 puts 0x20 in byte 25.
  EXPECT_EQ(stored->data[25], 0x20);
  MONITOR_MODE_VALUE back = {};
  ASSERT_TRUE(MonitorModeRead(extension_, &mode, &back));
  EXPECT_EQ(back.PixelClock, 75000u);
  // The same request succeeds now that there is a stored value to keep.
  EXPECT_TRUE(MonitorModeWrite(extension_, &mode, &keep));
  ASSERT_TRUE(MonitorModeDelete(extension_, &mode));
  // Deleting does not remove the registry value. It is overwritten with the 4-byte number -1,
  // which the read then treats as absent.
  EXPECT_EQ(GetDword("D00.0.M00.Graphic.1024.768.32"), -1);
  EXPECT_FALSE(MonitorModeRead(extension_, &mode, &back)) << "a deleted value";
  // Head 1 (no monitor: "Def") and a TV mode with its 44 bytes.
  mode.ModeFlags = 0x400000 | 0x2000000;
  ASSERT_TRUE(MonitorModeWrite(extension_, &mode, &v));
  stored = Registry().GetValue(kKey, "D00.1.Def.PAL.1024.768.32");
  // A TV mode is stored under "PAL" in place of "Graphic".
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data.size(), 44u);
}

TEST(ModeSizes, KnownSizesAndSmallModes) {
  // The table is a global, so it is emptied before the test, and again afterwards for the tests
  // that follow.
  std::memset(&g_KnownSizes, 0, sizeof g_KnownSizes);
  EXPECT_TRUE(AddKnownSize(1024, 768));
  // Adding a known size succeeds without using another slot; otherwise the 126 sizes added below
  // would not all fit.
  EXPECT_TRUE(AddKnownSize(1024, 768));
  EXPECT_EQ(KnownSizeIndex(1024, 768), 0u);
  for (ULONG i = 1; i < 127; ++i) EXPECT_TRUE(AddKnownSize(2000 + i, 1000));
  EXPECT_FALSE(AddKnownSize(640, 480)) << "127 sizes at most";
  // 127, one past the last index, means that the size is not in the table.
  EXPECT_EQ(KnownSizeIndex(640, 480), 127u);
  // Width 2000 + i was stored at index i, so 2126 is at 126, the last slot.
  EXPECT_EQ(KnownSizeIndex(2126, 1000), 126u);
  std::memset(&g_KnownSizes, 0, sizeof g_KnownSizes);

  VIDEO_PRIV_MODE_RECORD r[4] = {};
  const ULONG sizes[4][2] = {{640, 480}, {320, 240}, {800, 400}, {1024, 768}};
  for (int i = 0; i < 4; ++i) r[i].Width = sizes[i][0], r[i].Height = sizes[i][1];
  EXPECT_EQ(FilterSmallModes(r, sizeof r, FALSE), sizeof r);
  // Length and result are in bytes, not records. 320 x 240 and 800 x 400 are dropped; the second
  // is wide enough, so too small a height alone is a reason.
  EXPECT_EQ(FilterSmallModes(r, sizeof r, TRUE), 2 * sizeof r[0]);
  EXPECT_EQ(r[0].Width, 640u);
  // The record from index 3 has moved up to 1: the kept records are packed at the front in their
  // old order.
  EXPECT_EQ(r[1].Width, 1024u);
  EXPECT_EQ(FilterSmallModes(r, 0, TRUE), 0u);
}

}  // namespace
