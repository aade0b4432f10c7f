// The 161 settings: value name, default and scope, row number = setting number.
#include "settings.h"

// Supplies the constant data behind the driver's registry settings: a table with a name, a default
// and a scope per setting, and a list with the order in which rows are visited. A setting is known
// by its index in the table, so the list holds bare row numbers and the two arrays must change
// together. The list ends at SETTING_LIST_END rather than at a count, so that marker must never
// equal a row number, and its UCHAR entries cap row numbers at 255. It names 155 rows, each once;
// rows 0 to 2 and 20 to 22 are the ones left out.
#define P SettingScopePlain
// Marks 35 rows: 46 to 63 as one block, the others scattered between 100 and 145. The scope is set
// row by row and cannot be told from the name: User.EnableDualView in row 117 is plain while
// User.UseDualView in row 118 has this scope, as do User.LargeCursor, User.ForceHwCursor and
// User.AccelAlphaCursor. A wrong letter in a row still compiles, so check it against the code that
// reads the setting. The scope is also used for names without a row: PruningRestore looks up its
// backup value under it.
#define C SettingScopeConfiguration
// Marks rows 64 to 70 and no others. Their names are bare words such as Hue, Gamma and Options, so
// the scope, not a prefix, sets them apart. The TV.Standard, TV.CableType and TV.Enable rows (62,
// 63 and 101) look related but carry the configuration scope. These one-letter macros come after
// the include because the preprocessor would otherwise replace any identifier spelled P, C or T
// inside the header; a further include belongs above them. The #undef lines below the table
// protect the code that follows in the same way.
#define T SettingScopeTvSet

