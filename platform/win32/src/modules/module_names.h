// The modules of the process: the program, the libraries it loaded and the host's own libraries.
#pragma once
#include <optional>
#include <string>

#include "winnt.h"

namespace winplat {

// The program's Windows path: SIM_IMAGE_PATH, else where its file lies in the machine's file
// system, else "C:\HostPrograms\<name>" (".exe" added to a name without extension).
std::u16string ProgramWindowsPath();

// The module at an HMODULE (null: the program). Data-file modules have no host handle.
struct ModuleInfo {
  std::u16string windows_path;
  std::string host_path;
};
std::optional<ModuleInfo> FindModule(HMODULE module);
HMODULE ProgramModule();

}  // namespace winplat
