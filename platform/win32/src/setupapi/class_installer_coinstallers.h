// Co-installers of a device: loaded from the system folder by the names that the class
// (Control\CoDeviceInstallers\{class}) and the device's driver key (CoInstallers32) register,
// "file.dll" or "file.dll,Entry" ("CoDeviceInstall" when the entry is not named).
#pragma once
#include <string>
#include <vector>

#include "setupapi.h"
#include "windows.h"

namespace winplat::setupapi {

struct CoInstaller {
  HMODULE module = nullptr;
  PCOINSTALLER_ENTRY entry = nullptr;
  COINSTALLER_CONTEXT_DATA context{};
  bool post = false;  // asked for post-processing
};

// Loads the co-installers that the entries name, in order. A name that leaves the system folder
// ("..", ":", a leading separator), a module that does not load or lacks its entry fails with
// ERROR_INVALID_COINSTALLER; the ones loaded so far are released.
DWORD LoadCoInstallers(const std::vector<std::string>& entries, std::vector<CoInstaller>* out);
void ReleaseCoInstallers(std::vector<CoInstaller>* list);

// The registered entries of a device: the class's co-installers, then the device's own.
std::vector<std::string> RegisteredCoInstallers(const std::string& instance_id);

// Runs one DIF request through co-installers around a default action: pre-processing in order
// (an error other than ERROR_DI_POSTPROCESSING_REQUIRED ends the request with it), the action,
// then post-processing of those that asked, in reverse order, with the result so far. Answers
// the final result.
template <class Action>
DWORD RunWithCoInstallers(std::vector<CoInstaller>& list, DI_FUNCTION dif, HDEVINFO set,
                          PSP_DEVINFO_DATA data, Action action) {
  DWORD result = NO_ERROR;
  size_t called = 0;
  for (; called < list.size(); ++called) {
    CoInstaller& c = list[called];
    c.context.PostProcessing = FALSE;
    c.context.InstallResult = NO_ERROR;
    DWORD r = c.entry(dif, set, data, &c.context);
    if (r == ERROR_DI_POSTPROCESSING_REQUIRED) {
      c.post = true;
    } else if (r != NO_ERROR) {
      result = r;
      break;
    }
  }
  if (result == NO_ERROR) result = action();
  size_t i = result == NO_ERROR ? list.size() : called;
  while (i-- > 0) {
    CoInstaller& c = list[i];
    if (!c.post) continue;
    c.post = false;
    c.context.PostProcessing = TRUE;
    c.context.InstallResult = result;
    result = c.entry(dif, set, data, &c.context);
  }
  return result;
}

}  // namespace winplat::setupapi
