// The 10 GbE driver update of one family's present adapters from the staged INF, and the result
// lines of a family's installation.
#include <windows.h>
#include <newdev.h>
#include <setupapi.h>
#include "setupapi_later.h"
#include "wide_literal.h"

#include <vector>

#include "component_logger.h"
#include "cstr.h"
#include "device_enumerator.h"
#include "host_paths.h"
#include "nic_families.h"
#include "nic_install.h"
#include "plugin_log.h"
#include "plugin_text.h"

namespace {

// Installs a staged driver on one family's present adapters and turns the outcome into log lines
// and a message. The update resolves the family, gathers the distinct hardware IDs and runs one
// update per ID; the report then takes its result together with the error code. That code travels
// in the thread's last error, so the caller has to read it before another call overwrites it.
int IsSignatureError(DWORD error) {
  return error == ERROR_AUTHENTICODE_TRUSTED_PUBLISHER ||
         error == ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED ||
         error == ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED;
}

// Compares addresses, not contents: the pointer has to be that of the global table itself. Null or
// a family not listed here gives 0, which UpdateDriver4OrvikDevice refuses.
int Selection(const NicFamily* family) {
  if (family == &g_KqxFamily) return 1;
  if (family == &g_JqzFamily) return 2;
  if (family == &g_QzvFamily) return 3;
  if (family == &g_WqjFamily) return 4;
  return 0;
}

}  // namespace

// Returns 0 when an update fails or no adapter matches, 1 on success, and 2 on success when at
// least one update asked for a reboot. The first failing ID ends the loop, so adapters updated
// before it keep their new driver although the result is 0.
int UpdateDriver4OrvikDevice(const WCHAR* family) {
  ComponentLogger* logger = GetComponentLogger();
  const NicFamily* found = FindNicFamily(family);
  const int selection = Selection(found);
  WCHAR inf_name[MAX_PATH];
  BuildDriverInfName(inf_name, MAX_PATH, family);
  if (selection == 0) {
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("UpdateDriver driver selection error.\r\n"));
    return 0;
  }
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("UpdateDriver driver selection %d for %s.\r\n"),
                     selection, inf_name);

  // Each distinct first hardware ID of the family's present adapters once: one update serves
  // every adapter with that ID.
  std::vector<CStr> ids;
  // Selections 1-3 update their own family's adapters; the 1 GbE selection (4) has no table.
  const NicFamily* table = selection != 4 ? found : nullptr;
  if (table != nullptr) {
    DeviceEnumerator devices(nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    for (int more = devices.Begin(); more; more = devices.Next()) {
      const WCHAR* id = devices.GetHardwareId();
      if (!IsFamilyDevice(*table, id)) continue;
      bool listed = false;
      // Adapters with the IDs A, B and A leave A and B in the list, so two updates run.
      for (const CStr& known : ids) listed = listed || known == CStr(id);
      if (!listed) ids.push_back(CStr(id));
    }
  }
  if (ids.empty()) return 0;

  const CStr drive = SystemDrive();
  if (drive.empty()) return 0;
  WCHAR inf_path[MAX_PATH];
  _snwprintf_s(inf_path, MAX_PATH, _TRUNCATE, WSTR("%s\\RUVIZAVUV\\pnpdrvs\\%s"), drive.c_str(),
               inf_name);

  int reboot_any = 0;
  for (const CStr& id : ids) {
    BOOL reboot = FALSE;
    // INSTALLFLAG_FORCE installs the staged driver even on a device that already has a better
    // matching one, so going back to an older version works as well.
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), inf_path, INSTALLFLAG_FORCE,
                                            &reboot)) {
      // The caller reports by the update's error: keep it past the log writes.
      const DWORD error = GetLastError();
      logger->LogVerbose(kNicComponentSource, __LINE__,
                         WSTR("Install failed with return code: 0x%x\r\n"), error);
      if (IsSignatureError(error))
        logger->LogVerbose(kNicComponentSource, __LINE__, NIC_MSG_SIGNATURE);
      if (error == ERROR_FILE_HASH_NOT_IN_CATALOG)
        logger->LogVerbose(kNicComponentSource, __LINE__, NIC_MSG_NOT_IN_CATALOG);
      SetLastError(error);
      return 0;
    }
    // Read at once and put back after the log writes, as on the failure path, so that the caller
    // finds the update's own code.
    const DWORD error = GetLastError();
    if (reboot) {
      logger->LogVerbose(kNicComponentSource, __LINE__,
                         WSTR("Install success with return code: 0x%x.  Reboot flag is set.\r\n"),
                         error);
      reboot_any = 1;
    } else {
      logger->LogVerbose(kNicComponentSource, __LINE__,
                         WSTR("Install success with return code: 0x%x.\r\n"), error);
    }
    SetLastError(error);
  }
  return reboot_any ? 2 : 1;
}

// Takes 0 as failure, 2 as success with a reboot and other values as plain success. A family
// without a label gets no success line, but its failure still logs the error code and can fill the
// message.
void ReportFamilyInstallResult(const WCHAR* family, int result, WCHAR* message, DWORD last_error) {
  ComponentLogger* logger = GetComponentLogger();
  const NicFamily* f = FindNicFamily(family);
  const WCHAR* label = f != nullptr ? f->label : nullptr;
  if (result != 0) {
    if (label == nullptr) return;
    const WCHAR* text = result == 2
                            ? WSTR("Orvik %s installation was successful. A reboot is required.\r\n")
                            : WSTR("Orvik %s installation was successful.\r\n");
    logger->LogShared(kNicComponentSource, __LINE__, text, label);
    logger->LogVerbose(kNicComponentSource, __LINE__, text, label);
    return;
  }
  if (label != nullptr) {
    const WCHAR* text = WSTR("Orvik %s devices did not install successfully.\r\n");
    logger->LogShared(kNicComponentSource, __LINE__, text, label);
    logger->LogVerbose(kNicComponentSource, __LINE__, text, label);
  }
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("%s: %d, last error %x\r\n"), WSTR("Install Result"),
                     0, last_error);
  const WCHAR* text = nullptr;
  if (IsSignatureError(last_error)) text = NIC_MSG_SIGNATURE;
  if (last_error == ERROR_FILE_HASH_NOT_IN_CATALOG) text = NIC_MSG_NOT_IN_CATALOG;
  // Errors other than the signature and catalog ones leave the caller's message untouched.
  if (text == nullptr) return;
  logger->LogVerbose(kNicComponentSource, __LINE__, text);
  CopyEngineMessage(message, text);
}
