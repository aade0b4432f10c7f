// The options this driver keeps from the miniport's settings, with the values used when the
// settings request fails.
#include "v310rkd.h"

// Fetches the miniport's settings table in one request and copies chosen entries into
// pdev->options, or fills in fixed values when the request fails. pdev->driver must be valid
// beforehand, and the options must be read before DvSetRotationLayout uses the pivot bits.
BOOL DvReadSettings(HANDLE driver, VIDEO_PRIV_SETTINGS* settings) {
  return DvRequest(driver, IOCTL_VIDEO_PRIV_GET_SETTINGS, nullptr, 0, settings,
                   sizeof *settings);
}

void ReadDriverSettings(DvPdev* pdev) {
  DvOptions& o = pdev->options;
  VIDEO_PRIV_SETTINGS s{};
  if (!DvReadSettings(pdev->driver, &s)) {
    // Clears everything first, so an option not named below is off.
    o = DvOptions{};
    o.device_bitmaps = 1;
    o.synchronize_engine = 1;
    o.complex_blt = 1;
    o.filtering = 1;
    o.integer_lines = 1;
    o.z_buffer = o.double_buffer = o.sub_pixel = 1;
    o.texture_mapping = 1;
    o.clockwise_pivot = 3;
    o.use_bus_mastering = 1;
    o.command_kind_buffers = 1;
    o.enable_3d = 1;
    o.enable_d3d = 1;
    o.use_z32 = 1;
    o.z_buffer = o.double_buffer = o.sub_pixel = o.enable_3d;
    return;
  }
  const int32_t* v = s.Value;
  o.device_bitmaps = v[3];
  o.center_dialogs = v[4];
  o.synchronize_dac = v[6];
  o.synchronize_engine = v[7];
  o.complex_blt = v[8];
  o.alternate_lines = v[9];
  o.filtering = v[11];
  o.integer_lines = v[19];
  o.no_hardware_pointer = v[159];
  o.async_pointer = v[160];
  o.texture_mapping = v[13];
  o.force_z32 = v[112];
  // Only the two head bits are kept; DvSetRotationLayout tests them one by one.
  o.clockwise_pivot = v[123] & 3;
  o.inverted_modes = v[122];
  o.d3d_on_two_heads = v[124];
  o.ogl_on_two_heads = v[125];
  o.bus_master_3d = v[14];
  o.use_bus_mastering = v[18];
  o.command_kind_buffers = v[71];
  o.antialias_lines = v[15];
  o.enable_3d = v[16];
  o.enable_d3d = v[155];
  o.swap_vsync = v[17];
  o.use_z32 = v[41];
  // These three follow enable_3d, so it must be assigned first.
  o.z_buffer = o.double_buffer = o.sub_pixel = o.enable_3d;
  // All three settings must be nonzero to raise the flag.
  if (v[kSettingEnableDualView] && v[kSettingUseDualView] && v[kSettingZentraEnable])
    pdev->flags |= kDvFlagDualView;
}
