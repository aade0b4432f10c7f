// Private requests of the TV encoder: its parameter records read and written field by field with
// their change masks, its standard, cable type, parameter set and power. The encoder's operations
// are optional slots of the hardware layer; a board without an encoder answers each with a
// failure status (87 here), except the status query, which answers 0.
#include <cstring>

#include "private_requests.h"
#include "settings.h"

namespace {

// Most requests here change the encoder's parameter records by reading one, altering fields and
// writing it back with a mask of what changed; ChangeParams carries that cycle for the
// single-field requests. A request either names its parameter set or uses the one in Runtime.Tv,
// which SelectSet changes. SelectSet, CableType and Standard also keep the driver's own state and
// settings in step with the encoder. Other requests pass one value straight to an encoder slot,
// and Answer turns the slot's status into the caller's.
ULONG ReadParams(PHAL hal, ULONG set, VIDEO_PRIV_TV_PARAMS* record) {
  VIDEO_PRIV_TV_PARAMS_CALL call = {set, 0, {}};
  const ULONG status = ChipTvOperation(hal, kSlotTvReadParams, reinterpret_cast<uintptr_t>(&call));
  *record = call.Record;
  return status;
}

// Passes the full record along with the mask, so the fields outside the mask should hold what was
// read before.
ULONG WriteParams(PHAL hal, ULONG set, const VIDEO_PRIV_TV_PARAMS* record, ULONG mask) {
  VIDEO_PRIV_TV_PARAMS_CALL call = {set, mask, *record};
  return ChipTvOperation(hal, kSlotTvWriteParams, reinterpret_cast<uintptr_t>(&call));
}

// Folds every failure status into one error code; the caller does not learn which one it was.
VP_STATUS Answer(ULONG status) {
  return HalGood(status) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Reads the set's record, lets `change` alter it and writes it back with `mask`.
template <typename Change>
VP_STATUS ChangeParams(V310_PRIVATE_CALL* c, ULONG set, ULONG mask, Change change) {
  // A failed read ends the request before the write, so a record that was not really read never
  // reaches the encoder.
  PHAL hal = c->Target->Hal;
  VIDEO_PRIV_TV_PARAMS record;
  if (!HalGood(ReadParams(hal, set, &record))) return ERROR_INVALID_PARAMETER;
  change(&record);
  return Answer(WriteParams(hal, set, &record, mask));
}

// The byte-and-set forms: byte 0 the value, byte 1 the parameter set.
VP_STATUS SetField(V310_PRIVATE_CALL* c, ULONG field, ULONG mask) {
  // The caller picks the set here, unlike AntiFlicker and SetOption, which use the adapter's
  // current one. Input bytes 80 2 store 80 in set 2.
  const UCHAR value = c->In[0], set = c->In[1];
  return ChangeParams(c, set, mask, [&](VIDEO_PRIV_TV_PARAMS* r) { r->Value[field] = value; });
}
VP_STATUS Brightness(V310_PRIVATE_CALL* c) {
  return SetField(c, kTvBrightness, 0x08);
}
VP_STATUS Contrast(V310_PRIVATE_CALL* c) {
  return SetField(c, kTvContrast, 0x10);
}
VP_STATUS Hue(V310_PRIVATE_CALL* c) {
  return SetField(c, kTvHue, 0x20);
}
VP_STATUS Saturation(V310_PRIVATE_CALL* c) {
  return SetField(c, kTvSaturation, 0x04);
}

// The input is only a switch: any non-zero value stores 2, zero stores 0.
VP_STATUS AntiFlicker(V310_PRIVATE_CALL* c) {
  const ULONG value = CallIn32(c, 0) != 0 ? 2 : 0;
  return ChangeParams(c, c->Target->Runtime.Tv.ParameterSet, 0x02,
                      [&](VIDEO_PRIV_TV_PARAMS* r) { r->Value[kTvAntiFlicker] = value; });
}

// Mask 0x01 stands for the whole options field, not for the bit being changed, so the other bits
// must come from the record just read. With options 5, switching bit 2 on writes 7; switching bit
// 1 off writes 4.
VP_STATUS SetOption(V310_PRIVATE_CALL* c, ULONG bit) {
  const BOOLEAN on = CallIn32(c, 0) != 0;
  return ChangeParams(c, c->Target->Runtime.Tv.ParameterSet, 0x01, [&](VIDEO_PRIV_TV_PARAMS* r) {
    r->Value[kTvOptions] = on ? (r->Value[kTvOptions] | bit) : (r->Value[kTvOptions] & ~bit);
  });
}
VP_STATUS Option1(V310_PRIVATE_CALL* c) {
  return SetOption(c, 1);
}
VP_STATUS Option2(V310_PRIVATE_CALL* c) {
  return SetOption(c, 2);
}
VP_STATUS Option4(V310_PRIVATE_CALL* c) {
  return SetOption(c, 4);
}

// Sends the standard to the encoder without recording it in Runtime.Tv or the settings, which
// Standard does. Only the low input byte is used.
VP_STATUS StandardNow(V310_PRIVATE_CALL* c) {
  return Answer(ChipTvOperation(c->Target->Hal, kSlotTvSetStandard, c->In[0]));
}

VP_STATUS Status(V310_PRIVATE_CALL* c) {
  ULONG status = 0;
  const ULONG result = ChipTvGetStatus(c->Target->Hal, reinterpret_cast<uintptr_t>(&status));
  if (!HalGood(result)) return ERROR_INVALID_PARAMETER;
  CallOut32(c, 0, status);
  return NO_ERROR;
}

// Checks the output itself, as its row leaves that unchecked. All six records are gathered locally
// first, so a failed read leaves the caller's buffer as it was.
VP_STATUS Params(V310_PRIVATE_CALL* c) {
  if (c->Out == nullptr) return ERROR_INVALID_PARAMETER;
  if (c->OutLength < 6 * sizeof(VIDEO_PRIV_TV_PARAMS)) return ERROR_INSUFFICIENT_BUFFER;
  c->Returned = 6 * sizeof(VIDEO_PRIV_TV_PARAMS);
  // Record 0 is the one for the TV standard; then parameter sets 1, 2, 3, 5 and 6.
  const ULONG sets[6] = {c->Target->Runtime.Tv.Standard, 1, 2, 3, 5, 6};
  VIDEO_PRIV_TV_PARAMS records[6];
  for (ULONG i = 0; i < 6; ++i)
    if (!HalGood(ReadParams(c->Target->Hal, sets[i], &records[i]))) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, records, sizeof records);
  return NO_ERROR;
}

// Settings rows 64 to 70 with the record field and change mask each one stands for.
struct TvSetting {
  ULONG row, field, mask;
};
// Each mask is a separate bit, so changes to several fields can be joined with OR. ApplySettings
// and SelectSet both walk this table; the masks must agree with those the single-field requests
// pass.
const TvSetting kTvSettings[7] = {{64, kTvBrightness, 0x08}, {65, kTvSaturation, 0x04},
                                  {66, kTvContrast, 0x10},   {67, kTvHue, 0x20},
                                  {68, kTvGamma, 0x40},      {69, kTvAntiFlicker, 0x02},
                                  {70, kTvOptions, 0x01}};

// Takes a whole settings block but looks only at rows 64 to 70, comparing them with the current
// set's record. The adapter's settings copy is not changed.
VP_STATUS ApplySettings(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_SETTINGS block;
  std::memcpy(&block, c->In, sizeof block);
  const ULONG set = c->Target->Runtime.Tv.ParameterSet;
  VIDEO_PRIV_TV_PARAMS record;
  if (!HalGood(ReadParams(c->Target->Hal, set, &record))) return ERROR_INVALID_PARAMETER;
  ULONG mask = 0;
  for (const TvSetting& s : kTvSettings) {
    const ULONG value = static_cast<ULONG>(block.Value[s.row]);
    if (record.Value[s.field] == value) continue;
    record.Value[s.field] = value;
    // Collects only the fields that differ: new hue and gamma values give 0x20 | 0x40 = 0x60. If
    // nothing differs the mask stays 0 and the write is skipped.
    mask |= s.mask;
  }
  return mask == 0 ? NO_ERROR : Answer(WriteParams(c->Target->Hal, set, &record, mask));
}

// The TV-set settings read again into the adapter's copy.
void RereadTvSettings(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  SettingsRead(e, SettingsReadList, SettingScopeTvSet, &e->Settings);
}

// Selecting the set already in use does nothing. Otherwise the seven fields are loaded from the
// stored settings and handed to the encoder with mask 0; that write's status is not passed on.
VP_STATUS SelectSet(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const ULONG set = CallIn32(c, 0);
  if (set == e->Runtime.Tv.ParameterSet) return NO_ERROR;
  // Must come before the reread, which is given only the extension and so can learn of the new set
  // only from there.
  e->Runtime.Tv.ParameterSet = set;
  RereadTvSettings(e);
  VIDEO_PRIV_TV_PARAMS record = {};
  for (const TvSetting& s : kTvSettings)
    record.Value[s.field] = static_cast<ULONG>(e->Settings.Value[s.row]);
  WriteParams(e->Hal, set, &record, 0);
  return NO_ERROR;
}

// An unchanged type returns early without touching the settings or the encoder. A new one is
// recorded and the configuration-scope settings are written before the encoder is called, so both
// stay in place even if that call fails.
VP_STATUS CableType(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const ULONG cable = CallIn32(c, 0);
  if (cable == e->Runtime.Tv.CableType) return NO_ERROR;
  e->Runtime.Tv.CableType = cable;
  SettingsWrite(e, SettingsReadList, SettingScopeConfiguration, &e->Settings);
  return Answer(ChipTvOperation(e->Hal, kSlotTvSetCable, cable));
}

// The settings are written and reread only when the standard changes, but the encoder is told
// every time, so repeating the request sends the same standard again.
VP_STATUS Standard(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const ULONG standard = CallIn32(c, 0);
  if (standard != e->Runtime.Tv.Standard) {
    e->Runtime.Tv.Standard = standard;
    SettingsWrite(e, SettingsReadList, SettingScopeConfiguration, &e->Settings);
    RereadTvSettings(e);
  }
  return Answer(ChipTvOperation(e->Hal, kSlotTvSetStandard, standard));
}

VP_STATUS Power(V310_PRIVATE_CALL* c) {
  return Answer(
      ChipTvOperation(c->Target->Hal, CallIn32(c, 0) != 0 ? kSlotTvPowerOn : kSlotTvPowerOff, 0));
}

// Differs from Power only in the slot used for switching on; both switch off through
// kSlotTvPowerOff.
VP_STATUS Power2(V310_PRIVATE_CALL* c) {
  return Answer(
      ChipTvOperation(c->Target->Hal, CallIn32(c, 0) != 0 ? kSlotTvPowerOn2 : kSlotTvPowerOff, 0));
}

}  // namespace

