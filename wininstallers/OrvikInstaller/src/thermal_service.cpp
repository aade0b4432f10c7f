// Installation of the NIC thermal monitor service.
#include "thermalservice.h"

int ThermalServiceInstall(int* reboot) {
  if (reboot != nullptr) *reboot = 0;
  return 0;
}
