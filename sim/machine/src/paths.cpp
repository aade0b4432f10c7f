/*
 * Translates between Windows paths of the machine and the host files behind them, and expands
 * percent names in text. Going in, a path loses its namespace prefix, becomes a drive path, has
 * "." and ".." settled as text, and is then walked level by level below FsRoot with case ignored.
 * Going back, the part below FsRoot becomes a drive path again. Both directions pass each
 * component through the long-name mapping, so they have to stay in step.
 */
#include "sim/machine/paths.h"

#include <dirent.h>

#include <cctype>
#include <cstdlib>

#include <filesystem>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/machine/percent_names.h"
#include "sim/machine/text_parts.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// The entry of `dir` whose name equals `name` without regard to case, or `name` itself.
// Host errors (a level longer than the host allows, a level that is a file) leave `name` as it is:
// the call that uses the path answers them as a file system would.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::error_code error;
  // An exact spelling wins before the scan, so a host directory holding both "Foo" and "foo" gives
  // each its own file; otherwise the first match readdir returns is used.
  if (fs::exists(dir + "/" + name, error)) return name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return name;
  std::string found = name;
  while (dirent* e = ::readdir(d)) {
    if (EqualsNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string WindowsDirectory(Machine& machine) {
  return machine.Description().Get("os", "windows", "C:\\Windows");
}
std::string SystemDirectory(Machine& machine) {
  return WindowsDirectory(machine) + "\\System32";
}

std::optional<std::string> MapWindowsPath(Machine& machine, const std::string& windows_path) {
  std::string p = windows_path;
  for (const char* prefix : {"\\\\?\\", "\\??\\", "\\DosDevices\\"}) {
    std::string pre = prefix;
    if (p.size() >= pre.size() && EqualsNoCase(p.substr(0, pre.size()), pre)) {
      p = p.substr(pre.size());
      break;
    }
  }
  const std::string system_root = "\\SystemRoot";
  // The name must end here or be followed by a backslash, so \SystemRootX is not taken. With
  // C:\Windows as the directory, \SystemRoot\a.dll becomes C:\Windows\a.dll.
  if (p.size() >= system_root.size() &&
      EqualsNoCase(p.substr(0, system_root.size()), system_root) &&
      (p.size() == system_root.size() || p[system_root.size()] == '\\')) {
    p = WindowsDirectory(machine) + p.substr(system_root.size());
  } else if (p.size() >= 9 && EqualsNoCase(p.substr(0, 9), "System32\\")) {
    p = WindowsDirectory(machine) + "\\" + p;
  }
  if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0])))
    return std::nullopt;
  if (p.size() > 2 && p[2] != '\\' && p[2] != '/') return std::nullopt;  // drive-relative paths
  std::string drive(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))));
  std::string host = machine.FsRoot() + "/" + drive;
  std::error_code error;
  // A drive exists only when FsRoot has a directory named by its upper-case letter.
  if (!fs::is_directory(host, error)) return std::nullopt;
  std::vector<std::string> resolved;
  for (const auto& part : SplitPath(p.substr(2), "\\/")) {
    if (part == ".") continue;
    if (part == "..") {
      // Climbing above the drive root fails instead of stopping there. Since this works on text
      // alone, C:\a\..\b maps even when "a" does not exist.
      if (resolved.empty()) return std::nullopt;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  for (const auto& part : resolved) {
    std::string stored = LongNameHostName(machine, part, false);
    // A level that is not on the host keeps the requested spelling, so a path about to be created
    // maps as well.
    std::string entry = MatchEntry(host, stored);
    // A shortened name about to be made keeps its spelling for listings.
    if (stored != part && !fs::exists(host + "/" + entry, error))
      LongNameHostName(machine, part, true);
    host += "/" + entry;
  }
  return host;
}

std::optional<std::string> ToWindowsPath(Machine& machine, const std::string& host_path) {
  std::string root = machine.FsRoot() + "/";
  std::string abs = fs::absolute(host_path).lexically_normal().string();
  // The root ends in a slash, so a sibling directory whose name merely begins like the root does
  // not match.
  if (abs.compare(0, root.size(), root) != 0) return std::nullopt;
  std::string rest = abs.substr(root.size());
  if (rest.empty()) return std::nullopt;
  std::string out(1, rest[0]);
  out += ":\\";
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    std::string tail = rest.substr(slash + 1), separator;
    for (const auto& part : SplitPath(tail, "/")) {
      out += separator + LongNameWindowsName(machine, part);
      separator = "\\";
    }
    if (!tail.empty() && tail.back() == '/') out += "\\";
  }
  return out;
}

std::string ExpandEnvironment(Machine& machine, const std::string& text) {
  return ExpandPercentNames(
      text, [&machine](const std::string& name) -> std::optional<std::string> {
        std::string upper = name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The host environment comes first, by the given spelling and then in upper case; the
        // Windows directory answers only when neither is set.
        const char* value = std::getenv(name.c_str());
        if (!value) value = std::getenv(upper.c_str());
        if (value) return std::string(value);
        if (upper == "SYSTEMROOT" || upper == "WINDIR") return WindowsDirectory(machine);
        return std::nullopt;
      });
}

}  // namespace sim