// The position of a row is its number; the trailing numbers are comments the compiler does not
// check. Deleting row 25, for example, would make list entry 26 reach "PLL Register 2" instead of
// "PLL Register 1". Add new rows at the end, raise kVideoPrivSettingRows and put the number into
// SettingsReadList before its end marker. Too many rows fail to compile, but too few leave zeroed
// rows silently. Defaults are not all switches: row 54 holds 800, row 105 holds 60, and rows 147,
// 148 and 153 hold -1. Similar names differ too: User3d.UseBusMastering defaults to 0,
// User.UseBusMastering to 1.
const VIDEO_SETTING_ROW VideoSettingsTable[kVideoPrivSettingRows] = {
    {WSTR("User3d.ZBuffer"), 1, 0, P},  // 0
    {WSTR("User3d.DoubleBuffer"), 1, 0, P},  // 1
    {WSTR("User3d.SubPixel"), 1, 0, P},  // 2
    {WSTR("User.DeviceBitmaps"), 1, 0, P},  // 3
    {WSTR("User.CenterDialogs"), 0, 0, P},  // 4
    {WSTR("User.VxaInfoFile"), 0, 0, P},  // 5
    {WSTR("User.SynchronizeDac"), 0, 0, P},  // 6
    {WSTR("User.SynchronizeEngine"), 1, 0, P},  // 7
    {WSTR("User.ComplexBlt"), 1, 0, P},  // 8
    {WSTR("User.AlternateLines"), 0, 0, P},  // 9
    {WSTR("User.EnableUSWC"), 1, 0, P},  // 10
    {WSTR("User.Filtering"), 1, 0, P},  // 11
    {WSTR("Vxa.EnableMix"), 1, 0, P},  // 12
    {WSTR("User3d.TextureMapping"), 1, 0, P},  // 13
    {WSTR("User3d.UseBusMastering"), 0, 0, P},  // 14
    {WSTR("User3d.AntiAliasLines"), 1, 0, P},  // 15
    {WSTR("User3d.3DEnable"), 1, 0, P},  // 16
    {WSTR("User3d.SwapVsyncEnable"), 1, 0, P},  // 17
    {WSTR("User.UseBusMastering"), 1, 0, P},  // 18
    {WSTR("User.AllIntegerLines"), 1, 0, P},  // 19
    {WSTR("User.TVOut"), 0, 0, P},  // 20
    {WSTR("User.NTSC"), 0, 0, P},  // 21
    {WSTR("User.SCART"), 0, 0, P},  // 22
    {WSTR("Vxa.EmulateSDRAM"), 0, 0, P},  // 23
    {WSTR("User.Enable3dClock"), 1, 0, P},  // 24
    {WSTR("Plm.3MLiveWindow"), 0, 0, P},  // 25
    {WSTR("PLL Register 1"), 0, 0, P},  // 26
    {WSTR("PLL Register 2"), 0, 0, P},  // 27
    {WSTR("VgaCompatible"), 0, 0, P},  // 28
    {WSTR("Vxa.FullVesaList"), 1, 0, P},  // 29
    {WSTR("Vxa.InstallFlags"), 0, 0, P},  // 30
    {WSTR("User.SplitMode"), 0, 0, P},  // 31
    {WSTR("Vxa.VxaInfoFileUpdate"), 1, 0, P},  // 32
    {WSTR("User.EnableSecondCrtc"), 0, 0, P},  // 33
    {WSTR("User.GenericInfoFile"), 0, 0, P},  // 34
    {WSTR("Vxa.FlatOutputOnCrt"), 1, 0, P},  // 35
    {WSTR("User.QuadHWDirectDraw"), 1, 0, P},  // 36
    {WSTR("User.CRTCConfiguration"), 0, 0, P},  // 37
    {WSTR("User.SingleOutput"), 1, 0, P},  // 38
    {WSTR("User.Enable15Bpp"), 0, 0, P},  // 39
    {WSTR("Vxa.BMOverride"), 0, 0, P},  // 40
    {WSTR("User3d.UseZ32"), 0, 0, P},  // 41
    {WSTR("User.Enable24Bpp"), 1, 0, P},  // 42
    {WSTR("User.EnableAGP"), 0, 0, P},  // 43
    {WSTR("User.GtfEnable"), 0, 0, P},  // 44
    {WSTR("User.GtfOverride"), 0, 0, P},  // 45
    {WSTR("Zentra.Enable"), 0, 0, C},  // 46
    {WSTR("Zentra.Clone.Enable"), 0, 0, C},  // 47
    {WSTR("Zentra.Clone.OnCRTC2"), 0, 0, C},  // 48
    {WSTR("Zentra.Zoom.Filtering"), 0, 0, C},  // 49
    {WSTR("Zentra.Zoom.Pan"), 0, 0, C},  // 50
    {WSTR("Zentra.Zoom.PanNow"), 0, 0, C},  // 51
    {WSTR("Zentra.MultiMon.Enable"), 0, 0, C},  // 52
    {WSTR("Zentra.MultiMon.Orientation"), 1, 0, C},  // 53
    {WSTR("Zentra.Monitor2.MaxWidth"), 800, 0, C},  // 54
    {WSTR("Zentra.Monitor2.MaxHeight"), 600, 0, C},  // 55
    {WSTR("Zentra.VideoTV.Enable"), 0, 0, C},  // 56
    {WSTR("Zentra.VideoTV.Aspect"), 87381, 0, C},  // 57
    {WSTR("Zentra.VideoTV.Sync"), 1, 0, C},  // 58
    {WSTR("Zentra.VideoTV.PreserveAspect"), 2, 0, C},  // 59
    {WSTR("Zentra.VideoTV.PreserveCrop"), 0, 0, C},  // 60
    {WSTR("Zentra.VideoTV.FieldScaling"), 0, 0, C},  // 61
    {WSTR("TV.Standard"), 1, 0, C},  // 62
    {WSTR("TV.CableType"), 0, 0, C},  // 63
    {WSTR("Brightness"), 0, 0, T},  // 64
    {WSTR("Saturation"), 0, 0, T},  // 65
    {WSTR("Contrast"), 0, 0, T},  // 66
    {WSTR("Hue"), 0, 0, T},  // 67
    {WSTR("Gamma"), 0, 0, T},  // 68
    {WSTR("AntiFlicker"), 2, 0, T},  // 69
    {WSTR("Options"), 0, 0, T},  // 70
    {WSTR("User.AGP"), 1, 0, P},  // 71
    {WSTR("User.Quorix"), 1, 0, P},  // 72
    {WSTR("User.AMD3DNow"), 1, 0, P},  // 73
    {WSTR("User.BusMastering"), 1, 0, P},  // 74
    {WSTR("User.TripleBuffer"), 0, 0, P},  // 75
    {WSTR("User.FlipOnVBlank"), 0, 0, P},  // 76
    {WSTR("User.FlipWaitVBlank"), 0, 0, P},  // 77
    {WSTR("User.Talvenor"), 1, 0, P},  // 78
    {WSTR("User.WriteCombining"), 1, 0, P},  // 79
    {WSTR("User.ForceAGP"), 0, 0, P},  // 80
    {WSTR("User.VideoTV"), 0, 0, P},  // 81
    {WSTR("User.Prescaling"), 1, 0, P},  // 82
    {WSTR("User.Brenwick"), 1, 0, P},  // 83
    {WSTR("User3d.Warp"), 1, 0, P},  // 84
    {WSTR("User3d.AntiAlias"), 3, 0, P},  // 85
    {WSTR("User3d.TableFog"), 1, 0, P},  // 86
    {WSTR("User3d.Subpixel"), 1, 0, P},  // 87
    {WSTR("User3d.Anisotropic"), 0, 0, P},  // 88
    {WSTR("User3d.BumpMulti"), 1, 0, P},  // 89
    {WSTR("User3d.PalettizedTextures"), 0, 0, P},  // 90
    {WSTR("User3d.BumpFiltering"), 0, 0, P},  // 91
    {WSTR("User3d.GuardBand"), 0, 0, P},  // 92
    {WSTR("User3d.TexCacheMode"), 0, 0, P},  // 93
    {WSTR("User.FPStretch"), 1, 0, P},  // 94
    {WSTR("User.OverlayTrack"), 1, 0, P},  // 95
    {WSTR("User.VPEEnable"), 1, 0, P},  // 96
    {WSTR("User.Enable8Bpp"), 1, 0, P},  // 97
    {WSTR("User.Enable16Bpp"), 1, 0, P},  // 98
    {WSTR("User.Enable32Bpp"), 1, 0, P},  // 99
    {WSTR("MonitorProfile.Enable"), 0, 0, C},  // 100
    {WSTR("TV.Enable"), 0, 0, C},  // 101
    {WSTR("User.Enable8bppIn32bpp"), 0, 0, P},  // 102
    {WSTR("User.LargeCursor"), 0, 0, C},  // 103
    {WSTR("User.ForceHwCursor"), 1, 0, C},  // 104
    {WSTR("Zentra.Monitor2.MaxRefresh"), 60, 0, C},  // 105
    {WSTR("User.WDMEnable"), 0, 0, P},  // 106
    {WSTR("Zentra.EnableDesktopPreScale"), 1, 0, C},  // 107
    {WSTR("User.AccelAlphaCursor"), 1, 0, C},  // 108
    {WSTR("Plm.OffscreenBuffer"), 0, 0, P},  // 109
    {WSTR("User.EnableDeriveSurface"), 1, 0, P},  // 110
    {WSTR("User.ForceBESBWTableV340"), 0, 0, P},  // 111
    {WSTR("ForceZ32"), 0, 0, P},  // 112
    {WSTR("ForceDDC0Off"), 0, 0, C},  // 113
    {WSTR("ForceDDC1Off"), 0, 0, C},  // 114
    {WSTR("User.Enable16bppIn32bpp"), 0, 0, P},  // 115
    {WSTR("User.Enable32bppIn16bpp"), 0, 0, P},  // 116
    {WSTR("User.EnableDualView"), 0, 0, P},  // 117
    {WSTR("User.UseDualView"), 0, 0, C},  // 118
    {WSTR("SwitchMonitorContext"), 0, 0, C},  // 119
    {WSTR("EnablePortraitModes"), 0, 0, C},  // 120
    {WSTR("EnableLandscapeModes"), 1, 0, C},  // 121
    {WSTR("EnableInvertedModes"), 0, 0, C},  // 122
    {WSTR("ClockWisePivot"), 3, 0, C},  // 123
    {WSTR("User.EnableD3DOnZT"), 1, 0, P},  // 124
    {WSTR("User.EnableOGLOnZT"), 1, 0, P},  // 125
    {WSTR("Vxa.AGPFlags2"), 1, 0, P},  // 126
    {WSTR("User.EnableMultiDesktop"), 0, 0, P},  // 127
    {WSTR("User.MultiCloneMonitor01"), 0, 0, P},  // 128
    {WSTR("User.MultiCloneMonitor02"), 0, 0, P},  // 129
    {WSTR("User.MultiCloneMonitor03"), 0, 0, P},  // 130
    {WSTR("User.MultiCloneMonitor04"), 0, 0, P},  // 131
    {WSTR("User.MultiCloneMonitor05"), 0, 0, P},  // 132
    {WSTR("User.MultiCloneMonitor06"), 0, 0, P},  // 133
    {WSTR("User.MultiCloneMonitor07"), 0, 0, P},  // 134
    {WSTR("User.MultiCloneMonitor08"), 0, 0, P},  // 135
    {WSTR("User.MultiCloneMonitor09"), 0, 0, P},  // 136
    {WSTR("User.MultiCloneMonitor10"), 0, 0, P},  // 137
    {WSTR("User.MultiCloneMonitor11"), 0, 0, P},  // 138
    {WSTR("User.MultiCloneMonitor12"), 0, 0, P},  // 139
    {WSTR("User.MultiCloneMonitor13"), 0, 0, P},  // 140
    {WSTR("User.MultiCloneMonitor14"), 0, 0, P},  // 141
    {WSTR("User.MultiCloneMonitor15"), 0, 0, P},  // 142
    {WSTR("User.MultiCloneMonitor16"), 0, 0, P},  // 143
    {WSTR("ForceFlatPanel"), 0, 0, C},  // 144
    {WSTR("ForceEdidModesOnly"), 0, 0, C},  // 145
    {WSTR("User.PaletteMode"), 1, 0, P},  // 146
    {WSTR("Engine.EnableMemAccess"), -1, 0, P},  // 147
    {WSTR("Engine.EnableBMAlign"), -1, 0, P},  // 148
    {WSTR("User.FilterMultiLayouts"), 0, 0, P},  // 149
    {WSTR("User.PivotMultiLayouts"), 0, 0, P},  // 150
    {WSTR("User.BesEnable"), 1, 0, P},  // 151
    {WSTR("MonitorSettingsOnDigital"), 0, 0, P},  // 152
    {WSTR("Engine.PaddingMode"), -1, 0, P},  // 153
    {WSTR("Engine.CheckSlot"), 0, 0, P},  // 154
    {WSTR("User3d.D3DEnable"), 1, 0, P},  // 155
    {WSTR("EnableSecondDAC"), 1, 0, P},  // 156
    {WSTR("EnableHotPlug"), 1, 0, P},  // 157
    {WSTR("EnableOwnPruning"), 1, 0, P},  // 158
    {WSTR("User.DisableHWCursor"), 0, 0, P},  // 159
    {WSTR("User.AsynchronousCursor"), 0, 0, P},  // 160
};

#undef P
#undef C
#undef T

// The rows every full read and write walks; 0-2 follow row 16 and 20-22 are never read.
const UCHAR SettingsReadList[] = {
    10, 11, 13, 16, 17, 19, 25, 14, 18, 15, 3, 4, 5, 6, 7, 8, 9, 12, 23, 24, 26, 27, 28, 29, 30,
    31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
    54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76,
    77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99,
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
    119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
    138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156,
    157, 158, 159, 160, SETTING_LIST_END
};
