// Private requests for the monitor's power states (its sync signals in CRTC extension register 1
// and the screen) and the default gamma ramp kept in the adapter's key.
#include <cstring>

#include "crtc.h"
#include "private_requests.h"
#include "settings.h"

namespace {

#define V310_POWER_CAPS_VERSION 16u
#define V310_POWER_STATE_MASK 7u
#define V310_GAMMA_TABLE_BYTES 512u

VP_STATUS PowerCaps(V310_PRIVATE_CALL* c) {
  // The chip's monitor control answers the same version and state mask every time.
  c->Out[0] = 1;
  CallOut32(c, 4, V310_POWER_CAPS_VERSION);
  CallOut32(c, 8, V310_POWER_STATE_MASK);
  return NO_ERROR;
}

// Monitor power states: 0 on, 1 standby, 2 suspend, 4 off.
VP_STATUS GetPowerState(V310_PRIVATE_CALL* c) {
  RecordEvent(c->Target, 47);
  ULONG state = 0;
  GetMonitorPowerState(c->Target->Hal, &state);
  c->Out[1] = static_cast<UCHAR>(state);
  return NO_ERROR;
}

VP_STATUS SetPowerState(V310_PRIVATE_CALL* c) {
  RecordEvent(c->Target, 48);
  PHAL hal = c->Target->Hal;
  hal->Status = 0;  // judged by this change alone
  return HalGood(SetMonitorPowerState(hal, c->In[1])) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

VP_STATUS DefaultGamma(V310_PRIVATE_CALL* c) {
  static const WCHAR* const kTables[3] = {WSTR("ColorControl.GammaTableRed"),
                                          WSTR("ColorControl.GammaTableGreen"),
                                          WSTR("ColorControl.GammaTableBlue")};
  UCHAR ramp[3 * V310_GAMMA_TABLE_BYTES];
  for (ULONG i = 0; i < 3; ++i) {
    SETTING_COPY copy = {ramp + i * V310_GAMMA_TABLE_BYTES, 0, V310_GAMMA_TABLE_BYTES};
    // Only a whole table of 256 words is a ramp.
    if (VideoPortGetRegistryParameters(SettingsExtension(c->Target), const_cast<PWSTR>(kTables[i]),
                                       FALSE, RegCopyRange, &copy) != NO_ERROR ||
        copy.Length != V310_GAMMA_TABLE_BYTES)
      return ERROR_INVALID_PARAMETER;
  }
  std::memcpy(c->Out, ramp, sizeof ramp);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kPowerPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_POWER_CAPS, 0, kAtLeast, 12, kAtLeast, PowerCaps},
    {IOCTL_VIDEO_PRIV_GET_POWER_STATE, 0, kAtLeast, 12, kAtLeast, GetPowerState},
    {IOCTL_VIDEO_PRIV_SET_POWER_STATE, 12, kAtLeast, 0, kAtLeast, SetPowerState},
    {IOCTL_VIDEO_PRIV_GET_DEFAULT_GAMMA, 0, kAtLeast, 3 * V310_GAMMA_TABLE_BYTES, kAtLeast,
     DefaultGamma},
};
const ULONG kPowerPrivateRowCount = sizeof kPowerPrivateRows / sizeof kPowerPrivateRows[0];
