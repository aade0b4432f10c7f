// One hardware ID of one present device, copied out of a device-list snapshot.
#pragma once
#include <windows.h>

#include "cstr.h"

#define PRESENT_DEVICE_INF_CHARS 260

struct PresentDeviceRecord {
  CStr hardware_id;
  int32_t has_driver_data;     // the installed driver of the device could be read
  DWORD driver_install_flags;  // SP_DRVINSTALL_PARAMS flags of the installed driver
  WCHAR driver_inf_name[PRESENT_DEVICE_INF_CHARS];
};
