/*
 * Puts the contents of a driver package onto one device of the simulated machine: INF sections
 * become file copies, registry values and service keys. LoadDriverPackage fills the DriverPackage
 * that the other package functions read. CopyFiles lines go through CollectCopies, which both the
 * listing of source files and the real copying use, so the two agree on names and checks.
 * InstallDriverOnDevice copies files first, then fills the driver key and the services, and last
 * points the instance key at them. UnbindDriver undoes that binding but leaves files and service
 * keys. Registry and folders belong to the machine that sim::Machine::Current() answers.
 */
#include "setupapi/driver_install.h"
#include "setupapi/setupapi_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "files/paths.h"
#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "winplat/strings.h"

namespace winplat::setupapi {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDriverServicesKey = "HKLM\\System\\CurrentControlSet\\Services";

// The folder of a directory id (Windows paths); empty for one the installer does not know.
std::string PackageDirIdFolder(sim::Machine& machine, long id, const std::string& package_folder) {
  const std::string windows = sim::WindowsDirectory(machine);
  const std::string system = sim::SystemDirectory(machine);
  switch (id) {
    case 10:
      return windows;
    case 11:
      return system;
    case 12:
      return system + "\\drivers";
    case 13:
      // With an empty package_folder this id reads the same as an unknown one, because callers
      // take an empty answer as "no folder".
      return package_folder;
    case 17:
      return windows + "\\INF";
    case 18:
      return windows + "\\Help";
    case 20:
      return windows + "\\Fonts";
    case 24:
    case 30:
      // The first two characters are the drive, "C:" for "C:\Windows". There is no trailing
      // separator, as callers add "\" before what follows.
      return windows.substr(0, 2);
    default:
      return "";
  }
}

// Accepts a text only when the number runs to its end: "12" gives 12, while "", "12x" and "strkey"
// answer false and leave *out untouched. A number too large for long is clamped by strtol and so
// ends up as an unknown directory id.
bool ParseLong(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

// "%12%\x.sys" and other directory-id references of a text.
std::string ExpandDirIds(sim::Machine& machine, const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    long id = 0;
    // For "%12%\x.sys" the closing "%" is found at 3 and the text between is "12". The folder is
    // appended and i jumps to 3, so the loop goes on with "\x.sys". When the text between is no
    // known id, just the "%" is copied and the scan continues behind it, which leaves names such
    // as %SystemRoot% as they are.
    size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (end != std::string::npos && ParseLong(text.substr(i + 1, end - i - 1), &id)) {
      std::string folder = PackageDirIdFolder(machine, id, "");
      if (!folder.empty()) {
        out += folder;
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The destination folder of a file-list section: its own DestinationDirs line, else
// DefaultDestDir. Empty when none applies or a sub-folder would leave its folder.
std::string DestinationOf(const DriverPackage& package, const std::string& list,
                          const std::string& package_folder) {
  sim::Machine& machine = sim::Machine::Current();
  // The key in DestinationDirs is the name of the file-list section, and the fields are the
  // directory id and an optional sub-folder. "12,sub" thus gives the drivers folder plus "\sub".
  std::vector<std::string> fields = package.inf.Fields("DestinationDirs", list);
  if (fields.empty()) fields = package.inf.Fields("DestinationDirs", "DefaultDestDir");
  if (fields.empty()) return PackageDirIdFolder(machine, 11, package_folder);  // the system folder
  long id = 0;
  // A destination whose id is no plain number is refused here, not replaced by the default folder.
  if (!ParseLong(fields[0], &id)) return "";
  std::string folder = PackageDirIdFolder(machine, id, package_folder);
  if (folder.empty()) return "";
  if (fields.size() > 1 && !fields[1].empty()) {
    if (!IsContainedName(fields[1])) return "";
    folder += "\\" + fields[1];
  }
  return folder;
}

// One file to copy: the source name beside the INF and the target path.
struct FileCopy {
  // The source is relative to the INF's folder on the host, while target_folder is a Windows path
  // that still has to be mapped.
  std::string source, target_folder, target_name;
};

// Turns the CopyFiles entries of a section into copies without touching the disk. An entry is
// either "@file", one file copied under its own name, or the name of a section listing files.
// After an error *copies may hold the entries gathered so far, so callers drop it.
DWORD CollectCopies(const DriverPackage& package, const std::string& section,
                    const std::string& package_folder, std::vector<FileCopy>* copies) {
  for (const std::string& field : package.inf.Fields(section, "CopyFiles")) {
    if (field.empty()) continue;
    if (field[0] == '@') {
      const std::string name = field.substr(1);
      if (!IsContainedName(name)) return ERROR_INVALID_NAME;
      copies->push_back({name, DestinationOf(package, "DefaultDestDir", package_folder), name});
      continue;
    }
    const auto* lines = package.inf.Section(field);
    // A list that the INF names but does not contain adds nothing and is no error.
    if (!lines) continue;
    const std::string folder = DestinationOf(package, field, package_folder);
    if (folder.empty()) return ERROR_INVALID_NAME;
    for (const InfLine& line : *lines) {
      // target[, source[, temporary[, flags]]]
      std::vector<std::string> f = line.fields;
      // The INF reader splits a line at "=", so a key is put back in front to have the target name
      // in f[0] either way.
      if (!line.key.empty()) f.insert(f.begin(), line.key);
      if (f.empty() || f[0].empty()) continue;
      const std::string target = f[0];
      // "a.sys,b.sys" copies b.sys to the name a.sys; "a.sys" or "a.sys,,,2" copies a.sys under
      // its own name.
      const std::string source = f.size() > 1 && !f[1].empty() ? f[1] : target;
      // Both names are checked, since the source is joined to the package folder and the target to
      // a system folder.
      if (!IsContainedName(target) || !IsContainedName(source)) return ERROR_INVALID_NAME;
      copies->push_back({source, folder, target});
    }
  }
  return 0;
}

// Writes one AddReg line; `hkr` is the registry path HKR stands for.
void AddDriverRegLine(sim::RegistryStore& reg, const InfLine& line, const std::string& hkr) {
  // The fields are root, subkey, value name, flags and then data. "HKR,Ndi,Service,,foo" writes
  // the string "foo" to the value Service of the key hkr + "\Ndi", with flags 0.
  std::vector<std::string> f = line.fields;
  if (!line.key.empty()) f.insert(f.begin(), line.key);
  if (f.empty()) return;
  std::string root = ToLowerAscii(f[0]);
  std::string key;
  if (root == "hkr") {
    key = hkr;
  } else if (root == "hklm") {
    key = "HKLM";
  } else {
    return;  // other roots are not written by a device installation here
  }
  if (f.size() > 1 && !f[1].empty()) key += "\\" + f[1];
  const std::string name = f.size() > 2 ? f[2] : "";
  long flags = 0;
  // Base 0 takes the flags as written in hex or decimal, so 0x10001 and 65537 mean the same.
  if (f.size() > 3 && !f[3].empty()) flags = std::strtol(f[3].c_str(), nullptr, 0);
  // The min keeps the start within the vector when a line has fewer than four fields; data is then
  // empty and each branch below writes its empty or zero form.
  std::vector<std::string> data(f.begin() + std::min<size_t>(f.size(), 4), f.end());
  // The key is created before the flags are looked at, so it exists even when no value is written.
  reg.CreateKey(key);
  if (flags & 0x10) return;                              // key only
  if ((flags & 0x2) && reg.GetValue(key, name)) return;  // no clobber
  // This test has to come before the next two, which 0x10001 would also satisfy. The mask drops
  // bits 1 to 15, so 0x10003 (a DWORD that must not replace an existing value) still lands here
  // once the check above has passed.
  if ((flags & 0xFFFF0001) == 0x10001) {
    reg.SetDword(
        key, name,
        data.empty() ? 0 : static_cast<uint32_t>(std::strtoul(data[0].c_str(), nullptr, 0)));
  } else if (flags & 0x10000) {
    std::vector<std::string> items = data;
    // Appending keeps the old order and skips items already there: old {a, b} with data {b, c}
    // becomes {a, b, c}.
    if (flags & 0x8)
      if (auto old = reg.GetValue(key, name)) {
        std::vector<std::string> merged = sim::RegDataToMultiString(old->data);
        for (const auto& item : data)
          if (std::find(merged.begin(), merged.end(), item) == merged.end()) merged.push_back(item);
        items = merged;
      }
    reg.SetMultiString(key, name, items);
  } else if (flags & 0x1) {
    // Each data field is one byte in hex without a prefix being needed: "1f,00,a" becomes 1F 00
    // 0A.
    std::vector<uint8_t> bytes;
    for (const auto& b : data)
      bytes.push_back(static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
    reg.SetValue(key, name, sim::kRegBinary, bytes);
  } else {
    reg.SetString(key, name, data.empty() ? "" : data[0],
                  (flags & 0x20000) ? sim::kRegExpandSz : sim::kRegSz);
  }
}

// Each AddReg field names a section of lines to write. Sections that do not exist are passed over,
// and lines are applied in INF order, so a later line can replace the value of an earlier one.
void ApplyAddReg(sim::RegistryStore& reg, const DriverPackage& package, const std::string& section,
                 const std::string& hkr) {
  for (const std::string& list : package.inf.Fields(section, "AddReg"))
    if (const auto* lines = package.inf.Section(list))
      for (const InfLine& line : *lines) AddDriverRegLine(reg, line, hkr);
}

// AddService lines of the section's .Services part; answers the service flagged as the device's
// function driver (flag 0x2), else the first one.
std::string ApplyServices(sim::Machine& machine, const DriverPackage& package,
                          const std::string& section) {
  sim::RegistryStore& reg = machine.Get<sim::RegistryStore>();
  std::string function_service, first;
  const std::string services = section + ".Services";
  if (const auto* lines = package.inf.Section(services)) {
    for (const InfLine& line : *lines) {
      if (ToLowerAscii(line.key) != "addservice" || line.fields.empty()) continue;
      const std::string name = line.fields[0];
      // The name becomes a single key directly below Services, so separators are refused here
      // although IsContainedName lets inner ones pass.
      if (name.empty() || !IsContainedName(name) || name.find_first_of("\\/") != std::string::npos)
        continue;
      long flags = line.fields.size() > 1 ? std::strtol(line.fields[1].c_str(), nullptr, 0) : 0;
      const std::string key = std::string(kDriverServicesKey) + "\\" + name;
      // Without an install section no service key is written, but the name still counts for the
      // answer below, which lets a device bind to a service that exists already.
      if (line.fields.size() > 2) {
        const std::string install = line.fields[2];
        auto number = [&](const char* value) {
          // An entry missing from the install section reads as an empty text and is written as 0.
          return static_cast<uint32_t>(
              std::strtoul(package.inf.Value(install, value).c_str(), nullptr, 0));
        };
        reg.CreateKey(key);
        reg.SetDword(key, "Type", number("ServiceType"));
        reg.SetDword(key, "Start", number("StartType"));
        reg.SetDword(key, "ErrorControl", number("ErrorControl"));
        std::string binary = ExpandDirIds(machine, package.inf.Value(install, "ServiceBinary"));
        if (!binary.empty()) reg.SetString(key, "ImagePath", binary, sim::kRegExpandSz);
        std::string display = package.inf.Value(install, "DisplayName");
        if (!display.empty()) reg.SetString(key, "DisplayName", display);
        std::string group = package.inf.Value(install, "LoadOrderGroup");
        if (!group.empty()) reg.SetString(key, "Group", group);
      }
      // With lines A (flags 0), B (0x2) and C (0x2) the answer is B; with no flagged line it is A,
      // and with no usable line it is empty.
      if (first.empty()) first = name;
      if ((flags & 0x2) && function_service.empty()) function_service = name;
    }
  }
  return function_service.empty() ? first : function_service;
}

// The device's driver key, kept when it has one, else the next free number of its class.
std::string DriverKeyFor(sim::RegistryStore& reg, const std::string& instance_id,
                         const std::string& class_guid) {
  // The value has the form class GUID, "\", number. It is reused only if its GUID part equals
  // class_guid, so a device that changes class gets a new key in the new class.
  if (auto driver = reg.GetString(InstanceKeyPath(instance_id), "Driver"))
    if (!driver->empty() && EqualsNoCaseAscii(driver->substr(0, class_guid.size()), class_guid))
      return *driver;
  const std::string class_key = std::string(sim::kPnpClassKey) + "\\" + class_guid;
  // The lowest free number wins, so with 0000 and 0002 present the answer ends in "\0001". Nothing
  // is reserved here: the caller has to create the key before another number is asked for.
  for (unsigned n = 0;; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04u", n);
    if (!reg.KeyExists(class_key + "\\" + number)) return class_guid + "\\" + number;
  }
}

}  // namespace

// Resolves the Windows path, then reads the INF. The two path members are set only after a
// successful load, so *out is not to be used when an error is answered.
DWORD LoadDriverPackage(const std::u16string& inf_windows_path, DriverPackage* out) {
  ResolvedPath resolved;
  if (DWORD e = ResolvePath(inf_windows_path, &resolved)) return e;
  std::error_code ec;
  if (!fs::is_regular_file(resolved.host, ec)) return MissingError(resolved.host);
  if (DWORD e = InfFile::Load(resolved.host, &out->inf)) return e;
  out->inf_host_path = resolved.host;
  out->source_folder_host = fs::path(resolved.host).parent_path().string();
  return 0;
}

// Builds the paths without checking that the files exist. Results are added to what *files already
// holds, and a path already present is not added again, as when one source is copied to two
// targets.
DWORD PackageSourceFiles(const DriverPackage& package, const std::string& section,
                         std::vector<std::string>* files) {
  std::vector<FileCopy> copies;
  for (const std::string& s : {section, section + ".CoInstallers"})
    if (DWORD e = CollectCopies(package, s, "", &copies)) return e;
  for (const FileCopy& c : copies) {
    std::string host = package.source_folder_host + "/" + c.source;
    for (char& ch : host)
      if (ch == '\\') ch = '/';
    if (std::find(files->begin(), files->end(), host) == files->end()) files->push_back(host);
  }
  return 0;
}

std::vector<std::string> PackageCoInstallers(const DriverPackage& package,
                                             const std::string& section) {
  std::vector<std::string> out;
  for (const std::string& list : package.inf.Fields(section + ".CoInstallers", "AddReg")) {
    const auto* lines = package.inf.Section(list);
    if (!lines) continue;
    for (const InfLine& line : *lines) {
      std::vector<std::string> f = line.fields;
      if (!line.key.empty()) f.insert(f.begin(), line.key);
      // The data starts at index 4, behind root, subkey, name and flags, so a line with fewer than
      // five fields registers nothing.
      if (f.size() < 5 || ToLowerAscii(f[0]) != "hkr" || ToLowerAscii(f[2]) != "coinstallers32")
        continue;
      // A quoted "file,entry" arrives as one field; unquoted it spans two.
      if (f.size() == 6 && f[4].find(',') == std::string::npos)
        out.push_back(f[4] + "," + f[5]);
      else
        for (size_t i = 4; i < f.size(); ++i) out.push_back(f[i]);
    }
  }
  return out;
}

DWORD CopyDriverFiles(const DriverPackage& package, const std::string& section) {
  sim::Machine& machine = sim::Machine::Current();
  std::vector<FileCopy> copies;
  // Both sections are collected before the first copy, so a refused name stops the work with no
  // file written.
  for (const std::string& s : {section, section + ".CoInstallers"})
    if (DWORD e = CollectCopies(package, s, "", &copies)) return e;
  for (const FileCopy& c : copies) {
    auto folder = sim::MapWindowsPath(machine, c.target_folder);
    if (!folder) return ERROR_PATH_NOT_FOUND;
    std::error_code ec;
    // The result is not looked at here: if the folder could not be made, the copy into it fails
    // below.
    fs::create_directories(*folder, ec);
    auto target = sim::MapWindowsPath(machine, c.target_folder + "\\" + c.target_name);
    std::string source = package.source_folder_host + "/" + c.source;
    for (char& ch : source)
      if (ch == '\\') ch = '/';
    if (!target || !fs::is_regular_file(source, ec)) return ERROR_FILE_NOT_FOUND;
    // A new file takes the target's name, so that a module loaded from the old one keeps its
    // image (a loaded library is replaced, never rewritten in place).
    const std::string temporary = *target + ".new~";
    // The temporary lies in the target's folder, so the rename stays within one file system.
    // overwrite_existing lets a leftover of an earlier run be replaced.
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, *target, ec);
    if (ec) {
      // This call reuses ec and overwrites the cause, hence the fixed error code.
      fs::remove(temporary, ec);
      return ERROR_ACCESS_DENIED;
    }
  }
  return 0;
}

DWORD InstallDriverOnDevice(const std::string& instance_id, const DriverPackage& package,
                            const DriverRecord& driver, const std::string& published) {
  sim::Machine& machine = sim::Machine::Current();
  sim::RegistryStore& reg = machine.Get<sim::RegistryStore>();
  const std::string section = ToUtf8(driver.section);

  // Files first: a package whose files cannot be placed leaves the device as it was.
  if (DWORD e = CopyDriverFiles(package, section)) return e;

  // The package's class goes before the class the device has now. One of them must exist, because
  // the driver key is numbered below the class GUID.
  std::string class_guid = package.inf.Value("Version", "ClassGUID");
  if (class_guid.empty())
    class_guid = reg.GetString(InstanceKeyPath(instance_id), "ClassGUID").value_or("");
  if (class_guid.empty()) return ERROR_INVALID_DATA;
  const std::string class_name = package.inf.Value("Version", "Class");
  const std::string driver_name = DriverKeyFor(reg, instance_id, class_guid);
  const std::string key = DriverKeyPath(driver_name);
  // An update keeps the device's settings in its driver key (an administrator's network address,
  // advanced properties); the new package's values are written over them, and the old package's
  // co-installers and property pages go.
  reg.CreateKey(key);
  // These go before ApplyAddReg runs, as the new package may write the same values again and they
  // would otherwise be lost.
  reg.DeleteValue(sim::RegKeyRef{key}, "CoInstallers32");
  reg.DeleteValue(sim::RegKeyRef{key}, "EnumPropPages32");
  const InfDriverVersion ver = ReadDriverVer(package.inf);
  reg.SetString(key, "DriverDesc", ToUtf8(driver.description));
  reg.SetString(key, "ProviderName", ToUtf8(driver.provider));
  reg.SetString(key, "DriverDate", ver.date_text);
  reg.SetString(key, "DriverVersion", ver.version_text);
  reg.SetString(key, "InfPath", published);
  reg.SetString(key, "InfSection", section);
  reg.SetString(key, "MatchingDeviceId", ToLowerAscii(ToUtf8(driver.hardware_id)));
  // Runs after the fixed values above, so a package's own AddReg line for the same name has the
  // last word.
  ApplyAddReg(reg, package, section, key);
  ApplyAddReg(reg, package, section + ".CoInstallers", key);
  const std::string service = ApplyServices(machine, package, section);

  const std::string instance_key = InstanceKeyPath(instance_id);
  // The instance key holds the short form, GUID and number, which DriverKeyPath turns into the
  // full path.
  reg.SetString(instance_key, "Driver", driver_name);
  reg.SetString(instance_key, "ClassGUID", class_guid);
  if (!class_name.empty()) reg.SetString(instance_key, "Class", class_name);
  reg.SetString(instance_key, "DeviceDesc", ToUtf8(driver.description));
  reg.SetString(instance_key, "Mfg", ToUtf8(driver.manufacturer));
  if (!service.empty()) {
    reg.SetString(instance_key, "Service", service);
    reg.SetString(instance_key + "\\Control", "ActiveService", service);
  }
  // Installed: no longer marked for reinstallation or as a failed install.
  uint32_t flags = reg.GetDword(instance_key, "ConfigFlags").value_or(0);
  // Clears bits 0x20 and 0x40 and keeps the others: 0x61 becomes 0x01.
  reg.SetDword(instance_key, "ConfigFlags", flags & ~0x60u);
  return 0;
}

void UnbindDriver(const std::string& instance_id) {
  sim::RegistryStore& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string instance_key = InstanceKeyPath(instance_id);
  // The driver key is found through this value, so the tree is deleted before the value itself.
  // The check for an empty text keeps DeleteTree from getting a path that names no single driver.
  if (auto driver = reg.GetString(instance_key, "Driver"))
    if (!driver->empty()) reg.DeleteTree(DriverKeyPath(*driver));
  reg.DeleteValue(sim::RegKeyRef{instance_key}, "Driver");
  reg.DeleteValue(sim::RegKeyRef{instance_key}, "Service");
  uint32_t flags = reg.GetDword(instance_key, "ConfigFlags").value_or(0);
  // InstallDriverOnDevice clears this bit again when a driver is bound.
  reg.SetDword(instance_key, "ConfigFlags", flags | 0x40u);  // to be reinstalled
}

}  // namespace winplat::setupapi
