// Private requests over the settings block and the one-shot values of the first adapter's key:
// the flags, the desktop to open, the layout records, the palette mode, and the block read,
// written and reloaded.
#include <cstring>

#include "private_requests.h"
#include "settings.h"

namespace {

// Serves single registry values through FirstAdapter and the whole settings block through the
// target adapter. The block requests walk the scopes from SettingScopePlain to SettingScopeTvSet
// with the same SettingsReadList, so reading and writing cover the same list. Handlers with
// several values or several request forms check everything they need before they report success,
// and set Returned themselves where the answer's length varies.
#define V310_LAYOUT_RECORD_BYTES 104u
// Bits 0-11 and 20-22 are accepted; a mask with another bit, such as 0x1000, is refused as a
// whole.
#define V310_RELOAD_GROUPS 0x700FFFu

// Falls back to the calling adapter while no first adapter is registered.
PVIDEO_PRIV_DEVICE_EXTENSION FirstAdapter(const V310_PRIVATE_CALL* c) {
  return g_V310.FirstExtension != nullptr ? g_V310.FirstExtension : c->Target;
}

VP_STATUS Flags(V310_PRIVATE_CALL* c) {
  ULONG flags = 0;
  if (!RegReadPlain(FirstAdapter(c), WSTR("Vxa.Flags"), &flags, 0)) return ERROR_INVALID_PARAMETER;
  CallOut32(c, 0, flags);
  return NO_ERROR;
}

// The first input word must be 2. The answer puts the five values at offsets 4 to 20 and a zero at
// 24; word 0 is not written.
VP_STATUS DesktopValues(V310_PRIVATE_CALL* c) {
  if (CallIn32(c, 0) != 2) return ERROR_INVALID_PARAMETER;
  static const WCHAR* const kNames[5] = {WSTR("Vxa.DisplayX"), WSTR("Vxa.DisplayY"),
                                         WSTR("Vxa.DesktopX"), WSTR("Vxa.DesktopY"),
                                         WSTR("Vxa.Bpp")};
  ULONG values[5];
  // All five are read before the first is answered, so a missing value leaves the output
  // untouched.
  for (ULONG i = 0; i < 5; ++i)
    if (!RegReadPlain(FirstAdapter(c), kNames[i], &values[i], 0)) return ERROR_INVALID_PARAMETER;
  for (ULONG i = 0; i < 5; ++i) CallOut32(c, 4 * (i + 1), values[i]);
  CallOut32(c, 24, 0);
  return NO_ERROR;
}

// Selector 1 answers the byte count to allocate, selector 2 the records themselves. With two
// published adapters the count is 2 x 104 = 208, and a smaller buffer is refused before the
// registry is read.
VP_STATUS Layout(V310_PRIVATE_CALL* c) {
  const ULONG which = CallIn32(c, 0);
  const ULONG bytes = g_V310.PublishedAdapters * V310_LAYOUT_RECORD_BYTES;
  if (which == 1) {
    if (c->Out == nullptr || c->OutLength < 4) return ERROR_INSUFFICIENT_BUFFER;
    CallOut32(c, 0, bytes);
    c->Returned = 4;
    return NO_ERROR;
  }
  if (which != 2) return ERROR_INVALID_PARAMETER;
  if (c->Out == nullptr || c->OutLength < bytes) return ERROR_INSUFFICIENT_BUFFER;
  if (bytes == 0) return ERROR_INVALID_PARAMETER;
  SETTING_COPY copy = {c->Out, 0, bytes};
  if (VideoPortGetRegistryParameters(FirstAdapter(c), const_cast<PWSTR>(WSTR("Vxa.LayoutData")),
                                     FALSE, RegCopyRange, &copy) != NO_ERROR)
    return ERROR_INVALID_PARAMETER;
  // A partial record at the end is not reported.
  const ULONG whole = copy.Length - copy.Length % V310_LAYOUT_RECORD_BYTES;
  // Less than one full record counts as no layout: 100 bytes round down to 0, while 250 would
  // round down to 208.
  if (whole == 0) return ERROR_INVALID_PARAMETER;
  c->Returned = whole;
  return NO_ERROR;
}

VP_STATUS PaletteMode(V310_PRIVATE_CALL* c) {
  return PaletteModeWrite(FirstAdapter(c), static_cast<LONG>(CallIn32(c, 0)))
             ? NO_ERROR
             : ERROR_INSUFFICIENT_BUFFER;
}

VP_STATUS ReloadSettings(V310_PRIVATE_CALL* c) {
  const ULONG mask = CallIn32(c, 0);
  if ((mask & ~V310_RELOAD_GROUPS) != 0 || g_V310.FirstExtension == nullptr)
    return ERROR_INVALID_PARAMETER;
  // No setting belongs to a reload group, so nothing is read again; the output groups are
  // applied once more from the driver-wide block.
  if (mask & 0x300) {
    NormaliseOutputSettings(c->Target, &g_V310.Settings);
    ChooseOutputAdapter(c->Target);
  }
  return NO_ERROR;
}

// Writes the block out scope by scope, then brings the adapter's own copy up to date for the rows
// outside the plain scope. Plain rows keep their old value in that copy.
VP_STATUS WriteSettings(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_SETTINGS block;
  std::memcpy(&block, c->In, sizeof block);
  for (LONG scope = SettingScopePlain; scope <= SettingScopeTvSet; ++scope)
    SettingsWrite(c->Target, SettingsReadList, scope, &block);
  for (ULONG row = 0; row < kVideoPrivSettingRows; ++row)
    if (VideoSettingsTable[row].Scope != SettingScopePlain)
      c->Target->Settings.Value[row] = block.Value[row];
  return NO_ERROR;
}

// Lays the stored values over a local copy, so reading does not alter the settings the adapter is
// running with.
VP_STATUS ReadSettings(V310_PRIVATE_CALL* c) {
  // Rows outside the read list keep the adapter's values.
  VIDEO_PRIV_SETTINGS block = c->Target->Settings;
  for (LONG scope = SettingScopePlain; scope <= SettingScopeTvSet; ++scope)
    SettingsRead(c->Target, SettingsReadList, scope, &block);
  std::memcpy(c->Out, &block, sizeof block);
  return NO_ERROR;
}

}  // namespace

