// The Windows environment of the process.
//
// Ordinary variables live in the host environment (names matched without regard to case), so
// children inherit them. Variables that belong to the machine (its folders, TEMP, Path, ...) and
// those its description's [environment] section names take the machine's value unless a Windows
// program of this process (or its parent) set them; such settings are kept as SIM_WINENV_<NAME>
// entries, so the host's own TEMP or PATH is never disturbed.
#include "text/environment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/percent_names.h"
#include "winplat/strings.h"

// The host's null-terminated list of NAME=value entries. setenv and unsetenv may move or change
// it, so the walks over it below run with EnvMutex held.
extern char** environ;

namespace winplat {

namespace {

// Followed by the upper-case name, so every spelling of a machine variable shares one entry:
// setting Temp or TEMP writes SIM_WINENV_TEMP.
constexpr const char* kOverridePrefix = "SIM_WINENV_";
// Stored as an override's value to record a removal. Merely deleting the override would bring the
// machine's value back.
constexpr const char* kRemoved = "\x01removed";

// Guards this file's reads and writes of the host environment. The mutex is never destroyed, so
// code running during process exit can still lock it.
std::mutex& EnvMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Changes only a to z. Bytes of other UTF-8 characters stay as they are, so names that differ in
// the case of a non-ASCII letter count as different.
std::string UpperAscii(const std::string& s) {
  std::string out = s;
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

const char* const kMachineNames[] = {"SystemRoot",
                                     "windir",
                                     "SystemDrive",
                                     "TEMP",
                                     "TMP",
                                     "Path",
                                     "PATHEXT",
                                     "ComSpec",
                                     "ProgramFiles",
                                     "ProgramFiles(x86)",
                                     "ProgramW6432",
                                     "CommonProgramFiles",
                                     "CommonProgramFiles(x86)",
                                     "CommonProgramW6432",
                                     "ProgramData",
                                     "ALLUSERSPROFILE",
                                     "PUBLIC",
                                     "USERPROFILE",
                                     "APPDATA",
                                     "LOCALAPPDATA",
                                     "HOMEDRIVE",
                                     "HOMEPATH",
                                     "USERNAME",
                                     "USERDOMAIN",
                                     "COMPUTERNAME",
                                     "OS",
                                     "PROCESSOR_ARCHITECTURE",
                                     "NUMBER_OF_PROCESSORS"};

// The machine's own values: built-in defaults, then its description's [environment] section.
std::map<std::string, std::pair<std::string, std::string>> MachineValues() {
  // A later set() with the same upper-case key replaces both the value and the spelling of the
  // name.
  std::map<std::string, std::pair<std::string, std::string>> values;  // UPPER -> (name, value)
  auto set = [&](const std::string& name, const std::string& value) {
    values[UpperAscii(name)] = {name, value};
  };
  sim::Machine& machine = sim::Machine::Current();
  std::string windows = sim::WindowsDirectory(machine);
  // The first two characters, such as "C:" of "C:\Windows". HOMEPATH below drops the same two
  // characters from the profile path.
  std::string drive = windows.substr(0, 2);
  std::string computer = UpperAscii(machine.Description().Get("machine", "name", "server"));
  std::string account =
      ToLowerAscii(machine.Description().Get("identity", "account", "administrator"));
  // A non-empty SIM_ACCOUNT wins over the description; an empty one counts as unset.
  if (const char* env = std::getenv("SIM_ACCOUNT"); env && *env) account = ToLowerAscii(env);
  // Any account other than "system" and "user" ends up as Administrator.
  std::string user = account == "system" ? "SYSTEM" : account == "user" ? "User" : "Administrator";
  std::string profile = account == "system" ? windows + "\\System32\\config\\systemprofile"
                                            : drive + "\\Users\\" + user;
  set("SystemRoot", windows);
  set("windir", windows);
  set("SystemDrive", drive);
  set("TEMP", windows + "\\Temp");
  set("TMP", windows + "\\Temp");
  set("Path", windows + "\\system32;" + windows + ";" + windows + "\\System32\\Wbem");
  set("PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
  set("ComSpec", windows + "\\system32\\cmd.exe");
  set("ProgramFiles", drive + "\\Program Files");
  set("ProgramFiles(x86)", drive + "\\Program Files (x86)");
  set("ProgramW6432", drive + "\\Program Files");
  set("CommonProgramFiles", drive + "\\Program Files\\Common Files");
  set("CommonProgramFiles(x86)", drive + "\\Program Files (x86)\\Common Files");
  set("CommonProgramW6432", drive + "\\Program Files\\Common Files");
  set("ProgramData", drive + "\\ProgramData");
  set("ALLUSERSPROFILE", drive + "\\ProgramData");
  set("PUBLIC", drive + "\\Users\\Public");
  set("USERPROFILE", profile);
  set("APPDATA", profile + "\\AppData\\Roaming");
  set("LOCALAPPDATA", profile + "\\AppData\\Local");
  set("HOMEDRIVE", drive);
  set("HOMEPATH", profile.substr(2));
  set("USERNAME", account == "system" ? computer + "$" : user);
  set("USERDOMAIN", account == "system" ? "WORKGROUP" : computer);
  set("COMPUTERNAME", computer);
  set("OS", "Windows_NT");
  set("PROCESSOR_ARCHITECTURE", "AMD64");
  set("NUMBER_OF_PROCESSORS",
      machine.Description().Get("environment", "NUMBER_OF_PROCESSORS", "4"));
  // Runs last so that the description beats the defaults. A name that is new here becomes a
  // machine name too, which hides a host variable of that name and sends later settings to an
  // override entry.
  if (const auto* section = machine.Description().Section("environment"))
    for (const auto& [name, value] : section->entries) set(name, value);
  return values;
}

bool IsMachineName(const std::string& upper,
                   const std::map<std::string, std::pair<std::string, std::string>>& values) {
  return values.count(upper) != 0;
}

// Host environment entries whose name equals `name` without regard to case.
std::vector<std::string> HostNames(const std::string& name) {
  // The host tells Foo and FOO apart, so several entries can match. The names are copied, which
  // lets a caller unset them while going through the result.
  std::vector<std::string> names;
  std::string upper = UpperAscii(name);
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string entry_name(*e, static_cast<size_t>(eq - *e));
    if (UpperAscii(entry_name) == upper) names.push_back(entry_name);
  }
  return names;
}

using MachineMap = std::map<std::string, std::pair<std::string, std::string>>;

// The caller holds EnvMutex. For a machine name the override decides first, then the machine's
// value, and the host's own entry is not consulted; other names come from the host environment
// alone.
std::optional<std::string> LookupVariable(const std::string& name, const MachineMap& values) {
  std::string upper = UpperAscii(name);
  if (IsMachineName(upper, values)) {
    if (const char* set = std::getenv((kOverridePrefix + upper).c_str())) {
      if (std::strcmp(set, kRemoved) == 0) return std::nullopt;
      return std::string(set);
    }
    return values.at(upper).second;
  }
  // The override entries are bookkeeping, so asking for SIM_WINENV_TEMP by name, in any case,
  // finds nothing.
  if (upper.rfind(kOverridePrefix, 0) == 0) return std::nullopt;
  auto names = HostNames(name);
  if (names.empty()) return std::nullopt;
  // An exact spelling is preferred. With Foo=1 before FOO=2, asking for FOO gives 2, while foo
  // matches neither exactly and gives 1, the first in the list.
  const char* exact = std::getenv(name.c_str());
  return std::string(exact ? exact : std::getenv(names[0].c_str()));
}

}  // namespace

// No value means undefined or removed; a variable set to empty text still yields an empty string.
std::optional<std::u16string> GetEnvironmentValue(const std::u16string& name) {
  if (name.empty()) return std::nullopt;
  // The machine's values first: opening the machine may run code that reads the environment.
  auto values = MachineValues();
  std::lock_guard<std::mutex> lock(EnvMutex());
  auto value = LookupVariable(ToUtf8(name), values);
  if (!value) return std::nullopt;
  return ToUtf16(*value);
}

void SetEnvironmentValue(const std::u16string& wide_name,
                         const std::optional<std::u16string>& value) {
  std::string name = ToUtf8(wide_name);
  auto values = MachineValues();
  std::lock_guard<std::mutex> lock(EnvMutex());
  std::string upper = UpperAscii(name);
  // A machine variable is changed only through its override, where a null value becomes the
  // removal marker. The host entry of the same name keeps its value.
  if (IsMachineName(upper, values)) {
    ::setenv((kOverridePrefix + upper).c_str(), value ? ToUtf8(*value).c_str() : kRemoved, 1);
    return;
  }
  // Every spelling goes first, or an old Foo would remain beside a new FOO and could still be
  // found. For a null value this loop is the whole removal.
  for (const auto& existing : HostNames(name)) ::unsetenv(existing.c_str());
  if (value) ::setenv(name.c_str(), ToUtf8(*value).c_str(), 1);
}

std::vector<std::pair<std::u16string, std::u16string>> EnvironmentVariables() {
  auto values = MachineValues();
  std::lock_guard<std::mutex> lock(EnvMutex());
  // The upper-case key merges spellings, and the map's iteration order provides the sorting of the
  // result.
  std::map<std::string, std::pair<std::string, std::string>> all;  // UPPER -> (name, value)
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Skips entries without '=' and those with an empty name.
    if (!eq || eq == *e) continue;
    std::string name(*e, static_cast<size_t>(eq - *e));
    std::string upper = UpperAscii(name);
    // Leaves out the bookkeeping entries and the host's own versions of machine variables, such as
    // its PATH; the next loop supplies the machine's values.
    if (upper.rfind(kOverridePrefix, 0) == 0 || IsMachineName(upper, values)) continue;
    // emplace keeps the first entry when the host has several spellings of a name.
    all.emplace(upper, std::make_pair(name, std::string(eq + 1)));
  }
  for (const auto& [upper, entry] : values) {
    const char* set = std::getenv((kOverridePrefix + upper).c_str());
    // A removed machine variable is left out altogether, not listed with an empty value.
    if (set && std::strcmp(set, kRemoved) == 0) continue;
    all[upper] = {entry.first, set ? std::string(set) : entry.second};
  }
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (const auto& [upper, entry] : all)
    out.emplace_back(ToUtf16(entry.first), ToUtf16(entry.second));
  return out;
}

// Each name is looked up through GetEnvironmentValue, which locks EnvMutex itself. The mutex is
// not recursive, so this must not be called with it held.
std::u16string ExpandEnvironment(const std::u16string& text) {
  return sim::ExpandPercentNames(
      text, [](const std::u16string& name) { return GetEnvironmentValue(name); });
}

}  // namespace winplat
