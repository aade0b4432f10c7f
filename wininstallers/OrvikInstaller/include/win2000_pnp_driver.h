// One plug-and-play driver package: the hardware IDs to update, the files to stage, and the
// update of each ID through the driver-update entry point of newdev.dll, loaded at run time.
#pragma once
#include <windows.h>
#include "wide_literal.h"

#include <vector>

#include "cstr.h"

enum PnpInstallResult {
  PNP_INSTALL_OK = 0,            // every update succeeded, or nothing needed doing
  PNP_INSTALL_NO_IDS = 1,        // no hardware ID was collected
  PNP_INSTALL_NO_NEWDEV = 2,     // "newdev.dll" could not be loaded from the system folder
  PNP_INSTALL_NO_ENTRY = 3,      // "UpdateDriverForPlugAndPlayDevicesW" is missing
  PNP_INSTALL_UPDATE_FAILED = 4  // at least one update failed
};

// The staging folder under the system drive.
#define PNP_STAGING_FOLDER WSTR("\\RUVIZAVUV\\pnpdrvs")

class CWin2000PnPDriver {
 public:
  CWin2000PnPDriver(const WCHAR* inf_file, BYTE force);
  virtual ~CWin2000PnPDriver();

  // Appends the ID unless an equal one is there.
  void AddHardwareId(const WCHAR* id);
  // The hardware ID of a compact hexadecimal device text: 7 characters "*%s", 8
  // "PCI\VEN_%s&DEV_%s", 16 "PCI\VEN_%s&DEV_%s&SUBSYS_%s%s"; other lengths add nothing.
  void AddDeviceId(const WCHAR* compact);
  // Appends the file and its compressed twin, unless empty or listed already.
  void AddFile(const WCHAR* name);
  // Lists the INF, its catalogs and every file its CopyFiles lines name, and copies them from the
  // current folder into the target folder; 1 when every listed file was copied.
  int CopyPackageFiles(const WCHAR* target_folder);
  // Stages the package and updates every collected ID (PnpInstallResult).
  int Install(int no_overwrite, int left_alone);
  int IsRebootRequired() const { return reboot_required_; }

  const std::vector<CStr>& HardwareIds() const { return hardware_ids_; }
  const std::vector<CStr>& Files() const { return files_; }

 private:
  std::vector<CStr> hardware_ids_;
  std::vector<CStr> files_;
  CStr inf_file_;
  int32_t reboot_required_;
  BYTE force_;
};
