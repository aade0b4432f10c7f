// Private requests for the monitor's power states (its sync signals in CRTC extension register 1
// and the screen) and the default gamma ramp kept in the adapter's key.
#include <cstring>

#include "crtc.h"
#include "private_requests.h"

namespace {

VP_STATUS PowerCaps(V310_PRIVATE_CALL* c) {
  PHAL hal = c->Target->Hal;
  hal->Status = 0;
  ULONG version = 0, states = 0;
  c->Out[0] = HalGood(GetPowerCaps(hal, &version, &states)) ? 1 : 0;
  CallOut32(c, 4, version);
  CallOut32(c, 8, states);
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
  USHORT ramp[3][GAMMA_RAMP_ENTRIES];
  if (!ReadRegistryGamma(c->Target, ramp)) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, ramp, sizeof ramp);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kPowerPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_POWER_CAPS, 0, kAtLeast, 12, kAtLeast, PowerCaps},
    {IOCTL_VIDEO_PRIV_GET_POWER_STATE, 0, kAtLeast, 12, kAtLeast, GetPowerState},
    {IOCTL_VIDEO_PRIV_SET_POWER_STATE, 12, kAtLeast, 0, kAtLeast, SetPowerState},
    {IOCTL_VIDEO_PRIV_GET_DEFAULT_GAMMA, 0, kAtLeast, 3 * 2 * GAMMA_RAMP_ENTRIES, kAtLeast,
     DefaultGamma},
};
const ULONG kPowerPrivateRowCount = sizeof kPowerPrivateRows / sizeof kPowerPrivateRows[0];
