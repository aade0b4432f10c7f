// Windows' own libraries that programs load by name from the system folder (kernel32.dll,
// SetupAPI.dll, msi.dll, ...) and look functions up in. They are part of this layer: LoadLibrary
// of such a name in the system folder, when no file of that name lies there, answers the
// built-in module, and GetProcAddress finds its exports by name, or by ordinal where Windows
// fixes one. A module's exports may come from several files of the layer, each registering its
// own (RegisterSystemExports, from a static initializer).
//
// A machine can lack one: [system modules] absent = <names separated by blanks or commas>. A test
// makes one export missing, as on an older system, with the fault "GetProcAddress:<name>".
#pragma once
#include <string>
#include <vector>

#include "windows.h"

namespace winplat {

struct SystemExport {
  const char* name;
  FARPROC function;
  WORD ordinal = 0;  // 0: by name only
};

struct SystemModule {
  const char16_t* file_name;
  const SystemExport* exports;
  size_t export_count;
};

// Adds exports to the built-in module of that file name (created on first use). Returns true.
bool RegisterSystemExports(const char16_t* file_name, std::vector<SystemExport> exports);

// The built-in module of a file name (case ignored), when the machine has it.
const SystemModule* FindSystemModule(const std::u16string& file_name);
// The module behind a handle that LoadLibrary gave for a built-in module, else null.
const SystemModule* SystemModuleOfHandle(HMODULE module);
HMODULE HandleOfSystemModule(const SystemModule* module);
// An export by name, or by ordinal (a name below 0x10000); null with ERROR_PROC_NOT_FOUND.
FARPROC FindSystemExport(const SystemModule* module, const char* name);

}  // namespace winplat
