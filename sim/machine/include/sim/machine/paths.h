// Windows paths on the simulated machine's file system. Drive "X:" is the folder fs/X of the
// machine; names match without regard to letter case, as on Windows.
#pragma once
#include <optional>
#include <string>

namespace sim {

class Machine;

// Maps an absolute Windows path ("C:\Windows\System32\x.exe", "c:/temp", "\\?\C:\x", "\??\C:\x",
// "\SystemRoot\System32\drivers\x.sys", "System32\drivers\x.sys" as a kernel image path is
// relative to the Windows folder) to the host path of that file. Existing components are matched
// without regard to case; missing ones keep the spelling given. nullopt for paths that do not name
// the machine's file system (device names, UNC paths, unknown drives, ".." above the root).
std::optional<std::string> MapWindowsPath(Machine& machine, const std::string& windows_path);

// The Windows path of a host path inside the machine's file system ("C:\dir\file"), or nullopt.
std::optional<std::string> ToWindowsPath(Machine& machine, const std::string& host_path);

// The machine's Windows folder and system folder as Windows paths.
std::string WindowsDirectory(Machine& machine);
std::string SystemDirectory(Machine& machine);

// %NAME% references of a text, from the process environment (the Windows folder for SystemRoot
// and windir when the environment lacks them). Unknown names stay as written.
std::string ExpandEnvironment(Machine& machine, const std::string& text);

}  // namespace sim
