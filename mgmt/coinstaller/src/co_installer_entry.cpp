// The co-installer's export, named by the channel interface driver's INF.
#include "chif_co_installer.h"

namespace {

ChifCoInstaller g_co_installer;

}  // namespace

extern "C" DWORD CoInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                             PSP_DEVINFO_DATA DeviceInfoData, PCOINSTALLER_CONTEXT_DATA Context) {
  return g_co_installer.Dispatch(InstallFunction, DeviceInfoSet, DeviceInfoData, Context);
}
