// Reading and writing the block of settings row by row under each row's scope, with the defaults
// (a TV encoder's own for the TV-set rows), and the driver-wide block's corrections.
#include "mode_lists.h"
#include "settings.h"

namespace {

LONG SbDefault(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG row) {
  const VIDEO_SETTING_ROW& r = VideoSettingsTable[row];
  if (r.Scope == SettingScopeTvSet) return TvSettingDefault(extension, row, r.Default);
  return r.Default;
}

}  // namespace

BOOLEAN SettingsRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* list, LONG scope,
                     VIDEO_PRIV_SETTINGS* block) {
  for (const UCHAR* p = list; *p < SETTING_LIST_END; ++p) {
    const VIDEO_SETTING_ROW& r = VideoSettingsTable[*p];
    if (r.Scope != scope) continue;
    LONG value = 0;
    if (!RegReadSettingRow(extension, scope, 0, r.Name, &value)) {
      value = SbDefault(extension, *p);
      if (r.WriteBack) RegWriteSettingRow(extension, scope, 0, r.Name, value);
    }
    block->Value[*p] = value;
  }
  return TRUE;
}

BOOLEAN SettingsWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* list, LONG scope,
                      const VIDEO_PRIV_SETTINGS* block) {
  for (const UCHAR* p = list; *p < SETTING_LIST_END; ++p) {
    const VIDEO_SETTING_ROW& r = VideoSettingsTable[*p];
    if (r.Scope != scope) continue;
    // A value absent under its own name and still at its default is not created.
    if (!RegSettingRowExists(extension, scope, 0, r.Name) && !r.WriteBack &&
        block->Value[*p] == SbDefault(extension, *p))
      continue;
    RegWriteSettingRow(extension, scope, 0, r.Name, block->Value[*p]);
  }
  return TRUE;
}

LONG TvSettingDefault(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG, LONG value) {
  // This chip family's boards carry no TV encoder (feature bit 0x8): the rows become 0.
  if (extension->Hal == nullptr || !(extension->Hal->Features & 0x8)) return 0;
  return value;
}

void LoadDriverSettingsBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  int32_t* v = g_V310.Settings.Value;
  for (ULONG row = 0; row < kVideoPrivSettingRows; ++row) v[row] = VideoSettingsTable[row].Default;
  SettingsRead(extension, SettingsReadList, SettingScopePlain, &g_V310.Settings);
  v[kRowVgaCompatible] = 0;
  v[kRowEnableMix] = 1;
  v[kRowEnableSecondCrtc] = 0;
  V310_DEVICE_EXISTS exists = extension->Services.DeviceExists;
  if (exists != nullptr && exists(extension, 0x8086, 0x2560, 0, 0, 0, 0)) v[kRow3dEnable] = 0;
  v[0] = v[1] = v[2] = v[kRow3dEnable];
  static const struct {
    ULONG Row;
    UCHAR Depth;
  } kDepthRows[] = {{kRowEnable8Bpp, 8},
                    {kRowEnable15Bpp, 15},
                    {kRowEnable16Bpp, 16},
                    {kRowEnable24Bpp, 24},
                    {kRowEnable32Bpp, 32}};
  for (const auto& d : kDepthRows)
    if (v[d.Row] == 0 && g_ModeLists.DepthCount > 1) RemovePixelDepth(d.Depth);
  if (v[kRowBmOverride] == 0) v[kRowUseBusMastering3d] = v[kRowUseBusMastering];
}

void ReadAdapterSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  SettingsRead(extension, SettingsReadList, SettingScopeConfiguration, &extension->Settings);
  SettingsRead(extension, SettingsReadList, SettingScopeTvSet, &extension->Settings);
}