// Layout's output length is unchecked here because its two forms need different sizes and test
// them themselves. The block requests demand a full VIDEO_PRIV_SETTINGS, which their memcpy calls
// rely on.
const V310_PRIVATE_ROW kSettingsPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_FLAGS, 0, kAtLeast, 4, kAtLeast, Flags},
    {IOCTL_VIDEO_PRIV_GET_DESKTOP_VALUES, 28, kAtLeast, 28, kAtLeast, DesktopValues},
    {IOCTL_VIDEO_PRIV_GET_LAYOUT, 4, kAtLeast, 0, kUnchecked, Layout},
    {IOCTL_VIDEO_PRIV_SET_PALETTE_MODE, 4, kAtLeast, 0, kAtLeast, PaletteMode},
    {IOCTL_VIDEO_PRIV_RELOAD_SETTINGS, 4, kAtLeast, 4, kAtLeast, ReloadSettings},
    {IOCTL_VIDEO_PRIV_WRITE_SETTINGS, sizeof(VIDEO_PRIV_SETTINGS), kAtLeast, 0, kAtLeast,
     WriteSettings},
    {IOCTL_VIDEO_PRIV_READ_SETTINGS, 0, kAtLeast, sizeof(VIDEO_PRIV_SETTINGS), kAtLeast,
     ReadSettings},
};
const ULONG kSettingsPrivateRowCount = sizeof kSettingsPrivateRows / sizeof kSettingsPrivateRows[0];
