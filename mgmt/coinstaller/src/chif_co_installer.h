// The channel interface driver's co-installer: after the device's removal it deletes the
// driver's stopped service and its driver file; when the new-device wizard finishes during
// Windows setup it runs the one-time setup step from the "wnxoobe.inf" package of the driver
// store and then removes that package.
#pragma once
#include "co_installer_base.h"

class ChifCoInstaller : public CoInstallerBase {
 public:
  DWORD RemovePre(HDEVINFO set, PSP_DEVINFO_DATA data, PCOINSTALLER_CONTEXT_DATA context) override;
  DWORD RemovePost(HDEVINFO set, PSP_DEVINFO_DATA data, PCOINSTALLER_CONTEXT_DATA context) override;
  DWORD FinishInstallPre(HDEVINFO set, PSP_DEVINFO_DATA data,
                         PCOINSTALLER_CONTEXT_DATA context) override;

  DWORD RequestRemovePostProcessing();
  DWORD RemoveChannelService(PSP_DEVINFO_DATA data, PCOINSTALLER_CONTEXT_DATA context);
  DWORD RunOobeStep();
  BOOL CheckOobe();
  // The package folder ("...\FileRepository\wnxoobe.inf_<...>") into `folder` (MAX_PATH).
  BOOL FindOobePackage(WCHAR* folder);
  void InstallOobeSection();
  void RemoveOobePackage();
  static UINT OobeFileCallback(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);
};