// The byte-sized requests still ask for 4 input bytes, which covers the set number SetField reads
// from byte 1. ApplySettings needs the full block because it copies all of it before picking its
// rows.
const V310_PRIVATE_ROW kTvPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_SET_TV_BRIGHTNESS, 4, kAtLeast, 0, kAtLeast, Brightness},
    {IOCTL_VIDEO_PRIV_SET_TV_CONTRAST, 4, kAtLeast, 0, kAtLeast, Contrast},
    {IOCTL_VIDEO_PRIV_SET_TV_HUE, 4, kAtLeast, 0, kAtLeast, Hue},
    {IOCTL_VIDEO_PRIV_SET_TV_SATURATION, 4, kAtLeast, 0, kAtLeast, Saturation},
    {IOCTL_VIDEO_PRIV_SET_TV_ANTIFLICKER, 4, kAtLeast, 0, kAtLeast, AntiFlicker},
    {IOCTL_VIDEO_PRIV_SET_TV_OPTION_1, 4, kAtLeast, 0, kAtLeast, Option1},
    {IOCTL_VIDEO_PRIV_SET_TV_OPTION_2, 4, kAtLeast, 0, kAtLeast, Option2},
    {IOCTL_VIDEO_PRIV_SET_TV_OPTION_4, 4, kAtLeast, 0, kAtLeast, Option4},
    {IOCTL_VIDEO_PRIV_SET_TV_STANDARD_NOW, 4, kAtLeast, 0, kAtLeast, StandardNow},
    {IOCTL_VIDEO_PRIV_GET_TV_STATUS, 0, kAtLeast, 4, kAtLeast, Status},
    {IOCTL_VIDEO_PRIV_GET_TV_PARAMS, 0, kAtLeast, 0, kUnchecked, Params},
    {IOCTL_VIDEO_PRIV_APPLY_TV_SETTINGS, sizeof(VIDEO_PRIV_SETTINGS), kAtLeast, 0, kAtLeast,
     ApplySettings},
    {IOCTL_VIDEO_PRIV_SELECT_TV_SET, 4, kAtLeast, 0, kAtLeast, SelectSet},
    {IOCTL_VIDEO_PRIV_SET_TV_CABLE_TYPE, 4, kAtLeast, 0, kAtLeast, CableType},
    {IOCTL_VIDEO_PRIV_SET_TV_STANDARD, 4, kAtLeast, 0, kAtLeast, Standard},
    {IOCTL_VIDEO_PRIV_SET_TV_POWER, 4, kAtLeast, 0, kAtLeast, Power},
    {IOCTL_VIDEO_PRIV_SET_TV_POWER_2, 4, kAtLeast, 0, kAtLeast, Power2},
};
const ULONG kTvPrivateRowCount = sizeof kTvPrivateRows / sizeof kTvPrivateRows[0];
