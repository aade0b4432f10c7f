// The driver store of the device installer's machine side: published INF names and package
// folders (see device_installer.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives nullopt, while an empty file gives an empty string, so
// comparing two results does not confuse the two cases.
std::optional<std::string> ReadBytes(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string InfFolder(Machine& machine) {
  return WindowsDirectory(machine) + "\\INF";
}

std::string RepositoryFolder(Machine& machine) {
  return SystemDirectory(machine) + "\\DriverStore\\FileRepository";
}

// A path that does not map becomes an empty string, which callers test for or pass to ReadBytes,
// where opening it fails.
std::string HostOf(Machine& machine, const std::string& windows_path) {
  return MapWindowsPath(machine, windows_path).value_or("");
}

// Cuts at either kind of slash, since host paths may use both.
std::string PathFileName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// 64-bit FNV-1a over the bytes, written as 16 lowercase hex digits. It names package folders, so
// changing it would make an INF published again land in a different folder.
std::string Hash(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Taking each char as unsigned keeps bytes from 0x80 up from being sign-extended into the upper
  // bits of the hash.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Accepts "oem", at least one digit and ".inf" in any letter case. The shortest such name,
// "oem0.inf", has 8 characters, hence the length test, which also keeps the compares below within
// the string.
bool IsPublishedName(const std::string& name) {
  const std::string lower = winplat::ToLowerAscii(name);
  if (lower.size() < 8 || lower.compare(0, 3, "oem") != 0 ||
      lower.compare(lower.size() - 4, 4, ".inf") != 0)
    return false;
  for (size_t i = 3; i + 4 < lower.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return false;
  return true;
}

}  // namespace

// Finds or assigns the published name first, then fills the repository folder, then records the
// folder in the database. Each failing step ends the call with its reason in *error, when given;
// files written by earlier steps stay.
std::optional<std::string> PublishDriverPackage(Machine& machine, const std::string& inf_host_path,
                                                const std::vector<std::string>& files,
                                                std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  // These bytes serve three ends: finding an equal published INF, writing the published copy and
  // naming the package folder.
  auto bytes = ReadBytes(inf_host_path);
  if (!bytes) return fail("cannot read " + inf_host_path);
  const std::string inf_folder = HostOf(machine, InfFolder(machine));
  if (inf_folder.empty()) return fail("no Windows folder");
  std::error_code ec;
  fs::create_directories(inf_folder, ec);

  // An INF with the same contents keeps its published name.
  std::optional<std::string> published;
  std::vector<std::string> taken;
  for (const auto& entry : fs::directory_iterator(inf_folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsPublishedName(name)) continue;
    // Kept in lower case because the candidate names below are built in lower case and compared
    // exactly.
    taken.push_back(winplat::ToLowerAscii(name));
    if (!published && ReadBytes(entry.path().string()) == bytes)
      published = winplat::ToLowerAscii(name);
  }
  if (!published) {
    // Names that a device's driver key already gives are taken too, with or without their file.
    RegistryStore& reg = machine.Get<RegistryStore>();
    for (const std::string& cls : reg.SubkeyNames(kPnpClassKey))
      for (const std::string& n : reg.SubkeyNames(std::string(kPnpClassKey) + "\\" + cls))
        if (auto inf = reg.GetString(std::string(kPnpClassKey) + "\\" + cls + "\\" + n, "InfPath"))
          taken.push_back(winplat::ToLowerAscii(*inf));
    // Takes the lowest free number: with oem0, oem1 and oem3 taken it stops at oem2. The list is
    // finite, so a free name is reached.
    for (unsigned n = 0;; ++n) {
      std::string name = "oem" + std::to_string(n) + ".inf";
      if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
        published = name;
        break;
      }
    }
    std::ofstream out(inf_folder + "/" + *published, std::ios::binary);
    out << *bytes;
    if (!out) return fail("cannot write " + *published);
  }

  // The name depends on the INF's file name and contents alone, so publishing the same INF again
  // goes to the same folder and overwrites the files there.
  const std::string package =
      winplat::ToLowerAscii(PathFileName(inf_host_path)) + "_amd64_" + Hash(*bytes);
  const std::string repository = HostOf(machine, RepositoryFolder(machine) + "\\" + package);
  if (repository.empty()) return fail("no system folder");
  fs::create_directories(repository, ec);
  if (ec) return fail("cannot create " + repository);
  // Only the bare file name is kept, so the package is flat: of two files with the same name from
  // different folders, the later one stays.
  auto copy = [&](const std::string& from) {
    std::error_code copy_error;
    fs::copy_file(from, repository + "/" + PathFileName(from), fs::copy_options::overwrite_existing,
                  copy_error);
    return !copy_error;
  };
  if (!copy(inf_host_path)) return fail("cannot copy the INF into the store");
  for (const std::string& file : files)
    if (!copy(file)) return fail("cannot copy " + file + " into the store");

  // Comes after all the copies, so this call records the folder only once it holds the INF and
  // every file given.
  machine.Get<RegistryStore>().SetString(std::string(kDriverDatabaseKey) + "\\" + *published,
                                         "Active", package);
  return published;
}

// The database entry wins when it has a non-empty value, and the folder it names is not checked on
// disk. Otherwise the search goes by file contents.
std::optional<std::string> DriverPackageFolder(Machine& machine, const std::string& published) {
  auto package = machine.Get<RegistryStore>().GetString(
      std::string(kDriverDatabaseKey) + "\\" + winplat::ToLowerAscii(published), "Active");
  if (package && !package->empty()) return RepositoryFolder(machine) + "\\" + *package;
  // A store laid out by files alone (no database entry): the package folder whose INF has the
  // published file's contents.
  if (!IsPublishedName(published)) return std::nullopt;
  auto bytes =
      ReadBytes(HostOf(machine, InfFolder(machine) + "\\" + winplat::ToLowerAscii(published)));
  const std::string repository = HostOf(machine, RepositoryFolder(machine));
  std::error_code ec;
  if (!bytes || repository.empty() || !fs::is_directory(repository, ec)) return std::nullopt;
  // Any INF directly inside a package folder may match, whatever its name; the first match in
  // directory order is taken.
  for (const auto& folder : fs::directory_iterator(repository, ec)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path(), ec))
      if (winplat::ToLowerAscii(file.path().extension().string()) == ".inf" &&
          ReadBytes(file.path().string()) == bytes)
        return RepositoryFolder(machine) + "\\" + folder.path().filename().string();
  }
  return std::nullopt;
}

