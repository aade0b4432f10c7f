// CInf: the root-enumerated device of a legacy or virtual driver.
#include "inf.h"

int CInf::CreateRootDevice(int* reboot) {
  if (reboot) *reboot = 0;
  return 0;
}

int CInf::CreateDeviceInfo(HDEVINFO*, SP_DEVINFO_DATA*, const WCHAR*) {
  return 0;
}
