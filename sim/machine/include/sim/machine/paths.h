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

// Names longer than the host file system takes: Windows allows 255 UTF-16 units per name, the
// host 255 bytes of UTF-8, so a name of up to 255 units whose UTF-8 form is longer is stored
// under a shorter host name and its own spelling is kept in the machine's name store.
//
// The host name a Windows name (UTF-8) is stored under: the name itself when the host takes it
// (or when it is too long for Windows too, so that the host refuses it), else the name's start
// and a hash of it without regard to case. `record` keeps the spelling in the store.
std::string LongNameHostName(Machine& machine, const std::string& name, bool record);

// The Windows name of a host entry: the stored spelling of a shortened name, else the host name.
std::string LongNameWindowsName(Machine& machine, const std::string& host_name);

// The machine's Windows folder and system folder as Windows paths.
std::string WindowsDirectory(Machine& machine);
std::string SystemDirectory(Machine& machine);

// %NAME% references of a text, from the process environment (the Windows folder for SystemRoot
// and windir when the environment lacks them). Unknown names stay as written.
std::string ExpandEnvironment(Machine& machine, const std::string& text);

}  // namespace sim
