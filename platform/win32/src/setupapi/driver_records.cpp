// Driver records of the device installer: the installed driver from a device's driver key, the
// drivers that INF files offer for a device, and their caller-visible forms.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

#include "files/paths.h"
#include "setupapi/driver_inf.h"
#include "setupapi/setupapi_helpers.h"
#include "setupapi/driver_state.h"
#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "system/os_profile.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

namespace {

// FILETIME counts 100-nanosecond ticks from 1601 while st_mtime counts seconds from 1970, so the
// gap in seconds is added before scaling. A time of 0 becomes 116444736000000000 ticks, split into
// the low and high halves. A file that cannot be examined yields an all-zero time, not an error.
FILETIME FileTimeOf(const std::string& host_path) {
  FILETIME ft{};
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return ft;
  uint64_t ticks = (static_cast<uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Accepts names that start with "oem", end in ".inf" and have at least one character between, in
// either case: "OEM12.INF" passes and "oem.inf" (7 characters) does not. The length test also
// keeps the suffix compare from starting before the string.
bool IsOemInf(const std::string& name) {
  std::string lower = ToLowerAscii(name);
  return lower.compare(0, 3, "oem") == 0 && lower.size() > 7 &&
         lower.compare(lower.size() - 4, 4, ".inf") == 0;
}

// Rank of a match: the device's ID position (hardware IDs before compatible IDs) and whether the
// model names it as its hardware ID or one of its compatible IDs.
DWORD Rank(bool device_compatible, size_t device_index, size_t model_index) {
  // Lower is better. The index is capped at 0xFFF so that it cannot spill into the two category
  // bits. A device's second hardware ID that matches a model's compatible ID gives 0x1000 + 1 =
  // 0x1001; its first compatible ID against a model's hardware ID gives 0x2000.
  return (device_compatible ? 0x2000u : 0u) + (model_index > 0 ? 0x1000u : 0u) +
         static_cast<DWORD>(std::min<size_t>(device_index, 0xFFF));
}

}  // namespace

// The state lives in its own heap object, so the returned reference stays good when other devices
// get a slot, as long as this slot keeps its object. The size field is filled at creation because
// the zeroed parameters would otherwise carry a size of 0.
DeviceInstallState& InstallStateOf(DeviceInfoSet& set, DWORD devinst) {
  auto& slot = set.install_states[devinst];
  if (!slot) {
    slot = std::make_shared<DeviceInstallState>();
    slot->params.cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
  }
  return *slot;
}

std::string InstanceKeyPath(const std::string& instance_id) {
  return std::string(sim::kPnpEnumKey) + "\\" + instance_id;
}

std::string DriverKeyPath(const std::string& driver) {
  return std::string(sim::kPnpClassKey) + "\\" + driver;
}

// The order of the list matters: SearchDrivers turns an ID's position into its rank. A device
// without the registry value gets an empty list and so matches no model through it.
std::vector<std::string> DeviceIds(const std::string& instance_id, bool compatible) {
  auto value = sim::Machine::Current().Get<sim::RegistryStore>().GetValue(
      InstanceKeyPath(instance_id), compatible ? "CompatibleIDs" : "HardwareID");
  if (!value) return {};
  return sim::RegDataToMultiString(value->data);
}

// The capacity counts WCHARs including the terminator, so a 256-element array takes at most 255 of
// text. A capacity of 0 writes nothing, which also keeps capacity - 1 from wrapping around.
void CopyText(const std::u16string& text, WCHAR* out, size_t capacity) {
  if (!capacity) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// Follows two keys: the instance key's "Driver" value names a key below the class key, and that
// one holds most of the details. The manufacturer alone comes from the instance key.
std::optional<DriverRecord> InstalledDriver(const std::string& instance_id) {
  sim::Machine& machine = sim::Machine::Current();
  sim::RegistryStore& reg = machine.Get<sim::RegistryStore>();
  const std::string instance_key = InstanceKeyPath(instance_id);
  auto driver = reg.GetString(instance_key, "Driver");
  if (!driver || driver->empty()) return std::nullopt;
  const std::string key = DriverKeyPath(*driver);
  // The instance may name a driver key that does not exist; that counts as having no driver rather
  // than as a record of empty fields.
  if (!reg.KeyExists(key)) return std::nullopt;
  // A missing value becomes empty text, so an incomplete driver key still produces a record.
  auto text = [&](const std::string& path, const char* name) {
    return ToUtf16(reg.GetString(path, name).value_or(""));
  };
  DriverRecord r;
  r.type = SPDIT_COMPATDRIVER;
  r.description = text(key, "DriverDesc");
  r.manufacturer = text(instance_key, "Mfg");
  r.provider = text(key, "ProviderName");
  r.date = ParseDriverDate(reg.GetString(key, "DriverDate").value_or(""));
  r.version = ParseDriverVersion(reg.GetString(key, "DriverVersion").value_or(""));
  // The base section name and its decoration are stored apart and joined here: "Dev_Install" and
  // ".NT" give "Dev_Install.NT".
  r.section = text(key, "InfSection") + text(key, "InfSectionExt");
  const std::string inf_name = reg.GetString(key, "InfPath").value_or("");
  const std::string inf_path = sim::WindowsDirectory(machine) + "\\INF\\" + inf_name;
  r.inf_path = ToUtf16(inf_path);
  r.hardware_id = text(key, "MatchingDeviceId");
  // The date stays zero when the Windows path has no host counterpart.
  if (auto host = sim::MapWindowsPath(machine, inf_path)) r.inf_date = FileTimeOf(*host);
  r.flags = DNF_INSTALLEDDRIVER | (IsOemInf(inf_name) ? 0 : DNF_INBOX_DRIVER);
  return r;
}

// Works in three steps: collect candidate INF files, build a record for each model that fits the
// device, then sort. The registry and the files are read anew on each call, and problems show up
// as fewer records or an empty list, not as an error.
std::vector<DriverRecord> SearchDrivers(const std::string& instance_id,
                                        const SP_DEVINSTALL_PARAMS_W& params, DWORD type) {
  namespace fs = std::filesystem;
  sim::Machine& machine = sim::Machine::Current();
  std::vector<std::pair<std::u16string, std::string>> infs;  // Windows path, host path
  const std::u16string driver_path(params.DriverPath);
  if (!driver_path.empty()) {
    ResolvedPath resolved;
    // A DriverPath that does not resolve leaves the file list empty, so the result is empty too;
    // there is no fallback to the Windows INF folder.
    if (ResolvePath(driver_path, &resolved) == 0) {
      std::error_code ec;
      // Anything that is not a directory is taken as one INF, even without the flag. A path that
      // does not exist also lands here and drops out when loading fails below. The error_code
      // overloads keep file system errors from throwing.
      if ((params.Flags & DI_ENUMSINGLEINF) || !fs::is_directory(resolved.host, ec)) {
        infs.emplace_back(resolved.windows, resolved.host);
      } else {
        for (const auto& e : fs::directory_iterator(resolved.host, ec))
          if (ToLowerAscii(e.path().extension().string()) == ".inf")
            infs.emplace_back(resolved.windows + u"\\" + ToUtf16(e.path().filename().string()),
                              e.path().string());
      }
    }
  } else {
    const std::string folder = sim::WindowsDirectory(machine) + "\\INF";
    if (auto host = sim::MapWindowsPath(machine, folder)) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(*host, ec))
        if (ToLowerAscii(e.path().extension().string()) == ".inf")
          infs.emplace_back(ToUtf16(folder + "\\" + e.path().filename().string()),
                            e.path().string());
    }
  }
  // Directory iteration has no defined order. Sorting by Windows path fixes it, and the stable
  // sort at the end then keeps that order for drivers that tie on rank, date and version.
  std::sort(infs.begin(), infs.end());

  const std::vector<std::string> hardware = DeviceIds(instance_id, false);
  const std::vector<std::string> compatible = DeviceIds(instance_id, true);
  // Lowercased here and again for each INF, because the two GUIDs are compared as plain text.
  const std::string device_class =
      ToLowerAscii(machine.Get<sim::RegistryStore>()
                       .GetString(InstanceKeyPath(instance_id), "ClassGUID")
                       .value_or(""));
  const OsProfile os = ReadOsProfile();

  std::vector<DriverRecord> found;
  for (const auto& [windows, host] : infs) {
    InfFile inf;
    // One unreadable INF is passed over so that the other files still count.
    if (InfFile::Load(host, &inf) != 0) continue;
    const std::string inf_class = ToLowerAscii(inf.Value("Version", "ClassGUID"));
    if (type == SPDIT_CLASSDRIVER && inf_class != device_class) continue;
    const InfDriverVersion ver = ReadDriverVer(inf);
    for (const InfModel& model : InfModels(inf, os.major, os.minor)) {
      // Holds the lowest rank over all pairs of device ID and model ID, and stays empty when none
      // match. That emptiness, not a special number, is what marks a model as unmatched.
      std::optional<DWORD> rank;
      std::string matched;
      for (size_t m = 0; m < model.ids.size(); ++m) {
        auto match = [&](const std::vector<std::string>& ids, bool compat) {
          for (size_t d = 0; d < ids.size(); ++d) {
            if (!EqualsNoCaseAscii(ids[d], model.ids[m])) continue;
            DWORD r = Rank(compat, d, m);
            // Strictly lower, so the first pair found wins a tie and the matched ID always belongs
            // to the stored rank.
            if (!rank || r < *rank) {
              rank = r;
              matched = model.ids[m];
            }
          }
        };
        match(hardware, false);
        match(compatible, true);
      }
      // Class drivers are kept even when no ID matches, since the INF's class has already been
      // checked.
      if (type == SPDIT_COMPATDRIVER && !rank) continue;
      DriverRecord r;
      r.type = type;
      r.description = ToUtf16(model.description);
      r.manufacturer = ToUtf16(model.manufacturer);
      r.provider = ToUtf16(inf.Value("Version", "Provider"));
      r.date = ver.date;
      r.version = ver.version;
      r.section = ToUtf16(model.install_section);
      r.inf_path = windows;
      // An unmatched class driver shows the model's own hardware ID, which relies on each model
      // having at least one ID.
      r.hardware_id = ToUtf16(rank ? matched : model.ids[0]);
      for (size_t i = 1; i < model.ids.size(); ++i)
        r.compatible_ids.push_back(ToUtf16(model.ids[i]));
      r.inf_date = FileTimeOf(host);
      // The highest rank a match can get is 0x2000 + 0x1000 + 0xFFF = 0x3FFF, so 0xFFFF puts
      // unmatched class drivers behind every match.
      r.rank = rank.value_or(0xFFFF);
      // The INF test needs the bare file name, so the text after the last backslash is cut out.
      // Without a backslash, npos + 1 wraps to 0 and the whole string is used.
      r.flags = (type == SPDIT_CLASSDRIVER ? DNF_CLASS_DRIVER : DNF_COMPATIBLE_DRIVER) |
                (IsOemInf(ToUtf8(windows.substr(windows.rfind(u'\\') + 1))) ? 0 : DNF_INBOX_DRIVER);
      found.push_back(std::move(r));
    }
  }
  // Best rank first; of equal rank the newer date, then the higher version.
  std::stable_sort(found.begin(), found.end(), [](const DriverRecord& a, const DriverRecord& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    // The halves are joined into one 64-bit number, because comparing the low parts alone would
    // misorder dates whose high parts differ.
    uint64_t da = uint64_t{a.date.dwHighDateTime} << 32 | a.date.dwLowDateTime;
    uint64_t db = uint64_t{b.date.dwHighDateTime} << 32 | b.date.dwLowDateTime;
    if (da != db) return da > db;
    return a.version > b.version;
  });
  return found;
}

bool IsDriverInfoSize(DWORD cb_size) {
  return cb_size == sizeof(SP_DRVINFO_DATA_V2_W) || cb_size == SP_DRVINFO_DATA_V1_W_SIZE;
}

// The caller must have set cbSize already, as it decides how much of the structure is written.
void FillDriverInfo(const DriverRecord& driver, SP_DRVINFO_DATA_V2_W* data) {
  data->DriverType = driver.type;
  data->Reserved = 0;
  CopyText(driver.description, data->Description, 256);
  CopyText(driver.manufacturer, data->MfgName, 256);
  CopyText(driver.provider, data->ProviderName, 256);
  // A V1 structure ends before the date and version, so writing them would run past the caller's
  // memory.
  if (data->cbSize == sizeof(SP_DRVINFO_DATA_V2_W)) {
    data->DriverDate = driver.date;
    data->DriverVersion = driver.version;
  }
}

// The pointer refers to an element of the given list and is good only until that list changes or
// goes away. An absent structure or an unknown size finds nothing.
const DriverRecord* FindDriver(const std::vector<DriverRecord>& list,
                               const SP_DRVINFO_DATA_V2_W* data) {
  if (!data || !IsDriverInfoSize(data->cbSize)) return nullptr;
  const bool v2 = data->cbSize == sizeof(SP_DRVINFO_DATA_V2_W);
  for (const DriverRecord& r : list) {
    if (r.type != data->DriverType) continue;
    if (!EqualsNoCase(r.description, data->Description) ||
        !EqualsNoCase(r.manufacturer, data->MfgName) ||
        !EqualsNoCase(r.provider, data->ProviderName))
      continue;
    // Only V2 callers supply date and version. A V1 caller with two drivers that agree in type and
    // names gets the first one, which is the better ranked in a list from SearchDrivers.
    if (v2 && (r.version != data->DriverVersion ||
               r.date.dwLowDateTime != data->DriverDate.dwLowDateTime ||
               r.date.dwHighDateTime != data->DriverDate.dwHighDateTime))
      continue;
    return &r;
  }
  return nullptr;
}

}  // namespace winplat::setupapi