// Accepts two kinds of path, in any letter case and with either slash: a file directly in the INF
// folder, or a path within the repository. Others give nullopt.
std::optional<std::string> PublishedInfName(Machine& machine, const std::string& windows_path) {
  std::string lower = winplat::ToLowerAscii(windows_path);
  for (char& c : lower)
    if (c == '/') c = '\\';
  const std::string inf_folder = winplat::ToLowerAscii(InfFolder(machine)) + "\\";
  if (lower.compare(0, inf_folder.size(), inf_folder) == 0) {
    std::string name = lower.substr(inf_folder.size());
    // A published file alone is not enough: its package folder must be found too. A deeper path
    // fails the name test, since a backslash is not a digit.
    if (IsPublishedName(name) && DriverPackageFolder(machine, name)) return name;
    return std::nullopt;
  }
  const std::string repository = winplat::ToLowerAscii(RepositoryFolder(machine)) + "\\";
  if (lower.compare(0, repository.size(), repository) != 0) return std::nullopt;
  const std::string rest = lower.substr(repository.size());
  // Without a further backslash the whole rest is the folder name, so the path of the package
  // folder itself works like that of a file in it.
  const std::string package = rest.substr(0, rest.find('\\'));
  RegistryStore& reg = machine.Get<RegistryStore>();
  // Matches on the folder alone, so while a database entry exists any path inside the package
  // gives its INF's name.
  for (const std::string& name : reg.SubkeyNames(kDriverDatabaseKey)) {
    auto active = reg.GetString(std::string(kDriverDatabaseKey) + "\\" + name, "Active");
    if (active && winplat::ToLowerAscii(*active) == package) return winplat::ToLowerAscii(name);
  }
  // Without a database entry: the published INF with the same contents.
  auto bytes = ReadBytes(HostOf(machine, windows_path));
  const std::string inf_folder_host = HostOf(machine, InfFolder(machine));
  std::error_code ec;
  if (!bytes || inf_folder_host.empty()) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(inf_folder_host, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsPublishedName(name) && ReadBytes(entry.path().string()) == bytes)
      return winplat::ToLowerAscii(name);
  }
  return std::nullopt;
}

// The folder must be looked up before anything is deleted, because the search reads the database
// entry or the published INF, and both are removed below. A second call for the same name then
// finds neither and answers 2.
uint32_t RemoveDriverPackage(Machine& machine, const std::string& published) {
  constexpr uint32_t kFileNotFound = 2;
  auto folder = DriverPackageFolder(machine, published);
  if (!folder) return kFileNotFound;
  std::error_code ec;
  fs::remove_all(HostOf(machine, *folder), ec);
  fs::remove(HostOf(machine, InfFolder(machine) + "\\" + winplat::ToLowerAscii(published)), ec);
  machine.Get<RegistryStore>().DeleteTree(std::string(kDriverDatabaseKey) + "\\" +
                                          winplat::ToLowerAscii(published));
  return 0;
}

}  // namespace sim
