/*
 * Gathers the co-installer entries registered for a device and turns them into loaded modules with
 * resolved entry points. RegisteredCoInstallers reads the entries from the registry,
 * LoadCoInstallers appends a CoInstaller to the caller's list for each one, and
 * ReleaseCoInstallers frees the modules again.
 */
#include "setupapi/class_installer_coinstallers.h"

#include "setupapi/driver_inf.h"
#include "setupapi/driver_state.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "setupapi/setupapi_helpers.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

namespace {

constexpr const char* kClassCoInstallersKey =
    "HKLM\\System\\CurrentControlSet\\Control\\CoDeviceInstallers";

}  // namespace

DWORD LoadCoInstallers(const std::vector<std::string>& entries, std::vector<CoInstaller>* out) {
  const std::string system = sim::SystemDirectory(sim::Machine::Current());
  for (const std::string& text : entries) {
    // For "foo.dll, Bar" comma is 7, giving file "foo.dll" and entry "Bar". Without a comma, npos
    // makes the first substr take the whole text.
    size_t comma = text.find(',');
    const std::string file = TrimSpaces(text.substr(0, comma));
    const std::string entry =
        comma == std::string::npos ? "CoDeviceInstall" : TrimSpaces(text.substr(comma + 1));
    CoInstaller c;
    // Co-installers come from the system folder only; a registered name cannot point elsewhere.
    if (IsContainedName(file) && file.find_first_of("\\/") == std::string::npos && !entry.empty()) {
      c.module = LoadLibraryW(ToUtf16(system + "\\" + file).c_str());
      if (c.module)
        c.entry = reinterpret_cast<PCOINSTALLER_ENTRY>(GetProcAddress(c.module, entry.c_str()));
    }
    // One bad entry undoes the whole list. This entry's module is freed here because it is not in
    // the list yet; ReleaseCoInstallers then frees everything out holds, including what it held
    // before the call.
    if (!c.entry) {
      if (c.module) FreeLibrary(c.module);
      ReleaseCoInstallers(out);
      return ERROR_INVALID_COINSTALLER;
    }
    out->push_back(c);
  }
  return NO_ERROR;
}

void ReleaseCoInstallers(std::vector<CoInstaller>* list) {
  for (CoInstaller& c : *list)
    if (c.module) FreeLibrary(c.module);
  // Clearing drops the freed handles, so a second release finds nothing to free.
  list->clear();
}

// Missing values add nothing, so the result may be empty; an entry registered in both places
// appears twice.
std::vector<std::string> RegisteredCoInstallers(const std::string& instance_id) {
  sim::RegistryStore& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  std::vector<std::string> out;
  const std::string instance_key = InstanceKeyPath(instance_id);
  if (auto guid = reg.GetString(instance_key, "ClassGUID"))
    if (auto v = reg.GetValue(kClassCoInstallersKey, *guid))
      for (const auto& e : sim::RegDataToMultiString(v->data)) out.push_back(e);
  if (auto driver = reg.GetString(instance_key, "Driver"))
    if (!driver->empty())
      if (auto v = reg.GetValue(DriverKeyPath(*driver), "CoInstallers32"))
        for (const auto& e : sim::RegDataToMultiString(v->data)) out.push_back(e);
  return out;
}

}  // namespace winplat::setupapi
